// Building a student's test: the structure, the draw of variants and orders, the session's start
// records in one guarded write, and the rebuild of an interrupted session.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "assembly/TestModel.h"
#include "common/Services.h"

namespace dm {

class EventLog;
class MessageSink;
struct TSessionContext;
struct TStudentRecord;
namespace db {
class Connection;
class Transaction;
class Sleeper;
}  // namespace db

// An assembly step that cannot go on (empty task set, a linked number missing in a set, ...).
class AssemblyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What the testing window supplies; every hook may be empty.
struct TAssemblyHooks {
    // The wait text "Ждите! Идет формирование теста" is drawn and the bar reset to 0..maximum.
    std::function<void(int maximum)> beginProgress;
    std::function<void(int position)> progress;
    // A new start only: the countdown captions show "00".
    std::function<void()> resetCountdownCaptions;
    // GenerateLabels: one navigation button per position.
    std::function<void()> generateLabels;
    // The one-second timer.
    std::function<void()> enableTimer;
};

// The services and the test being built.
struct TAssemblyEnv : TServices {
    TTestModel& model;
    TAssemblyHooks hooks;
};

// The task positions of the student's test: fills TestStructure and PimTaskIds (replacing them).
// Engine errors propagate.
void FormTestStructure(TTestModel& m, const TStudentRecord& student, db::Transaction& taskTx);

// A new test: structure, seed, variants, answer options, display order, answer orders, answer state.
// Like the resume, it first clears the run state (ResetRun).
// Throws on any failure (engine error, AssemblyError); the caller's guarded write retries.
void StartTestFirst(TAssemblyEnv& env);

// ShowOrder from the task groups: groups in random order, tasks within a group in random order.
// False after "Код 21" was reported (cannot happen with consistent data).
bool BlockShuffleByGroup(TTestModel& m, EventLog* log, MessageSink* sink);
// ShowOrder for TestMode "mmt": subjects keep their order, tasks within a subject are shuffled.
void BlockShuffleBySubject(TTestModel& m);

// The session's start records in the caller's transaction. 0 on success, else the code of the step
// that failed (12, 1, 2, 3, 4, 5) after "Код 20: " + the error was logged. Sets ResFioId.
int SaveResultsFirst(TAssemblyEnv& env, db::Transaction& resultsTx);

// A new check value for the session row: GenerateSeed, UPDATE r_fios SET session_id, remembered in
// SessionCheckValue. Engine errors propagate.
void RegenSessionID(TSessionContext& ctx, db::Transaction& resultsTx);

// Rebuilds an interrupted session (PrevFinished = "n") from the results database. False when any step
// failed, after a log line with the cause; nothing is written. A session with no time left whose tasks
// hold time spent comes back with Run.TimeUp set and the whole time counted as elapsed.
bool StartTest(TAssemblyEnv& env, db::Transaction& resultsTx);

enum class StartOutcome {
    Started,  // records committed (or the session restored): show the testing screen
    Refused,  // no tasks or more than 256, shown captioned "Ошибка"; nothing written: sign in again
    Fatal,    // a coded message was shown and the program is ending
};

// The start of BeginTest (control mode) after the information screen was accepted: the checks, then
// the guarded write of the start (new or resumed), RegenSessionID, the timer.
StartOutcome BeginTestStart(TAssemblyEnv& env);
// The same for BeginTestDemo (rehearsal): StartTestFirst once before the write, no resume, no check
// value; the timer after the write.
StartOutcome BeginTestDemoStart(TAssemblyEnv& env);

// r_fios dates: "dd.MM.yyyy HH:mm:ss".
std::string ResultsDateTimeText(const QDateTime& t);

}  // namespace dm
