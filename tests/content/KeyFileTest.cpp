// The key file: reading the page key, the refusals, and the blank results database copy.
#include <gtest/gtest.h>

#include <QDir>
#include <random>

#include "ContentTestUtil.h"
#include "common/MessageSink.h"
#include "content/CryptUnit.h"

using dmtest::KeyFileImage;
using dmtest::kLogStartLines;
using dmtest::LoggedDir;
using dmtest::RandomBytes;
using dmtest::ReadBytes;
using dmtest::WriteBytes;

namespace {

// Checks the key file from both sides: ReadKeyFile, which yields the page key, and
// CreateBlankResBase, which copies the embedded blank database out. Images are built in memory,
// written into the fixture's folder and read back. Read presets the page key before the call, so a
// refusal that still touches it shows up. The log and the sink live as long as one test, so line
// counts add up across the cases of a loop. SetUp must have opened the folder before anything is
// read.
class KeyFileTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir.open()); }

    // Writes the image as dalmirot.bin and reads it; the page key is preset to detect writes on failure.
    bool Read(const std::string& image) {
        const std::string path = dir.file("dalmirot.bin");
        EXPECT_TRUE(WriteBytes(path, image));
        pageKey = "untouched";
        return dm::ReadKeyFile(path, pageKey, &dir.log, &sink);
    }

    LoggedDir dir;
    // Stays empty in the tests that check it: read failures are reported by the return value and
    // the log, not through this sink.
    dm::RecordingSink sink;
    std::string pageKey;
    // The fixed seed makes the random blanks and keys the same on each run.
    std::mt19937 rng{99};
};

}  // namespace

TEST_F(KeyFileTest, WriterLayoutAndRoundTrip) {
    const std::string blank = RandomBytes(rng, 3000);
    const std::string key = RandomBytes(rng, 24);
    const std::string path = dir.file("dalmirot.bin");
    ASSERT_TRUE(dm::WriteKeyFile(path, blank, key));
    const std::string blob = dm::EncryptWithBaseKey(key);
    // Pins the byte layout: magic, blank length 3000, key length 24, the blank, then the encrypted
    // key. Comparing inside EXPECT_TRUE keeps thousands of raw bytes out of a failure message.
    EXPECT_TRUE(ReadBytes(path) == KeyFileImage("t5.3.0", 3000, 24, blank, blob));
    ASSERT_TRUE(dm::ReadKeyFile(path, pageKey, &dir.log, &sink));
    EXPECT_TRUE(pageKey == key);
    EXPECT_TRUE(sink.entries.empty());
    // A successful write and read add no line to those the log starts with.
    EXPECT_EQ(dir.logLines(), kLogStartLines);
}

TEST_F(KeyFileTest, ValidPageKeyLengths) {
    // Tail lengths (not a multiple of 8) belong to the key as well; bytes after the blob are ignored.
    for (std::size_t len : {1u, 5u, 8u, 13u, 31u, 56u}) {
        SCOPED_TRACE(len);
        const std::string key = RandomBytes(rng, len);
        const std::string blank = RandomBytes(rng, 100);
        ASSERT_TRUE(Read(KeyFileImage("t5.3.0", 100, static_cast<std::uint32_t>(len), blank,
                                      dm::EncryptWithBaseKey(key) + "trailing bytes")));
        EXPECT_TRUE(pageKey == key);
    }
    EXPECT_EQ(dir.logLines(), kLogStartLines);
}

TEST_F(KeyFileTest, EmptyBlankDatabaseAccepted) {
    const std::string key = "sixteen byte key";
    // The key text is exactly 16 characters, matching the stated length. With a blank length of 0
    // the encrypted key follows the 14-byte header directly.
    ASSERT_TRUE(Read(KeyFileImage("t5.3.0", 0, 16, "", dm::EncryptWithBaseKey(key))));
    EXPECT_TRUE(pageKey == key);
    const std::string target = dir.file("empty.res");
    // Uses the file that Read has just written. An empty blank must still produce a target file,
    // of size 0, and count as success.
    ASSERT_TRUE(dm::CreateBlankResBase(dir.file("dalmirot.bin"), target));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(target)));
    EXPECT_EQ(QFileInfo(QString::fromStdString(target)).size(), 0);
}

