// The one program-wide record of state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace dm {

// Text fields hold Windows-1251 bytes.
struct TStudentRecord {
    std::int32_t UserId = 0;
    std::string UserLogin;
    std::string UserFio;
    std::int32_t VuzKod = 0;
    std::string SpecKod;
    std::string SpecName;
    std::string GroupName;
    std::int32_t SubjId = 0;
    std::string SubjName;
    std::string GosSubjName;
    std::int32_t CycleId = 0;
    std::int32_t PimId = 0;
    std::int32_t SpecPimId = 0;
    std::int32_t Contingent = 0;
    std::string TestMode;
    std::string PartTgrps;
    std::int32_t SolTime = 0;
    std::vector<std::string> TestSetKeys;  // 8 bytes each
};

// Where one student's run stands. The phases follow one another in this order; the end of a test, and
// a start that does not go through, lead back to Idle.
enum class RunPhase {
    Idle,        // no student: an activation of the main window shows the sign-in
    SignedIn,    // a sign-in or entry succeeded: the information screen and the start
    Shown,       // the testing screen is up
    Ended,       // the end is confirmed, or the time is up: never asked again
    EndRunning,  // the end of the test has begun: it runs once
    Closed,      // the testing screen is down: the result windows
};

// What one student's test changes while it runs: its phase, the countdown counters, the answered count.
struct TRunState {
    RunPhase Phase = RunPhase::Idle;
    bool AnswerChanged = false;  // since the last save of the task on screen
    bool TaskOnScreen = false;   // the task at CurrentPos is shown, its controls live
    std::int32_t ElapsedMinutes = 0;
    std::int32_t ElapsedSeconds = 0;
    std::int32_t ElapsedTicks = 0;  // seconds since the last save of the task on screen
    std::int32_t AnsweredCount = 0;
    bool TimeUp = false;            // a resumed session whose time had run out: it ends at once
    std::int64_t ExtraSeconds = 0;  // a resumed session's time left beyond SolTime minutes
    std::set<int> UnreadableTasks;  // slots whose task could not be read: reported once each

    // Set by a sign-in, cleared by the end of the test: while set, activation does nothing.
    bool TestInProgress() const { return Phase != RunPhase::Idle; }
    bool TestScreenShown() const {
        return Phase == RunPhase::Shown || Phase == RunPhase::Ended || Phase == RunPhase::EndRunning;
    }
    bool TestEnded() const { return Phase >= RunPhase::Ended; }
    bool EndRunning() const { return Phase >= RunPhase::EndRunning; }
};

struct TSessionContext {
    // start-up
    bool StartupOk = false;
    std::string ProgramDir;       // the executable's folder, no trailing separator
    std::string ServerPrefix;     // "" or host + ":"
    std::string KamDatabaseName;  // ServerPrefix + task database path
    std::string ResDatabaseName;  // ServerPrefix + RESDATABASE name
    std::string EnginePassword;   // [SERVER] password; never logged or shown
    // [SERVER] user of both connections
    std::string EngineUser = "sysdba";
    bool NeedLog = true;
    std::int32_t AutosaveSeconds = 60;    // a changed answer on screen is saved this often; 0 = never
    std::int32_t AttachWaitSeconds = 30;  // the longest wait for the first attach of a database
    std::int32_t DbWaitSeconds = 60;      // the longest wait for any later call to a database server
    std::string ComputerName;
    std::string TodayText;  // system short date, taken once at start-up
    std::string PimDbType;
    double PimDbDate = 0;  // days since 1899-12-30
    std::int32_t ActId = 0;
    std::string ActMode;
    int TopOffset = 0;
    std::string VuzLogin;
    bool HasQuestionnaire = false;
    std::int32_t QuestionnaireId = 0;
    std::string PageKey;  // decrypted page key of the task database

    // student and session
    TStudentRecord Student;
    std::string ResFileName;
    std::string PrevFinished;
    std::int32_t SecRemained = 0;
    std::int32_t ResFioId = 0;
    std::string SessionGuid;
    std::int32_t SessionCheckValue = 0;
    // A renewal of the check value whose commit failed with the server gone: it may have landed, so
    // the guard accepts it beside SessionCheckValue until the next renewal commits.
    std::optional<std::int32_t> SessionCheckPending;
    std::string SessionStartMessage;

    // flow
    bool ExitRequested = false;  // the sign-in loop stops for good

    // testing screen: the navigation panel's caption column
    std::int32_t CaptionColumnWidth = 0;

    // The running test of one student. ResetRun() clears all of it but TestInProgress, which
    // belongs to the sign-in and the end of the test: a run in progress goes back to SignedIn. Every
    // start and every end calls it.
    TRunState Run;
    void ResetRun() {
        const bool inProgress = Run.TestInProgress();
        Run = TRunState{};
        if (inProgress) Run.Phase = RunPhase::SignedIn;
    }

    bool ControlMode() const { return PimDbType == "c"; }
};

}  // namespace dm
