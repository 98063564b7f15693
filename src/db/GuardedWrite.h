// Every results write: one transaction, five attempts, random pauses, then the fatal path.
#pragma once

#include <QString>
#include <functional>
#include <stdexcept>

#include "common/Services.h"
#include "db/Database.h"

namespace dm {
class MessageSink;
class EventLog;
}  // namespace dm

namespace dm::db {

class Sleeper {
  public:
    virtual ~Sleeper() = default;
    virtual void sleepMs(int ms) = 0;
};
Sleeper& RealSleeper();

inline constexpr int kWriteAttempts = 5;

struct WritePolicy {
    int pauseBaseMs = 1000;    // answer and session writes
    int pauseRandomMs = 3000;  // RandomBelow(pauseRandomMs)
    // Non-empty: the attempt's transaction reserves this table (Transaction::beginReserving) and
    // waits its turn instead of conflicting on a row every station changes; a snapshot otherwise.
    std::string reserveTable;
    int attempts = kWriteAttempts;  // fewer only where no time is left for pauses (a shutdown signal)
    static WritePolicy Answers() { return {1000, 3000, {}, kWriteAttempts}; }
    static WritePolicy Questionnaire() { return {200, 500, {}, kWriteAttempts}; }
};

// The fatal path's texts: logMessage ends with a blank and gets the error text appended;
// boxMessage is shown captioned "Ошибка" with a warning icon.
struct FatalTexts {
    QString logMessage;
    QString boxMessage;
};

// Tests only: makes the first N calls of failPoint() throw.
class FaultInjector {
  public:
    static void failNext(int n);
    static void failPoint();  // throws DbError("injected fault") while armed
    // The next n commits land and then fail as if their reply had been lost with the server.
    static void loseNextReplies(int n);
    static void replyPoint();  // after a commit: throws DbError("injected lost reply") while armed
};

struct GuardedWriteEnv {
    Connection& results;
    Connection* task = nullptr;  // closed on the fatal path when alive
    EventLog* log = nullptr;
    MessageSink* sink = nullptr;
    Sleeper* sleeper = nullptr;  // RealSleeper() when null
};

// Thrown by a body that must stop the write at once: the attempt is rolled back, no other attempt
// follows and no fatal path runs; the caller reports the reason (the session guard).
class WriteAborted : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The write's part of the services: the results connection, the task connection (closed on the
// fatal path), the log, the sink and the pauses.
inline GuardedWriteEnv WriteEnvOf(const TServices& s) {
    return {s.resultsDb, &s.taskDb, s.log, s.sink, s.sleeper};
}

enum class WriteOutcome { Committed, Fatal, Aborted };

// body runs inside the attempt's transaction; any exception it throws fails the attempt. A results
// database attached as a local file is confirmed before the body and before the commit (a file
// removed, replaced or truncated fails the attempt) and again after the commit: a commit that went
// into a file no longer at its path takes the fatal path at once, since it cannot be taken back.
// On Fatal the connections are closed, the log written and closed, the box shown, and
// the sink's requestTerminate() called; the caller returns to the event loop.
// A server's results connection that a failed attempt left dead attaches again before the next
// attempt, whose transaction then says afterReattach(): the body first checks whether an earlier
// attempt's work is already there. A server silent past its bound ends the program with this
// write's fatal texts (db/ServerWait.h).
WriteOutcome GuardedWrite(GuardedWriteEnv env, const WritePolicy& policy, const FatalTexts& fatal,
                          const std::function<void(Transaction&)>& body);

}  // namespace dm::db
