// The session guard: in the answer save before anything is written, and at every task display; the
// session row taken over by another station or gone ends the run; rehearsal never looks at it.
#include <functional>
#include <set>
#include <string>

#include "SaveFixture.h"

namespace dm::savetest {
namespace {

struct GuardCase {
    const char* name;
    std::function<void(SaveTest&)> otherStation;
    QString box;
    QString logLine;
};

const GuardCase kGuardCases[] = {
    {"TakenByAnotherStation",
     [](SaveTest& t) {
         t.OtherStation("update r_fios set session_id=" + N(t.ctx.SessionCheckValue ^ 0x5a5a5a) +
                        " where id=" + N(t.ctx.ResFioId));
     },
     msg::Code18Box(), msg::Code18Log()},
    {"RowDeleted", [](SaveTest& t) { t.OtherStation("delete from r_fios where id=" + N(t.ctx.ResFioId)); },
     msg::Code19(), msg::Code19()},
};

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class GuardFailure : public SaveTest, public ::testing::WithParamInterface<GuardCase> {
  protected:
    // A plain box with the case's text, the log holding the case's line and not the rest of the box.
    void ExpectReported() {
        const GuardCase& c = GetParam();
        ASSERT_EQ(sink.entries.size(), 1u);
        EXPECT_EQ(sink.entries[0].text, c.box);
        EXPECT_EQ(sink.entries[0].kind, MsgKind::Plain);
        EXPECT_TRUE(sink.entries[0].caption.isEmpty());
        EXPECT_EQ(sink.entries[0].buttons, MsgButtons::Ok);
        EXPECT_TRUE(sink.terminateRequested);
        EXPECT_FALSE(log.isOpen());
        const std::string text = LogText();
        EXPECT_NE(text.find(c.logLine.toStdString() + "\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("Сеанс тестирования прерван"), std::string::npos) << text;
        EXPECT_EQ(text.find("Код 4"), std::string::npos) << text;
    }
};

TEST_P(GuardFailure, SaveWritesNothingAndEnds) {
    StartSession();
    Show(kOrdering);
    for (int k : {1, 0, 2}) RankClick(model, kOrdering, Displayed(kOrdering)[k]);
    ctx.Run.AnswerChanged = true;
    Elapse(25, 3, 0);
    GetParam().otherStation(*this);
    const std::string before = Snapshot();
    const std::int32_t checkValue = ctx.SessionCheckValue;

    EXPECT_EQ(Save(), SaveOutcome::GuardFailed);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_TRUE(sleeper.pauses.empty()) << "no retry";
    ExpectReported();
    EXPECT_EQ(model.TaskVariants[kOrdering].SolTime, 0);
    EXPECT_TRUE(ctx.Run.AnswerChanged);
    EXPECT_EQ(ctx.Run.ElapsedTicks, 25);
    EXPECT_EQ(ctx.SessionCheckValue, checkValue);
}

TEST_P(GuardFailure, TaskDisplayStopsBeforeRenewingTheValue) {
    StartSession();
    ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink));
    GetParam().otherStation(*this);
    const std::string before = Snapshot();
    const std::int32_t checkValue = ctx.SessionCheckValue;

    EXPECT_FALSE(GuardTaskDisplay(ctx, resultsDb, &log, &sink));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(ctx.SessionCheckValue, checkValue);
    ExpectReported();
}

INSTANTIATE_TEST_SUITE_P(Guard, GuardFailure, ::testing::ValuesIn(kGuardCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An engine error while the value is read is an ordinary failed attempt: retried, and after the
// fifth the save's own "Код 4", never the guard's messages.
TEST_F(SaveTest, EngineErrorDuringTheCheckIsRetried) {
    const struct {
        int failures;
        SaveOutcome outcome;
        std::size_t pauses;
    } cases[] = {{1, SaveOutcome::Saved, 1}, {4, SaveOutcome::Saved, 4}, {5, SaveOutcome::Fatal, 4}};
    StartSession();
    TrapSessionIdReads(0);
    Show(kSingle);
    for (const auto& c : cases) {
        SCOPED_TRACE("failures " + N(c.failures));
        ASSERT_TRUE(resultsDb.connected());
        sleeper.pauses.clear();
        const int chosen = Displayed(kSingle)[static_cast<std::size_t>(c.failures % 3)];
        ChooseSingle(model, kSingle, chosen);
        ctx.Run.AnswerChanged = true;
        Elapse(2, 0, 2);
        // The reads numbered -failures + 1 .. 0 fail.
        Results("SET GENERATOR GEN_GUARD_FAULT TO " + N(-c.failures));
        EXPECT_EQ(Save(), c.outcome);
        EXPECT_EQ(sleeper.pauses.size(), c.pauses);
        if (c.outcome == SaveOutcome::Saved) {
            EXPECT_TRUE(sink.entries.empty());
            EXPECT_EQ(Answers(kSingle), (AnswerRows{{0, chosen}}));
        } else {
            ASSERT_EQ(sink.entries.size(), 1u);
            EXPECT_EQ(sink.entries[0].text, msg::Code4Box());
            // The engine's text follows the line with no separator.
            const std::string text = LogText();
            const auto at = text.find(msg::Code4SaveLog().toStdString());
            ASSERT_NE(at, std::string::npos) << text;
            EXPECT_NE(text.find("injected guard read fault", at), std::string::npos) << text;
            EXPECT_EQ(text.find("Код 18"), std::string::npos);
        }
    }
}

// Control mode on one station: every display checks and renews the value, every save finds it.
TEST_F(SaveTest, MovingBetweenTasksNeverTripsTheGuard) {
    StartSession();
    std::set<std::int32_t> values{ctx.SessionCheckValue};
    for (int move = 0; move < 2 * kSlots; ++move) {
        SCOPED_TRACE("move " + N(move));
        ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink));
        EXPECT_TRUE(values.insert(ctx.SessionCheckValue).second) << "a new value on every display";
        EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue);
        Show(move % kSlots);
        Elapse(1, 0, move + 1);
        ASSERT_EQ(Save(), SaveOutcome::Saved);
        EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue) << "the save does not renew it";
    }
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_FALSE(sink.terminateRequested);
}

