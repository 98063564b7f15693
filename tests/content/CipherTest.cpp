// Blowfish block function, key-size rule, CBC chaining with the stream-style tail, and the wrappers.
#include <gcrypt.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "ContentTestUtil.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "content/BuildSettings.h"
#include "content/ContentDecrypt.h"
#include "content/CryptUnit.h"

using dmtest::FromHex;
using dmtest::RandomBytes;
using dmtest::ToHex;

namespace {

// The fields are upper-case hex. The output of ToHex is compared with them as text, so lower-case
// digits in a new row would fail.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Schneier's published ECB vectors (8-byte keys).
const EcbVector kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// The variable-key-length set: prefixes of one 24-byte key, plaintext FEDCBA9876543210.
const char kVarKey[] = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
// Entry n - 1 belongs to the key made of the first n bytes of kVarKey, for n from 1 to 24.
const char* const kVarKeyCipher[24] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
    "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
    "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
    "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// For tests whose expected result does not depend on the vector; InitCipher takes one in any case.
const std::uint8_t kZeroIv[8] = {};

// Runs a single block through the block function alone, with no chaining. The block must hold at
// least 8 bytes. InitCipher takes the key size in bits, hence the factor 8.
std::string Ecb(const std::string& key, const std::string& block, bool encrypt) {
    dm::BlowfishCbc c;
    c.InitCipher(key.data(), key.size() * 8, kZeroIv);
    std::uint8_t out[8];
    const auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
    if (encrypt)
        c.EncryptBlock(in, out);
    else
        c.DecryptBlock(in, out);
    return std::string(reinterpret_cast<char*>(out), 8);
}

// Works on the cipher as it stands: a second call carries on the chain from the first, and
// ResetCipher starts it again from the vector. The output is as long as the input, with no
// padding.
std::string Decrypt(dm::BlowfishCbc& c, const std::string& in) {
    std::string out(in.size(), '\0');
    c.DecryptCbc(in.data(), out.data(), in.size());
    return out;
}

// Moves the chain on in the same way as Decrypt, so a round trip on one object needs a ResetCipher
// in between.
std::string Encrypt(dm::BlowfishCbc& c, const std::string& in) {
    std::string out(in.size(), '\0');
    c.EncryptCbc(in.data(), out.data(), in.size());
    return out;
}

// libgcrypt's own CBC and CFB modes: whole blocks are plain CBC, the tail is one CFB step.
std::string GcryptReference(const std::string& key, const std::string& iv, const std::string& plain) {
    // Rounds down to full blocks: 13 bytes give 8 with a tail of 5, and 5 bytes give 0, so that
    // the whole input is a tail.
    const std::size_t whole = plain.size() / 8 * 8;
    std::string out(plain.size(), '\0');
    gcry_cipher_hd_t h;
    // EXPECT is used because the ASSERT macros return from the function without a value and so do
    // not compile in one that returns a string.
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0), 0u);
    gcry_cipher_setkey(h, key.data(), key.size());
    gcry_cipher_setiv(h, iv.data(), 8);
    if (whole) gcry_cipher_encrypt(h, out.data(), whole, plain.data(), whole);
    gcry_cipher_close(h);
    if (whole == plain.size()) return out;
    // The tail is chained from the last ciphertext block, as the next CBC block would be. For 13
    // bytes that is bytes 0 to 7 of the output; with no full block it is the vector itself.
    const std::string lastIv = whole ? out.substr(whole - 8, 8) : iv;
    EXPECT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CFB, 0), 0u);
    gcry_cipher_setkey(h, key.data(), key.size());
    gcry_cipher_setiv(h, lastIv.data(), 8);
    // In CFB mode the library encrypts lastIv and XORs the result with the data, which needs no
    // full block and leaves the length unchanged.
    gcry_cipher_encrypt(h, out.data() + whole, plain.size() - whole, plain.data() + whole,
                        plain.size() - whole);
    gcry_cipher_close(h);
    return out;
}

}  // namespace

TEST(Blowfish, SchneierEcbVectors) {
    for (const auto& v : kEcbVectors) {
        SCOPED_TRACE(v.key);
        const std::string key = FromHex(v.key), plain = FromHex(v.plain), cipher = FromHex(v.cipher);
        // Both directions are checked against the table, not against each other, so two errors
        // that cancel out would still show.
        EXPECT_EQ(ToHex(Ecb(key, plain, true)), v.cipher);
        EXPECT_EQ(ToHex(Ecb(key, cipher, false)), v.plain);
    }
}

