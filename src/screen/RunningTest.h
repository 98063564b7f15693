// The running test of one student, without a window: the start, the move (the task left saved, then
// the shown task's session guard and statements), the one-second tick (the countdown figure, the
// autosave, the time up) and the end up to the result windows (the question, the save before it, the
// answered count, once). It owns the test model and the image cache, works with the program's
// services (read at each use) and beats with their tick source. A window follows its steps through
// the view's hooks; each may be empty, and with none the test runs alone (the headless station, tests).
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "assembly/TestAssembly.h"
#include "assembly/TestModel.h"
#include "common/Services.h"
#include "content/TaskContent.h"

namespace dm {

class TTickSource;

// The countdown's figure: the minutes left - 1 and the seconds counted down from 60, so that two
// minutes left read 01:60.
struct TCountdown {
    int Minutes = 0;
    int Seconds = 0;
};
// A figure as shown: a leading "0" below 10.
QString CountdownDigits(int v);

// The question of the end and its caption (UTF-8).
inline constexpr char kEndCaption[] = "Закончить тестирование";
inline constexpr char kEndQuestion[] = "Вы действительно хотите закончить тестирование?";

// What a window does at the steps of the running test.
struct TRunningTestView {
    // The start's progress, countdown captions and navigation buttons (the timer is the test's own).
    TAssemblyHooks assembly;
    // Before the start: the progress display.
    std::function<void()> beginStart;
    // After a start: the testing screen up and its first task shown (through display).
    std::function<void()> showScreen;
    // After a refused start: the testing screen down.
    std::function<void()> refused;
    // The display of the task at a position: the guard first (GuardDisplay), then the task's statements
    // and controls. True when the task is shown. Empty: the guard and the statements alone.
    std::function<bool(int pos)> display;
    // Every tick, the figure to show.
    std::function<void(const TCountdown&)> countdown;
    // The end begins: the rules window closes.
    std::function<void()> closeHelp;
    // The end has begun: the testing screen down.
    std::function<void()> hideScreen;
    // The result windows, with the login the log line names; false when the program is ending.
    std::function<bool(const TTestModel& model, const std::string& login)> results;
    // Back to the sign-in for the next student.
    std::function<void()> backToSignIn;
    // Runs a step once the caller has returned to the event loop; empty: at once.
    std::function<void(std::function<void()>)> later;
};

class TRunningTest {
  public:
    explicit TRunningTest(TServices& services);
    ~TRunningTest();
    TRunningTest(const TRunningTest&) = delete;
    TRunningTest& operator=(const TRunningTest&) = delete;

    TTestModel& model() { return model_; }
    const TTestModel& model() const { return model_; }
    TImageCache& imageCache() { return cache_; }
    TRunningTestView view;

    // Assembles (or resumes) the signed-in student's test and shows its first task. False when the
    // start was refused and the student signs in again; true when the test runs or the program ends.
    // A resumed session whose time had run out ends at once (later).
    bool Start();

    // The moves: the task left saved, then the display of the position; the save's transaction holds
    // the display's guard (check, write, renew, commit). Previous on the first task and Next on the
    // last save and change nothing else. False when the save or the
    // display did not go through.
    bool MoveTo(int pos);
    bool Previous();
    bool Next();

    // The countdown's tick: counts a second, gives the figure, saves a changed answer every
    // AutosaveSeconds on the task, ends the test at the limit.
    void Tick();
    // The end of the test: the rules closed, the task saved, the question unless the time is up; then,
    // once however often it is asked for, the countdown stopped, the answered count, the screen down,
    // the login cleared, the result windows, and the run state reset for the next student.
    void End();

    // Saves the task on screen. False when the program is ending. attempts 0: the guarded write's own;
    // sink: where its boxes go instead of the services' (a shutdown saves quietly, once).
    bool SaveCurrentTask(int attempts = 0, MessageSink* sink = nullptr);
    // The session guard of a display: its own transaction, unless the save of a move just before it
    // renewed the check value. False when the program is ending; engine errors propagate.
    bool GuardDisplay();

    bool CountdownRunning() const { return counting_; }
    // The end question is open.
    bool Asking() const { return asking_; }
    // The figure of the time counted so far.
    TCountdown Countdown() const;
    // The next tick saves the task on screen (the autosave).
    bool NextTickSaves() const;
    void StopCountdown();

  private:
    void hookSink();
    // The save; displayFollows: the save also renews the check value for the display after it.
    bool save(int attempts, MessageSink* sink, bool displayFollows);
    void startCountdown();
    void showScreen();
    bool display(int pos);
    void finish();
    bool atTimeLimit() const;
    bool autosaveDue(int ticksAhead) const;

    TServices& services_;
    TTestModel model_;
    TImageCache cache_;
    MessageSink* hooked_ = nullptr;   // the sink whose fatal ending stops the countdown
    TTickSource* ticking_ = nullptr;  // the beat started
    bool counting_ = false;
    bool asking_ = false;
    bool renewedBySave_ = false;  // the save of the move under way renewed the check value
};

}  // namespace dm
