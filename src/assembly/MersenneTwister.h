// The session's Mersenne Twister (MT19937 with the 1998 seeding): one process-wide state.
#pragma once

#include <cstdint>

namespace dm {

// mt[0] = seed, mt[i] = 69069 * mt[i-1] mod 2^32.
void MtSeed(std::uint32_t seed);
// Next tempered output; an unseeded state is first seeded with 4357.
std::uint32_t MtNext();
// |r| mod n for an output read as signed; -2^31 counts as 2^31. n >= 1.
std::uint32_t MtAbsMod(std::uint32_t output, std::uint32_t n);
// One MtNext() reduced below n (n >= 1).
std::uint32_t MtIndexBelow(std::uint32_t n);
// Forgets the seeding, as at process start (tests).
void MtResetUnseeded();

}  // namespace dm
