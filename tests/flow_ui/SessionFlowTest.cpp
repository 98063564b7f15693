// A running test through the real main window: the countdown, the moves that save the task left, the
// end of the test with its question, and two students one after the other in one run.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <memory>

#include "DbTestEnv.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "app/forms/MainForm.h"
#include "common/MessageSink.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/help.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

const QDateTime kNow(QDate(2026, 12, 21), QTime(10, 15, 30));

// One station: the real window on a fresh program directory, pauses recorded, the clock fixed and
// the countdown driven by direct ticks.
struct Station {
    std::string prog = MakeProgramDir("control");
    std::unique_ptr<TMainForm> w = std::make_unique<TMainForm>(prog, std::vector<std::string>{});
    RecordingSleeper pauses;

    Station() {
        EXPECT_TRUE(w->ctx().StartupOk);
        w->services().ticks = nullptr;  // ticks by direct calls
        w->services().sleeper = &pauses;
        w->services().clock = [] { return kNow; };
    }
    TTestSession& session() { return *w->session(); }
    TTestModel& model() { return session().model(); }
    TestingScreen& screen() { return session().screen(); }
    TSessionContext& ctx() { return w->ctx(); }
    void start(const char* login, const char* password) {
        UiScript s;
        ScriptSignIn(s, *w, login, password);
        ShowAndWaitForTest(*w, s);
    }
    QString shown() const {
        const TestingScreen& sc = w->session()->screen();
        return sc.LabelMin->text() + ":" + sc.LabelSek->text();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) session().Timer1Timer();
    }
    // The row of the task at position p in the results database.
    db::Row resultRow(int p) {
        SideDb side(ctx().ResFileName);
        const int slot = model().ShowOrder.at(static_cast<std::size_t>(p));
        auto rows =
            side.Rows("select soltime, result from r_results where fioid=" + std::to_string(ctx().ResFioId) +
                      " and ttaskid=" + std::to_string(model().TaskVariants[slot].TaskId));
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? db::Row{} : rows.front();
    }
    db::Row fios() {
        SideDb side(ctx().ResFileName);
        return side.Rows("select * from r_fios where id=" + std::to_string(ctx().ResFioId)).at(0);
    }
};

