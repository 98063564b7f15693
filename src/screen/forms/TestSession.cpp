#include "screen/forms/TestSession.h"

#include <QFrame>
#include <QLabel>

#include "app/forms/MainForm.h"
#include "assembly/TestAssembly.h"
#include "common/MessageSink.h"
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

TTestSession::TTestSession(TMainForm& form)
    : QObject(nullptr),
      form_(form),
      screen_(std::make_unique<TestingScreen>(form, model_, cache_)),
      sink_(&form.sink()) {
    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &TTestSession::Timer1Timer);
    // A fatal ending stops the countdown before its box: a tick reaching zero under the box would
    // start the end while the program is ending.
    form.sink().onProgramEnding = [this] { stopCountdown(); };

    // Every move leaves the task on screen through its save; the display begins with the session guard.
    screen_->navigation().onClick = [this](QObject* sender) {
        if (SaveCurrentTask()) showTask(sender);
    };
    screen_->presenter().beforeShow = [this] {
        const TServices s = services();
        return GuardTaskDisplay(s.ctx, s.resultsDb, s.log, s.sink);
    };
    connect(form.ButtonPrev, &QAbstractButton::clicked, this, &TTestSession::ButtonPrevClick);
    connect(form.ButtonNext, &QAbstractButton::clicked, this, &TTestSession::ButtonNextClick);
    connect(form.ButtonEnd, &QAbstractButton::clicked, this, &TTestSession::ButtonEndClick);
    connect(form.Clock, &QAbstractButton::clicked, this, &TTestSession::ClockClick);
    connect(form.btnHelp, &QAbstractButton::clicked, this, &TTestSession::btnHelpClick);
}

TTestSession::~TTestSession() {
    ForgetContentKeys();
    if (form_.sink().onProgramEnding) form_.sink().onProgramEnding = nullptr;
    if (sink_) sink_->onProgramEnding = nullptr;
}

void TTestSession::setSink(MessageSink* sink) {
    sink_ = sink ? sink : &form_.sink();
    sink_->onProgramEnding = [this] { stopCountdown(); };
    screen_->setSink(sink_);
}

TServices TTestSession::services() const {
    return {form_.ctx(), form_.taskDb(), form_.resultsDb(), &form_.log(), sink_, sleeper_, now_};
}

bool TTestSession::Start() {
    TSessionContext& ctx = form_.ctx();
    stopCountdown();
    ClearImageCache(cache_);
    ForgetContentKeys();  // nothing of an earlier student's keys outlives the start of the next test
    screen_->ShowProgressCentred();
    TAssemblyEnv env{services(), model_, {}};
    env.hooks.beginProgress = [this](int maximum) { screen_->BeginProgress(maximum); };
    env.hooks.progress = [this](int position) { screen_->SetProgress(position); };
    env.hooks.resetCountdownCaptions = [this] { screen_->ResetCountdownCaptions(); };
    env.hooks.generateLabels = [this] { screen_->GenerateLabels(); };
    env.hooks.enableTimer = [this] { startCountdown(); };
    const StartOutcome outcome = ctx.ControlMode() ? BeginTestStart(env) : BeginTestDemoStart(env);
    switch (outcome) {
        case StartOutcome::Started:
            screen_->InitMainWindowObjects();
            if (ctx.Run.TimeUp && !sink_->terminateRequested) {
                // A resumed session whose time had run out ends at once, as at the countdown's zero;
                // after the sign-in that started it has returned.
                ctx.Run.Phase = RunPhase::Ended;
                QTimer::singleShot(0, this, [this] { ButtonEndClick(); });
            }
            return true;
        case StartOutcome::Refused:
            stopCountdown();
            screen_->HideTestingScreen();
            form_.PaintNow();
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
    TSessionContext& ctx = form_.ctx();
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
        sink_->dismissQuestion();
        return;
    }
    ButtonEndClick();
}

bool TTestSession::SaveCurrentTask() {
    TSessionContext& ctx = form_.ctx();
    if (!ctx.Run.TestScreenShown() || model_.ShowOrder.empty()) return true;
    TSaveEnv env{services(), model_};
    return SaveResultsQuestions(env) == SaveOutcome::Saved;
}

void TTestSession::showTask(QObject* sender) { screen_->presenter().LabelOnClick(sender); }

void TTestSession::ButtonPrevClick() {
    if (!SaveCurrentTask()) return;
    if (model_.CurrentPos <= 0) return;
    --model_.CurrentPos;
    showTask(form_.ButtonPrev);
}

void TTestSession::ButtonNextClick() {
    if (!SaveCurrentTask()) return;
    if (model_.CurrentPos >= static_cast<int>(model_.ShowOrder.size()) - 1) return;
    ++model_.CurrentPos;
    showTask(form_.ButtonNext);
}

void TTestSession::ClockClick() { screen_->timer->setVisible(!screen_->timer->isVisible()); }

void TTestSession::btnHelpClick() {
    if (showHelp) showHelp();
}

void TTestSession::ButtonEndClick() {
    TSessionContext& ctx = form_.ctx();
    if (ctx.Run.EndRunning() || asking_ || !ctx.Run.TestScreenShown()) return;
    if (closeHelp) closeHelp();
    ClearImageCache(cache_);
    if (!SaveCurrentTask()) return;
    if (!ctx.Run.TestEnded()) {
        asking_ = true;
        const MsgAnswer a =
            sink_->show(MsgKind::Confirm, QStringLiteral("Закончить тестирование"),
                        QStringLiteral("Вы действительно хотите закончить тестирование?"), MsgButtons::YesNo);
        asking_ = false;
        if (sink_->terminateRequested) return;
        if (a == MsgAnswer::Yes && ctx.Run.Phase == RunPhase::Shown) ctx.Run.Phase = RunPhase::Ended;
    }
    // No keeps the test running; the task is saved. The countdown may have ended it meanwhile.
    if (!ctx.Run.TestEnded() || ctx.Run.EndRunning()) return;
    ctx.Run.Phase = RunPhase::EndRunning;
    stopCountdown();
    endTest();
}

void TTestSession::endTest() {
    TSessionContext& ctx = form_.ctx();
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
    QTimer::singleShot(0, &form_, [form = &form_] {
        form->activateWindow();
        form->FormActivate();
    });
}

}  // namespace dm
