// A local results file and the event log with no room to grow, in two ways: a small memory file system
// mounted by the test (root only) that holds the program directory's ResBase/ and Logs/ and is filled
// up, or a file size limit on a child process (SIGXFSZ ignored, so a write past it fails). The save
// that cannot be written ends the program with Код 4, the file stays valid for the engine's own check
// with every earlier answer in it, and the log that can no longer be written ends nothing.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../flow/FlowFixture.h"
#include "common/ResultsMessages.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"

namespace dm::flow {
namespace {

namespace fs = std::filesystem;

constexpr const char* kGfix = "/usr/bin/gfix";
constexpr const char* kFsSize = "size=6m";
constexpr const char* kDirVar = "DM_FULL_DISK_DIR";

enum class NoRoom { SmallFileSystem, FileSizeLimit };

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

// A typed answer of a few thousand characters, different for every n: each save needs new pages.
std::string LongAnswer(int n) {
    std::string s;
    while (s.size() < 6000) s += N(n) + "-" + N(static_cast<std::int64_t>(s.size())) + " ";
    return s;
}

void Show(Station& st, int slot, int ticks) {
    for (std::size_t p = 0; p < st.model.ShowOrder.size(); ++p)
        if (st.model.ShowOrder[p] == slot) st.model.CurrentPos = static_cast<std::int32_t>(p);
    st.ctx.Run.ElapsedTicks = ticks;
    st.ctx.Run.AnswerChanged = true;
}

SaveOutcome Save(Station& st) {
    TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, {}}, st.model};
    env.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(10, 30, 0)); };
    return SaveResultsQuestions(env);
}

// What the run left for the checks of the file: passed through a file from a child process.
struct Played {
    std::string resFile;
    int single = 0, typed = 0, chosen = 0, typedSaves = 0;
};

void WritePlayed(const std::string& path, const Played& p) {
    std::ofstream f(path, std::ios::trunc);
    f << p.resFile << "\n" << p.single << " " << p.typed << " " << p.chosen << " " << p.typedSaves << "\n";
}

Played ReadPlayed(const std::string& path) {
    Played p;
    std::ifstream f(path);
    std::getline(f, p.resFile);
    f >> p.single >> p.typed >> p.chosen >> p.typedSaves;
    return p;
}

// The process may write no byte past the file's present size.
bool LimitToSizeOf(const std::string& file) {
    struct stat sb {};
    if (::stat(file.c_str(), &sb) != 0) return false;
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit r{static_cast<rlim_t>(sb.st_size), static_cast<rlim_t>(sb.st_size)};
    return ::setrlimit(RLIMIT_FSIZE, &r) == 0;
}

std::size_t Reports(const std::string& err) {
    std::size_t n = 0;
    for (std::size_t at = err.find("cannot be written"); at != std::string::npos;
         at = err.find("cannot be written", at + 1))
        ++n;
    return n;
}

