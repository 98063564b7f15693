// The clock of a resumed session, the run state every start begins from, and the log of a failed resume.
#include "AssemblyFixture.h"

namespace dm::asmtest {
namespace {

// A started session of three tasks, SolTime 40, ready to be resumed.
class Resumed : public AssemblyTest {
  protected:
    void SetUp() override {
        AssemblyTest::SetUp();
        PlainTest({{1, 2, 0, 0, {1, 2}}, {2, 3, 0, 0, {1}, 4}, {3, 6, 0, 0, {1}, 1}});
        TAssemblyEnv env = Env();
        ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
        fio = ctx.ResFioId;
    }
    // What the sign-in leaves for an accepted recovery.
    void SignedInAgain(std::int32_t secRemained) {
        model = TTestModel{};
        ctx.ResetRun();
        ctx.PrevFinished = "n";
        ctx.ResFioId = fio;
        ctx.SecRemained = secRemained;
        sleeper.pauses.clear();
    }
    int fio = 0;
};

struct ClockCase {
    const char* name;
    std::int32_t secRemained;   // as the sign-in read it
    std::vector<int> solTimes;  // seconds saved per slot
    bool failFirstAttempt;      // the start's write fails once after the rebuild
    bool timeUp;
    std::int32_t minutes, seconds, secRemainedAfter;
};

TEST_F(Resumed, ClockFollowsTheRecordedTime) {
    const ClockCase cases[] = {
        {"time left", 1234, {30, 0, 5}, false, false, 19, 26, 1234},
        {"no time left and no task time: killed right after the start",
         0,
         {0, 0, 0},
         false,
         false,
         0,
         0,
         2400},
        {"no time left after time was spent: the time is up", 0, {1500, 0, 900}, false, true, 40, 0, 0},
        {"one second spent is enough", 0, {0, 1, 0}, false, true, 40, 0, 0},
        {"time up survives a retried attempt", 0, {1500, 0, 900}, true, true, 40, 0, 0},
        {"full time survives a retried attempt", 0, {0, 0, 0}, true, false, 0, 0, 2400},
    };
    bool faultInstalled = false;
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (int s = 0; s < 3; ++s)
            Results("update r_results set soltime=" + std::to_string(c.solTimes[s]) +
                    " where taskno=" + std::to_string(s + 1));
        SignedInAgain(c.secRemained);
        ctx.Run.ElapsedTicks = 17;
        if (c.failFirstAttempt) {
            // The check value's update fails once: the rebuild runs a second time.
            if (faultInstalled)
                Results("SET GENERATOR GEN_UFAULT_r_fios TO 0");
            else
                FailUpdates("r_fios", 1);
            faultInstalled = true;
        } else if (faultInstalled) {
            Results("SET GENERATOR GEN_UFAULT_r_fios TO 100");
        }
        TAssemblyEnv env = Env();
        ASSERT_EQ(BeginTestStart(env), StartOutcome::Started);
        EXPECT_EQ(sleeper.pauses.size(), c.failFirstAttempt ? 1u : 0u);
        EXPECT_EQ(ctx.Run.TimeUp, c.timeUp);
        EXPECT_EQ(ctx.Run.ElapsedMinutes, c.minutes);
        EXPECT_EQ(ctx.Run.ElapsedSeconds, c.seconds);
        EXPECT_EQ(ctx.Run.ElapsedTicks, 0);
        EXPECT_EQ(ctx.SecRemained, c.secRemainedAfter);
        EXPECT_FALSE(ctx.Run.TestEnded()) << "the session ends it once the screen is up";
        // The model is complete either way; the saved times are kept.
        ASSERT_EQ(model.ShowOrder.size(), 3u);
        for (int s = 0; s < 3; ++s) EXPECT_EQ(model.TaskVariants[s].SolTime, c.solTimes[s]);
    }
    EXPECT_EQ(Count("r_fios"), 1);
    EXPECT_EQ(ResultsQuery("select SecRemained from r_fios").at(0).int32("SecRemained"), 2400)
        << "the resume writes no time";
}

// Every start begins from a clean run state; only the sign-in's TestInProgress survives.
TEST_F(Resumed, EveryStartClearsTheRunStateButTestInProgress) {
    struct Case {
        const char* name;
        bool resume;
        bool rehearsal;
    };
    for (const Case& c :
         {Case{"new start", false, false}, Case{"resume", true, false}, Case{"rehearsal", false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.resume)
            SignedInAgain(1234);
        else
            ctx.PrevFinished.clear();
        if (c.rehearsal) ctx.PimDbType = "v";
        TRunState& r = ctx.Run;
        r.Phase = RunPhase::EndRunning;  // in progress, the screen shown, the end confirmed and begun
        r.AnswerChanged = r.TimeUp = true;
        r.ElapsedTicks = 9;
        r.AnsweredCount = 3;
        TAssemblyEnv env = Env();
        ASSERT_EQ(c.rehearsal ? BeginTestDemoStart(env) : BeginTestStart(env), StartOutcome::Started);
        EXPECT_TRUE(r.TestInProgress());
        EXPECT_FALSE(r.TestScreenShown());
        EXPECT_FALSE(r.TestEnded());
        EXPECT_FALSE(r.EndRunning());
        EXPECT_FALSE(r.AnswerChanged);
        EXPECT_FALSE(r.TimeUp);
        EXPECT_EQ(r.ElapsedTicks, 0);
        EXPECT_EQ(r.AnsweredCount, 0);
        EXPECT_EQ(r.ElapsedMinutes * 60 + r.ElapsedSeconds, c.resume ? 2400 - 1234 : 0);
    }
}

TEST_F(Resumed, EachFailedAttemptLogsWhyTheRebuildFailed) {
    Results("update r_results set taskno=7 where showntaskno=2");
    SignedInAgain(1234);
    TAssemblyEnv env = Env();
    EXPECT_EQ(BeginTestStart(env), StartOutcome::Fatal);
    const std::string log = LogText();
    const std::string line =
        "Сбой при восстановлении сеанса тестирования: recorded task number does not fit the test structure";
    int lines = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 5) << log;
    // The cause comes before the fatal line that ends the start.
    EXPECT_LT(log.find(line), log.find("Код 11. Ошибка инициализации сеанса тестирования."));
}

}  // namespace
}  // namespace dm::asmtest
