/*
 * Keeps one perf event descriptor counting from construction to destruction, so work is measured
 * as the difference of two reads.
 */
#include "Instructions.h"

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace dm::bench {

ThreadInstructions::ThreadInstructions() {
    perf_event_attr a;
    std::memset(&a, 0, sizeof a);
    a.size = sizeof a;
    a.type = PERF_TYPE_HARDWARE;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    // Pid 0 with cpu -1 follows the calling thread across CPUs; a failed open leaves fd_ negative.
    fd_ = static_cast<int>(::syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
}

ThreadInstructions::~ThreadInstructions() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t ThreadInstructions::read() const {
    std::int64_t v = 0;
    // A short read counts as failure too.
    if (fd_ < 0 || ::read(fd_, &v, sizeof v) != static_cast<ssize_t>(sizeof v)) return -1;
    return v;
}

}  // namespace dm::bench