class FullDisk : public ::testing::TestWithParam<NoRoom> {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        if (::access(kGfix, X_OK) != 0) GTEST_SKIP() << kGfix << " is not installed (firebird3.0-utils)";
        // A child of the file size limit re-runs the test: it takes the parent's folder.
        if (const char* d = std::getenv(kDirVar)) {
            dir = d;
            return;
        }
        if (GetParam() == NoRoom::SmallFileSystem && ::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        dir = MakeProgramDir("control");
        if (GetParam() == NoRoom::SmallFileSystem) {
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
        ::setenv(kDirVar, dir.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(kDirVar);
        if (mounted) ::umount2(small.c_str(), MNT_DETACH);
    }

  public:
    // Leaves the file no room to grow.
    bool NoRoomFor(const std::string& file) {
        return GetParam() == NoRoom::SmallFileSystem ? FillUp(small + "/filler") : LimitToSizeOf(file);
    }

    // Signs in, starts, saves one answer, takes the room away and saves typed answers until one
    // cannot be written.
    void PlayUntilFull(Played* out) {
        Station st(dir);
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st.Texts().join("|").toStdString();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        Played& p = *out;
        p.resFile = st.ctx.ResFileName;
        p.single = SlotOf(st.model, 1001);
        p.typed = SlotOf(st.model, 1003);
        p.chosen = st.model.TaskAnswers[p.single].at(1).AnswerId;
        Show(st, p.single, 9);
        ChooseSingle(st.model, p.single, p.chosen);
        ASSERT_EQ(Save(st), SaveOutcome::Saved);
        ASSERT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();

        // A reader's open snapshot keeps every older version of the typed answer alive, so each save
        // needs pages of its own.
        DbFile reader(p.resFile);
        db::Transaction snapshot(reader.c);
        snapshot.begin();
        db::Query(snapshot, "select count(*) from r_inputansws");
        ASSERT_TRUE(NoRoomFor(p.resFile)) << "no way to take the room away";
        SaveOutcome outcome = SaveOutcome::Saved;
        for (int n = 1; n <= 400 && outcome == SaveOutcome::Saved; ++n) {
            Show(st, p.typed, 1);
            SetInputAnswer(st.model, p.typed, LongAnswer(n));
            outcome = Save(st);
            if (outcome == SaveOutcome::Saved) ++p.typedSaves;
        }
        ASSERT_EQ(outcome, SaveOutcome::Fatal) << "every save found room";
        EXPECT_EQ(st.sleeper.pauses.size(), 4u) << "five attempts";
        ASSERT_EQ(st.Texts(), QStringList{msg::Code4Box()});
        EXPECT_EQ(st.sink.entries[0].kind, MsgKind::Warning);
        EXPECT_TRUE(st.sink.terminateRequested);
        EXPECT_FALSE(st.resDb.connected());
    }

    // Writes lines until one cannot be written, then some more; the number of failure reports.
    std::size_t WriteUntilRefused() {
        EventLog log;
        RecordingSink sink;
        EXPECT_TRUE(log.OpenLogFile(dir, "PC1", true, false, &sink));
        log.WriteLog(U("Первая строка"));
        EXPECT_FALSE(log.writeFailed());
        EXPECT_TRUE(NoRoomFor(log.path()));
        ::testing::internal::CaptureStderr();
        for (int lines = 0; lines < 10000 && !log.writeFailed(); ++lines)
            log.WriteLog(U("Строка журнала без места на диске, номер ") + QString::number(lines));
        for (int i = 0; i < 20; ++i) log.WriteLog(U("После отказа"));
        log.CloseLog();
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(log.writeFailed()) << "the log never ran out of room";
        EXPECT_TRUE(sink.entries.empty()) << "no box for a log line";
        return Reports(err);
    }

    std::string dir, small;
    bool mounted = false;
};

// The limit would bind the checks as well: the run goes to a child, the checks stay here.
void PlayInChild(FullDisk* t, void (FullDisk::*play)(Played*), const std::string& outFile) {
    Played p;
    (t->*play)(&p);
    WritePlayed(outFile, p);
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() ? 3 : 0);
}

TEST_P(FullDisk, TheSaveThatCannotBeWrittenIsCode4AndTheFileStaysValid) {
    Played p;
    if (GetParam() == NoRoom::FileSizeLimit) {
        EXPECT_EXIT(PlayInChild(this, &FullDisk::PlayUntilFull, dir + "/played.txt"),
                    ::testing::ExitedWithCode(0), "");
        p = ReadPlayed(dir + "/played.txt");
    } else {
        PlayUntilFull(&p);
    }
    if (HasFatalFailure()) return;
    RecordProperty("typed_saves_before_full", p.typedSaves);

    // The engine's check on a copy (where there is room), then the answers in it.
    const std::string copy = MakeTempDir("checked") + "/copy.res";
    EXPECT_EQ(Validate(p.resFile, copy), "");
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
    const db::Row singleRow = resultOf(p.single);
    EXPECT_EQ(singleRow.int32("soltime"), 9);
    const auto answs = res.Rows("select tanswid from r_answs where resultid=" + N(singleRow.int32("id")));
    ASSERT_EQ(answs.size(), 1u);
    EXPECT_EQ(answs[0].int32("tanswid"), p.chosen);
    const db::Row typedRow = resultOf(p.typed);
    EXPECT_EQ(typedRow.int32("soltime"), p.typedSaves) << "one second per committed save";
    const auto input = res.Rows("select answer from r_inputansws where resultid=" + N(typedRow.int32("id")));
    ASSERT_EQ(input.size(), 1u);
    EXPECT_EQ(input[0].blob("answer"), p.typedSaves > 0 ? LongAnswer(p.typedSaves) : std::string())
        << "the last committed answer, not the failed one";
}

void RefusedLogInChild(FullDisk* t, std::size_t (FullDisk::*write)()) {
    const std::size_t reports = (t->*write)();
    std::fflush(stdout);
    ::_exit(::testing::Test::HasFailure() || reports != 1 ? 3 : 0);
}

// Lines written once the log has no room: every call returns, the failure is told once on stderr and
// never in a box.
TEST_P(FullDisk, ALogThatCannotBeWrittenEndsNothing) {
    if (GetParam() == NoRoom::FileSizeLimit) {
        EXPECT_EXIT(RefusedLogInChild(this, &FullDisk::WriteUntilRefused), ::testing::ExitedWithCode(0), "");
        return;
    }
    EXPECT_EQ(WriteUntilRefused(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, FullDisk, ::testing::Values(NoRoom::SmallFileSystem, NoRoom::FileSizeLimit),
                         [](const ::testing::TestParamInfo<NoRoom>& i) {
                             return std::string(i.param == NoRoom::SmallFileSystem ? "SmallFileSystem"
                                                                                   : "FileSizeLimit");
                         });

}  // namespace
}  // namespace dm::flow
