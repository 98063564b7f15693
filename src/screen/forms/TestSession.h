// The running test of the main window: it owns the test model, the image cache, the testing screen,
// the one-second countdown, the save of the task left on every move, the previous, next, clock, rules
// and end buttons, and the end of the test up to the result windows, which it reaches through
// onTestEnd (set by the application; the windows live above this folder). It works with the program's
// services, read at each use.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "assembly/TestModel.h"
#include "common/Services.h"
#include "content/TaskContent.h"

namespace dm {

class MessageSink;
class TestingScreen;
struct Bitmaps;

class TTestSession : public QObject {
    Q_OBJECT

  public:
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
    // Saves the task on screen. False when the program is ending.
    bool SaveCurrentTask();

    // The result and closing windows after the session is closed: false when the program is ending.
    std::function<bool(const TTestModel& model, const std::string& login)> onTestEnd;
    // The rules window, shown without waiting and closed by the end of the test.
    std::function<void()> showHelp;
    std::function<void()> closeHelp;
    // After a test has ended: the sign-in for the next student (the host's activation).
    std::function<void()> backToSignIn;

    bool countdownRunning() const { return counting_; }
    TTestModel& model() { return model_; }
    TImageCache& imageCache() { return cache_; }
    TestingScreen& screen() { return *screen_; }

    // Tests: a countdown driven only by direct calls of Timer1Timer.
    void setManualTicks(bool on) { manualTicks_ = on; }

  private:
    // The countdown stops before the box of a fatal ending, shown through the sink of the services.
    void hookSink();
    void startCountdown();
    void stopCountdown();
    void showTask(QObject* sender);
    void endTest();

    TServices& services_;
    QWidget& host_;
    TTestModel model_;
    TImageCache cache_;
    std::unique_ptr<TestingScreen> screen_;
    MessageSink* hooked_ = nullptr;  // the sink whose fatal ending stops the countdown
    QTimer timer_;
    bool counting_ = false;
    bool manualTicks_ = false;
    bool asking_ = false;  // the end question is open
};

}  // namespace dm