void MouseClick(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

struct Reading {
    int solTime;
    int elapsedBefore;  // seconds counted before the tick
    const char* shown;  // after one tick
};

// The countdown reads the minutes left less one and the seconds counted down from 60.
TEST(Countdown, ReadingsAfterATick) {
    Station st;
    st.start("student1", "alpha1");
    int ends = 0;
    st.session().onTestEnd = [&](const TTestModel&, const std::string&) {
        ++ends;
        return false;
    };
    const Reading cases[] = {
        {1, 0, "00:59"},    {1, 58, "00:01"}, {25, 929, "09:30"},
        {25, 869, "10:30"}, {3, 59, "01:60"}, {40, 0, "39:59"},
    };
    for (const Reading& c : cases) {
        st.ctx().Student.SolTime = c.solTime;
        st.ctx().Run.ElapsedMinutes = c.elapsedBefore / 60;
        st.ctx().Run.ElapsedSeconds = c.elapsedBefore % 60;
        st.ticks(1);
        EXPECT_EQ(st.shown(), QString::fromLatin1(c.shown))
            << c.solTime << " min, " << c.elapsedBefore << " s";
    }
    EXPECT_EQ(ends, 0);
}

// With one minute the first tick reads 00:59, the 59th 00:01, and the 60th ends the test without a
// question; the countdown then stands still.
TEST(Countdown, OneMinuteEndsOnTheSixtiethTickWithoutAQuestion) {
    Station st;
    RecordingSink sink;
    st.w->services().sink = &sink;
    st.start("student1", "alpha1");
    st.ctx().Student.SolTime = 1;
    st.ctx().Run.ElapsedMinutes = st.ctx().Run.ElapsedSeconds = st.ctx().Run.ElapsedTicks = 0;
    int ends = 0;
    st.session().onTestEnd = [&](const TTestModel& m, const std::string& login) {
        ++ends;
        EXPECT_EQ(login, "student1");
        EXPECT_EQ(&m, &st.model());
        return false;
    };
    st.ticks(1);
    EXPECT_EQ(st.shown(), QStringLiteral("00:59"));
    st.ticks(58);
    EXPECT_EQ(st.shown(), QStringLiteral("00:01"));
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(st.session().countdownRunning());
    st.ticks(1);
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(st.ctx().Run.TestEnded());
    EXPECT_FALSE(st.session().countdownRunning());
    EXPECT_FALSE(st.ctx().Run.TestScreenShown());
    EXPECT_TRUE(st.ctx().Student.UserLogin.empty()) << "the header drops the login";
    for (const auto& e : sink.entries) EXPECT_NE(e.kind, MsgKind::Confirm) << e.text.toStdString();
    // The task on screen was saved with its 60 seconds and no time left.
    EXPECT_EQ(st.resultRow(0).int32("soltime"), 60);
    EXPECT_EQ(st.fios().int32("SecRemained"), 0);
    st.ticks(5);
    EXPECT_EQ(ends, 1) << "the end runs once";
}

// The clock button hides and shows the countdown; counting goes on meanwhile.
TEST(Countdown, ClockHidesAndShowsWithoutStopping) {
    Station st;
    st.start("student1", "alpha1");
    ASSERT_TRUE(st.screen().timer->isVisible());
    MouseClick(st.screen().Clock);
    EXPECT_FALSE(st.screen().timer->isVisible());
    st.ticks(3);
    EXPECT_EQ(st.ctx().Run.ElapsedSeconds, 3);
    MouseClick(st.screen().Clock);
    EXPECT_TRUE(st.screen().timer->isVisible());
    EXPECT_EQ(st.shown(), QStringLiteral("%1:57").arg(st.ctx().Student.SolTime - 1, 2, 10, QLatin1Char('0')));
}

// Previous on the first task and next on the last still save the task's time; every move saves the
// task left and the counter follows on the next display.
TEST(Navigation, EveryMoveSavesTheTaskLeft) {
    Station st;
    st.start("student1", "alpha1");
    const int n = static_cast<int>(st.model().ShowOrder.size());
    st.ticks(5);
    MouseClick(st.screen().ButtonPrev);
    EXPECT_EQ(st.model().CurrentPos, 0);
    EXPECT_EQ(st.resultRow(0).int32("soltime"), 5);
    // 2026-12-21 10:15:30 as days since 1899-12-30.
    EXPECT_NEAR(st.fios().timestamp("enddate"), 46377.0 + (10 * 3600 + 15 * 60 + 30) / 86400.0, 1e-6);

    st.screen().navigation().buttons().back()->click();
    ASSERT_EQ(st.model().CurrentPos, n - 1);
    st.ticks(3);
    MouseClick(st.screen().ButtonNext);
    EXPECT_EQ(st.model().CurrentPos, n - 1);
    EXPECT_EQ(st.resultRow(n - 1).int32("soltime"), 3);
    st.ticks(2);
    MouseClick(st.screen().ButtonNext);
    EXPECT_EQ(st.resultRow(n - 1).int32("soltime"), 5) << "each save adds the seconds since the last";

    // Answer the first single-choice task, move on: saved as answered and counted.
    int answeredPos = -1;
    for (int p = 0; p < n && answeredPos < 0; ++p)
        if (st.model().TaskTypes[st.model().ShowOrder[p]] == 2) answeredPos = p;
    ASSERT_GE(answeredPos, 0);
    st.screen().navigation().buttons()[answeredPos]->click();
    TaskPresenter& tp = st.screen().presenter();
    ASSERT_FALSE(tp.SingleChoiceBoxes.empty());
    MouseClick(tp.SingleChoiceBoxes[0]);
    EXPECT_EQ(st.screen().Label6->text(), QStringLiteral("Дано ответов: 0")) << "counted on the next display";
    st.screen().navigation().buttons()[answeredPos == 0 ? 1 : 0]->click();
    EXPECT_EQ(st.screen().Label6->text(), QStringLiteral("Дано ответов: 1"));
    EXPECT_EQ(st.resultRow(answeredPos).int32("result"), 0);
    EXPECT_FALSE(st.ctx().Run.AnswerChanged);
    EXPECT_EQ(st.pauses.pauses.size(), 0u) << "no attempt failed";
}

// "Завершить": No keeps the test running with the task saved; Yes ends it once.
TEST(End, NoThenYes) {
    Station st;
    RecordingSink sink;
    sink.answers = {MsgAnswer::No, MsgAnswer::Yes};
    st.w->services().sink = &sink;
    st.start("student1", "alpha1");
    int ends = 0;
    st.session().onTestEnd = [&](const TTestModel&, const std::string&) {
        ++ends;
        return false;
    };
    st.ticks(4);
    MouseClick(st.screen().ButtonEnd);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].kind, MsgKind::Confirm);
    EXPECT_EQ(sink.entries[0].caption, QStringLiteral("Закончить тестирование"));
    EXPECT_EQ(sink.entries[0].text, QStringLiteral("Вы действительно хотите закончить тестирование?"));
    EXPECT_EQ(sink.entries[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(st.ctx().Run.TestScreenShown());
    EXPECT_TRUE(st.session().countdownRunning());
    EXPECT_EQ(st.resultRow(0).int32("soltime"), 4) << "the task was saved before the question";
    MouseClick(st.screen().ButtonEnd);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(st.session().countdownRunning());
    MouseClick(st.screen().ButtonEnd);
    EXPECT_EQ(ends, 1);
}

// "Справка" opens the rules without stopping the test; the end closes them.
TEST(Navigation, RulesOpenBesideTheRunningTestAndCloseAtTheEnd) {
    Station st;
    RecordingSink sink;
    st.w->services().sink = &sink;
    st.start("student1", "alpha1");
    st.session().onTestEnd = [](const TTestModel&, const std::string&) { return false; };
    auto* loop = st.w->findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    MouseClick(st.screen().btnHelp);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loop->FormHelp->isVisible(); }, kHangMs));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the rules do not block the test";
    st.ticks(2);
    EXPECT_EQ(st.ctx().Run.ElapsedSeconds, 2);
    st.screen().navigation().buttons().at(1)->click();
    EXPECT_EQ(st.model().CurrentPos, 1) << "the student can still move";
    MouseClick(st.screen().ButtonEnd);
    EXPECT_FALSE(loop->FormHelp->isVisible());
}

