#include "platform/AbortSignal.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace dm::platform {

namespace {

std::atomic<int> gAbortPipe{-1};

void DefaultAbort() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGABRT, &dfl, nullptr);
    ::raise(SIGABRT);
}

// Async-signal-safe only: one write, then sleeps until the reader ends the process.
extern "C" void OnAbortSignal(int) {
    const int fd = gAbortPipe.load();
    if (fd >= 0) {
        const unsigned char number = SIGABRT;
        if (::write(fd, &number, 1) == 1) {
            for (int i = 0; i < 100; ++i) {
                struct timespec pause {
                    0, 100 * 1000 * 1000
                };
                ::nanosleep(&pause, nullptr);
            }
        }
    }
    DefaultAbort();
}

}  // namespace

void CatchAbortSignal(int writeFd) {
    static const bool installed = [] {
        struct sigaction sa {};
        sa.sa_handler = OnAbortSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        return ::sigaction(SIGABRT, &sa, nullptr) == 0;
    }();
    (void)installed;
    gAbortPipe.store(writeFd);
}

}  // namespace dm::platform
