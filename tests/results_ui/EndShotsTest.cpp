// Pictures of a whole test in the real main window over the demo program directories: the testing
// screen with the countdown running, the result windows and the thank-you window. Written to
// DM_SCREENSHOT_DIR for review; skipped without it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QTest>

#include "../flow_ui/FlowUi.h"
#include "DbTestEnv.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "results/forms/resultsdemo.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/enterdemo.h"
#include "widgets/GlyphCheckBox.h"

namespace dm::test {
namespace {

QString ShotDir() { return qEnvironmentVariable("DM_SCREENSHOT_DIR"); }

// Saves the window as it is painted now; the picture has the window's own size.
void Shot(QWidget& w, const char* name) {
    const QImage img = w.grab().toImage();
    EXPECT_EQ(img.size(), w.size()) << name;
    EXPECT_TRUE(img.save(ShotDir() + "/" + QString::fromLatin1(name))) << name;
}

// Answers the first task of the given type, shows it again and lets the countdown run for `seconds`.
void AnswerAndCount(TMainForm& w, int taskType, int seconds) {
    TTestSession& session = *w.session();
    TTestModel& m = session.model();
    for (std::size_t p = 0; p < m.ShowOrder.size(); ++p) {
        if (m.TaskTypes[m.ShowOrder[p]] != taskType) continue;
        session.screen().navigation().buttons()[p]->click();
        QTest::mouseClick(session.screen().presenter().SingleChoiceBoxes.at(1), Qt::LeftButton);
        // Away and back: the answer is saved and counted on leaving the task.
        session.screen().navigation().buttons()[(p + 1) % m.ShowOrder.size()]->click();
        session.screen().navigation().buttons()[p]->click();
        break;
    }
    for (int i = 0; i < seconds; ++i) session.Timer1Timer();
}

// Ends the running test with the end button and waits until the script has closed every window.
void EndTest(TMainForm& w, UiScript& s) {
    QTimer::singleShot(0, w.session()->screen().ButtonEnd, [&] { w.session()->screen().ButtonEnd->click(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done(); }, kHangMs));
}

TEST(EndShots, ControlTestFromTheCountdownToTheThankYouWindow) {
    if (ShotDir().isEmpty()) GTEST_SKIP() << "DM_SCREENSHOT_DIR not set";
    TMainForm w(MakeProgramDir("control"), {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    w.services().sleeper = &pauses;
    w.services().ticks = nullptr;  // ticks by direct calls
    BoxAnswerer boxes;
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    {
        UiScript s;
        ScriptSignIn(s, w, "student1", "alpha1");
        ShowAndWaitForTest(w, s);
    }
    AnswerAndCount(w, 2, 3 * 60 + 17);
    EXPECT_TRUE(w.session()->countdownRunning());
    Shot(w, "testing.png");

    TEndOfTest& end = *w.endOfTest();
    ASSERT_NE(end.FormEnd(), nullptr);
    UiScript e;
    e.when(end.FormEnd(), [&] {
        TFormEnd& f = *end.FormEnd();
        ASSERT_EQ(f.Boxes().size(), 5u) << "the demo questionnaire";
        QTest::mouseClick(f.Boxes()[0].back(), Qt::LeftButton);
        QTest::mouseClick(f.Boxes()[1].front(), Qt::LeftButton);
        QTest::mouseClick(f.Boxes()[3].back(), Qt::LeftButton);
        Shot(f, "end_results.png");
        Click(f.EzRgnBtn1);
    });
    e.when(end.ThanksForm(), [&] {
        Shot(*end.ThanksForm(), "thanks.png");
        Click(end.ThanksForm()->EzRgnBtn1);
    });
    e.when(loop->FormEnter, [] { UiScript::rejectAll(); });
    EndTest(w, e);
}

TEST(EndShots, RehearsalResults) {
    if (ShotDir().isEmpty()) GTEST_SKIP() << "DM_SCREENSHOT_DIR not set";
    TMainForm w(MakeProgramDir("rehearsal"), {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    w.services().sleeper = &pauses;
    w.services().ticks = nullptr;  // ticks by direct calls
    BoxAnswerer boxes;
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    {
        UiScript s;
        s.when(loop->FormEnterDemo, [loop] {
            TFormEnterDemo* f = loop->FormEnterDemo;
            f->ComboBox1->setCurrentIndex(0);
            f->ComboBox2->setCurrentIndex(f->ComboBox2->findText(U("Физика")));
            TypeText(f->login, U("Петров Пётр"));
            Click(f->EzRgnBtn2);
        });
        s.when(loop->TestInfo, [loop] { Click(loop->TestInfo->EzRgnBtn4); });
        ShowAndWaitForTest(w, s);
    }
    AnswerAndCount(w, 2, 95);

    TEndOfTest& end = *w.endOfTest();
    ASSERT_NE(end.FormEndDemo(), nullptr);
    UiScript e;
    e.when(end.FormEndDemo(), [&] {
        Shot(*end.FormEndDemo(), "end_demo.png");
        Click(end.FormEndDemo()->EzRgnBtn1);
    });
    e.when(end.ThanksForm(), [&] { Click(end.ThanksForm()->EzRgnBtn1); });
    e.when(loop->FormEnterDemo, [] { UiScript::rejectAll(); });
    EndTest(w, e);
}

}  // namespace
}  // namespace dm::test