TEST(Blowfish, SchneierVariableKeyLengthVectors) {
    const std::string full = FromHex(kVarKey);
    const std::string plain = FromHex("FEDCBA9876543210");
    for (std::size_t n = 1; n <= 24; ++n) {
        SCOPED_TRACE(n);
        // Covers key lengths that are not multiples of the 4-byte words in which Blowfish mixes
        // the key, where its bytes have to wrap round in the right order.
        const std::string key = full.substr(0, n);
        EXPECT_EQ(ToHex(Ecb(key, plain, true)), kVarKeyCipher[n - 1]);
        EXPECT_EQ(ToHex(Ecb(key, FromHex(kVarKeyCipher[n - 1]), false)), "FEDCBA9876543210");
    }
}

// The published chaining test: 16-byte key, its CBC text over the data padded to 32 bytes, and the
// CFB64 text whose first block is E(Iv) XOR data, which is what our tail rule gives for a short input.
TEST(Blowfish, PublishedChainingVectors) {
    const std::string key = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
    const std::string iv = FromHex("FEDCBA9876543210");
    // The last of the 29 bytes is a zero that belongs to the data. The std::string carries it
    // along, since its length does not depend on a terminator.
    std::string data = FromHex("37363534333231204E6F77206973207468652074696D6520666F722000");
    ASSERT_EQ(data.size(), 29u);
    dm::BlowfishCbc c;
    c.InitCipher(key.data(), key.size() * 8, iv.data());
    // Three zero bytes bring 29 up to 32, so there are four full blocks and the tail rule plays no
    // part.
    EXPECT_EQ(ToHex(Encrypt(c, data + std::string(3, '\0'))),
              "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC");
    // Without the reset, the five bytes below would be chained from the last ciphertext block and
    // not from the vector.
    c.ResetCipher();
    EXPECT_EQ(ToHex(Encrypt(c, data.substr(0, 5))), "E73214A282");
    c.ResetCipher();
    EXPECT_EQ(Decrypt(c, FromHex("E73214A282")), data.substr(0, 5));
}

// A size is accepted when it is a multiple of 4 bits from 8 to 448. So 12 and 444 pass, 10 and 450
// fail as no multiples of 4, and 452 fails for being above the limit.
TEST(Blowfish, KeySizeRule) {
    struct Case {
        std::size_t bits;
        bool valid;
    };
    // 4 bits name no whole key byte and are refused as well.
    const Case cases[] = {{0, false},   {4, false},   {6, false},   {8, true},    {10, false}, {12, true},
                          {64, true},   {128, true},  {256, true},  {444, true},  {448, true}, {450, false},
                          {452, false}, {456, false}, {576, false}, {1024, false}};
    // 128 bytes cover the largest size tried, 1024 bits, so the pointer stays valid for every
    // case.
    const std::string key(128, 'k');
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.bits);
        dm::BlowfishCbc c;
        if (cs.valid) {
            EXPECT_NO_THROW(c.InitCipher(key.data(), cs.bits, kZeroIv));
            EXPECT_TRUE(c.Initialized());
        } else {
            // Caught by hand and not with EXPECT_THROW, because the message text is part of what
            // is checked.
            try {
                c.InitCipher(key.data(), cs.bits, kZeroIv);
                ADD_FAILURE() << "no error";
            } catch (const dm::CipherError& e) {
                EXPECT_STREQ(e.what(), "Invalid key size");
            }
            // A refused key must leave the object unusable, not half set up.
            EXPECT_FALSE(c.Initialized());
        }
    }
    // This check counts bytes, while InitCipher counts bits: its upper limit of 56 bytes is the
    // same 448 bits.
    for (std::size_t n = 0; n <= 80; ++n) EXPECT_EQ(dm::IsUsableBlowfishKey(n), n >= 1 && n <= 56) << n;
}

TEST(Blowfish, TwelveBitsUseOneWholeByte) {
    const std::string key = "\x5A\xA5";
    // 12 bits divided by 8 gives one whole byte; the odd half byte is dropped. The second key
    // byte, A5, must therefore have no effect, and the block must equal the one made with 5A
    // alone.
    EXPECT_EQ(Ecb(key.substr(0, 1), std::string(8, 'x'), true), [&] {
        dm::BlowfishCbc c;
        c.InitCipher(key.data(), 12, kZeroIv);
        std::uint8_t out[8];
        c.EncryptBlock(reinterpret_cast<const std::uint8_t*>("xxxxxxxx"), out);
        return std::string(reinterpret_cast<char*>(out), 8);
    }());
}

