// The first attach of a database under a watchdog: an engine that never returns from a damaged file
// or a silent server must not freeze the station without a word.
#pragma once

#include "common/Fatal.h"
#include "db/Database.h"

namespace dm::db {

struct AttachWatch {
    int seconds = 30;         // longer than any healthy attach needs; 0 = no watchdog
    EventLog* log = nullptr;  // may be null
    MessageSink* sink = nullptr;
    FatalMessage onHang;  // the step's coded message
    // A database on a server: every later engine call of the connection is bounded by this many
    // seconds (Connection::boundServerCalls, onHang its message); 0 = unbounded.
    int dbWaitSeconds = 0;
};

// Attaches c on a worker thread while the calling (GUI) thread waits. When the attach returns in
// time, its outcome is this call's: nothing, or the attach's exception rethrown. When it has not
// returned after watch.seconds, the message is logged and shown on the calling thread and the process
// ends at once with _exit(1): a normal exit would wait for the engine's shutdown, which waits for the
// hung attach. On success a server's connection gets its bound of later calls (dbWaitSeconds).
void AttachWithWatchdog(Connection& c, const ConnectParams& p, const AttachWatch& watch);

}  // namespace dm::db
