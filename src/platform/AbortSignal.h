// SIGABRT, which the database engine raises itself on an internal error it cannot recover from (its
// lock manager after a failed write, for one): the handler writes the signal's number to a pipe and
// waits there for whoever reads it to end the process. Nothing can return to the program from an abort.
#pragma once

namespace dm::platform {

// Sets the handler once and the pipe's write end (-1: an abort takes its default action again).
// A reader that has not ended the process within 10 s leaves it to the default action.
void CatchAbortSignal(int writeFd);

}  // namespace dm::platform
