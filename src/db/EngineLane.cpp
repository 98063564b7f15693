#include "db/EngineLane.h"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "db/Database.h"

namespace dm::db {

namespace {
thread_local const StallStep* tInnermost = nullptr;
}  // namespace

StallStep::StallStep(FatalMessage m) : message_(std::move(m)), outer_(tInnermost) { tInnermost = this; }

StallStep::~StallStep() { tInnermost = outer_; }

const FatalMessage* StallStep::current() { return tInnermost ? &tInnermost->message_ : nullptr; }

namespace fb {

Lane::Lane() : thread_([this] { loop(); }) {}

Lane::~Lane() {
    {
        std::lock_guard<std::mutex> g(m_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Lane::loop() {
    std::unique_lock<std::mutex> g(m_);
    for (;;) {
        cv_.wait(g, [&] { return quit_ || (job_ && !done_); });
        if (quit_) return;
        const std::function<void()>* job = job_;
        g.unlock();
        std::exception_ptr error;
        try {
            (*job)();
        } catch (...) {
            error = std::current_exception();
        }
        g.lock();
        error_ = error;
        done_ = true;
        cv_.notify_all();
    }
}

void Lane::run(const std::function<void()>& job, const ServerWait& wait, const std::string& what) {
    if (std::this_thread::get_id() == thread_.get_id()) {  // a call made by a call of the lane
        job();
        return;
    }
    // A call made while the ending of a stalled one shows its box (an event of the box's loop) does
    // not wait again behind the stuck one.
    if (stalled_) throw DbError("сервер базы данных не отвечает: " + what);
    std::unique_lock<std::mutex> g(m_);
    job_ = &job;
    done_ = false;
    error_ = nullptr;
    cv_.notify_all();
    const bool done =
        cv_.wait_for(g, std::chrono::seconds(wait.seconds > 0 ? wait.seconds : 1), [&] { return done_; });
    if (!done) {
        // The lane stays inside the engine: the process ends without waiting for it.
        stalled_ = true;
        g.unlock();
        const FatalMessage* step = StallStep::current();
        FatalMessage m = step ? *step : wait.onStall;
        m.logLine += QString::fromUtf8("сервер базы данных не отвечает дольше %1 с (dbwait): %2")
                         .arg(wait.seconds)
                         .arg(QString::fromStdString(what));
        EndFatally(wait.log, wait.sink, m);
        ::_exit(1);
    }
    job_ = nullptr;
    if (error_) {
        std::exception_ptr e = std::exchange(error_, nullptr);
        std::rethrow_exception(e);
    }
}

}  // namespace fb
}  // namespace dm::db
