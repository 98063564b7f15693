/*
 * Keeps one shared state that each draw advances, so equal RandSeed values repeat the same
 * sequence. If both clocks fail, RandSeed stays unchanged.
 */
#include "assembly/RandomUnit.h"

#include <time.h>

namespace dm {

std::uint32_t RandSeed = 0;

void RandomizeFromClock() {
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0 || clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        const std::uint64_t ns = static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull +
                                 static_cast<std::uint64_t>(ts.tv_nsec);
        RandSeed = static_cast<std::uint32_t>(ns);
    }
}

std::uint32_t RandomBelow(std::uint32_t n) {
    RandSeed = RandSeed * 0x08088405u + 1u;
    // Scales the state as a fraction of 2^32: RandSeed 0x80000000 with n = 10 gives 5.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(RandSeed) * n) >> 32);
}

}  // namespace dm
