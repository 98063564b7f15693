/*
 * Drives the real main window from inside its own event loop and reports to the parent process
 * over standard output. RunStation polls for the form on top and posts keys and clicks to it; once
 * the test screen shows, Act answers a task and prints the expected values. RunBareWatch needs no
 * window and only announces that its loop runs.
 */
#include "SignalStation.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/ShutdownWatch.h"
#include "app/forms/MainForm.h"
#include "assembly/TestModel.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "widgets/PictureButton.h"

namespace dm::signals_test {

namespace {

void Click(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

// The character travels as the event's text under an unknown key code, so no keyboard layout
// matters.
void TypeText(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Opens the first typed-answer task (the move saves the task left), types the answer, counts the seconds.
void Act(TMainForm& w) {
    TTestSession& session = *w.session();
    const TTestModel& m = session.model();
    for (std::size_t p = 0; p < m.ShowOrder.size(); ++p) {
        if (m.TaskTypes.at(m.ShowOrder[p]) != kTaskTypedAnswer) continue;
        // Buttons go by position, task types by slot: with ShowOrder {2, 0, 1} and slot 0 typed,
        // button 1 is clicked.
        session.screen().navigation().buttons().at(p)->click();
        break;
    }
    QLineEdit* edit = session.screen().presenter().AnswerEdit;
    if (!edit) {
        std::fprintf(stderr, "station: no typed-answer task on screen\n");
        QCoreApplication::exit(4);
        return;
    }
    TypeText(edit, QString::fromLatin1(kTypedAnswer));
    for (int i = 0; i < kTicksOnTask; ++i) session.Timer1Timer();
    const TSessionContext& c = w.ctx();
    const TTaskVariant& v = m.TaskVariants.at(m.CurrentSlot());
    // Seconds left, from a limit in minutes: 40 minutes with 0:07 elapsed gives 2400 - 0 - 7 =
    // 2393.
    const int remain = c.Student.SolTime * 60 - c.Run.ElapsedMinutes * 60 - c.Run.ElapsedSeconds;
    std::printf("ready fio=%d task=%d soltime=%d remain=%d\n", c.ResFioId, v.TaskId,
                v.SolTime + c.Run.ElapsedTicks, remain);
    // A piped stdout is block-buffered; unflushed, the line would stay here while the parent waits
    // for it.
    std::fflush(stdout);
}

}  // namespace

int RunStation(int argc, char** argv, const std::string& programDir) {
    // Qt picks its platform plugin when the application object is built, so this comes first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TMainForm w(programDir, {});
    if (!w.ctx().StartupOk) return 3;
    w.services().ticks = nullptr;  // ticks by direct calls
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    bool signedIn = false, begun = false, acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (m && m == loop->FormEnter && m->isVisible() && !signedIn) {
            // Set before the work is posted, or the next 10 ms poll would post it again. Posting
            // lets this handler return before a click opens a nested modal loop.
            signedIn = true;
            QTimer::singleShot(0, [loop] {
                TypeText(loop->FormEnter->login, QStringLiteral("student1"));
                TypeText(loop->FormEnter->pass, QStringLiteral("alpha1"));
                Click(loop->FormEnter->EzRgnBtn2);
            });
        } else if (m && m == loop->TestInfo && m->isVisible() && !begun) {
            begun = true;
            QTimer::singleShot(0, [loop] { Click(loop->TestInfo->EzRgnBtn4); });
        } else if (!m && w.ctx().Run.TestScreenShown() && !acted) {
            acted = true;
            QTimer::singleShot(0, [&w] { Act(w); });
        }
    });
    poll.start();
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    return QApplication::exec();
}

int RunBareWatch(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Built before "ready" goes out, so a signal sent on that line finds the watch in place.
    TShutdownWatch watch;
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QCoreApplication::exec();
}

}  // namespace dm::signals_test
