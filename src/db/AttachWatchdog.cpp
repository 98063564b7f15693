/*
 * Runs a connection's attach on a worker thread while the caller waits for a limited time, or
 * directly when no time limit is set. The worker stores its outcome in a shared state block and
 * signals; the caller then joins it and either rethrows the error or sets limits for later server
 * calls. When the time runs out, the process ends instead of returning.
 */
#include "db/AttachWatchdog.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "db/ServerWait.h"

namespace dm::db {
namespace {

void BoundLaterCalls(Connection& c, const ConnectParams& p, const AttachWatch& watch) {
    if (watch.dbWaitSeconds <= 0 || IsLocalDatabaseName(p.database)) return;
    FatalMessage m = watch.onHang;
    if (!m.logLine.isEmpty()) m.logLine += u' ';
    c.boundServerCalls({watch.dbWaitSeconds, watch.log, watch.sink, m});
}

// Shared with the worker, which may outlive the wait.
struct AttachState {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::exception_ptr error;
};

}  // namespace

void AttachWithWatchdog(Connection& c, const ConnectParams& p, const AttachWatch& watch) {
    if (watch.seconds <= 0) {
        c.attach(p);
        BoundLaterCalls(c, p, watch);
        return;
    }
    auto state = std::make_shared<AttachState>();
    // The state is shared and the parameters are copied, since the worker may still need them
    // after a timeout; c must live until the join.
    std::thread worker([state, &c, params = p] {
        std::exception_ptr error;
        try {
            c.attach(params);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> g(state->m);
        state->error = error;
        state->done = true;
        state->cv.notify_all();
    });
    bool done = false;
    {
        std::unique_lock<std::mutex> g(state->m);
        // The predicate also covers an attach that finishes before the wait begins.
        done = state->cv.wait_for(g, std::chrono::seconds(watch.seconds), [&] { return state->done; });
    }
    if (!done) {
        // The worker stays inside the engine: the process ends without waiting for it.
        worker.detach();
        EndFatally(watch.log, watch.sink, watch.onHang);
        ::_exit(1);
    }
    worker.join();
    if (state->error) std::rethrow_exception(state->error);
    BoundLaterCalls(c, p, watch);
}

}  // namespace dm::db