TEST(Blowfish, NotInitialized) {
    dm::BlowfishCbc c;
    std::uint8_t buf[16] = {};
    // Takes any callable and expects the CipherError with exactly this text. A call that does not
    // throw is reported as a failure.
    auto expectNotInit = [&](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const dm::CipherError& e) {
            EXPECT_STREQ(e.what(), "Cipher not initialized");
        }
    };
    expectNotInit([&] { c.DecryptCbc(buf, buf, 16); });
    expectNotInit([&] { c.EncryptCbc(buf, buf, 16); });
    // A size of zero is no way round the check: an unprepared object refuses even when there is
    // nothing to do.
    expectNotInit([&] { c.DecryptCbc(buf, buf, 0); });
    // Burning clears the state: the object refuses until initialised again.
    c.InitCipher("key", 24, kZeroIv);
    EXPECT_NO_THROW(c.DecryptCbc(buf, buf, 16));
    // After this the object behaves like one never initialised, and only another InitCipher brings
    // it back; the lines below check both.
    c.BurnCipher();
    EXPECT_FALSE(c.Initialized());
    expectNotInit([&] { c.DecryptCbc(buf, buf, 16); });
    c.InitCipher("key", 24, kZeroIv);
    EXPECT_NO_THROW(c.DecryptCbc(buf, buf, 16));
}

TEST(BlowfishCbcChain, SizeZeroWritesNothingAndKeepsChain) {
    const std::string key = "0123456789abcdef", iv = "IVIVIVIV";
    std::mt19937 rng(7);
    const std::string block = RandomBytes(rng, 8);
    dm::BlowfishCbc fresh;
    fresh.InitCipher(key.data(), key.size() * 8, iv.data());
    const std::string expected = Decrypt(fresh, block);

    dm::BlowfishCbc c;
    c.InitCipher(key.data(), key.size() * 8, iv.data());
    // Known bytes in the output buffer would show any write made by the call of size zero.
    char sentinel[4] = {'s', 's', 's', 's'};
    c.DecryptCbc(block.data(), sentinel, 0);
    EXPECT_EQ(std::string(sentinel, 4), "ssss");
    // The same object goes on after the empty call. Had that call moved the chain, this block
    // would differ from the one decrypted by the fresh object.
    EXPECT_EQ(Decrypt(c, block), expected);
}

TEST(BlowfishCbcChain, FiveBytesAreXorWithEncryptedIv) {
    const std::string key = "a key of some length", iv = "\x01\x02\x03\x04\x05\x06\x07\x08";
    std::mt19937 rng(11);
    const std::string in = RandomBytes(rng, 5);
    dm::BlowfishCbc c;
    c.InitCipher(key.data(), key.size() * 8, iv.data());
    std::uint8_t eiv[8];
    // The block function leaves the chain alone, so the decryption below still starts from the
    // vector.
    c.EncryptBlock(reinterpret_cast<const std::uint8_t*>(iv.data()), eiv);
    std::string want(5, '\0');
    // A short input is XORed with the encrypted vector even when decrypting. On a tail, encryption
    // and decryption are thus the same operation and differ only in which side is the ciphertext.
    for (int i = 0; i < 5; ++i) want[i] = static_cast<char>(in[i] ^ eiv[i]);
    EXPECT_EQ(Decrypt(c, in), want);
}

TEST(BlowfishCbcChain, ThirteenBytesAreOneBlockAndTail) {
    const std::string key = "thirteen", iv = "ivivivi!";
    std::mt19937 rng(13);
    const std::string in = RandomBytes(rng, 13);
    dm::BlowfishCbc c;
    c.InitCipher(key.data(), key.size() * 8, iv.data());
    const auto* c1 = reinterpret_cast<const std::uint8_t*>(in.data());
    std::uint8_t d1[8], e1[8];
    c.DecryptBlock(c1, d1);
    // The chaining value after a block is its ciphertext, so the tail's mask is the encryption of
    // c1 itself, not of the decrypted block.
    c.EncryptBlock(c1, e1);
    std::string want(13, '\0');
    // The full block follows plain CBC: decrypted, then XORed with the vector.
    for (int i = 0; i < 8; ++i) want[i] = static_cast<char>(d1[i] ^ static_cast<std::uint8_t>(iv[i]));
    // Bytes 8 to 12 use the first five bytes of the mask; its last three are left unused.
    for (int i = 0; i < 5; ++i) want[8 + i] = static_cast<char>(in[8 + i] ^ e1[i]);
    EXPECT_EQ(Decrypt(c, in), want);
}

