/*
 * Produces 32-bit pseudo-random numbers from a block of 624 words held in file-level state. MtNext
 * hands out one tempered word per call and renews the whole block once g_mti reaches its end. The
 * state has no lock, so calls from several threads must be serialised.
 */
#include "assembly/MersenneTwister.h"

namespace dm {

namespace {

constexpr int kN = 624;
constexpr int kM = 397;
constexpr std::uint32_t kMatrixA = 0x9908B0DFu;
constexpr std::uint32_t kUpper = 0x80000000u;
constexpr std::uint32_t kLower = 0x7FFFFFFFu;

std::uint32_t g_mt[kN];
int g_mti = kN + 1;  // never seeded

inline std::uint32_t Twist(std::uint32_t a, std::uint32_t b, std::uint32_t far) {
    const std::uint32_t y = (a & kUpper) | (b & kLower);
    return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
}

}  // namespace

void MtSeed(std::uint32_t seed) {
    g_mt[0] = seed;
    for (int i = 1; i < kN; ++i) g_mt[i] = 69069u * g_mt[i - 1];
    g_mti = kN;
}

std::uint32_t MtNext() {
    if (g_mti >= kN) {
        if (g_mti == kN + 1) MtSeed(4357u);
        int k = 0;
        for (; k < kN - kM; ++k) g_mt[k] = Twist(g_mt[k], g_mt[k + 1], g_mt[k + kM]);
        // Here k + (kM - kN) is k - 227, so the loop reads words already renewed in this pass: k =
        // 227 uses g_mt[0].
        for (; k < kN - 1; ++k) g_mt[k] = Twist(g_mt[k], g_mt[k + 1], g_mt[k + (kM - kN)]);
        g_mt[kN - 1] = Twist(g_mt[kN - 1], g_mt[0], g_mt[kM - 1]);
        g_mti = 0;
    }
    std::uint32_t y = g_mt[g_mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

std::uint32_t MtAbsMod(std::uint32_t output, std::uint32_t n) {
    // Two's complement magnitude of the signed reading; 0x80000000 stays 2^31.
    const std::uint32_t magnitude = (output & kUpper) ? (0u - output) : output;
    // For n = 10, output 0xFFFFFFFF reads as -1, has magnitude 1 and gives 1.
    return magnitude % n;
}

std::uint32_t MtIndexBelow(std::uint32_t n) { return MtAbsMod(MtNext(), n); }

void MtResetUnseeded() { g_mti = kN + 1; }

}  // namespace dm
