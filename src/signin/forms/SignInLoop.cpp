/*
 * Builds the windows of the session mode and leads the user from the entry form to the information
 * screen and on to the test. Run repeats this until a test starts, the form is not accepted or the
 * program is ending. CreateWindows has to come first, since without an entry form Run stops at
 * once.
 */
#include "signin/forms/SignInLoop.h"

#include <QWidget>

#include "common/MessageSink.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "signin/forms/enterdemo.h"
#include "signin/forms/help.h"

namespace dm {

TSignInLoop::TSignInLoop(TServices& services, const Bitmaps& bitmaps, QWidget* mainWindow)
    : QObject(mainWindow), services_(services), bitmaps_(bitmaps), mainWindow_(mainWindow) {}

TSignInLoop::~TSignInLoop() {
    // The windows belong to the main window when it is their parent; otherwise to the loop.
    if (!mainWindow_) {
        delete TestInfo;
        delete FormEnter;
        delete FormHelp;
        delete FormEnterDemo;
    }
}

void TSignInLoop::CreateWindows() {
    const bool control = services_.ctx.ControlMode();
    TestInfo = new TTestInfo(services_, bitmaps_, nullptr, mainWindow_);
    order_ << QStringLiteral("TTestInfo");
    if (control) {
        FormEnter = new TFormEnter(services_, bitmaps_, mainWindow_);
        order_ << QStringLiteral("TFormEnter");
    }
    FormHelp = new TFormHelp(bitmaps_, mainWindow_);
    order_ << QStringLiteral("TFormHelp");
    // The information screen opens the rules, which are created after it.
    TestInfo->setHelpForm(FormHelp);
    if (createResultsWindow) order_ << createResultsWindow();
    if (!control) {
        FormEnterDemo = new TFormEnterDemo(services_, bitmaps_, mainWindow_);
        order_ << QStringLiteral("TFormEnterDemo");
    }
    if (createClosingWindows) order_ << createClosingWindows();
}

bool TSignInLoop::Ending() const { return services_.sink->terminateRequested; }

bool TSignInLoop::ShowTestInfo() { return TestInfo->exec() == QDialog::Accepted; }

// True tells Run to stop, which covers a program that is ending as well as a started test. False,
// as after a cancelled information screen, brings the entry form back.
bool TSignInLoop::BeginTest() {
    if (!ShowTestInfo()) return false;
    if (Ending()) return true;
    if (startTest) return startTest();
    // No test can start in this build: back to the sign-in for the next student.
    services_.ctx.Run.Phase = RunPhase::Idle;
    return false;
}

void TSignInLoop::Run() {
    TSessionContext& ctx = services_.ctx;
    if (ctx.Run.TestInProgress() || ctx.ExitRequested) return;
    const bool control = ctx.ControlMode();
    for (;;) {
        QDialog* form = control ? static_cast<QDialog*>(FormEnter) : static_cast<QDialog*>(FormEnterDemo);
        if (!form || form->exec() != QDialog::Accepted) break;
        const bool started = BeginTest();
        if (started || Ending()) break;
        // Undoes the SignedIn phase set by EnterNext, so the next student starts from Idle.
        ctx.Run.Phase = RunPhase::Idle;
    }
    // A form that was merely rejected leaves the main window open; only the exit path, which sets
    // ExitRequested, closes it.
    if (ctx.ExitRequested && closeMainWindow) closeMainWindow();
}

}  // namespace dm
