// A local results file and the event log on a file system that fills up: a small memory file system
// mounted by the test (root only) holds the program directory's ResBase/ and Logs/. The save that
// cannot be written ends the program with Код 4, the file stays valid for the engine's own check with
// every earlier answer in it, and the log that can no longer be written ends nothing.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../flow/FlowFixture.h"
#include "db/ResultsMessages.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"

namespace dm::flow {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGfix = "/usr/bin/gfix";
constexpr const char* kFsSize = "size=6m";

int SlotOf(const TTestModel& m, int tsetId) {
    for (std::size_t i = 0; i < m.TestStructure.size(); ++i)
        if (m.TestStructure[i].TSetId == tsetId) return static_cast<int>(i);
    ADD_FAILURE() << "no slot of set " << tsetId;
    return 0;
}

// Writes a filler file until the file system refuses more; true when it did.
bool FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::string block(65536, 'z');
    bool full = false;
    for (int i = 0; i < 100000 && !full; ++i) {
        std::size_t off = 0;
        while (off < block.size()) {
            const ssize_t n = ::write(fd, block.data() + off, block.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                full = n < 0 && errno == ENOSPC;
                break;
            }
            off += static_cast<std::size_t>(n);
        }
        if (!full && off < block.size()) break;
    }
    ::close(fd);
    return full;
}

// The engine's full validation of a copy of the file: its report (empty when the file is sound).
std::string Validate(const std::string& file, const std::string& copy) {
    std::error_code ec;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return "cannot copy " + file + ": " + ec.message();
    const std::string cmd =
        std::string(kGfix) + " -v -full -user SYSDBA -password masterkey '" + copy + "' 2>&1";
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return "cannot run gfix";
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    const int status = ::pclose(p);
    if (status != 0) out += "gfix status " + N(status);
    return out;
}

class FullDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        if (::access(kGfix, X_OK) != 0) GTEST_SKIP() << kGfix << " is not installed (firebird3.0-utils)";
        dir = MakeProgramDir("control");
        small = MakeTempDir("small-fs");
        if (::mount("tmpfs", small.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, kFsSize) != 0)
            GTEST_SKIP() << "cannot mount a memory file system: " << std::strerror(errno);
        mounted = true;
        // ResBase/ and Logs/ of the program directory move onto the small file system.
        for (const char* sub : {"ResBase", "Logs"}) {
            fs::remove_all(dir + "/" + sub);
            fs::create_directories(small + "/" + sub);
            fs::create_directory_symlink(small + "/" + sub, dir + "/" + sub);
        }
    }
    void TearDown() override {
        if (mounted) ::umount2(small.c_str(), MNT_DETACH);
    }

    static void Show(Station& st, int slot, int ticks) {
        for (std::size_t p = 0; p < st.model.ShowOrder.size(); ++p)
            if (st.model.ShowOrder[p] == slot) st.model.CurrentPos = static_cast<std::int32_t>(p);
        st.ctx.Run.ElapsedTicks = ticks;
        st.ctx.Run.AnswerChanged = true;
    }
    static SaveOutcome Save(Station& st) {
        TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, {}}, st.model};
        env.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(10, 30, 0)); };
        return SaveResultsQuestions(env);
    }

    std::string dir, small;
    bool mounted = false;
};

// A typed answer of a few thousand characters, different for every n: each save needs new pages.
std::string LongAnswer(int n) {
    std::string s;
    while (s.size() < 6000) s += N(n) + "-" + N(static_cast<std::int64_t>(s.size())) + " ";
    return s;
}

