// The engine's own abort of the process reported before it ends: a thread of its own reads the abort
// pipe (platform/AbortSignal), writes the coded line of the step the program was in to the event log,
// closes it and ends the process with exit code 1. No box can be shown: the user-interface thread is
// the one aborting, inside the engine.
#pragma once

#include <QString>
#include <functional>

namespace dm {

struct TSessionContext;

// The reaction of the process, replacing the one set before; empty: an abort takes its default action.
// Runs on the watching thread while the aborting thread waits. Returns the reaction's number.
int WatchAbort(std::function<void()> report);
// Removes the reaction of that number unless another has replaced it since.
void StopWatchingAbort(int number);

// The coded log line of an abort in the run phase of ctx: the results file's opening at sign-in
// (Код 16), the start of the session (Код 11), a save or the end of the test (Код 4), the questionnaire
// (Код 5); the cause after it.
QString AbortLogLine(const TSessionContext& ctx);

}  // namespace dm