TEST(BlowfishCbcChain, TwoCallsEqualOneOverConcatenation) {
    const std::string key = "page key of the task database", iv = "Dm7q!v2K";
    std::mt19937 rng(17);
    // Both parts are whole numbers of blocks, 448 and 7680. A split inside a block would make the
    // end of the first part a tail and give different bytes.
    const std::string in = RandomBytes(rng, 3584 + 61440);
    dm::BlowfishCbc one;
    one.InitCipher(key.data(), key.size() * 8, iv.data());
    const std::string whole = Decrypt(one, in);
    dm::BlowfishCbc two;
    two.InitCipher(key.data(), key.size() * 8, iv.data());
    const std::string a = Decrypt(two, in.substr(0, 3584));
    const std::string b = Decrypt(two, in.substr(3584));
    // Compared inside EXPECT_TRUE, so a failure does not print 65024 bytes of binary data.
    EXPECT_TRUE(a + b == whole);
    // After a reset the chain starts again from the vector.
    two.ResetCipher();
    EXPECT_TRUE(Decrypt(two, in.substr(0, 3584)) == a);
}

TEST(BlowfishCbcChain, InPlaceEqualsSeparateBuffers) {
    const std::string key = "in place", iv = "12345678";
    std::mt19937 rng(19);
    // Sizes around the internal chunk of 4096 bytes, with and without a tail.
    for (std::size_t size : {101u, 4096u, 4104u, 4109u, 65536u, 70001u}) {
        // The tails differ as well: 101 leaves 5 bytes, 4104 is one block past the chunk, 4109
        // adds a tail of 5 to that, and 70001 ends with a single byte.
        SCOPED_TRACE(size);
        const std::string in = RandomBytes(rng, size);
        dm::BlowfishCbc c;
        c.InitCipher(key.data(), key.size() * 8, iv.data());
        const std::string separate = Decrypt(c, in);
        c.ResetCipher();
        std::string buf = in;
        // In place, each ciphertext block is overwritten by its plain text although the next block
        // still needs it for chaining. The cipher has to keep it aside, also where one chunk ends
        // and the next begins.
        c.DecryptCbc(buf.data(), buf.data(), buf.size());
        EXPECT_TRUE(buf == separate);
        c.ResetCipher();
        EXPECT_TRUE(Encrypt(c, separate) == in);
        // An independent check: the library encrypts the decrypted text and must arrive at the
        // same random input.
        EXPECT_TRUE(GcryptReference(key, iv, separate) == in);
    }
}

TEST(BlowfishCbcChain, EncryptionInvertsDecryptionAndMatchesLibraryModes) {
    std::mt19937 rng(23);
    // Takes in the empty input, inputs of less than a block, and each tail length from 0 to 7 many
    // times over.
    for (std::size_t size = 0; size <= 300; ++size) {
        SCOPED_TRACE(size);
        // The remainder plus one gives lengths from 1 to 56 bytes, which are exactly the usable
        // ones.
        const std::string key = RandomBytes(rng, 1 + rng() % 56);
        const std::string iv = RandomBytes(rng, 8);
        const std::string plain = RandomBytes(rng, size);
        dm::BlowfishCbc c;
        c.InitCipher(key.data(), key.size() * 8, iv.data());
        const std::string cipher = Encrypt(c, plain);
        EXPECT_TRUE(cipher == GcryptReference(key, iv, plain));
        c.ResetCipher();
        EXPECT_TRUE(Decrypt(c, cipher) == plain);
        // Below 8 bytes a random match is possible and would fail the test for no reason: one byte
        // equals its ciphertext about once in 256 tries, and the empty text is always equal to its
        // own.
        if (size >= 8) {
            EXPECT_FALSE(cipher == plain);
        }
    }
}

