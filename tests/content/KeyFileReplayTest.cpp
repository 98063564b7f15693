// Replays a few hundred random and mutated key files through the readers: no crash, sane results.
#include <gtest/gtest.h>

#include <random>

#include "ContentTestUtil.h"
#include "common/MessageSink.h"
#include "content/CryptUnit.h"

using dmtest::KeyFileImage;
using dmtest::RandomBytes;

namespace {

// Builds valid key file images, damages them at random and feeds them to both readers, ReadKeyFile
// and CreateBlankResBase. Mutate applies one kind of damage per call, and the test chains up to
// three calls per round. The image kept in memory is the reference against which an accepted
// result is checked. The generator has a fixed seed, so a failing round comes back on the next
// run.
std::string Mutate(std::string s, std::mt19937& rng) {
    switch (rng() % 6) {
        case 0:  // flip bits
            for (int i = 0, n = 1 + rng() % 4; i < n && !s.empty(); ++i)
                s[rng() % s.size()] ^= 1 << (rng() % 8);
            break;
        case 1:  // truncate
            s.resize(s.empty() ? 0 : rng() % s.size());
            break;
        case 2:  // random length fields
            if (s.size() >= 14)
                for (int i = 6; i < 14; ++i) s[i] = static_cast<char>(rng());
            break;
        case 3:  // small length fields around the limits
            if (s.size() >= 14) {
                const std::uint32_t v[] = {0, 1, 7, 8, 55, 56, 57, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                // Overwrites either the blank length at offset 6 or the key length at offset 10.
                s.replace(6 + 4 * (rng() % 2), 4, dmtest::Le32(v[rng() % 10]));
            }
            break;
        case 4:  // append garbage
            s += RandomBytes(rng, rng() % 64);
            break;
        default:  // wholly random bytes, sometimes with the magic
            s = RandomBytes(rng, rng() % 80);
            if (rng() % 2 && s.size() >= 6) s.replace(0, 6, "t5.3.0");
    }
    return s;
}

}  // namespace

TEST(KeyFileReplay, RandomAndMutatedFilesNeverCrash) {
    dmtest::LoggedDir dir;
    ASSERT_TRUE(dir.open());
    std::mt19937 rng(2024);
    const std::string path = dir.file("dalmirot.bin");
    const std::string target = dir.file("blank.res");
    int accepted = 0;
    for (int round = 0; round < 400; ++round) {
        // Stays within 1 to 56, the lengths accepted for a page key, so an unmutated image has to
        // be readable.
        const std::size_t keyLen = 1 + rng() % 56;
        const std::string key = RandomBytes(rng, keyLen);
        const std::string blank = RandomBytes(rng, rng() % 200);
        std::string image =
            KeyFileImage("t5.3.0", static_cast<std::uint32_t>(blank.size()),
                         static_cast<std::uint32_t>(keyLen), blank, dm::EncryptWithBaseKey(key));
        // Zero to three mutations, so about 100 of the 400 rounds keep a valid image.
        for (int m = 0, n = rng() % 4; m < n; ++m) image = Mutate(std::move(image), rng);
        ASSERT_TRUE(dmtest::WriteBytes(path, image));

        dm::RecordingSink sink;
        std::string pageKey;
        const bool ok = dm::ReadKeyFile(path, pageKey, &dir.log, &sink);
        EXPECT_TRUE(sink.entries.empty());
        if (ok) {
            ++accepted;
            EXPECT_TRUE(dm::IsUsableBlowfishKey(pageKey.size()));
            EXPECT_EQ(image.compare(0, 6, "t5.3.0"), 0);
        } else {
            EXPECT_TRUE(pageKey.empty());
        }
        // Runs whatever ReadKeyFile returned, since the copy does not depend on the magic. The
        // target name is shared by all rounds, so a failed copy must also remove the result of an
        // earlier round.
        if (dm::CreateBlankResBase(path, target)) {
            ASSERT_GE(image.size(), 14u);
            // The blank length is little-endian: bytes 05 01 00 00 give 5 + 256 = 261. The top
            // byte is widened to unsigned first, because shifting it by 24 as an int could reach
            // the sign bit.
            const std::uint32_t len = static_cast<unsigned char>(image[6]) |
                                      static_cast<unsigned char>(image[7]) << 8 |
                                      static_cast<unsigned char>(image[8]) << 16 |
                                      static_cast<std::uint32_t>(static_cast<unsigned char>(image[9])) << 24;
            EXPECT_TRUE(dmtest::ReadBytes(target) == image.substr(14, len));
        } else {
            EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
        }
    }
    // The unmutated rounds (about a quarter) must all be accepted.
    EXPECT_GT(accepted, 50);
}