// An engine error of the display's guard is a failed attempt of a guarded write: rolled back, paused,
// tried again unseen; the value of the failed attempt is not kept, the row holds the one committed.
// Five failures end the program with the answer save's Код 4, the value of the row kept.
TEST_F(SaveTest, TaskDisplayEngineErrorIsRetriedUnseen) {
    const struct {
        const char* name;
        std::function<void(SaveTest&)> arm;
    } faults[] = {
        {"the renewal fails", [](SaveTest& t) { t.FailUpdates("r_fios", 1); }},
        {"the commit fails", [](SaveTest& t) { t.FailCommitsAfterUpdate("r_fios", 1); }},
    };
    StartSession();
    for (const auto& f : faults) {
        SCOPED_TRACE(f.name);
        const std::int32_t checkValue = ctx.SessionCheckValue;
        const std::size_t pauses = sleeper.pauses.size();
        f.arm(*this);
        ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink, &sleeper));
        EXPECT_EQ(sleeper.pauses.size(), pauses + 1) << "one failed attempt";
        EXPECT_NE(ctx.SessionCheckValue, checkValue);
        EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue);
        EXPECT_TRUE(sink.entries.empty());
        EXPECT_FALSE(sink.terminateRequested);
    }
    const std::int32_t checkValue = ctx.SessionCheckValue;
    Results("SET GENERATOR GEN_UFAULT_r_fios TO -4");  // the next five renewals fail
    EXPECT_FALSE(GuardTaskDisplay(ctx, resultsDb, &log, &sink, &sleeper));
    EXPECT_EQ(ctx.SessionCheckValue, checkValue);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, msg::Code4Box());
    EXPECT_TRUE(sink.terminateRequested);
    EXPECT_NE(LogText().find(msg::Code4SaveLog().toStdString()), std::string::npos) << LogText();
}

// A renewal whose commit failed with the server gone may have landed all the same: the guard takes
// the row holding it, as well as the old value, for this station's own until a renewal commits.
TEST_F(SaveTest, ARenewalWhoseCommitFailedIsTriedAgainUnseen) {
    StartSession();
    const std::int32_t old = ctx.SessionCheckValue;
    FailCommitsAfterUpdate("r_fios", 1);
    ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink, &sleeper));
    EXPECT_NE(ctx.SessionCheckValue, old);
    EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue);
    EXPECT_FALSE(ctx.SessionCheckPending.has_value());
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(sleeper.pauses.size(), 1u);
}

