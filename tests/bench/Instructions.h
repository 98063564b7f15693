// Instructions retired by the calling thread in user space, from the kernel's counter: a measure of
// work that the load of a shared machine does not move. Unavailable counters read as -1.
#pragma once

#include <cstdint>

namespace dm::bench {

class ThreadInstructions {
  public:
    ThreadInstructions();
    ~ThreadInstructions();
    ThreadInstructions(const ThreadInstructions&) = delete;
    ThreadInstructions& operator=(const ThreadInstructions&) = delete;

    bool available() const { return fd_ >= 0; }
    std::int64_t read() const;

  private:
    int fd_ = -1;
};

}  // namespace dm::bench
