#include "screen/forms/TestSession.h"

#include <QFrame>
#include <QLabel>

#include "assembly/TestAssembly.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/PictureButton.h"

namespace dm {

namespace {

// A countdown figure: a leading "0" below 10.
QString TwoDigits(int v) { return (v < 10 ? QStringLiteral("0") : QString()) + QString::number(v); }

}  // namespace

TTestSession::TTestSession(TServices& services, QWidget& host, const Bitmaps& bitmaps)
    : QObject(nullptr),
      services_(services),
      host_(host),
      screen_(std::make_unique<TestingScreen>(services, host, bitmaps, model_, cache_)) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TTestSession::Timer1Timer);
    hookSink();

    // Every move leaves the task on screen through its save; the display begins with the session guard.
    screen_->navigation().onClick = [this](QObject* sender) {
        if (SaveCurrentTask()) showTask(sender);
    };
    screen_->presenter().beforeShow = [this] {
        return GuardTaskDisplay(services_.ctx, services_.resultsDb, services_.log, services_.sink);
    };
    connect(screen_->ButtonPrev, &QAbstractButton::clicked, this, &TTestSession::ButtonPrevClick);
    connect(screen_->ButtonNext, &QAbstractButton::clicked, this, &TTestSession::ButtonNextClick);
    connect(screen_->ButtonEnd, &QAbstractButton::clicked, this, &TTestSession::ButtonEndClick);
    connect(screen_->Clock, &QAbstractButton::clicked, this, &TTestSession::ClockClick);
    connect(screen_->btnHelp, &QAbstractButton::clicked, this, &TTestSession::btnHelpClick);
}

TTestSession::~TTestSession() {
    ForgetContentKeys();
    if (hooked_) hooked_->onProgramEnding = nullptr;
}

void TTestSession::hookSink() {
    // A fatal ending stops the countdown before its box: a tick reaching zero under the box would
    // start the end while the program is ending.
    if (hooked_ == services_.sink) return;
    if (hooked_) hooked_->onProgramEnding = nullptr;
    hooked_ = services_.sink;
    hooked_->onProgramEnding = [this] { stopCountdown(); };
}

bool TTestSession::Start() {
    TSessionContext& ctx = services_.ctx;
    hookSink();
    stopCountdown();
    ClearImageCache(cache_);
    ForgetContentKeys();  // nothing of an earlier student's keys outlives the start of the next test
    screen_->ShowProgressCentred();
    TAssemblyEnv env{services_, model_, {}};
    env.hooks.beginProgress = [this](int maximum) { screen_->BeginProgress(maximum); };
    env.hooks.progress = [this](int position) { screen_->SetProgress(position); };
    env.hooks.resetCountdownCaptions = [this] { screen_->ResetCountdownCaptions(); };
    env.hooks.generateLabels = [this] { screen_->GenerateLabels(); };
    env.hooks.enableTimer = [this] { startCountdown(); };
    const StartOutcome outcome = ctx.ControlMode() ? BeginTestStart(env) : BeginTestDemoStart(env);
    switch (outcome) {
        case StartOutcome::Started:
            screen_->InitMainWindowObjects();
            if (ctx.Run.TimeUp && !services_.sink->terminateRequested) {
                // A resumed session whose time had run out ends at once, as at the countdown's zero;
                // after the sign-in that started it has returned.
                ctx.Run.Phase = RunPhase::Ended;
                QTimer::singleShot(0, this, [this] { ButtonEndClick(); });
            }
            return true;
        case StartOutcome::Refused:
            stopCountdown();
            screen_->HideTestingScreen();
            host_.repaint();
            return false;
        case StartOutcome::Fatal:
            stopCountdown();
            return true;
    }
    return true;
}

void TTestSession::startCountdown() {
    counting_ = true;
    if (!manualTicks_) timer_.start();
}

void TTestSession::stopCountdown() {
    counting_ = false;
    timer_.stop();
}

