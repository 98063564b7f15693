#include "platform/ShutdownSignals.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace dm::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<int> gPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the pipe without a lock");

// Async-signal-safe only: one write, or the default action taken again.
extern "C" void OnShutdownSignal(int signo) {
    const int savedErrno = errno;
    const int fd = gPipe.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signo);
        const ssize_t n = ::write(fd, &number, 1);  // a full pipe already holds a signal to act on
        (void)n;
    } else {
        TakeDefaultAction(signo);  // delivered once the handler returns
    }
    errno = savedErrno;
}

}  // namespace

void TakeDefaultAction(int signo) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signo, &dfl, nullptr);
    ::raise(signo);
}

void CatchShutdownSignals() {
    struct sigaction sa {};
    sa.sa_handler = OnShutdownSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}

int SetShutdownSignalPipe(int writeFd) { return gPipe.exchange(writeFd); }

std::string ShutdownSignalName(int signo) {
    switch (signo) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signo);
    }
}

}  // namespace dm::platform
