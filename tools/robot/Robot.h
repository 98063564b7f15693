// A seeded student at the real main window: signs in, accepts the recovery, answers and changes
// answers of every task type, moves between the tasks in a random order, lets the countdown run (and
// the autosave fire), ends the test and fills the questionnaire. Every save is journaled before the
// action that makes it and again once it has returned; see Journal.h.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <random>
#include <string>

#include "Journal.h"

class QMessageBox;

namespace dm {
class TMainForm;
class TSignInLoop;
class TEndOfTest;
class TTestSession;
}  // namespace dm

namespace dm::robot {

struct RobotOptions {
    std::string login;
    std::string password;  // UTF-8
    std::uint32_t seed = 1;
    std::string journal;
    int minWaitMs = 10;  // the pause between two actions is drawn from [minWaitMs, maxWaitMs]
    int maxWaitMs = 60;
};

// Exit codes of the robot program.
enum RobotExit { kDone = 0, kCodedEnding = 1, kBadUse = 2, kStartupFailed = 3 };

class Robot : public QObject {
    Q_OBJECT

  public:
    Robot(TMainForm& w, RobotOptions o);
    // True when the journal says this student's test is over already (nothing left to do).
    bool finishedBefore() const { return finishedBefore_; }
    // Shows the window and starts acting. The exit code is set when the program's own exit runs.
    void start();
    int exitCode() const { return exit_; }

  private:
    void poll();
    void handleBox(QMessageBox* box);
    void signIn();
    void leave();
    void fillQuestionnaire();
    void journalReady();
    void act();

    void ticks(int n);
    void answerCurrent();
    void typeAnswer();
    void move();
    void endTest();
    // Journals the save the next action makes of the task on screen; extraTick: the save happens
    // inside the next tick (the autosave), after it counted its second.
    void journalPending(const char* why, bool extraTick);
    void journalSaved();
    void checkControls();
    int pick(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    TMainForm& w_;
    TTestSession& session_;
    TSignInLoop* loop_ = nullptr;
    TEndOfTest* end_ = nullptr;
    RobotOptions o_;
    JournalWriter journal_;
    std::mt19937 rng_;
    QTimer poll_;
    QElapsedTimer clock_;
    qint64 nextActionAt_ = 0;
    int life_ = 1;
    int seq_ = 0;          // the last save line's number
    int savesDone_ = 0;    // saves completed in every life so far
    int savesWanted_ = 0;  // the test ends after this many
    bool pending_ = false;
    bool finishedBefore_ = false;
    bool signedIn_ = false;
    bool ready_ = false;
    bool acting_ = false;
    bool ending_ = false;
    bool done_ = false;  // the test is over or the program ends: leave at the next sign-in form
    bool formEndDone_ = false;
    bool thanksDone_ = false;
    int exit_ = kDone;
};

}  // namespace dm::robot
