// The run-time library generator: one process-wide linear congruential sequence.
#pragma once

#include <cstdint>
#include <vector>

namespace dm {

extern std::uint32_t RandSeed;

// RandSeed := low 32 bits of the monotonic high-resolution counter.
void RandomizeFromClock();
// RandSeed := RandSeed * 0x08088405 + 1; result = high 32 bits of RandSeed * n. n = 0 gives 0.
std::uint32_t RandomBelow(std::uint32_t n);

// A permutation of 0..n-1: n draws of RandomBelow(pool size), each taking the drawn element out of the
// pool. n <= 0 draws nothing.
std::vector<int> ShuffleIndices(int n);
}  // namespace dm