// A complete file with another magic is refused without a log line, unlike the damaged files in
// ReadErrorsAreLogged. Lengths and blob are valid here, so the magic alone causes the refusal.
TEST_F(KeyFileTest, WrongMagicRefusedSilently) {
    const std::string blob = dm::EncryptWithBaseKey("12345678");
    for (const char* magic : {"t5.3.1", "T5.3.0", "t5.2.0", "\0\0\0\0\0\0"}) {
        SCOPED_TRACE(magic);
        // The explicit length of 6 is needed for the last case: built from a plain C string, the
        // NUL bytes would give an empty magic and a shorter file.
        EXPECT_FALSE(Read(KeyFileImage(std::string(magic, 6), 0, 8, "", blob)));
        EXPECT_EQ(pageKey, "untouched");
    }
    EXPECT_EQ(dir.logLines(), kLogStartLines);
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(KeyFileTest, ReadErrorsAreLogged) {
    const std::string blob = dm::EncryptWithBaseKey("12345678");
    struct Case {
        const char* what;
        std::string image;
    };
    // The header takes 6 + 4 + 4 = 14 bytes, so 13 is one short. Lengths count as signed 32-bit
    // values: 0xFFFFFFF0 is -16 and must not be used as a size. A file too short to hold the magic
    // is a logged read error, not a silent magic mismatch.
    const Case cases[] = {
        {"empty file", ""},
        {"header of 13 bytes", KeyFileImage("t5.3.0", 0, 8, "", "").substr(0, 13)},
        {"magic only", "t5.3.0"},
        {"blob shorter than stated", KeyFileImage("t5.3.0", 4, 8, "abcd", blob.substr(0, 7))},
        {"blank longer than the file", KeyFileImage("t5.3.0", 100000, 8, "abcd", blob)},
        {"no blob at all", KeyFileImage("t5.3.0", 4, 8, "abcd", "")},
        {"negative blank length", KeyFileImage("t5.3.0", 0xFFFFFFF0u, 8, "", blob)},
        {"negative blob length", KeyFileImage("t5.3.0", 0, 0x80000000u, "", blob)},
        // A page key must serve as a whole Blowfish key: 0 or more than 56 bytes are refused.
        {"blob length 0", KeyFileImage("t5.3.0", 0, 0, "", "")},
        {"blob length 57", KeyFileImage("t5.3.0", 0, 57, "", dm::EncryptWithBaseKey(std::string(57, 'k')))},
        {"blob length 2^31-1", KeyFileImage("t5.3.0", 0, 0x7FFFFFFFu, "", blob)},
    };
    // The log is shared by all cases, so each one is measured against the count left by the case
    // before it.
    int lines = dir.logLines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Read(c.image));
        EXPECT_EQ(pageKey, "untouched");
        EXPECT_EQ(dir.logLines(), lines + 1) << "one error line";
        lines = dir.logLines();
    }
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(KeyFileTest, MissingFileLogged) {
    pageKey = "untouched";
    EXPECT_FALSE(dm::ReadKeyFile(dir.file("no-such.bin"), pageKey, &dir.log, &sink));
    EXPECT_EQ(pageKey, "untouched");
    EXPECT_EQ(dir.logLines(), kLogStartLines + 1);
    // The line must name the file, or the log would not tell which one was missing.
    EXPECT_NE(ReadBytes(dir.log.path()).find("no-such.bin"), std::string::npos);
    // Without a log the failure is only returned.
    EXPECT_FALSE(dm::ReadKeyFile(dir.file("no-such.bin"), pageKey, nullptr, &sink));
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(KeyFileTest, BlankResBaseIsByteIdenticalAndExact) {
    // Larger than one copy buffer, not a multiple of it, with a blob and trailing bytes after it.
    for (std::size_t len : {1u, 4096u, 65536u, 200003u}) {
        SCOPED_TRACE(len);
        const std::string blank = RandomBytes(rng, len);
        const std::string keyFile = dir.file("dalmirot.bin");
        ASSERT_TRUE(WriteBytes(keyFile, KeyFileImage("t5.3.0", static_cast<std::uint32_t>(len), 8, blank,
                                                     dm::EncryptWithBaseKey("8bytekey") + "tail")));
        const std::string target = dir.file("new.res");
        // 300000 bytes exceed the largest blank of 200003, so a target that was overwritten but
        // not cut would keep a tail of x and fail the size check.
        ASSERT_TRUE(WriteBytes(target, std::string(300000, 'x')));  // an older, longer file is replaced
        ASSERT_TRUE(dm::CreateBlankResBase(keyFile, target));
        const std::string copy = ReadBytes(target);
        // Checked apart from the content so that a wrong length is reported as a number.
        EXPECT_EQ(copy.size(), len);
        EXPECT_TRUE(copy == blank);
    }
}

// The copy needs only the blank length and the bytes after the header. This file has a foreign
// magic and a key length of 0, both of which ReadKeyFile refuses, and still yields its 3 bytes.
TEST_F(KeyFileTest, BlankResBaseIgnoresMagic) {
    const std::string keyFile = dir.file("other.bin");
    ASSERT_TRUE(WriteBytes(keyFile, KeyFileImage("x9.9.9", 3, 0, "abc", "")));
    ASSERT_TRUE(dm::CreateBlankResBase(keyFile, dir.file("a.res")));
    EXPECT_EQ(ReadBytes(dir.file("a.res")), "abc");
}

TEST_F(KeyFileTest, BlankResBaseFailures) {
    const std::string good = dir.file("dalmirot.bin");
    ASSERT_TRUE(dm::WriteKeyFile(good, "blank image", "page-key"));
    // No such folder for the target.
    EXPECT_FALSE(dm::CreateBlankResBase(good, dir.file("ResBase/new.res")));
    // The copy must not create the missing folder on its own.
    EXPECT_FALSE(QDir(QString::fromStdString(dir.file("ResBase"))).exists());
    // No key file: no target is left behind.
    EXPECT_FALSE(dm::CreateBlankResBase(dir.file("missing.bin"), dir.file("b.res")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("b.res"))));
    // A truncated image or header: the partial target is removed.
    struct Case {
        const char* what;
        std::string image;
    };
    // The first case holds the magic and a blank length of 5 but ends before the key length; its
    // explicit size of 10 keeps the NUL bytes of the literal. The second promises 70000 bytes and
    // holds 1000, so the copy runs out of data partway. In the third the length is negative as a
    // signed value.
    const Case cases[] = {
        {"header of 10 bytes", std::string("t5.3.0\x05\x00\x00\x00", 10)},
        {"image shorter than stated", KeyFileImage("t5.3.0", 70000, 8, std::string(1000, 'b'), "")},
        {"negative length", KeyFileImage("t5.3.0", 0x80000001u, 8, "", "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bad = dir.file("bad.bin");
        ASSERT_TRUE(WriteBytes(bad, c.image));
        EXPECT_FALSE(dm::CreateBlankResBase(bad, dir.file("c.res")));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("c.res"))));
    }
    EXPECT_EQ(dir.logLines(), kLogStartLines);  // no messages from the copy
}
