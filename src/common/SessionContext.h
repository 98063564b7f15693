// The one program-wide record of state.
#pragma once

#include <cstdint>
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

struct TSessionContext {
    // start-up
    bool StartupOk = false;
    std::string ProgramDir;       // the executable's folder, no trailing separator
    std::string ServerPrefix;     // "" or host + ":"
    std::string KamDatabaseName;  // ServerPrefix + task database path
    std::string ResDatabaseName;  // ServerPrefix + RESDATABASE name
    std::string EnginePassword;   // [SERVER] password; never logged or shown
    bool NeedLog = true;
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
    std::string SessionStartMessage;

    // flow
    bool ExitRequested = false;
    bool TestInProgress = false;
    bool TestScreenShown = false;
    bool TestEnded = false;
    bool AnswerChanged = false;

    // testing screen: countdown counters and the navigation panel's caption column
    std::int32_t ElapsedMinutes = 0;
    std::int32_t ElapsedSeconds = 0;
    std::int32_t ElapsedTicks = 0;  // seconds since the last answer save
    std::int32_t CaptionColumnWidth = 0;

    bool ControlMode() const { return PimDbType == "c"; }
};

}  // namespace dm
