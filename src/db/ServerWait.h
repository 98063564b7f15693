// The bound on every engine call to a database server: a stopped server must not freeze the station
// without a word. The calls of a server connection run on a thread of their own while the calling
// (GUI) thread waits; past the bound the calling thread logs and shows the step's coded message and
// the process ends with _exit(1), since a normal exit would wait for the engine, which waits for the
// server. Local files (the embedded engine) run on the calling thread as before.
#pragma once

#include "common/Fatal.h"

namespace dm::db {

struct ServerWait {
    int seconds = 60;  // [OPTIONS] dbwait
    EventLog* log = nullptr;
    MessageSink* sink = nullptr;
    // The connection's own message, for a call outside every StallStep: its logLine gets the
    // reason appended directly (end it with a blank).
    FatalMessage onStall;
};

// The coded message of a step (a guarded write) for every engine call made while it lives, on either
// connection; steps nest, the innermost wins. The logLine gets the reason appended directly. Used on
// the calling thread only.
class StallStep {
  public:
    explicit StallStep(FatalMessage m);
    ~StallStep();
    StallStep(const StallStep&) = delete;
    StallStep& operator=(const StallStep&) = delete;
    static const FatalMessage* current();

  private:
    FatalMessage message_;
    const StallStep* outer_;
};

}  // namespace dm::db
