/*
 * Draws pseudo-random numbers from the shared RandSeed and builds permutations from them. A draw
 * advances the seed, so the same seed and call order repeat the same results.
 */
#include "common/RandomUnit.h"

#include <time.h>

namespace dm {

std::uint32_t RandSeed = 0;

void RandomizeFromClock() {
    timespec ts{};
    // If neither clock can be read, the old seed stays.
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &ts) == 0 || clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
        const std::uint64_t ns =
            static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
        RandSeed = static_cast<std::uint32_t>(ns);
    }
}

std::uint32_t RandomBelow(std::uint32_t n) {
    RandSeed = RandSeed * 0x08088405u + 1u;
    // Scales the seed into 0..n-1: 0x80000000 with n = 10 gives 5.
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(RandSeed) * n) >> 32);
}

std::vector<int> ShuffleIndices(int n) {
    std::vector<int> result;
    if (n <= 0) return result;
    std::vector<int> pool(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) pool[static_cast<std::size_t>(i)] = i;
    result.reserve(pool.size());
    for (int i = 0; i < n; ++i) {
        const std::uint32_t k = RandomBelow(static_cast<std::uint32_t>(pool.size()));
        result.push_back(pool[k]);
        // Keeps the remaining order, on which later draws depend.
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return result;
}

}  // namespace dm
