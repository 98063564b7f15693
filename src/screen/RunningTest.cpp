#include "screen/RunningTest.h"

#include <exception>
#include <utility>

#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/RunClock.h"
#include "common/SessionContext.h"
#include "common/Ticks.h"
#include "content/CryptUnit.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"
#include "screen/TaskDisplay.h"

namespace dm {

QString CountdownDigits(int v) { return (v < 10 ? QStringLiteral("0") : QString()) + QString::number(v); }

TRunningTest::TRunningTest(TServices& services) : services_(services) { hookSink(); }

TRunningTest::~TRunningTest() {
    StopCountdown();
    ForgetContentKeys();
    if (hooked_) hooked_->onProgramEnding = nullptr;
}

void TRunningTest::hookSink() {
    // A fatal ending stops the countdown before its box: a tick reaching zero under the box would
    // start the end while the program is ending.
    if (hooked_ == services_.sink) return;
    if (hooked_) hooked_->onProgramEnding = nullptr;
    hooked_ = services_.sink;
    if (hooked_) hooked_->onProgramEnding = [this] { StopCountdown(); };
}

void TRunningTest::startCountdown() {
    counting_ = true;
    if (ticking_) ticking_->Stop();
    ticking_ = services_.ticks;
    if (ticking_) ticking_->Start([this] { Tick(); });
}

void TRunningTest::StopCountdown() {
    counting_ = false;
    if (ticking_) ticking_->Stop();
    ticking_ = nullptr;
}

bool TRunningTest::Start() {
    TSessionContext& ctx = services_.ctx;
    hookSink();
    StopCountdown();
    ClearImageCache(cache_);
    ForgetContentKeys();  // nothing of an earlier student's keys outlives the start of the next test
    model_.StoredContent.clear();
    if (view.beginStart) view.beginStart();
    TAssemblyEnv env{services_, model_, view.assembly};
    env.hooks.enableTimer = [this] { startCountdown(); };
    switch (ctx.ControlMode() ? BeginTestStart(env) : BeginTestDemoStart(env)) {
        case StartOutcome::Started:
            showScreen();
            if (ctx.Run.TimeUp && !services_.sink->terminateRequested) {
                // A resumed session whose time had run out ends at once, as at the countdown's zero;
                // after the sign-in that started it has returned.
                if (ctx.Run.Phase == RunPhase::Shown) ctx.Run.Phase = RunPhase::Ended;
                if (view.later)
                    view.later([this] { End(); });
                else
                    End();
            }
            return true;
        case StartOutcome::Refused:
            StopCountdown();
            if (view.refused) view.refused();
            return false;
        case StartOutcome::Fatal:
            StopCountdown();
            return true;
    }
    return true;
}

void TRunningTest::showScreen() {
    services_.ctx.Run.Phase = RunPhase::Shown;
    if (view.showScreen)
        view.showScreen();
    else
        display(0);
}

bool TRunningTest::GuardDisplay() {
    // The save before this display renewed the check value in its own transaction.
    if (renewedBySave_) {
        renewedBySave_ = false;
        return true;
    }
    return GuardTaskDisplay(services_.ctx, services_.resultsDb, services_.log, services_.sink,
                            services_.sleeper);
}

bool TRunningTest::display(int pos) {
    if (view.display) {
        const bool shown = view.display(pos);
        renewedBySave_ = false;
        return shown;
    }
    // Alone: the guard, then the task's statements; an error is shown as the window shows it, and
    // leaves no task on screen.
    TRunState& r = services_.ctx.Run;
    try {
        if (!GuardDisplay()) return false;
        r.TaskOnScreen = false;
        ClearImageCache(cache_);
        model_.CurrentPos = pos;
        const TTaskDisplay d =
            ReadTaskDisplay(services_.taskDb, model_, model_.CurrentSlot(), ContentEnvOf(services_), cache_);
        r.TaskOnScreen = d.Status == TaskDisplayStatus::Ready;
        return r.TaskOnScreen;
    } catch (const std::exception& e) {
        r.TaskOnScreen = false;
        ReportError(services_.log, services_.sink, MsgKind::Error, QString(),
                    QString::fromLocal8Bit(e.what()));
        return false;
    }
}

bool TRunningTest::SaveCurrentTask(int attempts, MessageSink* sink) { return save(attempts, sink, false); }

bool TRunningTest::save(int attempts, MessageSink* sink, bool displayFollows) {
    renewedBySave_ = false;
    if (!services_.ctx.Run.TestScreenShown() || model_.ShowOrder.empty()) return true;
    TSaveEnv env{services_, model_, attempts};
    env.taskOnScreen = services_.ctx.Run.TaskOnScreen;
    env.renewCheck = displayFollows;
    if (sink) env.sink = sink;
    if (SaveResultsQuestions(env) != SaveOutcome::Saved) return false;
    renewedBySave_ = displayFollows;
    return true;
}

bool TRunningTest::MoveTo(int pos) { return save(0, nullptr, true) && display(pos); }

bool TRunningTest::Previous() {
    const bool moves = model_.CurrentPos > 0;
    if (!save(0, nullptr, moves)) return false;
    if (!moves) return true;
    return display(model_.CurrentPos - 1);
}

bool TRunningTest::Next() {
    const bool moves = model_.CurrentPos < static_cast<int>(model_.ShowOrder.size()) - 1;
    if (!save(0, nullptr, moves)) return false;
    if (!moves) return true;
    return display(model_.CurrentPos + 1);
}

TCountdown TRunningTest::Countdown() const {
    // The time left as whole minutes - 1 and 1..60 seconds; none left reads 00:00.
    const std::int64_t left = SecondsLeft(services_.ctx);
    if (left == 0) return {};
    const std::int64_t seconds = (left - 1) % 60 + 1;
    return {static_cast<int>((left - seconds) / 60), static_cast<int>(seconds)};
}

bool TRunningTest::atTimeLimit() const {
    const TSessionContext& ctx = services_.ctx;
    return CountedSeconds(ctx.Run) >= LimitSeconds(ctx);
}

bool TRunningTest::autosaveDue(int ticksAhead) const {
    // A changed answer is saved every AutosaveSeconds seconds on the task, as if the student had left
    // it and come back (the save adds the ticks to the task's time and resets them).
    const TSessionContext& ctx = services_.ctx;
    return ctx.AutosaveSeconds > 0 && ctx.Run.AnswerChanged && !asking_ &&
           ctx.Run.ElapsedTicks + ticksAhead >= ctx.AutosaveSeconds;
}

bool TRunningTest::NextTickSaves() const {
    const TSessionContext& ctx = services_.ctx;
    return counting_ && CountedSeconds(ctx.Run) + 1 < LimitSeconds(ctx) && autosaveDue(1);
}

void TRunningTest::Tick() {
    if (!counting_) return;
    TRunState& r = services_.ctx.Run;
    ++r.ElapsedSeconds;
    ++r.ElapsedTicks;
    if (r.ElapsedSeconds == 60) {
        ++r.ElapsedMinutes;
        r.ElapsedSeconds = 0;
    }
    if (view.countdown) view.countdown(Countdown());
    if (!atTimeLimit()) {
        if (autosaveDue(0)) SaveCurrentTask();
        return;
    }
    if (r.Phase == RunPhase::Shown) r.Phase = RunPhase::Ended;
    if (asking_) {
        // The end question is open: the end already under way finishes once it is answered.
        StopCountdown();
        services_.sink->dismissQuestion();
        return;
    }
    End();
}

void TRunningTest::End() {
    TRunState& r = services_.ctx.Run;
    if (r.EndRunning() || asking_ || !r.TestScreenShown()) return;
    if (view.closeHelp) view.closeHelp();
    ClearImageCache(cache_);
    if (!SaveCurrentTask()) return;
    if (!r.TestEnded()) {
        MessageSink* sink = services_.sink;
        asking_ = true;
        const MsgAnswer a = sink->show(MsgKind::Confirm, QString::fromUtf8(kEndCaption),
                                       QString::fromUtf8(kEndQuestion), MsgButtons::YesNo);
        asking_ = false;
        if (sink->terminateRequested) return;
        if (a == MsgAnswer::Yes && r.Phase == RunPhase::Shown) r.Phase = RunPhase::Ended;
    }
    // No keeps the test running; the task is saved. The countdown may have ended it meanwhile.
    if (!r.TestEnded() || r.EndRunning()) return;
    // The seconds counted under the question, up to a time-out there, go to the task on screen and
    // the time left, as at the save before it.
    if (r.ElapsedTicks > 0 && !SaveCurrentTask()) return;
    r.Phase = RunPhase::EndRunning;
    StopCountdown();
    finish();
}

void TRunningTest::finish() {
    TSessionContext& ctx = services_.ctx;
    int answered = 0;
    for (const std::uint8_t slot : model_.ShowOrder)
        if (slot < model_.TaskVariants.size() && model_.TaskVariants[slot].Answered == 1) ++answered;
    ctx.Run.AnsweredCount = answered;
    ctx.Run.Phase = RunPhase::Closed;
    model_.StoredContent.clear();  // the tasks' rows go with the test, as its keys do
    if (view.hideScreen) view.hideScreen();
    // The header no longer shows the login; the log line of the end still names it.
    const std::string login = ctx.Student.UserLogin;
    ctx.Student.UserLogin.clear();
    if (view.results && !view.results(model_, login)) return;
    // Back to the sign-in for the next student, from a clean run state and an empty model.
    ctx.Run.Phase = RunPhase::Idle;
    ctx.ResetRun();
    model_ = TTestModel{};
    if (view.backToSignIn) view.backToSignIn();
}

}  // namespace dm
