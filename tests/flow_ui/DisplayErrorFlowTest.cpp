// A database error in a task's display through the real main window: in the session guard (a trigger
// planted on the session row refuses the new check value) and in the task's statements (the task
// database gone). Afterwards no task is live on the screen, and the next save writes no task's
// answer or time: the seconds without a task on screen go to no task.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <functional>
#include <memory>

#include "DbTestEnv.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "app/forms/MainForm.h"
#include "assembly/TestModel.h"
#include "common/MessageSink.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/SignInLoop.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

const QDateTime kNow(QDate(2026, 12, 21), QTime(10, 15, 30));

void MouseClick(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

struct Case {
    const char* name;
    bool inGuard;  // the guard's transaction fails; otherwise the task's statements
};

TEST(DisplayError, NoTaskStaysLiveAndTheNextSaveMisfilesNothing) {
    for (const Case& c : {Case{"guard", true}, Case{"statements", false}}) {
        SCOPED_TRACE(c.name);
        const std::string prog = MakeProgramDir("control");
        auto w = std::make_unique<TMainForm>(prog, std::vector<std::string>{});
        ASSERT_TRUE(w->ctx().StartupOk);
        RecordingSleeper pauses;
        RecordingSink sink;
        w->services().ticks = nullptr;
        w->services().sleeper = &pauses;
        w->services().clock = [] { return kNow; };
        {
            // Between the sign-in's checks of the results file and the start: a trigger that refuses
            // a new check value while guard_fault holds a row.
            UiScript s;
            auto* loop = w->findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
            ASSERT_NE(loop, nullptr);
            s.when(loop->FormEnter, [loop] {
                TypeText(loop->FormEnter->login, U("student1"));
                TypeText(loop->FormEnter->pass, U("alpha1"));
                Click(loop->FormEnter->EzRgnBtn2);
            });
            s.when(loop->TestInfo, [&] {
                SideDb side(w->ctx().ResFileName);
                side.Exec("create table guard_fault (n integer)");
                side.Exec("create exception e_guard_fault 'guard fault'");
                side.Exec(
                    "create trigger t_guard_fault for r_fios before update as begin if (new.session_id is "
                    "distinct from old.session_id and exists(select 1 from guard_fault)) then exception "
                    "e_guard_fault; end");
                Click(loop->TestInfo->EzRgnBtn4);
            });
            ShowAndWaitForTest(*w, s);
        }
        MessageSink* const own = w->services().sink;
        w->services().sink = &sink;
        TTestSession& session = *w->session();
        TTestModel& m = session.model();
        TestingScreen& screen = session.screen();
        TSessionContext& ctx = w->ctx();
        const auto ticks = [&](int n) {
            for (int i = 0; i < n; ++i) session.Timer1Timer();
        };
        const auto row = [&](int slot) {
            SideDb side(ctx.ResFileName);
            return side
                .Rows(
                    "select rr.soltime, ria.answer from r_results rr left join r_inputansws ria on "
                    "ria.resultid=rr.id where rr.fioid=" +
                    std::to_string(ctx.ResFioId) +
                    " and rr.ttaskid=" + std::to_string(m.TaskVariants[slot].TaskId))
                .at(0);
        };

        // A typed answer on a task with two tasks after it.
        int p = -1;
        for (int i = 0; i + 2 < static_cast<int>(m.ShowOrder.size()) && p < 0; ++i)
            if (m.TaskTypes[m.ShowOrder[i]] == kTaskTypedAnswer) p = i;
        ASSERT_GE(p, 0);
        ASSERT_TRUE(session.running().MoveTo(p));
        TaskPresenter& tp = screen.presenter();
        ASSERT_NE(tp.AnswerEdit, nullptr);
        QLineEdit* edit = tp.AnswerEdit;
        edit->setFocus();
        QTest::keyClicks(edit, "12");
        const int left = m.ShowOrder[p], right = m.ShowOrder[p + 1];
        ASSERT_EQ(m.InputAnswers[left], "12");
        ticks(4);

        if (c.inGuard) {
            // A move renews the value inside its save; a display with no save before it has the
            // guard's transaction of its own.
            SideDb(ctx.ResFileName).Exec("insert into guard_fault values (1)");
            ASSERT_TRUE(session.SaveCurrentTask());
            screen.presenter().ShowAt(p + 1);
        } else {
            w->services().taskDb.detach();
            MouseClick(screen.ButtonNext);
        }
        if (c.inGuard) {
            // The display's renewal is a guarded write: failing every attempt, it ends the program
            // with the save's Код 4, the position unchanged and nothing of the task left written elsewhere.
            ASSERT_EQ(sink.entries.size(), 1u);
            EXPECT_TRUE(sink.entries[0].text.startsWith(U("Код 4."))) << sink.entries[0].text.toStdString();
            EXPECT_TRUE(sink.terminateRequested);
            EXPECT_EQ(m.CurrentPos, p);
            EXPECT_EQ(row(left).int32("soltime"), 4);
            EXPECT_EQ(row(left).blob("answer"), "12");
            EXPECT_EQ(row(right).int32("soltime"), 0);
            EXPECT_EQ(row(right).blob("answer"), "");
            w->services().sink = own;
            continue;
        }
        ASSERT_EQ(sink.entries.size(), 1u)
            << m.CurrentPos << " " << p << " " << screen.ButtonNext->isVisible();
        EXPECT_EQ(sink.entries[0].kind, MsgKind::Error);
        EXPECT_FALSE(sink.terminateRequested);
        EXPECT_EQ(m.CurrentPos, c.inGuard ? p : p + 1);
        // The task left was saved first.
        EXPECT_EQ(row(left).int32("soltime"), 4);
        EXPECT_EQ(row(left).blob("answer"), "12");
        // Nothing of a task is live: no control shown, no edit to type into.
        EXPECT_FALSE(ctx.Run.TaskOnScreen);
        EXPECT_EQ(tp.AnswerEdit, nullptr);
        EXPECT_FALSE(edit->isVisible());
        for (const QWidget* x : screen.AnswerArea->findChildren<QWidget*>())
            EXPECT_FALSE(x->isVisible()) << x->metaObject()->className();

        ticks(6);
        if (c.inGuard) SideDb(ctx.ResFileName).Exec("delete from guard_fault");
        // A navigation-button click saves, then shows the task after (or fails again to).
        MouseClick(screen.navigation().buttons().at(static_cast<std::size_t>(p + 2)));
        EXPECT_EQ(row(left).int32("soltime"), 4);
        EXPECT_EQ(row(left).blob("answer"), "12");
        EXPECT_EQ(row(right).int32("soltime"), 0);
        EXPECT_EQ(row(right).blob("answer"), "");
        SideDb side(ctx.ResFileName);
        const std::int64_t limit = std::int64_t{ctx.Student.SolTime} * 60;
        const std::int64_t counted = std::int64_t{ctx.Run.ElapsedMinutes} * 60 + ctx.Run.ElapsedSeconds;
        EXPECT_EQ(side.Rows("select SecRemained from r_fios where id=" + std::to_string(ctx.ResFioId))
                      .at(0)
                      .int64("SecRemained"),
                  limit - counted);
        EXPECT_EQ(ctx.Run.ElapsedTicks, 0);
        if (c.inGuard) {
            EXPECT_EQ(sink.entries.size(), 1u);
            EXPECT_EQ(m.CurrentPos, p + 2);
            EXPECT_TRUE(ctx.Run.TaskOnScreen);
        } else {
            EXPECT_EQ(sink.entries.size(), 2u);
            EXPECT_FALSE(ctx.Run.TaskOnScreen);
        }
        w->services().sink = own;
    }
}

}  // namespace
}  // namespace dm::test
