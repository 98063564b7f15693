// Internal to the database layer: the thread on which the engine calls of one server connection run.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "db/ServerWait.h"

namespace dm::db::fb {

class Lane {
  public:
    Lane();
    ~Lane();  // the thread ends; never reached while a call hangs (the process has ended then)
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;

    // Runs job on the lane and waits for it at most wait.seconds; its exception comes back here.
    // Past the bound: the step's message (StallStep, else wait.onStall) with the reason and `what`,
    // logged and shown on this thread, then _exit(1); a call made meanwhile throws DbError at once.
    void run(const std::function<void()>& job, const ServerWait& wait, const std::string& what);

  private:
    void loop();

    std::mutex m_;
    std::condition_variable cv_;
    const std::function<void()>* job_ = nullptr;
    bool done_ = false;
    bool quit_ = false;
    bool stalled_ = false;  // a call has not come back: the process is ending
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace dm::db::fb
