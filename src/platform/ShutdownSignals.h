// The shutdown signals (SIGTERM of a logout or a system shutdown, SIGINT, SIGHUP) as bytes on a pipe the
// event loop reads: the handler writes the signal's number and does nothing else.
#pragma once

#include <string>

namespace dm::platform {

// Makes the one handler of the three signals, in place of any handler set before (not chained to it);
// again on every call. Interrupted system calls are restarted.
void CatchShutdownSignals();
// The write end of the pipe the handler writes to (-1: none; a signal then takes its default action).
// Returns the one set before.
int SetShutdownSignalPipe(int writeFd);
// The signal's default action (the end of the process for these three), as if no handler were set.
void TakeDefaultAction(int signo);
// "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for any other.
std::string ShutdownSignalName(int signo);

}  // namespace dm::platform