TEST_F(FullDisk, TheSaveThatCannotBeWrittenIsCode4AndTheFileStaysValid) {
    std::string resFile, lastTyped;
    int single = 0, typed = 0, chosen = 0, typedSaves = 0;
    bool logFailed = false;
    {
        Station st(dir);
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st.Texts().join("|").toStdString();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        resFile = st.ctx.ResFileName;
        single = SlotOf(st.model, 1001);
        typed = SlotOf(st.model, 1003);
        chosen = st.model.TaskAnswers[single].at(1).AnswerId;
        Show(st, single, 9);
        ChooseSingle(st.model, single, chosen);
        ASSERT_EQ(Save(st), SaveOutcome::Saved);
        ASSERT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();

        // A reader's open snapshot keeps every older version of the typed answer alive, so each save
        // needs pages of its own; the disk fills up under them.
        DbFile reader(resFile);
        db::Transaction snapshot(reader.c);
        snapshot.begin();
        db::Query(snapshot, "select count(*) from r_inputansws");
        ASSERT_TRUE(FillUp(small + "/filler")) << "the file system did not fill up";
        // Typed answers that need new pages, until one cannot be written.
        SaveOutcome outcome = SaveOutcome::Saved;
        for (int n = 1; n <= 400 && outcome == SaveOutcome::Saved; ++n) {
            Show(st, typed, 1);
            SetInputAnswer(st.model, typed, LongAnswer(n));
            outcome = Save(st);
            if (outcome == SaveOutcome::Saved) {
                lastTyped = LongAnswer(n);
                ++typedSaves;
            }
        }
        ASSERT_EQ(outcome, SaveOutcome::Fatal) << "every save found room";
        EXPECT_EQ(st.sleeper.pauses.size(), 4u) << "five attempts";
        ASSERT_EQ(st.Texts(), QStringList{msg::Code4Box()});
        EXPECT_EQ(st.sink.entries[0].kind, MsgKind::Warning);
        EXPECT_TRUE(st.sink.terminateRequested);
        EXPECT_FALSE(st.resDb.connected());
        logFailed = st.log.writeFailed();
    }
    RecordProperty("typed_saves_before_full", typedSaves);
    RecordProperty("log_write_failed", logFailed ? 1 : 0);

    // The engine's check on a copy (off the full file system), then the answers in it.
    const std::string copy = MakeTempDir("checked") + "/copy.res";
    EXPECT_EQ(Validate(resFile, copy), "");
    DbFile res(copy);
    const auto fio = res.Rows("select id, finished from r_fios");
    ASSERT_EQ(fio.size(), 1u);
    EXPECT_EQ(fio[0].bytes("finished"), "n");
    const std::string fioId = N(fio[0].int32("id"));
    auto resultOf = [&](int slot) {
        return res
            .Rows("select id, soltime from r_results where fioid=" + fioId + " and taskno=" + N(slot + 1))
            .at(0);
    };
    const db::Row singleRow = resultOf(single);
    EXPECT_EQ(singleRow.int32("soltime"), 9);
    const auto answs = res.Rows("select tanswid from r_answs where resultid=" + N(singleRow.int32("id")));
    ASSERT_EQ(answs.size(), 1u);
    EXPECT_EQ(answs[0].int32("tanswid"), chosen);
    const db::Row typedRow = resultOf(typed);
    EXPECT_EQ(typedRow.int32("soltime"), typedSaves) << "one second per committed save";
    const auto input = res.Rows("select answer from r_inputansws where resultid=" + N(typedRow.int32("id")));
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].blob("answer"), lastTyped) << "the last committed answer, not the failed one";
}

// Lines written after the file system filled up: every call returns, the failure is told once on
// stderr and never in a box.
TEST_F(FullDisk, ALogThatCannotBeWrittenEndsNothing) {
    EventLog log;
    RecordingSink sink;
    ASSERT_TRUE(log.OpenLogFile(dir, "PC1", true, false, &sink));
    log.WriteLog(U("Первая строка"));
    ASSERT_FALSE(log.writeFailed());
    ASSERT_TRUE(FillUp(small + "/filler"));
    ::testing::internal::CaptureStderr();
    int lines = 0;
    for (; lines < 10000 && !log.writeFailed(); ++lines)
        log.WriteLog(U("Строка журнала на заполненном диске номер ") + QString::number(lines));
    for (int i = 0; i < 20; ++i) log.WriteLog(U("После отказа"));
    log.CloseLog();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(log.writeFailed()) << "the log never met the full disk in " << lines << " lines";
    std::size_t reports = 0;
    for (std::size_t at = err.find("cannot be written"); at != std::string::npos;
         at = err.find("cannot be written", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << err;
    EXPECT_TRUE(sink.entries.empty()) << "no box for a log line";
}

}  // namespace
}  // namespace dm::flow
