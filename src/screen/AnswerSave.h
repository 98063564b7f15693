// The save of the task being left: its answer rows when the answer changed, its time and answered
// marker, the session's remaining time and last activity, in one guarded write.
#pragma once

#include <QDateTime>
#include <functional>

#include "common/Services.h"

namespace dm {

class EventLog;
class MessageSink;
struct TSessionContext;
struct TTestModel;
namespace db {
class Connection;
class Sleeper;
}  // namespace db

// The services and the test whose task on screen is saved.
struct TSaveEnv : TServices {
    TTestModel& model;
};

enum class SaveOutcome {
    Saved,        // committed; AnswerChanged cleared, ElapsedTicks 0, the task's SolTime grown
    Fatal,        // the fifth attempt failed: "Код 4" shown, the program is ending
    GuardFailed,  // control mode: the session row was taken or is gone; nothing written, program ending
};

// Saves the task at model.CurrentPos. In control mode the session check value is compared inside the
// write's own transaction before anything is written.
SaveOutcome SaveResultsQuestions(TSaveEnv& env);

}  // namespace dm