TEST(ContentWrappers, KeyWrappersUseContentIvAndTheirKeys) {
    std::mt19937 rng(29);
    const std::string plain = RandomBytes(rng, 77);
    // Built with an explicit length, so the eight bytes are taken by count and not up to a
    // terminator.
    const std::string iv(dm::build::kContentIv, 8);
    // Decrypts with the bare cipher and the vector given by hand. If the encrypting and decrypting
    // wrappers shared the same mistake, a round trip through them would pass, but this would not.
    auto refDecrypt = [&](const std::string& key, const std::string& cipher) {
        dm::BlowfishCbc c;
        c.InitCipher(key.data(), key.size() * 8, iv.data());
        return Decrypt(c, cipher);
    };
    dm::RecordingSink sink;
    std::string out(plain.size(), '\0');

    const std::string baseCipher = dm::EncryptWithBaseKey(plain);
    EXPECT_TRUE(refDecrypt(dm::build::kBaseKey, baseCipher) == plain);
    ASSERT_TRUE(dm::DecryptWithBaseKey(baseCipher.data(), out.data(), out.size(), &sink));
    EXPECT_TRUE(out == plain);

    // The wrappers take the record's identifier and derive the key from it themselves; the
    // reference below does that step openly through RecordKey.
    const std::string recCipher = dm::EncryptWithRecordKey("42", plain);
    EXPECT_TRUE(refDecrypt(dm::RecordKey("42"), recCipher) == plain);
    ASSERT_TRUE(dm::DecryptWithRecordKey(recCipher.data(), out.data(), out.size(), "42", &sink));
    EXPECT_TRUE(out == plain);
    ASSERT_TRUE(dm::DecryptWithRecordKey(recCipher.data(), out.data(), out.size(), "43", &sink));
    EXPECT_FALSE(out == plain);  // a wrong key is not detected, it gives other bytes
    EXPECT_TRUE(sink.entries.empty());
}

TEST(ContentWrappers, SetKeyUsesOnlyFirstEightBytes) {
    std::mt19937 rng(31);
    const std::string setKey = RandomBytes(rng, 16);
    const std::string plain = RandomBytes(rng, 45);
    // Encrypted with just the first 8 of the 16 bytes, through the wrapper that takes a key as it
    // is. Decrypting with the full set key works only if that wrapper cuts it to the same 8.
    const std::string cipher = dm::EncryptWithKey(setKey.substr(0, 8), plain);
    std::string out(plain.size(), '\0');
    ASSERT_TRUE(dm::DecryptWithSetKey(cipher.data(), out.data(), setKey, out.size(), nullptr));
    EXPECT_TRUE(out == plain);
    std::string other = setKey;
    other[12] ^= 0x55;  // beyond the first eight: no effect
    ASSERT_TRUE(dm::DecryptWithSetKey(cipher.data(), out.data(), other, out.size(), nullptr));
    EXPECT_TRUE(out == plain);
    // Encryption with a set key cuts it in the same way, so both directions agree.
    EXPECT_TRUE(dm::EncryptWithSetKey(setKey, plain) == cipher);
    // The whole 16 bytes as a key would give a different text.
    ASSERT_TRUE(dm::DecryptWithKey(setKey, cipher.data(), out.data(), out.size(), nullptr));
    // Sixteen bytes are a usable key too, so the call above succeeds and only the text shows that
    // the key was another one.
    EXPECT_FALSE(out == plain);
}

TEST(ContentWrappers, InvalidKeyShownInPlainBox) {
    struct Case {
        std::size_t keyLen;
        bool ok;
    };
    // Both edges of the usable range are tried from either side: 0 and 1, 56 and 57.
    const Case cases[] = {{0, false}, {1, true}, {56, true}, {57, false}, {100, false}};
    const std::string src(24, 'c');
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.keyLen);
        dm::RecordingSink sink;
        std::string dst(24, '\0');
        EXPECT_EQ(dm::DecryptWithKey(std::string(cs.keyLen, 'K'), src.data(), dst.data(), dst.size(), &sink),
                  cs.ok);
        if (cs.ok) {
            EXPECT_TRUE(sink.entries.empty());
        } else {
            ASSERT_EQ(sink.entries.size(), 1u);
            EXPECT_EQ(sink.entries[0].kind, dm::MsgKind::Plain);
            EXPECT_TRUE(sink.entries[0].caption.isEmpty());
            EXPECT_EQ(sink.entries[0].text, QString("Invalid key size"));
            EXPECT_EQ(sink.entries[0].buttons, dm::MsgButtons::Ok);
            // Encryption reports the same bad key by throwing, whereas decryption shows a box and
            // returns false. Callers have to handle the two differently.
            EXPECT_THROW(dm::EncryptWithKey(std::string(cs.keyLen, 'K'), "text"), dm::CipherError);
        }
    }
    // Without a sink the error is only returned.
    std::string dst(8, '\0');
    EXPECT_FALSE(dm::DecryptWithKey(std::string(57, 'K'), src.data(), dst.data(), 8, nullptr));
    dm::RecordingSink sink;
    // Cutting an empty set key to its first eight bytes still leaves it empty, so it takes the
    // same path as any unusable key.
    EXPECT_FALSE(dm::DecryptWithSetKey(src.data(), dst.data(), "", 8, &sink));
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, QString("Invalid key size"));
}

