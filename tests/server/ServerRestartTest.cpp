// The results server restarted inside a guarded write's retries, its restart made by the write's own
// pause. Each write's first commit lands and its reply is lost (the injected fault after the commit),
// the next attempt finds its connection dead and attaches again, finds its work already there and
// does nothing twice: one session row, the answer once, the student counted once, nothing shown.
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "../flow/FlowFixture.h"
#include "FbServer.h"
#include "results/Completion.h"
#include "results/Questionnaire.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"

namespace dm::flow {
namespace {

using test::FbServer;

// The first pause kills the server as a crash would and starts it again; the connections of the
// write are dead after it.
class RestartingSleeper : public db::Sleeper {
  public:
    explicit RestartingSleeper(FbServer& s) : server_(s) {}
    void sleepMs(int) override {
        if (pauses++ > 0) return;
        ::kill(server_.pid(), SIGKILL);
        server_.restart();  // reaps it
    }
    int pauses = 0;

  private:
    FbServer& server_;
};

class ServerRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(FbServer::kServerBinary, X_OK) != 0)
            GTEST_SKIP() << FbServer::kServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
        server = std::make_unique<FbServer>();  // of this test's own: restarting it touches no other test
        kamkit::KitOptions o;
        o.encryptBase = false;
        dir = MakeProgramDir("control", o);
        resPath = server->dataDir() + "/results.res";
        ASSERT_TRUE(CreateBlankResBase(dir + "/dalmirot.bin", resPath));
        std::ofstream f(dir + "/DMconfig.ini", std::ios::binary | std::ios::trunc);
        f << "[SERVER]\r\nhost=" << server->host() << "\r\npassword=" << server->password()
          << "\r\n\r\n[KAMDATABASE]\r\nname=" << dir
          << "/KamBase/base.kam\r\n\r\n[RESDATABASE]\r\nname=" << resPath
          << "\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\nautosave=0\r\ndbwait=20\r\n";
    }
    void TearDown() override { db::FaultInjector::loseNextReplies(0); }

    std::vector<db::Row> Rows(const std::string& sql) {
        DbFile res(server->prefix() + resPath, server->password());
        return res.Rows(sql);
    }

    std::unique_ptr<FbServer> server;
    std::string dir, resPath;
};

