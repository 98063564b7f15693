// The one pattern of every results write: attempts, rollbacks, random pauses, the fatal path.
#include "db/GuardedWrite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/RandomUnit.h"
#include "db/ServerWait.h"

namespace dm::db {

namespace {

class ThreadSleeper : public Sleeper {
  public:
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::atomic<int> g_armedFaults{0};
std::atomic<int> g_lostReplies{0};

// Rethrows the stored exception, since only a catch clause can recover its type; what() is decoded
// as UTF-8, and anything not derived from std::exception gets a fixed text.
QString ErrorText(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// isAlive() already force-closes a connection that fails its check, so detach() is left for one
// that still answers; null is accepted because the task connection is optional.
void CloseIfAlive(Connection* c) {
    if (c && c->isAlive()) c->detach();
}

void FatalPath(const GuardedWriteEnv& env, const FatalTexts& fatal, const QString& error) {
    CloseIfAlive(env.task);
    CloseIfAlive(&env.results);
    EndFatally(env.log, env.sink, WarningFatal(fatal.logMessage + error, fatal.boxMessage));
}

}  // namespace

Sleeper& RealSleeper() {
    static ThreadSleeper sleeper;
    return sleeper;
}

// Replaces the armed count rather than adding to it; zero or a negative n disarms.
void FaultInjector::failNext(int n) { g_armedFaults.store(n > 0 ? n : 0); }

void FaultInjector::loseNextReplies(int n) { g_lostReplies.store(n > 0 ? n : 0); }

void FaultInjector::replyPoint() {
    int n = g_lostReplies.load();
    while (n > 0) {
        if (g_lostReplies.compare_exchange_weak(n, n - 1)) throw DbError("injected lost reply");
    }
}

void FaultInjector::failPoint() {
    // A failed exchange reloads n, so each armed fault is used up by exactly one call: after
    // failNext(2) two attempts throw and the third goes on to its body.
    int n = g_armedFaults.load();
    while (n > 0) {
        if (g_armedFaults.compare_exchange_weak(n, n - 1)) throw DbError("injected fault");
    }
}

namespace {

enum class Attempt { Committed, Aborted, Failed };

// One attempt: its transaction, the body between two confirmations of the local file (no statement runs
// on a file no longer at its path, nothing is committed into one), the commit; a failure is left in
// error and rolled back.
Attempt RunAttempt(const GuardedWriteEnv& env, const WritePolicy& policy,
                   const std::function<void(Transaction&)>& body, bool afterReattach,
                   std::exception_ptr& error) {
    Transaction tx(env.results);
    tx.setAfterReattach(afterReattach);
    try {
        if (policy.reserveTable.empty())
            tx.begin();
        else
            tx.beginReserving(policy.reserveTable);
        if (!tx.active()) throw DbError("Не запустилась транзакция");
        FaultInjector::failPoint();
        env.results.confirmFile();
        body(tx);
        env.results.confirmFile();
        tx.commit();
        FaultInjector::replyPoint();
        return Attempt::Committed;
    } catch (const WriteAborted&) {
        tx.rollback();
        return Attempt::Aborted;
    } catch (...) {
        error = std::current_exception();
        tx.rollback();
        return Attempt::Failed;
    }
}

// A server's connection found dead after a failed attempt attaches again: the server may be back.
// True when it did; a failed attach leaves the error for the attempt.
bool AttachAgainIfDead(Connection& c, std::exception_ptr& error) {
    if (!c.canReattach() || c.isAlive()) return false;
    try {
        c.reattach();
        return true;
    } catch (...) {
        error = std::current_exception();
        return false;
    }
}

}  // namespace

WriteOutcome GuardedWrite(GuardedWriteEnv env, const WritePolicy& policy, const FatalTexts& fatal,
                          const std::function<void(Transaction&)>& body) {
    Sleeper& sleeper = env.sleeper ? *env.sleeper : RealSleeper();
    // A server that stops answering ends the program with this write's message.
    const StallStep step(WarningFatal(fatal.logMessage, fatal.boxMessage));
    bool reattached = false;
    for (int attempt = 1;; ++attempt) {
        if (env.sink) env.sink->setBusy(true);
        std::exception_ptr error;
        Attempt a = Attempt::Failed;
        if (attempt > 1) {
            // The body may read the task database; should it not come back, a body that needs it fails.
            std::exception_ptr taskError;
            if (env.task) AttachAgainIfDead(*env.task, taskError);
            if (AttachAgainIfDead(env.results, error)) reattached = true;
        }
        if (!error) a = RunAttempt(env, policy, body, reattached, error);
        if (a == Attempt::Committed) {
            // The file may have gone between the check and the commit: then the commit is not in the
            // file at the path, and another attempt could apply it twice should the file come back.
            try {
                env.results.confirmFile();
            } catch (...) {
                FatalPath(env, fatal, ErrorText(std::current_exception()));
                return WriteOutcome::Fatal;
            }
        }
        if (a != Attempt::Failed) {
            if (env.sink) env.sink->setBusy(false);
            return a == Attempt::Committed ? WriteOutcome::Committed : WriteOutcome::Aborted;
        }
        if (attempt >= std::max(policy.attempts, 1)) {
            FatalPath(env, fatal, ErrorText(error));
            return WriteOutcome::Fatal;
        }
        const int pause =
            policy.pauseBaseMs +
            static_cast<int>(RandomBelow(static_cast<std::uint32_t>(std::max(policy.pauseRandomMs, 0))));
        sleeper.sleepMs(pause);
    }
}

}  // namespace dm::db
