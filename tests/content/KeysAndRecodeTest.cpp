// MD5, record keys and the text recoder.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ContentTestUtil.h"
#include "content/BuildSettings.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"

// Pins the primitives that content decoding rests on: the MD5 digest, the record key derived from
// it, and the byte-for-byte recoding of text. Digests are compared with published test values, and
// record keys with a digest computed here from the base key and the id. The recoder is tried with
// tables made on the spot, then with the default table and its inverse, which must undo each
// other.
TEST(Md5, Rfc1321Suite) {
    struct Case {
        const char* text;
        const char* digest;
    };
    // The last two texts, 62 and 80 bytes, need a second 64-byte block: 62 plus the padding byte
    // and the 8-byte length makes 71.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(dm::Md5Hex(c.text), c.digest) << '"' << c.text << '"';
}

TEST(Md5, BytesAboveAsciiAndZero) {
    // Every byte counts, including NUL and Windows-1251 letters.
    const std::string withNul("a\0b", 3);
    EXPECT_NE(dm::Md5Hex(withNul), dm::Md5Hex("ab"));
    // These two bytes are the upper and lower case of one Windows-1251 letter, so the digest must
    // not fold case.
    EXPECT_NE(dm::Md5Hex("\xC0"), dm::Md5Hex("\xE0"));
}

TEST(RecordKey, DerivedFromBaseKeyAndId) {
    const char* ids[] = {"0", "1", "2", "10", "42", "100500", "2147483647"};
    std::set<std::string> seen;
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        const std::string key = dm::RecordKey(id);
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
        // The order matters: base key first, then the id as text. The hex digest itself, 32
        // characters, is the key.
        EXPECT_TRUE(key == dm::Md5Hex(std::string(dm::build::kBaseKey) + id));
        EXPECT_TRUE(key == dm::RecordKey(id));
        EXPECT_TRUE(seen.insert(key).second) << "two ids share a key";
    }
    // The id is text: "01" is not "1".
    EXPECT_FALSE(dm::RecordKey("01") == dm::RecordKey("1"));
}

TEST(Recode, WithIdentityAndEmpty) {
    dm::RecodeTableT identity{};
    for (int i = 0; i < 256; ++i) identity[i] = static_cast<std::uint8_t>(i);
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    EXPECT_EQ(dm::RecodeWith(all, identity), all);
    EXPECT_EQ(dm::RecodeWith("", identity), "");
    EXPECT_EQ(dm::Recode(""), "");
    EXPECT_EQ(dm::Unrecode(""), "");
}

TEST(Recode, LooksUpEveryByte) {
    dm::RecodeTableT shift{};
    // The cast wraps the last entry: 255 + 1 becomes 0, so the table is still a permutation.
    for (int i = 0; i < 256; ++i) shift[i] = static_cast<std::uint8_t>(i + 1);
    EXPECT_EQ(dm::RecodeWith(std::string("ab\0\xFF", 4), shift), std::string("bc\x01\x00", 4));
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    const std::string r = dm::Recode(all);
    ASSERT_EQ(r.size(), 256u);
    // A plain char may be signed, and then bytes from 0x80 up would compare as negative numbers.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(static_cast<unsigned char>(r[i]), dm::DefaultRecodeTable()[i]);
}

TEST(Recode, DefaultTableIsANonTrivialPermutation) {
    const auto& t = dm::DefaultRecodeTable();
    std::set<int> values(t.begin(), t.end());
    // 256 distinct values in 256 entries mean that no byte is produced twice, which an inverse
    // table requires.
    EXPECT_EQ(values.size(), 256u);
    int fixed = 0;
    for (int i = 0; i < 256; ++i) fixed += t[i] == i;
    EXPECT_LT(fixed, 256) << "the default table is the identity: a missing recode would go unnoticed";
    const auto& inv = dm::InverseRecodeTable();
    for (int i = 0; i < 256; ++i) EXPECT_EQ(inv[t[i]], i);
}

TEST(Recode, RecodeUndoesUnrecode) {
    std::mt19937 rng(5);
    for (int n : {1, 7, 256, 5000}) {
        const std::string x = dmtest::RandomBytes(rng, static_cast<std::size_t>(n));
        // Both orders are checked, as data may be recoded or unrecoded first.
        EXPECT_TRUE(dm::Recode(dm::Unrecode(x)) == x);
        EXPECT_TRUE(dm::Unrecode(dm::Recode(x)) == x);
    }
    const std::string text = "\xCF\xF0\xE8\xE2\xE5\xF2, <b>HTML</b>";  // Windows-1251 "Привет"
    EXPECT_NE(dm::Unrecode(text), text);
    EXPECT_EQ(dm::Recode(dm::Unrecode(text)), text);
}