// Given the log, the box's text is logged as well.
TEST(ContentWrappers, InvalidKeyIsLoggedWhenTheLogIsGiven) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Logs")));
    dm::RecordingSink sink;
    dm::EventLog log;
    // The folder and the log must be in place first; the sink has to be empty still, as its
    // entries are counted at the end.
    ASSERT_TRUE(log.OpenLogFile(dir.path().toStdString(), "PC", true, false, &sink));
    const std::string src(8, 'c');
    std::string dst(8, '\0');
    EXPECT_FALSE(dm::DecryptWithSetKey(src.data(), dst.data(), "", 8, &sink, &log));
    EXPECT_FALSE(dm::DecryptWithKey(std::string(57, 'K'), src.data(), dst.data(), 8, &sink, &log));
    log.CloseLog();
    QFile f(QString::fromStdString(log.path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Ties the number of logged lines to the number of boxes. The count of 2 checked below keeps
    // this from passing with none of either.
    EXPECT_EQ(text.count("Invalid key size\r\n"), static_cast<qsizetype>(sink.entries.size()))
        << text.toStdString();
    EXPECT_EQ(sink.entries.size(), 2u);
}

// --- key schedules kept per key ------------------------------------------------------------------

namespace {

// Returns a marker on failure, so that a refused key shows up as a mismatch in a plain comparison.
// The null error pointer means that the reason is dropped.
std::string TryDecrypt(std::string_view key, const std::string& cipher) {
    std::string out(cipher.size(), '\0');
    if (!dm::TryDecryptWithKey(key, cipher.data(), out.data(), out.size(), nullptr)) return "<failed>";
    return out;
}

}  // namespace

// A kept schedule starts every decryption from the vector: keys taken in turn and again, texts with
// and without a tail, each give the text they were made from.
TEST(ContentKeys, InterleavedAndRepeatedKeysDecryptEachTextFromTheVector) {
    // Starts with nothing kept, so the first use of each key below has to make its schedule,
    // whatever tests ran before on this thread.
    dm::ForgetContentKeys();
    std::mt19937 rng(37);
    const std::string a = "key of set A", b = RandomBytes(rng, 56);
    struct Step {
        const std::string* key;
        std::size_t size;
    };
    // The order switches between the keys and also repeats one: key a goes from 8 to 13 to 77
    // bytes, so a text follows one that ended in a tail. 4096 + 5 crosses a chunk border and has a
    // tail as well.
    const Step steps[] = {{&a, 77}, {&b, 64}, {&a, 8}, {&a, 13}, {&a, 77}, {&b, 3}, {&b, 4096 + 5}, {&a, 1}};
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        const std::string plain = RandomBytes(rng, steps[i].size);
        const std::string cipher = dm::EncryptWithKey(*steps[i].key, plain);
        EXPECT_TRUE(TryDecrypt(*steps[i].key, cipher) == plain);
        // The same text again with the key just used: no chaining value carried over.
        EXPECT_TRUE(TryDecrypt(*steps[i].key, cipher) == plain);
    }
}

