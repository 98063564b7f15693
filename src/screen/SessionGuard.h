// The session identity guard of control mode: before a task is shown the session row must still hold
// the check value this station wrote last; a row taken over by another station, or gone, ends the run.
#pragma once

#include <cstdint>
#include <vector>

namespace dm {

class EventLog;
class MessageSink;
struct TSessionContext;
namespace db {
class Connection;
class Sleeper;
class Transaction;
}  // namespace db

enum class GuardState {
    Held,     // the row holds SessionCheckValue
    Missing,  // no session row
    Taken,    // another value: another station signed in with this login
};

// The session row's check value and finished mark; binds ResFioId.
inline constexpr char kSessionGuardSql[] = "SELECT session_id, finished FROM r_fios WHERE id=?";

// The session row read in tx: Held only while it is not finished ('n') and holds SessionCheckValue, a
// pending renewal (SessionCheckPending) or one of alsoHeld; a finished row is taken. Engine errors
// propagate.
GuardState ReadSessionGuard(const TSessionContext& ctx, db::Transaction& tx,
                            const std::vector<std::int32_t>& alsoHeld = {});

// The check values the session row may hold during one guarded write that renews it: the committed
// one, a pending one, and those renewed by earlier attempts of this write whose commits may have landed
// unseen. beginAttempt runs first in every attempt, finish once after the write.
class RenewalAttempts {
  public:
    explicit RenewalAttempts(TSessionContext& ctx);
    // Before an attempt's check: an earlier attempt's renewal is accepted, not yet held.
    void beginAttempt();
    const std::vector<std::int32_t>& tried() const { return tried_; }
    // After the write: committed keeps the last renewal and drops the pending one; otherwise the value
    // before the write stays and the last renewal tried becomes the pending one.
    void finish(bool committed);

  private:
    TSessionContext& ctx_;
    const std::int32_t value_;
    std::vector<std::int32_t> tried_;
};

// The ending of a failed guard: Missing -> "Код 19" logged and shown; Taken -> the first line of
// "Код 18" logged, its three lines shown. Held: nothing.
void ReportGuardFailure(GuardState s, EventLog* log, MessageSink* sink);

// True when the session row still holds SessionCheckValue; otherwise the failure was reported and the
// program is ending.
bool CheckSessionID(const TSessionContext& ctx, db::Transaction& tx, EventLog* log, MessageSink* sink);

// The first step of every task display: a guarded write of its own; in control mode the check (a
// failed one: reported, the program is ending, nothing written) and a new check value. Rehearsal only
// begins and commits. False when the program is ending (a failed check, or the write's fifth failure
// with the answer save's Код 4). sleeper: the pauses between attempts (the real ones when null).
bool GuardTaskDisplay(TSessionContext& ctx, db::Connection& results, EventLog* log, MessageSink* sink,
                      db::Sleeper* sleeper = nullptr);

}  // namespace dm
