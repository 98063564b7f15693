#include "screen/forms/TestSession.h"

#include "app/forms/MainForm.h"
#include "assembly/TestAssembly.h"
#include "screen/forms/TestingScreen.h"

namespace dm {

TTestSession::TTestSession(TMainForm& form)
    : form_(form), screen_(std::make_unique<TestingScreen>(form, model_, cache_)), sink_(&form.sink()) {}

TTestSession::~TTestSession() = default;

void TTestSession::setSink(MessageSink* sink) {
    sink_ = sink;
    screen_->setSink(sink);
}

bool TTestSession::Start() {
    TSessionContext& ctx = form_.ctx();
    ClearImageCache(cache_);
    screen_->ShowProgressCentred();
    TAssemblyEnv env{ctx, model_, form_.taskDb(), form_.resultsDb(), &form_.log(), sink_, sleeper_, {}};
    env.hooks.beginProgress = [this](int maximum) { screen_->BeginProgress(maximum); };
    env.hooks.progress = [this](int position) { screen_->SetProgress(position); };
    env.hooks.resetCountdownCaptions = [this] { screen_->ResetCountdownCaptions(); };
    env.hooks.generateLabels = [this] { screen_->GenerateLabels(); };
    const StartOutcome outcome = ctx.ControlMode() ? BeginTestStart(env) : BeginTestDemoStart(env);
    switch (outcome) {
        case StartOutcome::Started:
            screen_->InitMainWindowObjects();
            return true;
        case StartOutcome::Refused:
            screen_->HideTestingScreen();
            form_.PaintNow();
            return false;
        case StartOutcome::Fatal:
            return true;
    }
    return true;
}

}  // namespace dm