TEST_F(ServerRestart, ALostReplyIsNotWrittenTwice) {
    Station st(dir);
    ASSERT_TRUE(st.started);
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();

    // The start.
    RestartingSleeper startPause(*server);
    st.ReadTestInfo();
    TAssemblyEnv start = st.AssemblyEnv();
    start.sleeper = &startPause;
    db::FaultInjector::loseNextReplies(1);
    ASSERT_EQ(BeginTestStart(start), StartOutcome::Started) << st.Texts().join("|").toStdString();
    EXPECT_EQ(startPause.pauses, 1);
    EXPECT_EQ(st.seedsDrawn.size(), 1u) << "the test drawn once";
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    ASSERT_EQ(Rows("select id from r_fios").size(), 1u) << "one session row";
    EXPECT_EQ(Rows("select id from r_results").size(), st.model.TaskCount());
    EXPECT_EQ(Rows("select session_id from r_fios").at(0).int32("session_id"), st.ctx.SessionCheckValue);

    // A save: the session guard inside it holds, the answer and its time once.
    int slot = -1;  // the single-choice task
    for (std::size_t i = 0; i < st.model.TestStructure.size(); ++i)
        if (st.model.TestStructure[i].TSetId == 1001) slot = static_cast<int>(i);
    ASSERT_GE(slot, 0);
    for (std::size_t p = 0; p < st.model.ShowOrder.size(); ++p)
        if (st.model.ShowOrder[p] == slot) st.model.CurrentPos = static_cast<std::int32_t>(p);
    st.ctx.Run.ElapsedTicks = 9;
    st.ctx.Run.AnswerChanged = true;
    ChooseSingle(st.model, slot, st.model.TaskAnswers[slot].at(0).AnswerId);
    RestartingSleeper savePause(*server);
    TSaveEnv save{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &savePause, {}}, st.model};
    db::FaultInjector::loseNextReplies(1);
    ASSERT_EQ(SaveResultsQuestions(save), SaveOutcome::Saved) << st.Texts().join("|").toStdString();
    EXPECT_EQ(savePause.pauses, 1);
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    const auto solTime = Rows("select soltime from r_results where fioid=" + N(st.ctx.ResFioId) +
                              " and taskno=" + N(slot + 1));
    ASSERT_EQ(solTime.size(), 1u);
    EXPECT_EQ(solTime[0].int32("soltime"), 9);

    // The end: the student counted once.
    RestartingSleeper endPause(*server);
    TCompletionEnv end{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &endPause, {}};
    db::FaultInjector::loseNextReplies(1);
    ASSERT_TRUE(CloseSession(end)) << st.Texts().join("|").toStdString();
    EXPECT_EQ(endPause.pauses, 1);
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(Rows("select finished from r_fios").at(0).bytes("finished"), "y");
    const auto groups = Rows("select nfios from r_resgrps");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].int32("nfios"), 1) << "counted once";

    // The questionnaire, every option ticked: its rows once.
    ASSERT_TRUE(st.ctx.HasQuestionnaire);
    const std::vector<TAnkQuests> quests = LoadQuestionnaire(st.taskDb, st.ctx.QuestionnaireId);
    ASSERT_FALSE(quests.empty());
    TAnkTicks ticks;
    std::size_t options = 0, questions = 0;
    for (const TAnkQuests& q : quests) {
        ticks.emplace_back(q.Answers.size(), true);
        if (q.Answers.empty()) continue;
        ++questions;
        options += q.QuestType == kAnkOneOption ? 1 : q.Answers.size();
    }
    RestartingSleeper questionnairePause(*server);
    TCompletionEnv ank{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &questionnairePause, {}};
    db::FaultInjector::loseNextReplies(1);
    ASSERT_TRUE(SaveQuestionnaire(ank, quests, ticks)) << st.Texts().join("|").toStdString();
    EXPECT_EQ(questionnairePause.pauses, 1);
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(Rows("select id from a_quests").size(), questions);
    EXPECT_EQ(Rows("select id from a_answs").size(), options);
    EXPECT_FALSE(st.LogText().contains(U("Код"))) << st.LogText().toStdString();
}

// The restart alone (the first attempt fails before its body): the next attempt attaches again and
// writes, where it used to end the station with Код 4.
TEST_F(ServerRestart, TheAttemptAfterARestartAttachesAgain) {
    Station st(dir);
    ASSERT_TRUE(st.started);
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();
    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
    RestartingSleeper endPause(*server);
    TCompletionEnv end{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &endPause, {}};
    db::FaultInjector::failNext(1);
    ASSERT_TRUE(CloseSession(end)) << st.Texts().join("|").toStdString();
    EXPECT_EQ(endPause.pauses, 1);
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    EXPECT_EQ(Rows("select nfios from r_resgrps").at(0).int32("nfios"), 1);
}

// The resume of a session is taken up again after a lost reply: it counts the recovery once and the
// row holds the check value of the attempt that wrote last.
TEST_F(ServerRestart, AResumeIsNotRepeated) {
    {
        Station first(dir);
        ASSERT_TRUE(first.started);
        ASSERT_EQ(first.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        ASSERT_EQ(first.Start(), StartOutcome::Started) << first.Texts().join("|").toStdString();
    }
    Station st(dir);
    ASSERT_TRUE(st.started);
    st.sink.answers = {MsgAnswer::Ok};
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();
    st.sink.entries.clear();
    RestartingSleeper pause(*server);
    st.ReadTestInfo();
    TAssemblyEnv start = st.AssemblyEnv();
    start.sleeper = &pause;
    db::FaultInjector::loseNextReplies(1);
    ASSERT_EQ(BeginTestStart(start), StartOutcome::Started) << st.Texts().join("|").toStdString();
    EXPECT_EQ(pause.pauses, 1);
    EXPECT_TRUE(st.sink.entries.empty()) << st.Texts().join("|").toStdString();
    const auto fios = Rows("select nrecoveries, session_id from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_EQ(fios[0].int32("nrecoveries"), 1) << "resumed once";
    EXPECT_EQ(fios[0].int32("session_id"), st.ctx.SessionCheckValue);
}

}  // namespace
}  // namespace dm::flow