// A changed answer left on screen is saved every autosave period, with the time as if the student had
// left the task and come back; an unchanged one is not written again; 0 switches it off.
TEST(Autosave, AChangedAnswerIsSavedEveryPeriod) {
    for (const int period : {60, 0}) {
        SCOPED_TRACE(period);
        Station st;
        st.start("student1", "alpha1");
        st.ctx().AutosaveSeconds = period;
        int pos = -1;
        for (int p = 0; p < static_cast<int>(st.model().ShowOrder.size()) && pos < 0; ++p)
            if (st.model().TaskTypes[st.model().ShowOrder[p]] == 2) pos = p;
        ASSERT_GE(pos, 0) << "a single-choice task";
        st.screen().navigation().buttons()[pos]->click();
        MouseClick(st.screen().presenter().SingleChoiceBoxes.at(0));
        st.ticks(59);
        EXPECT_TRUE(st.resultRow(pos).isNull("result")) << "not yet saved";
        st.ticks(1);
        if (period == 0) {
            EXPECT_TRUE(st.resultRow(pos).isNull("result"));
            EXPECT_TRUE(st.ctx().Run.AnswerChanged);
            continue;
        }
        EXPECT_EQ(st.resultRow(pos).int32("result"), 0);
        EXPECT_EQ(st.resultRow(pos).int32("soltime"), 60);
        EXPECT_FALSE(st.ctx().Run.AnswerChanged);
        EXPECT_EQ(st.fios().int32("SecRemained"), st.ctx().Student.SolTime * 60 - 60);
        st.ticks(60);
        EXPECT_EQ(st.resultRow(pos).int32("soltime"), 60) << "an unchanged answer is not saved again";
        st.screen().navigation().buttons()[pos == 0 ? 1 : 0]->click();
        EXPECT_EQ(st.resultRow(pos).int32("soltime"), 120) << "leaving adds the seconds since the autosave";
    }
}

// The countdown reaches zero while the end question is open: the question closes and the end runs
// exactly once, with the group counted once.
TEST(End, TimeRunsOutWhileTheQuestionIsOpen) {
    Station st;
    st.start("student1", "alpha1");
    st.ctx().Student.SolTime = 1;
    st.ctx().Run.ElapsedMinutes = 0;
    st.ctx().Run.ElapsedSeconds = 58;
    auto* loop = st.w->findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    int questions = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || questions > 0) return;
        ++questions;
        // Two ticks under the open question: the second reaches the limit.
        QTimer::singleShot(0, [&] { st.ticks(2); });
    });
    ticker.start();
    UiScript s;
    s.when(st.w->endOfTest()->FormEnd(), [&] { Click(st.w->endOfTest()->FormEnd()->EzRgnBtn1); });
    s.when(st.w->endOfTest()->ThanksForm(), [&] { Click(st.w->endOfTest()->ThanksForm()->EzRgnBtn1); });
    s.when(loop->FormEnter, [&] { UiScript::rejectAll(); });
    QTimer::singleShot(0, st.screen().ButtonEnd, [&] { st.screen().ButtonEnd->click(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done(); }, kHangMs));
    EXPECT_EQ(questions, 1);
    SideDb side(st.ctx().ResFileName);
    const auto fios = side.Rows("select finished, resgrpid, SecRemained from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_EQ(fios[0].bytes("finished"), "y");
    // The two seconds under the question were saved before the end: none left, both on the task.
    EXPECT_EQ(fios[0].int32("SecRemained"), 0);
    EXPECT_EQ(side.Rows("select sum(soltime) as s from r_results").at(0).int64("s"), 2);
    EXPECT_EQ(side.Rows("select nfios from r_resgrps where id=" + std::to_string(fios[0].int32("resgrpid")))
                  .at(0)
                  .int32("nfios"),
              1);
}

}  // namespace
}  // namespace dm::test
