// The sign-in windows driven in-process under the offscreen platform against kit-made program dirs.
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "../signin/SignInFixture.h"
#include "UiScript.h"
#include "screen/forms/TestSession.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "signin/forms/enterdemo.h"
#include "signin/forms/help.h"
#include "widgets/Artwork.h"
#include "widgets/Decoration.h"

namespace dm::test {
namespace {

// A started Program with the sign-in windows on top. Members are destroyed in reverse order, so
// the loop and its windows go before env and bm, and all of them before the databases and log of
// the base.
struct UiProgram : Program {
    Bitmaps bm = CopyBitmaps([](int n) { return art::Image(n); });
    SignInEnv env = Env();  // the services the windows work with
    std::unique_ptr<TSignInLoop> loop;
    bool mainClosed = false;

    explicit UiProgram(const std::string& materials, kamkit::KitOptions o = {})
        : Program(materials, std::move(o)) {
        loop = std::make_unique<TSignInLoop>(env, bm, nullptr);
        loop->CreateWindows();
        // There is no main window here, so the request to close it is only noted in a flag. That
        // lets a test tell a loop that ended the program from one that went on to a test.
        loop->closeMainWindow = [this] { mainClosed = true; };
    }
};

// Clears both fields first, because after a refusal the form still holds the earlier login and
// typing would add to it.
void SignInWith(TFormEnter* f, const QString& login, const QString& password) {
    f->login->clear();
    f->pass->clear();
    TypeText(f->login, login);
    TypeText(f->pass, password);
}

// Only the entry window of the current mode exists; the pointer to the other one stays null. A
// test must therefore use FormEnter in control mode and FormEnterDemo in rehearsal.
TEST(SignInForms, CreationOrderFollowsTheMode) {
    {
        UiProgram c("control");
        EXPECT_EQ(c.loop->CreationOrder(), (QStringList{"TTestInfo", "TFormEnter", "TFormHelp"}));
        EXPECT_EQ(c.loop->FormEnterDemo, nullptr);
        for (QWidget* w : {static_cast<QWidget*>(c.loop->TestInfo), static_cast<QWidget*>(c.loop->FormEnter),
                           static_cast<QWidget*>(c.loop->FormHelp)})
            EXPECT_FALSE(w->isVisible());
    }
    UiProgram r("rehearsal");
    EXPECT_EQ(r.loop->CreationOrder(), (QStringList{"TTestInfo", "TFormHelp", "TFormEnterDemo"}));
    EXPECT_EQ(r.loop->FormEnter, nullptr);
}

// Pins the layout in pixels. Both fields share x = 268 and a width of 115, so they stand in one
// column.
TEST(SignInForms, SignInFormGeometry) {
    UiProgram p("control");
    TFormEnter* f = p.loop->FormEnter;
    EXPECT_EQ(f->size(), QSize(395, 235));
    EXPECT_TRUE(f->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(f->login->geometry(), QRect(268, 96, 115, 19));
    EXPECT_EQ(f->pass->geometry(), QRect(268, 133, 115, 19));
    EXPECT_EQ(f->pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f->EzRgnBtn1->geometry(), QRect(199, 193, 82, 25));
    EXPECT_EQ(f->EzRgnBtn2->geometry(), QRect(295, 193, 82, 25));
    EXPECT_FALSE(f->EzRgnBtn1->captionVisible());
}

TEST(SignInForms, WrongPasswordStaysAndCloseRequestsAreRefusedThenCancelEndsTheProgram) {
    UiProgram p("control");
    TFormEnter* f = p.loop->FormEnter;
    UiScript s;
    // The step is only queued here. exec() below blocks in its own event loop, and the step runs
    // inside it once the form is up, so steps have to be registered before exec().
    s.when(f, [&] {
        EXPECT_TRUE(f->login->text().isEmpty()) << "fields are emptied when the form shows";
        SignInWith(f, U("student1"), U("wrong"));
        Click(f->EzRgnBtn2);
        EXPECT_EQ(p.Texts(), QStringList{U("Вы не прошли аутентификацию")});
        EXPECT_TRUE(f->isVisible());
        // Neither Alt+F4 nor a window-manager close request closes the form.
        QTest::keyClick(f, Qt::Key_F4, Qt::AltModifier);
        QTest::keyClick(f->login, Qt::Key_F4, Qt::AltModifier);
        QTest::keyClick(f, Qt::Key_Escape);
        // QWidget::close() returns false when the widget refuses the close event.
        EXPECT_FALSE(f->close());
        // Lets any queued events run first, so that a delayed closing would show in the next
        // check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(f->isVisible());
        // The cancel button is the way out that the form accepts; without this click exec() would
        // not return. It also runs the exit path, which is why the log and the task database are
        // closed below.
        Click(f->EzRgnBtn1);
    });
    EXPECT_EQ(f->exec(), QDialog::Rejected);
    EXPECT_TRUE(s.done());
    EXPECT_TRUE(p.ctx.ExitRequested);
    EXPECT_TRUE(p.NewLog().contains(U("Работа программы завершена")));
    EXPECT_FALSE(p.taskDb.connected());
    EXPECT_FALSE(p.log.isOpen());
}

// Return in the password field does the same as the sign-in button. The form then shows the login
// as it was looked up: "  StudENT3 " becomes "student3".
TEST(SignInForms, EnterInThePasswordFieldSignsInWithTheNormalisedLogin) {
    UiProgram p("control");
    TFormEnter* f = p.loop->FormEnter;
    UiScript s;
    s.when(f, [&] {
        SignInWith(f, U("  StudENT3 "), U("ммт2"));
        QTest::keyClick(f->pass, Qt::Key_Return);
    });
    EXPECT_EQ(f->exec(), QDialog::Accepted);
    EXPECT_TRUE(p.sink.entries.empty()) << p.Texts().join("|").toStdString();
    EXPECT_EQ(f->login->text(), U("student3"));
    EXPECT_EQ(p.ctx.Student.UserLogin, "student3");
    EXPECT_TRUE(p.ctx.Run.TestInProgress());
}

TEST(SignInForms, EmptyFieldAndUnknownLoginMessages) {
    UiProgram p("control");
    TFormEnter* f = p.loop->FormEnter;
    UiScript s;
    s.when(f, [&] {
        SignInWith(f, U("student1"), QString());
        // Return in the login field tries to sign in as well, and is refused here because the
        // password is empty.
        QTest::keyClick(f->login, Qt::Key_Return);
        SignInWith(f, U("Кто-то"), U("x"));
        Click(f->EzRgnBtn2);
        // The normalised login is written back even when the sign-in is refused.
        EXPECT_EQ(f->login->text(), U("кто-то"));
        Click(f->EzRgnBtn1);
    });
    f->exec();
    EXPECT_EQ(p.Texts(), (QStringList{U("Не все поля заполнены"), U("Вы не прошли идентификацию")}));
    EXPECT_TRUE(p.ResFiles().isEmpty());
}

// The steps run in the order they were queued, and a window may come up more than once: sign-in,
// information, rules, information again, start, sign-in, cancel. Button numbers mean different
// things in each window: on the information screen 2 cancels, 3 opens the rules and 4 starts,
// while on the sign-in form 1 cancels and 2 signs in.
TEST(SignInForms, LoopShowsInformationThenLogsTheStartAndReturnsToTheSignIn) {
    UiProgram p("control");
    TSignInLoop& loop = *p.loop;
    TTestInfo* info = loop.TestInfo;
    UiScript s;
    s.when(loop.FormEnter, [&] {
        SignInWith(loop.FormEnter, U("student1"), U("alpha1"));
        Click(loop.FormEnter->EzRgnBtn2);
    });
    s.when(info, [&] {
        EXPECT_EQ(info->size(), QSize(698, 269));
        EXPECT_EQ(info->EzRgnBtn4->geometry(), QRect(519, 227, 156, 25));
        EXPECT_EQ(info->data().TaskCount, 14);
        Click(info->EzRgnBtn3);  // the rules, modal over the information screen
    });
    s.when(loop.FormHelp, [&] {
        EXPECT_EQ(loop.FormHelp->size(), QSize(511, 448));
        EXPECT_TRUE(info->isVisible());
        Click(loop.FormHelp->EzRgnBtn1);
    });
    s.when(info, [&] {
        EXPECT_FALSE(loop.FormHelp->isVisible());
        EXPECT_EQ(p.NewLog(), QString()) << "nothing is logged before the start";
        Click(info->EzRgnBtn4);
    });
    // No startTest hook is set in this test, so after logging the start the loop comes back to an
    // emptied sign-in form.
    s.when(loop.FormEnter, [&] {
        EXPECT_TRUE(loop.FormEnter->login->text().isEmpty());
        Click(loop.FormEnter->EzRgnBtn1);
    });
    loop.Run();
    EXPECT_TRUE(s.done());
    const QString logged = p.NewLog();
    EXPECT_TRUE(logged.contains(U("Зарегистрирован вход student1 (файл: ") +
                                QString::fromStdString(p.ctx.ResFileName) + ")"))
        << logged.toStdString();
    // indexOf() gives -1 for a missing text, which would pass as the smaller side, so the check
    // above that the sign-in line is present is needed too.
    EXPECT_LT(logged.indexOf(U("Зарегистрирован вход")), logged.indexOf(U("Работа программы завершена")));
    EXPECT_TRUE(p.mainClosed);
}

// Round 0 cancels on the information screen and returns to the sign-in; round 1 starts the test.
// Hence one call of the hook and one log line for two sign-ins. A hook that returns true ends
// Run() without closing the main window.
TEST(SignInForms, CancelOnTheInformationScreenLogsNothingAndStartTestHookRuns) {
    UiProgram p("control");
    TSignInLoop& loop = *p.loop;
    int started = 0;
    loop.startTest = [&] {
        ++started;
        return true;
    };
    UiScript s;
    for (int round = 0; round < 2; ++round) {
        s.when(loop.FormEnter, [&] {
            SignInWith(loop.FormEnter, U("student2"), U("o'neil"));
            Click(loop.FormEnter->EzRgnBtn2);
        });
        // round is captured by value because the step runs inside Run(), after this for loop has
        // finished and its variable is gone.
        s.when(loop.TestInfo,
               [&, round] { Click(round == 0 ? loop.TestInfo->EzRgnBtn2 : loop.TestInfo->EzRgnBtn4); });
    }
    loop.Run();
    EXPECT_TRUE(s.done());
    EXPECT_EQ(started, 1);
    EXPECT_EQ(p.NewLog().count(U("Зарегистрирован вход student2")), 1);
    EXPECT_FALSE(p.mainClosed);
}

// Three tries on the rehearsal form: nothing chosen, a discipline without materials, then one that
// has them. The first two each leave a box and keep the form open, which gives the two texts
// checked at the end.
TEST(SignInForms, RehearsalEntryAndTheShorterInformationScreen) {
    UiProgram p("rehearsal");
    TSignInLoop& loop = *p.loop;
    TFormEnterDemo* f = loop.FormEnterDemo;
    EXPECT_EQ(f->size(), QSize(517, 366));
    EXPECT_EQ(f->ComboBox1->geometry(), QRect(144, 45, 362, 21));
    EXPECT_EQ(f->ComboBox1->count(), 4);
    EXPECT_EQ(f->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(f->login->maxLength(), 40);
    EXPECT_EQ(loop.TestInfo->height(), 229);
    EXPECT_EQ(loop.TestInfo->EzRgnBtn2->geometry(), QRect(423, 187, 82, 25));
    UiScript s;
    s.when(f, [&] {
        Click(f->EzRgnBtn2);
        f->ComboBox1->setCurrentIndex(0);  // 010400
        f->ComboBox2->setCurrentIndex(f->ComboBox2->findText(U("Отечественная история")));
        Click(f->EzRgnBtn2);
        // Looked up by its text, so the test does not depend on the order of the list.
        f->ComboBox2->setCurrentIndex(f->ComboBox2->findText(U("Физика")));
        TypeText(f->login, U("Д\"Артаньян"));
        // A typed double quote turns into an apostrophe in the field, and the log line and the
        // login below carry the name in that form.
        EXPECT_EQ(f->login->text(), U("Д'Артаньян"));
        Click(f->EzRgnBtn2);
    });
    s.when(loop.TestInfo, [&] {
        const QImage shot = loop.TestInfo->grab().toImage();
        EXPECT_EQ(shot.size(), QSize(698, 229));
        Click(loop.TestInfo->EzRgnBtn4);
    });
    s.when(f, [&] {
        EXPECT_TRUE(f->login->text().isEmpty());
        EXPECT_EQ(f->ComboBox1->currentIndex(), 0) << "the choice is kept";
        Click(f->EzRgnBtn1);
    });
    loop.Run();
    EXPECT_TRUE(s.done());
    EXPECT_EQ(p.Texts(),
              (QStringList{U("Не все поля заполнены"),
                           U("В настоящее время для ООП 010400 по дисциплине \"Отечественная история\" "
                             "тестовые материалы не разработаны")}));
    EXPECT_TRUE(p.NewLog().contains(U("Инициализирован сеанс демо-тестирования Д'Артаньян (файл: ")));
    // The rehearsal login is put together from "demo_", the GUID, an underscore and the typed
    // name.
    EXPECT_EQ(FromCp1251(p.ctx.Student.UserLogin),
              U("demo_") + QString::fromStdString(p.guid) + U("_Д'Артаньян"));
    EXPECT_TRUE(p.mainClosed);
}

// The numbered buttons in the rules are pictures of the real ones. Events are processed after the
// click on a sample, so that a closing it might have queued would be seen before the real button
// ends the window.
TEST(SignInForms, HelpSamplesTakeNoClicks) {
    UiProgram p("control");
    TFormHelp* h = p.loop->FormHelp;
    UiScript s;
    s.when(h, [&] {
        EXPECT_EQ(h->EzRgnBtn2->text(), "3");
        EXPECT_EQ(h->EzRgnBtn8->text(), "4");
        EXPECT_TRUE(h->EzRgnBtn3->captionVisible());
        EXPECT_EQ(h->EzRgnBtn11->pos(), QPoint(23, 360));
        Click(h->EzRgnBtn5);  // a sample: nothing happens
        QCoreApplication::processEvents();
        EXPECT_TRUE(h->isVisible());
        Click(h->EzRgnBtn1);
    });
    EXPECT_EQ(h->exec(), QDialog::Accepted);
}

// Renders the windows to PNG files for review when DM_SCREENSHOT_DIR is set.
TEST(SignInForms, Screenshots) {
    // The directory has to exist already, since saving a pixmap does not create one.
    const QString dir = qEnvironmentVariable("DM_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "DM_SCREENSHOT_DIR not set";
    UiProgram p("control");
    TSignInLoop& loop = *p.loop;
    UiScript s;
    s.when(loop.FormEnter, [&] {
        TypeText(loop.FormEnter->login, U("student1"));
        TypeText(loop.FormEnter->pass, U("alpha1"));
        loop.FormEnter->grab().save(dir + "/signin.png");
        Click(loop.FormEnter->EzRgnBtn2);
    });
    s.when(loop.TestInfo, [&] {
        loop.TestInfo->grab().save(dir + "/test_info.png");
        Click(loop.TestInfo->EzRgnBtn3);
    });
    s.when(loop.FormHelp, [&] {
        loop.FormHelp->grab().save(dir + "/help.png");
        Click(loop.FormHelp->EzRgnBtn1);
    });
    // Cancelling here brings the sign-in form back, so the same run can also show the information
    // screen of a student with a test over several subjects.
    s.when(loop.TestInfo, [&] { Click(loop.TestInfo->EzRgnBtn2); });
    s.when(loop.FormEnter, [&] {
        SignInWith(loop.FormEnter, U("student3"), U("ммт2"));
        Click(loop.FormEnter->EzRgnBtn2);
    });
    s.when(loop.TestInfo, [&] {
        loop.TestInfo->grab().save(dir + "/test_info_mmt.png");
        Click(loop.TestInfo->EzRgnBtn2);
    });
    // Ends the loop; without this last step Run() would wait at the sign-in form.
    s.when(loop.FormEnter, [&] { Click(loop.FormEnter->EzRgnBtn1); });
    loop.Run();
}

TEST(SignInForms, RehearsalScreenshot) {
    const QString dir = qEnvironmentVariable("DM_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "DM_SCREENSHOT_DIR not set";
    UiProgram p("rehearsal");
    TFormEnterDemo* f = p.loop->FormEnterDemo;
    UiScript s;
    // The form is run by itself with exec() instead of through the loop, and it is cancelled after
    // the picture, so no information screen follows.
    s.when(f, [&] {
        f->ComboBox1->setCurrentIndex(0);
        f->ComboBox2->setCurrentIndex(3);
        TypeText(f->login, U("Петров Пётр"));
        f->grab().save(dir + "/enterdemo.png");
        Click(f->EzRgnBtn1);
    });
    f->exec();
}

}  // namespace
}  // namespace dm::test

#include "app/forms/MainForm.h"

namespace dm::test {
namespace {

// The only start given here is showing and activating the main window; the loop then runs by
// itself. The steps must therefore be queued before show().
TEST(SignInForms, MainWindowRunsTheLoopOnActivationAndCloses) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    // The loop belongs to the main window and is found by its object name, so a renamed object
    // fails at the ASSERT below.
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    // With the programme "lumo" and a questionnaire, the result windows follow the rules window.
    EXPECT_EQ(loop->CreationOrder(), (QStringList{"TTestInfo", "TFormEnter", "TFormHelp", "TFormEnd",
                                                  "TFormEndDemo", "TThanksForm"}));
    UiScript s;
    s.when(loop->FormEnter, [&] {
        TypeText(loop->FormEnter->login, U("student1"));
        TypeText(loop->FormEnter->pass, U("alpha1"));
        Click(loop->FormEnter->EzRgnBtn2);
    });
    s.when(loop->TestInfo, [&] { Click(loop->TestInfo->EzRgnBtn4); });
    w.show();
    w.activateWindow();
    // «Начать тестирование» assembles the test and shows its first task on the testing screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done() && w.ctx().Run.TestScreenShown(); }, kHangMs));
    EXPECT_TRUE(w.ctx().Run.TestInProgress());
    EXPECT_EQ(w.ctx().Student.UserLogin, "student1");
    ASSERT_NE(w.session(), nullptr);
    // The same 14 that the information screen gives as the task count for student1.
    EXPECT_EQ(w.session()->model().TaskCount(), 14);
    EXPECT_EQ(w.session()->model().CurrentPos, 0);
    EXPECT_GT(w.ctx().ResFioId, 0);
    w.closeByProgram();
    // Closing may finish only after more events have run, so the test waits for the window to
    // vanish, up to kHangMs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, kHangMs));
}

// Here the real main window takes the loop's request to close, where UiProgram only sets a flag.
// The wait needs both conditions: the cancel step must have run and the window must be gone.
TEST(SignInForms, CancelOnTheSignInFormEndsTheProgram) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    UiScript s;
    s.when(loop->FormEnter, [&] { Click(loop->FormEnter->EzRgnBtn1); });
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done() && !w.isVisible(); }, kHangMs));
    EXPECT_TRUE(w.ctx().ExitRequested);
    EXPECT_FALSE(w.log().isOpen());
}

}  // namespace
}  // namespace dm::test
