// CRC-32, the twister, the library generator, the index shuffle and the session seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <numeric>
#include <set>

#include "assembly/MersenneTwister.h"
#include "assembly/SZCRC32.h"
#include "assembly/Seed.h"
#include "common/RandomUnit.h"
#include "common/SessionContext.h"

namespace dm {
namespace {

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32Buffer("abc"), 0x352441C2u);
    // With no bytes to process, the final inversion undoes the all-ones start value, which leaves
    // 0.
    EXPECT_EQ(Crc32Buffer("", 0), 0u);
    EXPECT_EQ(Crc32Buffer("123456789"), 0xCBF43926u);  // the usual check value
}

// The seeding is pinned along with the generator. std::mt19937 fills its state differently and
// gives 1791095845 first for seed 1, so it cannot stand in for MtSeed and MtNext.
TEST(MersenneTwister, FirstOutputsOfPublishedSeeds) {
    struct Case {
        std::uint32_t seed;
        std::uint32_t out[3];
    };
    const Case cases[] = {{4357u, {3510405877u, 4290933890u, 2191955339u}},
                          {1u, {3796174982u, 4182529786u, 2180050607u}}};
    for (const Case& c : cases) {
        MtSeed(c.seed);
        for (std::uint32_t expected : c.out) EXPECT_EQ(MtNext(), expected) << "seed " << c.seed;
    }
}

// After the reset the first MtNext() has to seed the state itself, giving the same three outputs
// as MtSeed(4357).
TEST(MersenneTwister, UnseededBehavesAsSeed4357) {
    MtResetUnseeded();
    EXPECT_EQ(MtNext(), 3510405877u);
    EXPECT_EQ(MtNext(), 4290933890u);
    EXPECT_EQ(MtNext(), 2191955339u);
}

TEST(MersenneTwister, SecondBlockIsRegenerated) {
    // 624 outputs use one block; the 625th needs the next one and must differ from a reseeded start.
    MtSeed(1u);
    std::uint32_t last = 0;
    // The loop ends on output 625. If the block were reused without being regenerated, that would
    // be the first output of seed 1 again.
    for (int i = 0; i < 625; ++i) last = MtNext();
    MtSeed(1u);
    EXPECT_NE(last, MtNext());
}

// The output is read as a signed number and its magnitude is reduced. 0xFFFFFFF6 is -10, so 10 mod
// 7 gives 3, where a plain unsigned remainder would give 1. -2^31 needs care because its magnitude
// does not fit a signed 32-bit integer.
TEST(MersenneTwister, SignedMagnitudeModulo) {
    struct Case {
        std::uint32_t output;
        std::uint32_t n;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {17u, 5u, 2u},         {0xFFFFFFFFu, 10u, 1u},  // -1
        {0xFFFFFFF6u, 7u, 3u},                          // -10
        {0x80000000u, 7u, 2u},                          // -2^31 counts as 2^31
        {0x80000000u, 1u, 0u}, {0x7FFFFFFFu, 1000u, 647u},
    };
    for (const Case& c : cases) EXPECT_EQ(MtAbsMod(c.output, c.n), c.expected) << c.output << " mod " << c.n;
}

// The state goes from 0 to 1 and then to 134775814. Multiplied by 100 and divided by 2^32, these
// give 0.00000002 and 3.14, hence 0 and 3.
TEST(LibraryGenerator, FromSeedZero) {
    RandSeed = 0;
    EXPECT_EQ(RandomBelow(100), 0u);
    EXPECT_EQ(RandomBelow(100), 3u);
    EXPECT_EQ(RandomBelow(100), 86u);
}

// A bound of 1 leaves nothing to choose but still moves the state by one step. Skipping that step
// would shift every later draw. A bound of 0 also returns 0.
TEST(LibraryGenerator, BelowOneIsZeroAndAdvances) {
    RandSeed = 777;
    EXPECT_EQ(RandomBelow(1), 0u);
    EXPECT_EQ(RandSeed, 777u * 0x08088405u + 1u);
    EXPECT_EQ(RandomBelow(0), 0u);
}

TEST(ShuffleIndices, EmptyDrawsNothing) {
    RandSeed = 4242;
    EXPECT_TRUE(ShuffleIndices(0).empty());
    EXPECT_EQ(RandSeed, 4242u);
}

// The last remaining element is drawn too, so n elements cost n steps, not n - 1.
TEST(ShuffleIndices, OneElementDrawsOnce) {
    RandSeed = 4242;
    EXPECT_EQ(ShuffleIndices(1), std::vector<int>{0});
    EXPECT_EQ(RandSeed, 4242u * 0x08088405u + 1u);
}

TEST(ShuffleIndices, ExactSequenceFromFixedSeed) {
    // RandSeed 12345: the five draws below pool sizes 5,4,3,2,1 are 1,1,0,1,0:
    // [0 1 2 3 4] take 1 -> [0 2 3 4] take 2 -> [0 3 4] take 0 -> [3 4] take 4 -> [3].
    RandSeed = 12345;
    EXPECT_EQ(ShuffleIndices(5), (std::vector<int>{1, 2, 0, 4, 3}));
    EXPECT_EQ(RandSeed, 2721613530u);  // five steps of the sequence, no more
}

TEST(ShuffleIndices, AlwaysAPermutation) {
    // Seeded once for all sizes, so each repetition goes on from the state the previous one left.
    RandSeed = 99;
    for (int n : {2, 3, 7, 50, 256}) {
        for (int rep = 0; rep < 20; ++rep) {
            std::vector<int> v = ShuffleIndices(n);
            ASSERT_EQ(v.size(), static_cast<std::size_t>(n));
            std::sort(v.begin(), v.end());
            std::vector<int> expected(static_cast<std::size_t>(n));
            std::iota(expected.begin(), expected.end(), 0);
            EXPECT_EQ(v, expected);
        }
    }
}

TEST(GenerateSeed, GuidFormAndCrcOfGuidPlusLogin) {
    TSessionContext ctx;
    ctx.Student.UserLogin = "o'neil";
    const std::int32_t seed = GenerateSeed(ctx);
    const std::string& g = ctx.SessionGuid;
    ASSERT_EQ(g.size(), 38u);
    EXPECT_EQ(g.front(), '{');
    EXPECT_EQ(g.back(), '}');
    // The opening brace shifts the usual 8-4-4-4-12 grouping by one, which puts the dashes at 9,
    // 14, 19 and 24. Index 37 is the closing brace. Hex letters must be upper case.
    for (std::size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            EXPECT_EQ(g[i], '-') << i;
        } else {
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(g[i])) &&
                        !std::islower(static_cast<unsigned char>(g[i])))
                << g;
        }
    }
    // The checksum covers the braces and the login with its quote left single. The seed is signed,
    // so a checksum of 2^31 or more comes back negative and is cast back for the comparison.
    EXPECT_EQ(static_cast<std::uint32_t>(seed), Crc32Buffer(g + "o'neil"));
}

TEST(GenerateSeed, TwoCallsDiffer) {
    TSessionContext ctx;
    ctx.Student.UserLogin = "student1";
    const std::int32_t a = GenerateSeed(ctx);
    // A copy is needed because the next GenerateSeed() overwrites ctx.SessionGuid.
    const std::string ga = ctx.SessionGuid;
    const std::int32_t b = GenerateSeed(ctx);
    EXPECT_NE(ga, ctx.SessionGuid);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace dm