TEST_F(SaveTest, ARenewalWhoseReplyWasLostIsTakenAsThisStationsOwn) {
    StartSession();
    db::FaultInjector::loseNextReplies(1);
    ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink, &sleeper));
    EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue);
    EXPECT_TRUE(sink.entries.empty());
    Show(kSingle);
    ctx.Run.AnswerChanged = true;
    EXPECT_EQ(Save(), SaveOutcome::Saved);
    ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink, &sleeper));
    EXPECT_TRUE(sink.entries.empty());

    // Any other value in the row is another station's.
    OtherStation("update r_fios set session_id=" + N(ctx.SessionCheckValue ^ 1) +
                 " where id=" + N(ctx.ResFioId));
    EXPECT_FALSE(GuardTaskDisplay(ctx, resultsDb, &log, &sink, &sleeper));
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, msg::Code18Box());
}

// A save before a display checks, writes and renews the value in its one commit.
TEST_F(SaveTest, ASaveBeforeADisplayRenewsTheValueInItsOwnCommit) {
    StartSession();
    Show(kSingle);
    ChooseSingle(model, kSingle, Displayed(kSingle)[1]);
    ctx.Run.AnswerChanged = true;
    const std::int32_t old = ctx.SessionCheckValue;
    const std::uint64_t commits = resultsDb.commits();
    TSaveEnv env = SaveEnv();
    env.renewCheck = true;
    ASSERT_EQ(SaveResultsQuestions(env), SaveOutcome::Saved);
    EXPECT_EQ(resultsDb.commits() - commits, 1u);
    EXPECT_NE(ctx.SessionCheckValue, old);
    EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue);
    EXPECT_EQ(Answers(kSingle), (AnswerRows{{0, Displayed(kSingle)[1]}}));
    EXPECT_TRUE(sink.entries.empty());
}

// An attempt's renewal whose commit failed may or may not have landed: the next attempt of the same
// save takes either value for this station's own, and its own renewal is the one kept.
class FoldedRenewal : public SaveTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FoldedRenewal, AFailedAttemptsRenewalIsAcceptedByTheNextAttempt) {
    const bool landed = GetParam();
    StartSession();
    Show(kSingle);
    ctx.Run.AnswerChanged = true;
    const std::int32_t old = ctx.SessionCheckValue;
    if (landed)
        db::FaultInjector::loseNextReplies(1);
    else
        FailCommitsAfterUpdate("r_fios", 1);
    TSaveEnv env = SaveEnv();
    env.renewCheck = true;
    const SaveOutcome outcome = SaveResultsQuestions(env);
    db::FaultInjector::loseNextReplies(0);
    EXPECT_EQ(outcome, SaveOutcome::Saved);
    EXPECT_EQ(sleeper.pauses.size(), 1u);
    EXPECT_NE(ctx.SessionCheckValue, old);
    EXPECT_EQ(FioRow().int32("session_id"), ctx.SessionCheckValue);
    EXPECT_FALSE(ctx.SessionCheckPending.has_value());
    for (const auto& e : sink.entries) ADD_FAILURE() << e.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Guard, FoldedRenewal, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return i.param ? std::string("ReplyLost") : std::string("CommitFailed");
                         });

TEST_F(SaveTest, RehearsalLeavesSessionIdAlone) {
    StartSession(false);
    for (int slot = 0; slot < kSlots; ++slot) {
        ASSERT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink));
        Show(slot);
        ASSERT_EQ(Save(), SaveOutcome::Saved);
    }
    EXPECT_TRUE(FioRow().isNull("session_id"));
    EXPECT_EQ(ctx.SessionCheckValue, 0);
    EXPECT_TRUE(sink.entries.empty());
}

// With every read of session_id failing in the engine (and no write possible), rehearsal displays
// and saves still run without a single failed attempt.
TEST_F(SaveTest, RehearsalNeverReadsOrWritesSessionId) {
    StartSession(false);
    TrapSessionIdReads(1000000);
    Show(kTyped);
    SetInputAnswer(model, kTyped, "12");
    ctx.Run.AnswerChanged = true;
    EXPECT_NO_THROW(EXPECT_TRUE(GuardTaskDisplay(ctx, resultsDb, &log, &sink)));
    EXPECT_EQ(Save(), SaveOutcome::Saved);
    EXPECT_TRUE(sleeper.pauses.empty());
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(TypedAnswer(kTyped), "12");
    // The trap is armed: a control-mode guard would have failed.
    db::Transaction tx(resultsDb);
    tx.begin();
    EXPECT_THROW(ReadSessionGuard(ctx, tx), db::DbError);
}

}  // namespace
}  // namespace dm::savetest
