#include "signin/forms/SignInLoop.h"

#include <QWidget>

#include "common/MessageSink.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "signin/forms/enterdemo.h"
#include "signin/forms/help.h"

namespace dm {

TSignInLoop::TSignInLoop(SignInEnv env, const Bitmaps& bitmaps, QWidget* mainWindow)
    : QObject(mainWindow), env_(std::move(env)), bitmaps_(bitmaps), mainWindow_(mainWindow) {}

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
    const bool control = env_.ctx.ControlMode();
    TestInfo = new TTestInfo(env_, bitmaps_, nullptr, mainWindow_);
    order_ << QStringLiteral("TTestInfo");
    if (control) {
        FormEnter = new TFormEnter(env_, bitmaps_, mainWindow_);
        order_ << QStringLiteral("TFormEnter");
    }
    FormHelp = new TFormHelp(bitmaps_, mainWindow_);
    order_ << QStringLiteral("TFormHelp");
    // The information screen opens the rules, which are created after it.
    TestInfo->setHelpForm(FormHelp);
    if (createResultsWindow) order_ << createResultsWindow();
    if (!control) {
        FormEnterDemo = new TFormEnterDemo(env_, bitmaps_, mainWindow_);
        order_ << QStringLiteral("TFormEnterDemo");
    }
    if (createClosingWindows) order_ << createClosingWindows();
}

bool TSignInLoop::ShowTestInfo() { return TestInfo->exec() == QDialog::Accepted; }

bool TSignInLoop::BeginTest() {
    if (!ShowTestInfo()) return false;
    if (env_.Ending()) return true;
    if (startTest) return startTest();
    // No test can start in this build: back to the sign-in for the next student.
    env_.ctx.Run.TestInProgress = false;
    return false;
}

void TSignInLoop::Run() {
    TSessionContext& ctx = env_.ctx;
    if (ctx.Run.TestInProgress || ctx.ExitRequested) return;
    const bool control = ctx.ControlMode();
    for (;;) {
        QDialog* form = control ? static_cast<QDialog*>(FormEnter) : static_cast<QDialog*>(FormEnterDemo);
        if (!form || form->exec() != QDialog::Accepted) break;
        const bool started = BeginTest();
        if (started || env_.Ending()) break;
        ctx.Run.TestInProgress = false;
    }
    if (ctx.ExitRequested && closeMainWindow) closeMainWindow();
}

}  // namespace dm
