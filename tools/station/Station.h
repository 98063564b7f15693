// One headless station of a testing room: the sign-in, the start, the moves and the end of one
// student through the program's own core routines (the running test's start, moves and end are the
// product's TRunningTest), each phase timed and its boxes collected.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "assembly/TestModel.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/Services.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "screen/RunningTest.h"

namespace dm::station {

// What one phase did: its wall time, whether it reached its end, the boxes shown (UTF-8), the
// guarded write's pauses taken meanwhile (each one a failed attempt), the statements the engine
// prepared and executed for it and the transactions committed, on both connections.
struct PhaseReport {
    double seconds = 0;
    bool ok = false;
    int pauses = 0;
    std::uint64_t preparations = 0;
    std::uint64_t executions = 0;  // statements executed on both connections
    std::uint64_t commits = 0;     // transactions committed on both connections
    std::vector<std::string> texts;
};

// Runs one phase of a station on its two connections and reports it (PhaseReport); pauses may be
// null. An exception or a box counts as a failed phase.
class CountingSleeper;
PhaseReport TimePhase(const std::function<bool()>& phase, db::Connection& taskDb, db::Connection& resDb,
                      const RecordingSink& sink, const CountingSleeper* pauses);

// The protocol's lines on the standard output: a phase's answer "<phase> ok|fail <seconds> <pauses>
// <session id> <preparations> <executions> <commits> <boxes joined by ' | '>", and "expect <n>"
// with n lines "<task id> <answer rows>".
using SavedRows = std::vector<std::pair<std::int32_t, std::string>>;  // task id, answer rows
void PrintReply(const char* phase, const PhaseReport& r, std::int32_t fioId);
void PrintExpected(const SavedRows& saved);
// The last save of each task among saves in the order made.
SavedRows LastSaves(const SavedRows& saves);

// The boxes of a station, recorded and written to the error output as "box: <text>" lines; the end
// question is the student's own, answered Yes and not counted among them.
class StationSink : public RecordingSink {
  public:
    MsgAnswer show(MsgKind kind, const QString& caption, const QString& text, MsgButtons buttons) override;
    // Runs while the end question is open, before its answer; may be empty.
    std::function<void()> whileAsked;
};

// The guarded write's pauses, counted; slept for real unless told otherwise.
class CountingSleeper : public db::Sleeper {
  public:
    explicit CountingSleeper(bool sleep) : sleep_(sleep) {}
    void sleepMs(int ms) override;
    int count = 0;

  private:
    bool sleep_;
};

class Station {
  public:
    // realPauses false: the guarded write retries at once (tests).
    Station(std::string programDir, bool realPauses);
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    PhaseReport Startup();
    PhaseReport SignIn(const QString& login, const QString& password);
    // The test's start, its first task shown (the session guard and the task's statements).
    PhaseReport Start();
    // A changed answer on the task shown, then the move to the next task: the save of the task left,
    // the next task's session guard and statements.
    PhaseReport Move();
    // The end of the test as the student confirms it: the save of the task shown, then the session
    // closed; with questionnaire, then the first option of each question of the session's
    // questionnaire ticked and written, as the results window does.
    PhaseReport End(bool questionnaire = false);
    // What the student does while the end question is open (empty: answers at once).
    void WhileAsked(std::function<void()> f) { sink_.whileAsked = std::move(f); }

    std::int32_t FioId() const { return ctx_.ResFioId; }
    const TTestModel& Model() const { return model_; }
    // Every task this station saved, with the answer rows its last save left (see AnswerRowsText).
    std::vector<std::pair<std::int32_t, std::string>> Expected() const;

  private:
    template <class F>
    PhaseReport Timed(F&& phase);

    std::string dir_;
    TSessionContext ctx_;
    EventLog log_;
    StationSink sink_;
    db::Connection taskDb_;
    db::Connection resDb_;
    CountingSleeper sleeper_;
    TServices services_{ctx_, taskDb_, resDb_, &log_, &sink_, &sleeper_, {}};  // every phase's
    TRunningTest running_{services_};
    TTestModel& model_ = running_.model();
    std::vector<std::pair<std::int32_t, std::string>> expected_;
};

// The drawn test of a model as text (one line per slot, then the display order and the seed): what a
// minimal client needs to write the same session rows and saves. ReadModelText throws
// std::runtime_error on malformed text.
std::string ModelText(const TTestModel& m);
TTestModel ReadModelText(const std::string& text);

// What the save of the slot leaves in its answer rows, in the form of AnswerRowsText.
std::string ExpectedRows(const TTestModel& m, std::size_t slot);

// Sets the slot's answer to one of two distinct values (a typed answer with a quote, which the save
// escapes), so that every save changes it.
void SetAnswer(TTestModel& m, std::size_t slot, int variant);

// The answer rows of one task of a session as text: "answno:tanswid " for each r_answs row in
// answno order, then "[answer]" for each r_inputansws row. Empty text when the task has no row.
std::string AnswerRowsText(db::Transaction& tx, std::int32_t fioId, std::int32_t taskId);

}  // namespace dm::station
