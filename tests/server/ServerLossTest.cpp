// The results server lost in the middle of a test and started again: the saves made while it is gone
// fail all five attempts and end the program with Код 4, nothing of them reaches the database, and after
// the restart the student signs in again, takes the session back and goes on from every answer
// committed before the loss.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "../flow/FlowFixture.h"
#include "FbServer.h"
#include "common/ResultsMessages.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"

namespace dm::flow {
namespace {

using test::FbServer;

int SlotOf(const TTestModel& m, int tsetId) {
    for (std::size_t i = 0; i < m.TestStructure.size(); ++i)
        if (m.TestStructure[i].TSetId == tsetId) return static_cast<int>(i);
    ADD_FAILURE() << "no slot of set " << tsetId;
    return 0;
}

class ServerLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(FbServer::kServerBinary, X_OK) != 0)
            GTEST_SKIP() << FbServer::kServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
        // A server of this test's own: stopping it touches no other test.
        server = std::make_unique<FbServer>();
        kamkit::KitOptions o;
        o.encryptBase = false;  // the server reads the task database itself
        dir = MakeProgramDir("control", o);
        resPath = server->dataDir() + "/results.res";
        ASSERT_TRUE(CreateBlankResBase(dir + "/dalmirot.bin", resPath));
        std::ofstream f(dir + "/DMconfig.ini", std::ios::binary | std::ios::trunc);
        f << "[SERVER]\r\nhost=" << server->host() << "\r\npassword=" << server->password()
          << "\r\n\r\n[KAMDATABASE]\r\nname=" << dir
          << "/KamBase/base.kam\r\n\r\n[RESDATABASE]\r\nname=" << resPath
          << "\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\nautosave=0\r\n";
    }

    // The server dies as in a crash of its machine: SIGKILL by its process id.
    void KillServer() {
        ASSERT_GT(server->pid(), 0);
        ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(server->pid(), &status, 0), server->pid());
    }

    // Leaves the task on screen with its answer changed after `ticks` seconds on it.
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

    // Every row a save may write, as text.
    std::string Snapshot() {
        DbFile res(server->prefix() + resPath, server->password());
        std::string out;
        auto dump = [&](const std::string& sql) {
            for (const auto& r : res.Rows(sql)) {
                for (const auto& c : r.cols)
                    out += c.name + "=" + (c.null ? "null" : c.s + "/" + N(c.i)) + ";";
                out += "\n";
            }
        };
        dump("select id, soltime, result from r_results order by id");
        dump("select resultid, answno, tanswid from r_answs order by resultid, answno");
        dump("select resultid, answer from r_inputansws order by resultid");
        dump("select id, SecRemained, enddate, session_id, finished from r_fios order by id");
        return out;
    }

    std::unique_ptr<FbServer> server;
    std::string dir, resPath;
};

TEST_F(ServerLoss, SavesFailWithCode4AndTheSessionResumesAfterTheRestart) {
    std::vector<std::int32_t> answered;  // the single-choice answer, then the two checked options
    int single = 0, multi = 0, typed = 0;
    std::string beforeLoss;
    {
        Station st(dir);
        ASSERT_TRUE(st.started);
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
            << st.Texts().join("|").toStdString();
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        TTestModel& m = st.model;
        single = SlotOf(m, 1001);
        multi = SlotOf(m, 1002);
        typed = SlotOf(m, 1003);
        auto id = [&](int slot, int k) { return m.TaskAnswers[slot].at(k).AnswerId; };

        // Two answers committed while the server is up.
        Show(st, single, 11);
        ChooseSingle(m, single, id(single, 1));
        ASSERT_EQ(Save(st), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
        Show(st, multi, 7);
        std::vector<std::pair<std::int32_t, bool>> boxes;
        for (std::size_t k = 0; k < m.TaskAnswers[multi].size(); ++k)
            boxes.emplace_back(id(multi, static_cast<int>(k)), k == 0 || k == 2);
        SetMultiChoice(m, multi, boxes);
        ASSERT_EQ(Save(st), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
        answered = {id(single, 1), id(multi, 0), id(multi, 2)};
        ASSERT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
        st.sleeper.pauses.clear();
        beforeLoss = Snapshot();

        // The server goes; the next save fails five times and ends the program.
        KillServer();
        Show(st, typed, 23);
        SetInputAnswer(m, typed, "42");
        EXPECT_EQ(Save(st), SaveOutcome::Fatal);
        EXPECT_EQ(st.sleeper.pauses.size(), 4u) << "five attempts, a pause between each two";
        ASSERT_EQ(st.Texts(), QStringList{msg::Code4Box()});
        EXPECT_EQ(st.sink.entries[0].kind, MsgKind::Warning);
        EXPECT_EQ(st.sink.entries[0].caption, U("Ошибка"));
        EXPECT_TRUE(st.sink.terminateRequested);
        EXPECT_FALSE(st.resDb.connected());
        EXPECT_FALSE(st.taskDb.connected());
        EXPECT_TRUE(st.LogText().contains(msg::Code4SaveLog())) << st.LogText().toStdString();
    }

    server->restart();
    EXPECT_EQ(Snapshot(), beforeLoss) << "the failed save wrote nothing";

    // The program starts again; the student signs in and takes the session back.
    Station st(dir);
    ASSERT_TRUE(st.started);
    st.sink.answers = {MsgAnswer::Ok};
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();
    EXPECT_EQ(st.Texts(), QStringList{U(kRecover)});
    st.sink.entries.clear();
    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
    TTestModel& m = st.model;
    EXPECT_EQ(m.SingleChoice[single], answered[0]);
    EXPECT_EQ(m.TaskVariants[single].SolTime, 11);
    EXPECT_EQ(m.TaskVariants[single].Answered, 1);
    ASSERT_GE(m.MultiChoice[multi].size(), 3u);
    EXPECT_EQ(m.MultiChoice[multi][0], answered[1]);
    EXPECT_EQ(m.MultiChoice[multi][1], -1);
    EXPECT_EQ(m.MultiChoice[multi][2], answered[2]);
    EXPECT_EQ(m.TaskVariants[multi].SolTime, 7);
    EXPECT_EQ(m.InputAnswers[typed], "") << "the answer of the failed save is not there";
    EXPECT_EQ(m.TaskVariants[typed].SolTime, 0);
    EXPECT_EQ(m.AnsweredCount(), 2);

    // And goes on: the answer lost with the server is given again and kept.
    Show(st, typed, 5);
    SetInputAnswer(m, typed, "42");
    ASSERT_EQ(Save(st), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    st.ReleaseResults();
    DbFile res(server->prefix() + resPath, server->password());
    const auto fios = res.Rows("select id, nrecoveries, finished from r_fios");
    ASSERT_EQ(fios.size(), 1u) << "one session";
    EXPECT_EQ(fios[0].int32("nrecoveries"), 1);
    EXPECT_EQ(fios[0].bytes("finished"), "n");
    const auto typedRows = res.Rows(
        "select i.answer, r.soltime from r_inputansws i join r_results r on r.id = i.resultid "
        "where r.fioid = " +
        N(fios[0].int32("id")) + " and r.taskno = " + N(typed + 1));
    ASSERT_EQ(typedRows.size(), 1u);
    EXPECT_EQ(typedRows[0].blob("answer"), "42");
    EXPECT_EQ(typedRows[0].int32("soltime"), 5);
}

}  // namespace
}  // namespace dm::flow
