// The exported file routines of the task database and the span decryption behind them.
//
// The engine reads page-sized spans (1,024 bytes of header, then 4,096 or 16,384 bytes at page
// offsets), never a whole 65,536-byte block, so a read through KamHandle is answered by decrypting
// exactly the cipher blocks the span covers. CBC needs only the ciphertext block before each run:
// ContentIv at block offset 0, block bytes 3576-3583 at block offset 4096, otherwise the 8 bytes
// before the run, taken from the span itself or read from the file.
//
// Cipher objects: the page key is constant after start-up, so each reading thread keeps one
// Blowfish-CBC object keyed once (a libgcrypt handle must not be shared between threads) instead of
// keying a new object for every block. Whole 8-byte blocks only: the regions are multiples of 8, so
// the tail rule never applies here and plain CBC equals the program's chaining.
#include "content/APIinterception.h"

#include <fcntl.h>
#include <gcrypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>

#include "content/BuildSettings.h"
#include "content/CryptUnit.h"
#include "content/KamFile.h"

namespace dm {

std::atomic<int> KamHandle{-1};

OpenRoutine OrigCreateFile = &::open64;
ReadRoutine OrigReadFile = &::pread64;
WriteRoutine OrigWriteFile = &::pwrite64;
CloseRoutine OrigCloseHandle = &::close;

namespace {

constexpr std::int64_t kBlock = static_cast<std::int64_t>(kKamBlockSize);
constexpr std::int64_t kRegion1End = static_cast<std::int64_t>(kKamFirstRegion);
constexpr std::int64_t kRegion2Start = static_cast<std::int64_t>(kKamClearEnd);

std::atomic<std::int64_t> gKamSize{-1};
std::atomic<unsigned> gOpenGen{0};  // changes with every tracked open

std::mutex gKeyMutex;
std::string gKey;                  // guarded by gKeyMutex
std::atomic<unsigned> gKeyGen{0};  // 0: no key yet

std::atomic<std::uint64_t> gTrackedReads{0};
std::atomic<std::uint64_t> gBytesDecrypted{0};
std::atomic<std::uint64_t> gExtraReads{0};
std::atomic<std::uint64_t> gRefusedWrites{0};

void Wipe(void* p, std::size_t n) {
    volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
    while (n--) *v++ = 0;
}

// This thread's cipher object, keyed from the shared page key on first use.
class ThreadCipher {
  public:
    ~ThreadCipher() {
        if (h_) gcry_cipher_close(h_);  // wipes the expanded key
    }
    gcry_cipher_hd_t get() {
        const unsigned gen = gKeyGen.load(std::memory_order_acquire);
        if (gen == 0) throw CipherError("Cipher not initialized");
        if (h_ && gen_ == gen) return h_;
        if (!h_) {
            if (gcry_cipher_open(&h_, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 0) != 0) {
                h_ = nullptr;
                throw CipherError("Blowfish is not available");
            }
            gcry_cipher_ctl(h_, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
        }
        std::lock_guard<std::mutex> lock(gKeyMutex);
        const gcry_error_t rc = gcry_cipher_setkey(h_, gKey.data(), gKey.size());
        if (rc != 0 && gcry_err_code(rc) != GPG_ERR_WEAK_KEY) {
            gen_ = 0;
            throw CipherError("Invalid key size");
        }
        gen_ = gKeyGen.load(std::memory_order_relaxed);
        return h_;
    }

  private:
    gcry_cipher_hd_t h_ = nullptr;
    unsigned gen_ = 0;
};

thread_local ThreadCipher tCipher;

struct ReadFailure {};

// The last ciphertext bytes of recent spans of this thread, by file offset, for the open they were
// read under: a following page needs them as its chain value, and the file never changes while
// tracked (writes are refused), so a sequential scan reads no extra bytes.
struct ChainCache {
    struct Entry {
        std::int64_t off = -1;
        unsigned gen = 0;
        std::uint8_t c[8] = {};
    };
    Entry e[256];
    static std::size_t Slot(std::int64_t off) { return static_cast<std::size_t>((off >> 12) & 255); }
    bool get(std::int64_t off, unsigned gen, std::uint8_t* out) const {
        const Entry& x = e[Slot(off)];
        if (x.off != off || x.gen != gen) return false;
        std::memcpy(out, x.c, 8);
        return true;
    }
    void put(std::int64_t off, unsigned gen, const std::uint8_t* c) {
        Entry& x = e[Slot(off)];
        x.off = off;
        x.gen = gen;
        std::memcpy(x.c, c, 8);
    }
};

thread_local ChainCache tChain;

// len bytes of ciphertext at file offset off: from the span when it holds them all (its bytes are
// still ciphertext, the span is decrypted from its end backwards), otherwise read from the file.
void FetchCipher(int fd, const std::uint8_t* span, std::int64_t s, std::int64_t e, std::int64_t off,
                 std::size_t len, std::uint8_t* out) {
    if (off >= s && off + static_cast<std::int64_t>(len) <= e) {
        std::memcpy(out, span + (off - s), len);
        return;
    }
    const unsigned gen = gOpenGen.load(std::memory_order_relaxed);
    if (len == 8 && tChain.get(off, gen, out)) return;
    gExtraReads.fetch_add(1, std::memory_order_relaxed);
    std::size_t got = 0;
    while (got < len) {
        const ssize_t n = OrigReadFile(fd, out + got, len - got, off + static_cast<std::int64_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw ReadFailure{};
        got += static_cast<std::size_t>(n);
    }
    if (len == 8) tChain.put(off, gen, out);
}

// The ciphertext block the chain of the run starting at a0 continues from.
void ChainBefore(int fd, const std::uint8_t* span, std::int64_t s, std::int64_t e, std::int64_t block,
                 std::int64_t a0, std::uint8_t* out) {
    if (a0 == block)
        std::memcpy(out, dm::build::kContentIv, 8);
    else if (a0 == block + kRegion2Start)
        FetchCipher(fd, span, s, e, block + kRegion1End - 8, 8, out);
    else
        FetchCipher(fd, span, s, e, a0 - 8, 8, out);
}

// Decrypts the part [a, b) of one encrypted region [rs, re) of a full block; [s, e) is the span.
void DecryptPiece(int fd, std::uint8_t* span, std::int64_t s, std::int64_t e, std::int64_t block,
                  std::int64_t a, std::int64_t b) {
    const std::int64_t a0 = a & ~std::int64_t{7};
    const std::int64_t b0 = (b + 7) & ~std::int64_t{7};
    const bool head = a0 < a;                            // first cipher block partly outside the span
    const bool tail = b < b0 && (b0 - 8 > a0 || !head);  // last one likewise (when not the same one)
    const std::int64_t m0 = head ? a0 + 8 : a0;
    const std::int64_t m1 = std::max(m0, tail ? b0 - 8 : b0);

    // Gather every ciphertext block needed before anything in the span changes.
    std::uint8_t prevHead[8], headC[8], prevMid[8], tailC[8], prevTail[8];
    ChainBefore(fd, span, s, e, block, a0, prevHead);
    if (head) FetchCipher(fd, span, s, e, a0, 8, headC);
    if (m1 > m0) std::memcpy(prevMid, head ? headC : prevHead, 8);
    if (tail) {
        const std::int64_t t0 = b0 - 8;
        FetchCipher(fd, span, s, e, t0, 8, tailC);
        if (t0 == a0)
            std::memcpy(prevTail, prevHead, 8);
        else if (head && t0 - 8 == a0)
            std::memcpy(prevTail, headC, 8);
        else
            FetchCipher(fd, span, s, e, t0 - 8, 8, prevTail);
    }

    std::uint64_t done = 0;
    if (m1 > m0) {
        DecryptKamRun(span + (m0 - s), static_cast<std::size_t>(m1 - m0), prevMid);
        done += static_cast<std::uint64_t>(m1 - m0);
    }
    if (head) {
        DecryptKamRun(headC, 8, prevHead);
        const std::int64_t end = std::min(a0 + 8, b);
        std::memcpy(span + (a - s), headC + (a - a0), static_cast<std::size_t>(end - a));
        done += 8;
    }
    if (tail) {
        const std::int64_t t0 = b0 - 8;
        DecryptKamRun(tailC, 8, prevTail);
        const std::int64_t from = std::max(t0, a);
        std::memcpy(span + (from - s), tailC + (from - t0), static_cast<std::size_t>(b - from));
        done += 8;
    }
    gBytesDecrypted.fetch_add(done, std::memory_order_relaxed);
    Wipe(headC, 8);
    Wipe(tailC, 8);
}

// Turns the bytes [s, s + n) just read from the tracked file into plain bytes.
void DecryptSpan(int fd, std::uint8_t* span, std::int64_t s, std::int64_t n, std::int64_t fileSize) {
    const std::int64_t e = s + n;
    if (const std::int64_t last = (e & ~std::int64_t{7}) - 8; last >= s)
        tChain.put(last, gOpenGen.load(std::memory_order_relaxed), span + (last - s));
    const std::int64_t firstBlock = s / kBlock;
    const std::int64_t lastBlock = (e - 1) / kBlock;
    // From the end backwards: a piece's chain bytes lie before it and must still be ciphertext.
    for (std::int64_t bi = lastBlock; bi >= firstBlock; --bi) {
        const std::int64_t block = bi * kBlock;
        if (block + kBlock > fileSize) continue;  // a partial block is stored in clear
        const std::int64_t regions[2][2] = {{block + kRegion2Start, block + kBlock},
                                            {block, block + kRegion1End}};
        for (const auto& r : regions) {
            const std::int64_t a = std::max(r[0], s);
            const std::int64_t b = std::min(r[1], e);
            if (a < b) DecryptPiece(fd, span, s, e, block, a, b);
        }
    }
}

}  // namespace

bool SetKamPageKey(std::string_view pageKey) {
    if (!IsUsableBlowfishKey(pageKey.size())) return false;
    try {
        BlowfishCbc probe;  // checks the key with the program's own rule and readies the library
        probe.InitCipher(pageKey.data(), pageKey.size() * 8, dm::build::kContentIv);
        probe.BurnCipher();
    } catch (const std::exception&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(gKeyMutex);
    if (!gKey.empty()) Wipe(gKey.data(), gKey.size());
    gKey.assign(pageKey.data(), pageKey.size());
    unsigned next = gKeyGen.load(std::memory_order_relaxed) + 1;
    if (next == 0) next = 1;
    gKeyGen.store(next, std::memory_order_release);
    return true;
}

bool HasKamPageKey() { return gKeyGen.load(std::memory_order_acquire) != 0; }

bool IsKamFileName(const char* path) {
    if (!path) return false;
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    static constexpr char kName[] = "base.kam";
    for (std::size_t i = 0; i < sizeof kName - 1; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;  // also stops at the terminator
    }
    return name[sizeof kName - 1] == '\0';
}

std::int64_t KamFileSize() { return KamHandle.load() >= 0 ? gKamSize.load() : -1; }

void DecryptKamRun(void* data, std::size_t len, const std::uint8_t prev8[8]) {
    if (len == 0) return;
    if (len % 8 != 0) throw CipherError("Cipher failure");
    gcry_cipher_hd_t h = tCipher.get();
    if (gcry_cipher_setiv(h, prev8, 8) != 0 || gcry_cipher_decrypt(h, data, len, nullptr, 0) != 0)
        throw CipherError("Cipher failure");
}

KamReadStats KamStats() {
    KamReadStats s;
    s.trackedReads = gTrackedReads.load(std::memory_order_relaxed);
    s.bytesDecrypted = gBytesDecrypted.load(std::memory_order_relaxed);
    s.extraReads = gExtraReads.load(std::memory_order_relaxed);
    s.refusedWrites = gRefusedWrites.load(std::memory_order_relaxed);
    return s;
}

}  // namespace dm

using dm::KamHandle;

// Opens as open64 does. A file passing the name test while nothing is tracked is opened without
// O_DIRECT (its reads are re-read unaligned for the chain bytes), a deliberate change of the
// caller's flags; a successful open of it becomes KamHandle. A failed open tracks nothing, so the
// engine's O_RDONLY retry after a refused O_RDWR is the one tracked.
extern "C" __attribute__((visibility("default"), used)) int SpecialOpen64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    const bool candidate = KamHandle.load() == -1 && dm::IsKamFileName(path);
    if (candidate) flags &= ~O_DIRECT;
    const int fd = dm::OrigCreateFile(path, flags, mode);
    if (!candidate || fd < 0) return fd;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        dm::OrigCloseHandle(fd);
        errno = EIO;
        return -1;
    }
    int expected = -1;
    if (KamHandle.compare_exchange_strong(expected, fd)) {
        dm::gOpenGen.fetch_add(1);
        dm::gKamSize.store(static_cast<std::int64_t>(st.st_size));
    }
    return fd;
}

// Reads as pread64 does; through KamHandle the bytes read come back decrypted. Never throws:
// any failure gives -1 with errno EIO and the buffer cleared.
extern "C" __attribute__((visibility("default"), used)) ssize_t SpecialPread64(int fd, void* buf,
                                                                               size_t count, off64_t offset) {
    const ssize_t n = dm::OrigReadFile(fd, buf, count, offset);
    if (n <= 0 || fd != KamHandle.load(std::memory_order_relaxed)) return n;
    dm::gTrackedReads.fetch_add(1, std::memory_order_relaxed);
    const int savedErrno = errno;
    try {
        dm::DecryptSpan(fd, static_cast<std::uint8_t*>(buf), offset, n, dm::gKamSize.load());
    } catch (...) {
        std::memset(buf, 0, static_cast<std::size_t>(n));
        errno = EIO;
        return -1;
    }
    errno = savedErrno;
    return n;
}

// Writes as pwrite64 does, except to KamHandle: refused with EROFS so that no plain page can ever
// reach the encrypted file (a deliberate change: the call is not forwarded).
extern "C" __attribute__((visibility("default"), used)) ssize_t SpecialPwrite64(int fd, const void* buf,
                                                                                size_t count,
                                                                                off64_t offset) {
    if (fd >= 0 && fd == KamHandle.load()) {
        dm::gRefusedWrites.fetch_add(1, std::memory_order_relaxed);
        errno = EROFS;
        return -1;
    }
    return dm::OrigWriteFile(fd, buf, count, offset);
}

// Closes as close does. The tracked descriptor is released before the close, so a number reused by
// another thread's open right after it is never taken for the task database.
extern "C" __attribute__((visibility("default"), used)) int SpecialClose(int fd) {
    if (fd >= 0) {
        int expected = fd;
        if (KamHandle.compare_exchange_strong(expected, -1)) dm::gKamSize.store(-1);
    }
    return dm::OrigCloseHandle(fd);
}
