// The block layout written by EncryptKamFile and the span decryption of reads through KamHandle,
// checked against whole-block decryption on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <thread>

#include "DbTestEnv.h"
#include "KamTestUtil.h"
#include "content/APIinterception.h"
#include "content/BuildSettings.h"
#include "content/CryptUnit.h"
#include "content/KamFile.h"

namespace dm {
namespace {

using kamtest::kTestPageKey;
using kamtest::ReadFileBytes;
using kamtest::WriteFileBytes;

constexpr std::size_t kBlocks = 5;
constexpr std::size_t kTail = 12345;  // trailing partial block
// Five full blocks, which get encrypted, and a tail of 12345 bytes, which stays plain.
constexpr std::size_t kSize = kBlocks * kKamBlockSize + kTail;

// Fixture that encrypts a file of reproducible random bytes and keeps the plain and encrypted
// images in memory for comparison. Only one handle can be tracked at a time, so each test must
// start and end with KamHandle at -1. A test that opens the file itself stores the descriptor in
// fd_ to have it closed by TearDown.
class KamSpan : public ::testing::Test {
  protected:
    void SetUp() override {
        // With a handle left over from another test, the open in this one would not be tracked and
        // its reads would return cipher bytes.
        ASSERT_EQ(KamHandle.load(), -1) << "a task database is still tracked";
        ASSERT_TRUE(SetKamPageKey(kTestPageKey));
        plain_ = kamtest::RandomBytes(kSize, 7);
        path_ = dir_.file("base.kam");
        WriteFileBytes(path_, plain_);
        std::string error;
        ASSERT_TRUE(EncryptKamFile(path_, kTestPageKey, &error)) << error;
        encrypted_ = ReadFileBytes(path_);
    }
    void TearDown() override {
        // Closed through SpecialClose, since that is the call that resets KamHandle; the check
        // after it also catches a handle that a test opened and forgot.
        if (fd_ >= 0) SpecialClose(fd_);
        EXPECT_EQ(KamHandle.load(), -1);
    }
    int OpenTracked() {
        fd_ = SpecialOpen64(path_.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(KamHandle.load(), fd_);
        return fd_;
    }
    // Returns just the bytes the read delivered: shorter than len at the end of the file, and
    // empty past it. A failed read is reported as a test failure and gives an empty string too, so
    // the caller can go on.
    std::string ReadSpan(int fd, std::size_t off, std::size_t len) {
        std::string buf(len, '\0');
        const ssize_t n = SpecialPread64(fd, buf.data(), len, static_cast<off64_t>(off));
        EXPECT_GE(n, 0) << "errno " << errno;
        buf.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return buf;
    }

    test::TempDir dir_{"kamspan"};
    std::string path_, plain_, encrypted_;
    int fd_ = -1;
};

// Pins the on-disk layout. In each full block the bytes up to kKamFirstRegion are encrypted, the
// 512 after them are left clear, and encryption resumes at kKamClearEnd. The size does not change.
TEST_F(KamSpan, ImageLayoutAndReference) {
    ASSERT_EQ(encrypted_.size(), plain_.size());
    EXPECT_EQ(DecryptKamImage(encrypted_, kTestPageKey), plain_);
    for (std::size_t b = 0; b < kBlocks; ++b) {
        const std::size_t o = b * kKamBlockSize;
        EXPECT_NE(encrypted_.substr(o, kKamFirstRegion), plain_.substr(o, kKamFirstRegion)) << b;
        EXPECT_EQ(encrypted_.substr(o + kKamFirstRegion, 512), plain_.substr(o + kKamFirstRegion, 512)) << b;
        EXPECT_NE(encrypted_.substr(o + kKamClearEnd, 64), plain_.substr(o + kKamClearEnd, 64)) << b;
    }
    // Blocks are chained independently: equal plain blocks give equal cipher blocks.
    std::string twin = plain_.substr(0, kKamBlockSize) + plain_.substr(0, kKamBlockSize);
    const std::string twinPath = dir_.file("twin.db");
    WriteFileBytes(twinPath, twin);
    ASSERT_TRUE(EncryptKamFile(twinPath, kTestPageKey));
    const std::string twinEnc = ReadFileBytes(twinPath);
    EXPECT_EQ(twinEnc.substr(0, kKamBlockSize), twinEnc.substr(kKamBlockSize));
    // The same plain block gives the same cipher in another file, so neither file name nor block
    // position enters the encryption.
    EXPECT_EQ(twinEnc.substr(0, kKamBlockSize), encrypted_.substr(0, kKamBlockSize));
    // The partial block at the end is stored as it is.
    EXPECT_EQ(encrypted_.substr(kBlocks * kKamBlockSize), plain_.substr(kBlocks * kKamBlockSize));
    EXPECT_EQ(kamtest::FolderEntries(dir_.path()), (std::vector<std::string>{"base.kam", "twin.db"}));
}

// In CBC each 8-byte unit is decrypted and then XORed with the cipher unit before it. Starting at
// kKamClearEnd with the IV therefore gets only the first unit wrong. This shows that the chain
// does not restart there: a read beginning in the second region needs earlier cipher bytes, not
// the IV.
TEST_F(KamSpan, FreshChainAtSecondRegionSpoilsOnlyFirstEightBytes) {
    BlowfishCbc c;
    // The length is given in bits without the closing NUL: 21 characters make 168.
    c.InitCipher(kTestPageKey, (sizeof kTestPageKey - 1) * 8, dm::build::kContentIv);
    std::string out(kKamBlockSize - kKamClearEnd, '\0');
    c.DecryptCbc(encrypted_.data() + kKamClearEnd, out.data(), out.size());
    const std::string want = plain_.substr(kKamClearEnd, out.size());
    EXPECT_NE(out.substr(0, 8), want.substr(0, 8));
    EXPECT_EQ(out.substr(8), want.substr(8));
}

TEST_F(KamSpan, WrongKeyOrBadKey) {
    EXPECT_NE(DecryptKamImage(encrypted_, "another key"), plain_);
    std::string error;
    EXPECT_FALSE(EncryptKamFile(dir_.file("missing.db"), kTestPageKey, &error));
    EXPECT_FALSE(error.empty());
    // Blowfish takes keys of at most 56 bytes, so 57 is the first length that is too long; an
    // empty key is refused as well.
    EXPECT_FALSE(EncryptKamFile(path_, std::string(57, 'k'), &error));
    EXPECT_FALSE(EncryptKamFile(path_, "", &error));
    EXPECT_EQ(ReadFileBytes(path_), encrypted_);  // refused before anything was written
    EXPECT_FALSE(SetKamPageKey(std::string(57, 'k')));
    EXPECT_FALSE(SetKamPageKey(""));
}

TEST_F(KamSpan, EdgeSpansEqualWholeBlockDecryption) {
    const int fd = OpenTracked();
    EXPECT_EQ(KamFileSize(), static_cast<std::int64_t>(kSize));
    const std::size_t B = kKamBlockSize;
    // Offset where the plain tail starts.
    const std::size_t last = kBlocks * B;
    // Spans picked around the 8-byte cipher units, the clear gap, block borders and the end of the
    // file. For example, {5, 11} starts inside the first unit and ends with the second, {B - 5,
    // 10} takes five bytes from each of two chains, and {last - 3, 100} joins three decrypted
    // bytes to 97 plain ones.
    const struct {
        std::size_t off, len;
    } cases[] = {
        {0, 1024},
        {0, 4096},
        {0, B},
        {0, kSize},
        {1, 7},
        {3, 2},
        {5, 11},
        {3570, 30},
        {3576, 8},
        {3580, 520},
        {3584, 512},
        {4090, 20},
        {4095, 2},
        {4096, 4096},
        {4100, 3},
        {8192, 16384},
        {B - 4096, 4096},
        {B - 5, 10},
        {B - 8, 16},
        {B + 4096, 8},
        {B + 4103, 1},
        {2 * B - 3, 4100},
        {last - 4096, 4096},
        {last - 3, 100},
        {last, kTail},
        {kSize - 5, 100},
        {kSize - 1, 1},
        {3 * B + 3583, 2},
        {3 * B + 4095, 3},
        {B + 3000, 3 * B},
    };
    for (const auto& c : cases) {
        const std::string got = ReadSpan(fd, c.off, c.len);
        // A read over the end is cut short, as with pread: {kSize - 5, 100} must give 5 bytes.
        const std::size_t want = std::min(c.len, kSize - c.off);
        ASSERT_EQ(got.size(), want) << c.off << "+" << c.len;
        EXPECT_TRUE(got == plain_.substr(c.off, want)) << c.off << "+" << c.len;
    }
    // At or beyond the end the result is zero bytes, not an error.
    EXPECT_TRUE(ReadSpan(fd, kSize, 10).empty());
    EXPECT_TRUE(ReadSpan(fd, kSize + 100000, 10).empty());
}

TEST_F(KamSpan, RandomSpansEqualWholeBlockDecryption) {
    const int fd = OpenTracked();
    const std::string reference = DecryptKamImage(encrypted_, kTestPageKey);
    // A fixed seed, so that a failing span comes back on the next run.
    std::mt19937 gen(12345);
    for (int i = 0; i < 3000; ++i) {
        std::size_t off;
        // Three of four offsets land within 16 bytes of a boundary, where a wrong split between
        // decrypted and clear bytes would show.
        switch (i % 4) {
            case 0:
                off = gen() % kSize;
                break;
            // near a region or block boundary
            case 1:
                off = (gen() % (kBlocks + 1)) * kKamBlockSize + kKamFirstRegion - 16 + gen() % 32;
                break;
            case 2:
                off = (gen() % (kBlocks + 1)) * kKamBlockSize + kKamClearEnd - 16 + gen() % 32;
                break;
            default:
                // For block 0 the subtraction can wrap below zero to a huge unsigned value; the
                // clamp after the switch turns that into a read of the last byte.
                off = (gen() % (kBlocks + 1)) * kKamBlockSize - 16 + gen() % 32;
                break;
        }
        off = std::min(off, kSize - 1);
        // The step of 3 is coprime to the 4 offset kinds, so each kind meets both short lengths of
        // 1 to 40 and long ones of up to 70000.
        const std::size_t len = (i % 3 == 0) ? 1 + gen() % 40 : 1 + gen() % 70000;
        const std::string got = ReadSpan(fd, off, len);
        const std::size_t want = std::min(len, kSize - off);
        ASSERT_EQ(got.size(), want);
        ASSERT_TRUE(got == reference.substr(off, want)) << off << "+" << len;
    }
    const KamReadStats s = KamStats();
    EXPECT_GT(s.extraReads, 0u);
    EXPECT_GT(s.bytesDecrypted, 0u);
}

// Threads share one descriptor, which works because each read passes its own offset and no file
// position is involved. Buffers and generators are per thread, the reference is only read, and
// mismatches go to an atomic counter that is checked after the join.
TEST_F(KamSpan, ConcurrentReadsFromEightThreads) {
    const int fd = OpenTracked();
    const std::string reference = DecryptKamImage(encrypted_, kTestPageKey);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 gen(1000 + t);
            std::string buf;
            for (int i = 0; i < 400; ++i) {
                const bool page = i % 2 == 0;
                // Even rounds read whole aligned 4096-byte pages; odd rounds read arbitrary spans,
                // which may run over the end.
                const std::size_t off = page ? (gen() % (kSize / 4096)) * 4096 : gen() % kSize;
                const std::size_t len = page ? 4096 : 1 + gen() % 20000;
                buf.assign(len, '\0');
                const ssize_t n = SpecialPread64(fd, buf.data(), len, static_cast<off64_t>(off));
                const std::size_t want = std::min(len, kSize - off);
                if (n != static_cast<ssize_t>(want) || buf.compare(0, want, reference, off, want) != 0) ++bad;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

// Decryption follows the descriptor, not the file. Two more descriptors on the same path, one
// opened through SpecialOpen64 and one directly, must return the raw cipher bytes, and closing the
// second must leave the first tracked.
TEST_F(KamSpan, OtherHandleUntouched) {
    const int fd = OpenTracked();
    // A second open of the same name while one is tracked is not tracked.
    const int second = SpecialOpen64(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(second, 0);
    EXPECT_EQ(KamHandle.load(), fd);
    const int other = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    for (int h : {second, other}) {
        std::string buf(kKamBlockSize, '\0');
        ASSERT_EQ(SpecialPread64(h, buf.data(), buf.size(), 0), static_cast<ssize_t>(kKamBlockSize));
        EXPECT_TRUE(buf == encrypted_.substr(0, kKamBlockSize));
    }
    EXPECT_EQ(SpecialClose(second), 0);
    EXPECT_EQ(KamHandle.load(), fd);
    ::close(other);
    EXPECT_TRUE(ReadSpan(fd, 0, 64) == plain_.substr(0, 64));
}

TEST_F(KamSpan, WritesToTrackedFileRefused) {
    const int fd = SpecialOpen64(path_.c_str(), O_RDWR | O_CLOEXEC);
    // Stored before the assertion, so TearDown closes the descriptor even if the test stops at the
    // next line.
    fd_ = fd;
    ASSERT_EQ(KamHandle.load(), fd);
    const std::string page(4096, 'P');
    errno = 0;
    EXPECT_EQ(SpecialPwrite64(fd, page.data(), page.size(), 0), -1);
    // Refused with the error of a read-only file system although the descriptor was opened for
    // writing. Plain bytes written here would destroy the encrypted block.
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(ReadFileBytes(path_), encrypted_);
    // Other files are written as usual.
    const int other = ::open(dir_.file("other.db").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    EXPECT_EQ(SpecialPwrite64(other, page.data(), page.size(), 0), static_cast<ssize_t>(page.size()));
    ::close(other);
    EXPECT_EQ(ReadFileBytes(dir_.file("other.db")), page);
}

// Direct I/O generally demands aligned offsets, lengths and buffers, while decryption must serve
// reads such as 3 bytes at 4100. The flag is therefore dropped when the open is tracked.
TEST_F(KamSpan, DirectIoStrippedFromTrackedOpen) {
    const int fd = SpecialOpen64(path_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    fd_ = fd;
    ASSERT_GE(fd, 0);
    EXPECT_EQ(KamHandle.load(), fd);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_DIRECT, 0);
    EXPECT_TRUE(ReadSpan(fd, 4100, 3) == plain_.substr(4100, 3));
}

// The system hands out the lowest free descriptor number, so a closed number soon comes back for
// another file. If SpecialClose left it in KamHandle, that file's reads would be decrypted by
// mistake.
TEST_F(KamSpan, CloseReopenSameNumberRetracks) {
    const int first = SpecialOpen64(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    ASSERT_EQ(SpecialClose(first), 0);
    EXPECT_EQ(KamHandle.load(), -1);
    // The number now belongs to a plain file: its reads are not decrypted.
    const int plainFd = SpecialOpen64(dir_.file("x.db").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(plainFd, first);
    EXPECT_EQ(KamHandle.load(), -1);
    // Cipher bytes are written on purpose: a wrong decryption would turn them into the plain text
    // and fail the comparison below.
    ASSERT_EQ(SpecialPwrite64(plainFd, encrypted_.data(), 8192, 0), 8192);
    EXPECT_TRUE(ReadSpan(plainFd, 0, 8192) == encrypted_.substr(0, 8192));
    SpecialClose(plainFd);
    const int again = SpecialOpen64(path_.c_str(), O_RDONLY | O_CLOEXEC);
    fd_ = again;
    EXPECT_EQ(again, first);
    EXPECT_EQ(KamHandle.load(), again);
    EXPECT_TRUE(ReadSpan(again, 0, 8192) == plain_.substr(0, 8192));
}

TEST_F(KamSpan, FileShrunkAfterOpenGivesEio) {
    const int fd = OpenTracked();
    // Block 1 was full at open; after the cut its chain bytes cannot be read.
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(kKamBlockSize + kKamClearEnd + 6)), 0);
    std::string buf(8, '\0');
    errno = 0;
    EXPECT_EQ(SpecialPread64(fd, buf.data(), 8, static_cast<off64_t>(kKamBlockSize + kKamClearEnd + 4)), -1);
    EXPECT_EQ(errno, EIO);
}

// Only the part after the last forward slash counts, compared without regard to case. A trailing
// slash leaves that part empty, and a backslash is an ordinary character, so the Windows-style
// path is one long name that does not match.
TEST(KamNames, NameTest) {
    const struct {
        const char* path;
        bool tracked;
    } cases[] = {
        {"/x/y/BASE.KAM", true},
        {"base.kam", true},
        {"/base.kam", true},
        {"Base.Kam", true},
        {"base.kam.bak", false},
        {"/x/base.kam.bak", false},
        {"/a/base.kam/b.db", false},
        {"/a/xbase.kam", false},
        {"/a/base.ka", false},
        {"/a/base.kam/", false},
        {"", false},
        {"C:\\KamBase\\base.kam", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsKamFileName(c.path), c.tracked) << c.path;
    EXPECT_FALSE(IsKamFileName(nullptr));
}

TEST(KamNames, OpensTrackedByName) {
    ASSERT_EQ(KamHandle.load(), -1);
    test::TempDir dir("kamnames");
    // A folder named like the database: a file inside it must not be tracked because of its
    // parent's name.
    ASSERT_EQ(::mkdir(dir.file("base.kam").c_str(), 0700), 0);
    const struct {
        std::string path;
        bool tracked;
    } cases[] = {
        {dir.file("BASE.KAM"), true},
        {dir.file("base.kam.bak"), false},
        {dir.file("base.kam/b.db"), false},
    };
    for (const auto& c : cases) {
        WriteFileBytes(c.path, "data");
        const int fd = SpecialOpen64(c.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        EXPECT_EQ(KamHandle.load() == fd, c.tracked) << c.path;
        // Must clear the handle before the next round, because an open is not tracked while
        // another one is.
        SpecialClose(fd);
        EXPECT_EQ(KamHandle.load(), -1);
    }
    // A failed open tracks nothing.
    errno = 0;
    EXPECT_EQ(SpecialOpen64(dir.file("nowhere/base.kam").c_str(), O_RDWR | O_CLOEXEC), -1);
    // The caller must still see the errno of the failed open.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(KamHandle.load(), -1);
}

}  // namespace
}  // namespace dm
