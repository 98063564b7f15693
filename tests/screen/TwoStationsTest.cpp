// One login on two stations of one program directory: the second signs in, recovers the unfinished
// session and resumes it; the first station's next save and next task display end its run.
#include "../flow/FlowFixture.h"
#include "common/ResultsMessages.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"

namespace dm::flow {
namespace {

QDateTime Clock() { return QDateTime(QDate(2025, 3, 7), QTime(10, 40, 0)); }

TSaveEnv SaveEnvOf(Station& st) {
    return TSaveEnv{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper, Clock}, st.model};
}

// The first task of the display order answered as the screen would: its first option chosen or
// typed, according to its type.
void AnswerFirstTask(Station& st) {
    TTestModel& m = st.model;
    m.CurrentPos = 0;
    const int slot = m.CurrentSlot();
    const auto& options = m.TaskAnswers.at(static_cast<std::size_t>(slot));
    switch (m.TaskTypes.at(static_cast<std::size_t>(slot))) {
        case kTaskSingleChoice:
            ChooseSingle(m, slot, options.at(0).AnswerId);
            break;
        case kTaskOrdering:
        case kTaskMatching:
            RankClick(m, slot, options.at(0).AnswerId);
            break;
        default:
            SetInputAnswer(m, slot, "5");
            break;
    }
    st.ctx.Run.AnswerChanged = true;
    st.ctx.Run.ElapsedTicks = 8;
}

TEST(TwoStations, SecondSignInTakesTheSessionOver) {
    const std::string dir = MakeProgramDir("control");
    Station a(dir);
    ASSERT_TRUE(a.started);
    ASSERT_EQ(a.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(a.Start(), StartOutcome::Started);
    ASSERT_TRUE(GuardTaskDisplay(a.ctx, a.resDb, &a.log, &a.sink));
    AnswerFirstTask(a);
    TSaveEnv envA = SaveEnvOf(a);
    ASSERT_EQ(SaveResultsQuestions(envA), SaveOutcome::Saved);
    ASSERT_TRUE(a.sink.entries.empty()) << a.Texts().join("|").toStdString();

    Station b(dir);
    ASSERT_TRUE(b.started);
    b.sink.answers = {MsgAnswer::Ok};
    ASSERT_EQ(b.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(b.Texts(), QStringList{U(kRecover)});
    b.sink.entries.clear();
    ASSERT_EQ(b.Start(), StartOutcome::Started) << b.Texts().join("|").toStdString();
    ASSERT_EQ(b.ctx.ResFioId, a.ctx.ResFioId);
    ASSERT_NE(b.ctx.SessionCheckValue, a.ctx.SessionCheckValue);

    // A leaves its task: nothing of it is written, the three-line message ends A.
    AnswerFirstTask(a);
    a.ctx.Run.ElapsedTicks = 30;
    EXPECT_EQ(SaveResultsQuestions(envA), SaveOutcome::GuardFailed);
    EXPECT_EQ(a.Texts(), QStringList{msg::Code18Box()});
    EXPECT_TRUE(a.sink.terminateRequested);
    EXPECT_TRUE(a.sleeper.pauses.empty());
    const QString logA = a.LogText();
    EXPECT_TRUE(logA.contains(msg::Code18Log())) << logA.toStdString();
    EXPECT_FALSE(logA.contains(QString::fromUtf8("Сеанс тестирования прерван"))) << logA.toStdString();

    // B goes on.
    ASSERT_TRUE(GuardTaskDisplay(b.ctx, b.resDb, &b.log, &b.sink));
    b.model.CurrentPos = 0;
    b.ctx.Run.ElapsedTicks = 4;
    TSaveEnv envB = SaveEnvOf(b);
    EXPECT_EQ(SaveResultsQuestions(envB), SaveOutcome::Saved);
    EXPECT_TRUE(b.sink.entries.empty()) << b.Texts().join("|").toStdString();

    const std::int32_t fio = b.ctx.ResFioId;
    const std::int32_t taskId = b.model.TaskVariants.at(b.model.ShowOrder[0]).TaskId;
    const std::int32_t checkB = b.ctx.SessionCheckValue;
    b.ReleaseResults();
    a.ReleaseResults();
    DbFile res(OnlyResFile(dir));
    EXPECT_EQ(res.Rows("select session_id from r_fios where id=" + N(fio)).at(0).int32("session_id"), checkB);
    // 8 seconds from A's first save, then B's 4 (restored from the row): A's 30 never reached it.
    EXPECT_EQ(res.Rows("select soltime from r_results where fioid=" + N(fio) + " and ttaskid=" + N(taskId))
                  .at(0)
                  .int32("soltime"),
              12);
}

}  // namespace
}  // namespace dm::flow
