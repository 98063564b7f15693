// The one pattern of every results write: attempts, rollbacks, random pauses, the fatal path.
#include "db/GuardedWrite.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/RandomUnit.h"

namespace dm::db {

namespace {

constexpr int kLastAttemptIndex = 4;  // five attempts: the counter runs 0..4

class ThreadSleeper : public Sleeper {
  public:
    void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

std::atomic<int> g_armedFaults{0};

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

void FaultInjector::failPoint() {
    // A failed exchange reloads n, so each armed fault is used up by exactly one call: after
    // failNext(2) two attempts throw and the third goes on to its body.
    int n = g_armedFaults.load();
    while (n > 0) {
        if (g_armedFaults.compare_exchange_weak(n, n - 1)) throw DbError("injected fault");
    }
}

// The body may run up to five times, as a failed commit also leads to another attempt, so anything
// it changes outside the transaction must bear repeating.
WriteOutcome GuardedWrite(GuardedWriteEnv env, const WritePolicy& policy, const FatalTexts& fatal,
                          const std::function<void(Transaction&)>& body) {
    Sleeper& sleeper = env.sleeper ? *env.sleeper : RealSleeper();
    for (int attempt = 0;; ++attempt) {
        if (env.sink) env.sink->setBusy(true);
        std::exception_ptr error;
        {
            // The inner block destroys the transaction before the pause or the fatal path, so none
            // is open while the thread sleeps or the connections are detached.
            Transaction tx(env.results);
            try {
                if (policy.reserveTable.empty())
                    tx.begin();
                else
                    tx.beginReserving(policy.reserveTable);
                if (!tx.active()) throw DbError("Не запустилась транзакция");
                FaultInjector::failPoint();
                body(tx);
                tx.commit();
                if (env.sink) env.sink->setBusy(false);
                return WriteOutcome::Committed;
            } catch (const WriteAborted&) {
                tx.rollback();
                if (env.sink) env.sink->setBusy(false);
                return WriteOutcome::Aborted;
            } catch (...) {
                error = std::current_exception();
                tx.rollback();
            }
        }
        if (attempt >= kLastAttemptIndex) {
            FatalPath(env, fatal, ErrorText(error));
            return WriteOutcome::Fatal;
        }
        // Only the first four failures get here, so Answers() waits at least 4 x 1000 ms in all
        // before the fatal path; a negative random span counts as 0.
        const int pause =
            policy.pauseBaseMs +
            static_cast<int>(RandomBelow(static_cast<std::uint32_t>(std::max(policy.pauseRandomMs, 0))));
        sleeper.sleepMs(pause);
    }
}

}  // namespace dm::db