TEST(ContentKeys, AnUnusableKeyFailsWithTheCipherErrorAndSpoilsNoOtherKey) {
    dm::ForgetContentKeys();
    std::mt19937 rng(41);
    const std::string good = "a usable key", plain = RandomBytes(rng, 45);
    const std::string cipher = dm::EncryptWithKey(good, plain);
    EXPECT_TRUE(TryDecrypt(good, cipher) == plain);
    // Lengths 0, 57 and 200: one below the usable range, one just above it, one far above.
    for (const std::string& bad : {std::string(), std::string(57, 'K'), std::string(200, 'x')}) {
        SCOPED_TRACE(bad.size());
        std::string error;
        std::string out(cipher.size(), 's');
        EXPECT_FALSE(dm::TryDecryptWithKey(bad, cipher.data(), out.data(), out.size(), &error));
        EXPECT_EQ(error, "Invalid key size");
        // The error text is optional; passing null must not change the result.
        EXPECT_FALSE(dm::TryDecryptWithKey(bad, cipher.data(), out.data(), out.size(), nullptr));
        // The kept key before it and a new one after it are unharmed.
        EXPECT_TRUE(TryDecrypt(good, cipher) == plain);
        // The length makes the name different in each round, so a new schedule is made right after
        // each failure and not taken from an earlier round.
        const std::string next = "next key " + std::to_string(bad.size());
        EXPECT_TRUE(TryDecrypt(next, dm::EncryptWithKey(next, plain)) == plain);
    }
}

TEST(ContentKeys, KeysForgottenAreMadeAgain) {
    std::mt19937 rng(43);
    const std::string key = "forgotten key", plain = RandomBytes(rng, 100);
    const std::string cipher = dm::EncryptWithKey(key, plain);
    EXPECT_TRUE(TryDecrypt(key, cipher) == plain);
    dm::ForgetContentKeys();
    // The ciphertext was made before the schedules were dropped, so the remade one must match the
    // first exactly.
    EXPECT_TRUE(TryDecrypt(key, cipher) == plain);
    dm::ForgetContentKeys();
    dm::ForgetContentKeys();  // twice in a row with nothing kept
    EXPECT_TRUE(TryDecrypt(key, cipher) == plain);
    // A key that differs from a kept one only in its last byte, or is a prefix of it, is its own key.
    const std::string longer = key + "!";
    EXPECT_TRUE(TryDecrypt(longer, dm::EncryptWithKey(longer, plain)) == plain);
    // The first eight characters, "forgotte", are themselves a usable key.
    const std::string prefix = key.substr(0, 8);
    EXPECT_TRUE(TryDecrypt(prefix, dm::EncryptWithKey(prefix, plain)) == plain);
    // Had the lookup confused the prefix with the longer key, this would give the right text; it
    // has to give other bytes.
    EXPECT_FALSE(TryDecrypt(prefix, cipher) == plain);
}

// More keys than are kept: the ones beyond the bound, and the early ones used again after all were
// let go of, decrypt right.
TEST(ContentKeys, MoreDistinctKeysThanAreKeptAllDecryptRight) {
    dm::ForgetContentKeys();
    std::mt19937 rng(47);
    const std::string plain = RandomBytes(rng, 21);
    // 1324 keys, 300 beyond the bound. The last pass runs from 1100 down to 900 and so goes over
    // that bound backwards.
    const int n = 1024 + 300;
    std::vector<std::string> ciphers;
    ciphers.reserve(n);
    // Everything is encrypted beforehand, so the loops below do nothing but decrypt.
    for (int i = 0; i < n; ++i) ciphers.push_back(dm::EncryptWithKey("key-" + std::to_string(i), plain));
    // The second round begins again with key 0, after 1323 other keys have been used, so it meets
    // early keys whose schedules had to be let go.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(TryDecrypt("key-" + std::to_string(i), ciphers[i]) == plain) << round << " " << i;
    // Around the bound, in reverse.
    for (int i = 1100; i >= 900; --i)
        ASSERT_TRUE(TryDecrypt("key-" + std::to_string(i), ciphers[i]) == plain) << i;
}

// Each thread keeps its own schedules: a thread of its own decrypts with the same keys right while the
// first keeps them.
TEST(ContentKeys, AnotherThreadDecryptsWithItsOwnSchedules) {
    std::mt19937 rng(53);
    const std::string key = "shared by two threads", plain = RandomBytes(rng, 99);
    const std::string cipher = dm::EncryptWithKey(key, plain);
    EXPECT_TRUE(TryDecrypt(key, cipher) == plain);
    std::string there;
    std::thread t([&] {
        there = TryDecrypt(key, cipher);
        // Drops the schedules of this thread only. The first thread's are its own and must serve
        // it afterwards as before.
        dm::ForgetContentKeys();
    });
    // Joining makes the write to the shared string visible here, so it can be read below without a
    // lock.
    t.join();
    EXPECT_TRUE(there == plain);
    EXPECT_TRUE(TryDecrypt(key, cipher) == plain);
}