void TTestSession::Timer1Timer() {
    if (!counting_) return;
    TSessionContext& ctx = services_.ctx;
    TRunState& r = ctx.Run;
    ++r.ElapsedSeconds;
    ++r.ElapsedTicks;
    if (r.ElapsedSeconds == 60) {
        ++r.ElapsedMinutes;
        r.ElapsedSeconds = 0;
    }
    // Minutes left - 1 and the seconds counted down from 60: two minutes left read 01:60.
    screen_->LabelSek->setText(TwoDigits(60 - r.ElapsedSeconds));
    screen_->LabelMin->setText(TwoDigits(ctx.Student.SolTime - r.ElapsedMinutes - 1));
    if (ctx.Student.SolTime * 60 != r.ElapsedMinutes * 60 + r.ElapsedSeconds) {
        // Autosave: a changed answer is saved every AutosaveSeconds seconds on the task, as if the
        // student had left it and come back (the save adds the ticks to the task's time and resets them).
        if (ctx.AutosaveSeconds > 0 && r.AnswerChanged && !asking_ && r.ElapsedTicks >= ctx.AutosaveSeconds)
            SaveCurrentTask();
        return;
    }
    if (r.Phase == RunPhase::Shown) r.Phase = RunPhase::Ended;
    if (asking_) {
        // The end question is open: the end already under way finishes once it is answered.
        stopCountdown();
        services_.sink->dismissQuestion();
        return;
    }
    ButtonEndClick();
}

bool TTestSession::SaveCurrentTask() {
    TSessionContext& ctx = services_.ctx;
    if (!ctx.Run.TestScreenShown() || model_.ShowOrder.empty()) return true;
    TSaveEnv env{services_, model_};
    return SaveResultsQuestions(env) == SaveOutcome::Saved;
}

void TTestSession::showTask(QObject* sender) { screen_->presenter().LabelOnClick(sender); }

void TTestSession::ButtonPrevClick() {
    if (!SaveCurrentTask()) return;
    if (model_.CurrentPos <= 0) return;
    --model_.CurrentPos;
    showTask(screen_->ButtonPrev);
}

void TTestSession::ButtonNextClick() {
    if (!SaveCurrentTask()) return;
    if (model_.CurrentPos >= static_cast<int>(model_.ShowOrder.size()) - 1) return;
    ++model_.CurrentPos;
    showTask(screen_->ButtonNext);
}

void TTestSession::ClockClick() { screen_->timer->setVisible(!screen_->timer->isVisible()); }

void TTestSession::btnHelpClick() {
    if (showHelp) showHelp();
}

void TTestSession::ButtonEndClick() {
    TSessionContext& ctx = services_.ctx;
    MessageSink* sink = services_.sink;
    if (ctx.Run.EndRunning() || asking_ || !ctx.Run.TestScreenShown()) return;
    if (closeHelp) closeHelp();
    ClearImageCache(cache_);
    if (!SaveCurrentTask()) return;
    if (!ctx.Run.TestEnded()) {
        asking_ = true;
        const MsgAnswer a =
            sink->show(MsgKind::Confirm, QStringLiteral("Закончить тестирование"),
                       QStringLiteral("Вы действительно хотите закончить тестирование?"), MsgButtons::YesNo);
        asking_ = false;
        if (sink->terminateRequested) return;
        if (a == MsgAnswer::Yes && ctx.Run.Phase == RunPhase::Shown) ctx.Run.Phase = RunPhase::Ended;
    }
    // No keeps the test running; the task is saved. The countdown may have ended it meanwhile.
    if (!ctx.Run.TestEnded() || ctx.Run.EndRunning()) return;
    ctx.Run.Phase = RunPhase::EndRunning;
    stopCountdown();
    endTest();
}

void TTestSession::endTest() {
    TSessionContext& ctx = services_.ctx;
    int answered = 0;
    for (const std::uint8_t slot : model_.ShowOrder)
        if (slot < model_.TaskVariants.size() && model_.TaskVariants[slot].Answered == 1) ++answered;
    ctx.Run.AnsweredCount = answered;
    ctx.Run.Phase = RunPhase::Closed;
    screen_->HideTestingScreen();
    // The header no longer shows the login; the log line of the end still names it.
    const std::string login = ctx.Student.UserLogin;
    ctx.Student.UserLogin.clear();
    if (onTestEnd && !onTestEnd(model_, login)) return;
    // Back to the sign-in for the next student, from a clean run state and an empty model.
    ctx.Run.Phase = RunPhase::Idle;
    ctx.ResetRun();
    model_ = TTestModel{};
    QTimer::singleShot(0, &host_, [this] {
        if (backToSignIn) backToSignIn();
    });
}

}  // namespace dm
