// The save of the task being left: its answer rows when the answer changed, its time and answered
// marker, the session's remaining time and last activity, in one guarded write; before a display, the
// display's renewal of the session check value in the same transaction.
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
    int attempts = 0;  // 0: the guarded write's own; 1 when no time is left for its pauses
    // False when no task is on screen (its display failed): the session's time left alone is
    // written, and the seconds counted since the last save go to no task.
    bool taskOnScreen = true;
    // A display follows: control mode renews the check value inside the save's transaction (check,
    // write, renew, commit), and the display needs no transaction of its own.
    bool renewCheck = false;
};

enum class SaveOutcome {
    Saved,        // committed; AnswerChanged cleared, ElapsedTicks 0, the task's SolTime grown
    Fatal,        // the fifth attempt failed: "Код 4" shown, the program is ending
    GuardFailed,  // control mode: the session row was taken or is gone; nothing written, program ending
};

// The save's statement shapes, prepared once per results connection, with their values bound; the
// task's r_results row is the id the start gave it (TTestModel::ResultIds).
// Answer row answno of a result: tanswid, resultid, answno.
inline constexpr char kSetNumberedAnswerSql[] = "update r_answs set tanswid=? where resultid=? and answno=?";
// The one answer row of a single-choice task: tanswid, resultid.
inline constexpr char kSetSingleAnswerSql[] = "update r_answs set tanswid=? where resultid=?";
// The answer row of a typed-answer task: resultid.
inline constexpr char kSetTypedAnswerRowSql[] = "update r_answs set tanswid=0 where resultid=?";
// The typed answer's text (a blob, apostrophes doubled), resultid.
inline constexpr char kSetTypedAnswerSql[] = "update r_inputansws set answer=? where resultid=?";
// The task's time and answered marker: soltime, id.
inline constexpr char kSetSolTimeAnsweredSql[] = "update r_results set soltime=?, result=0 where id=?";
inline constexpr char kSetSolTimeUnansweredSql[] = "update r_results set soltime=?,result=null where id=?";
// The session's time left and last activity: seconds, the date as text, the session's id.
inline constexpr char kSetSessionRemainingSql[] =
    "update r_fios set SecRemained=?, enddate=? where r_fios.id=?";

// Saves the task at model.CurrentPos. In control mode the session check value is compared inside the
// write's own transaction before anything is written, and with renewCheck a new one written last.
SaveOutcome SaveResultsQuestions(TSaveEnv& env);

}  // namespace dm
