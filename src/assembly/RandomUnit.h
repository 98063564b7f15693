// The run-time library generator: one process-wide linear congruential sequence.
#pragma once

#include <cstdint>

namespace dm {

extern std::uint32_t RandSeed;

// RandSeed := low 32 bits of the monotonic high-resolution counter.
void RandomizeFromClock();
// RandSeed := RandSeed * 0x08088405 + 1; result = high 32 bits of RandSeed * n. n = 0 gives 0.
std::uint32_t RandomBelow(std::uint32_t n);

}  // namespace dm
