// The running test of the main window: the Qt side of TRunningTest. It owns the testing screen and
// the running test, wires the previous, next, clock, rules and end buttons and the navigation buttons
// to its moves, shows the countdown's figure and follows its start and end on the screen. The result
// windows, which live above this folder, come through onTestEnd (set by the application).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "assembly/TestModel.h"
#include "common/Services.h"
#include "content/TaskContent.h"
#include "screen/RunningTest.h"

class QWidget;

namespace dm {

class TestingScreen;
struct Bitmaps;

class TTestSession : public QObject {
    Q_OBJECT

  public:
    // The screen's controls are children of the host; both work with the program's services.
    TTestSession(TServices& services, QWidget& host, const Bitmaps& bitmaps);
    ~TTestSession() override;

    // Assembles (or resumes) the signed-in student's test and shows its first task. False when the
    // start was refused and the student signs in again; true when the test runs or the program ends.
    bool Start();

    // The countdown's tick: counts a second, shows the time left, ends the test at the limit.
    void Timer1Timer();
    void ButtonPrevClick();
    void ButtonNextClick();
    // The end of the test: asks unless the time is up; runs once however often it is asked for.
    void ButtonEndClick();
    // Hides or shows the countdown; counting goes on.
    void ClockClick();
    // Opens the rules window without stopping the test.
    void btnHelpClick();
    // Saves the task on screen. False when the program is ending. attempts 0: the guarded write's own;
    // sink null: the session's.
    bool SaveCurrentTask(int attempts = 0, MessageSink* sink = nullptr);

    // The result and closing windows after the session is closed: false when the program is ending.
    std::function<bool(const TTestModel& model, const std::string& login)> onTestEnd;
    // The rules window, shown without waiting and closed by the end of the test.
    std::function<void()> showHelp;
    std::function<void()> closeHelp;
    // After a test has ended, once the end has returned: the sign-in for the next student.
    std::function<void()> backToSignIn;

    bool countdownRunning() const { return running_.CountdownRunning(); }
    TRunningTest& running() { return running_; }
    TTestModel& model() { return running_.model(); }
    TImageCache& imageCache() { return running_.imageCache(); }
    TestingScreen& screen() { return *screen_; }

  private:
    QWidget& host_;
    TRunningTest running_;
    std::unique_ptr<TestingScreen> screen_;
};

}  // namespace dm
