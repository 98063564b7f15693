// Encryption of a task database file into the block layout, and the whole-block reference decryption.
#include "content/KamFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "content/BuildSettings.h"
#include "content/CryptUnit.h"

namespace dm {

namespace {

// 65,536 - 4,096 = 61,440 bytes, or 7,680 cipher blocks; the first region is 448. Both divide by
// 8, so the cipher's tail rule never runs here.
constexpr std::size_t kSecondRegion = kKamBlockSize - kKamClearEnd;

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

// Reads errno, so it has to be called before anything else can overwrite it.
std::string SysText(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// One full block, in place: a fresh chain over the first region, continued over the second.
void EncryptBlock(std::uint8_t* block, std::string_view pageKey) {
    BlowfishCbc c;
    c.InitCipher(pageKey.data(), pageKey.size() * 8, dm::build::kContentIv);
    c.EncryptCbc(block, block, kKamFirstRegion);
    // The cipher still holds the last ciphertext of the first region, so bytes 4096-4103 are
    // chained to bytes 3576-3583. A ResetCipher between the two calls would change the format.
    c.EncryptCbc(block + kKamClearEnd, block + kKamClearEnd, kSecondRegion);
    c.BurnCipher();
}

void DecryptBlock(std::uint8_t* block, std::string_view pageKey) {
    BlowfishCbc c;
    c.InitCipher(pageKey.data(), pageKey.size() * 8, dm::build::kContentIv);
    c.DecryptCbc(block, block, kKamFirstRegion);
    c.DecryptCbc(block + kKamClearEnd, block + kKamClearEnd, kSecondRegion);
    c.ResetCipher();
    c.BurnCipher();
}

// Repeats short reads until want bytes are in. True with got below want means end of file, which
// is how EncryptKamFile recognises the last block.
bool ReadFull(int fd, std::uint8_t* buf, std::size_t want, std::size_t& got) {
    got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, buf + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool WriteFull(int fd, const std::uint8_t* buf, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, buf, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        buf += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    // Gives up ownership without closing, so the caller can check the result of close itself.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

  private:
    int fd_;
};

}  // namespace

// Expects a plain file: a second run would encrypt the ciphertext again. The original stays
// untouched until the final rename, so a failure before it leaves the old content in place.
bool EncryptKamFile(const std::string& path, std::string_view pageKey, std::string* error) {
    if (!IsUsableBlowfishKey(pageKey.size())) {
        SetError(error, "Invalid key size");
        return false;
    }
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        SetError(error, SysText("cannot open", path));
        return false;
    }
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetError(error, "not a regular file: " + path);
        return false;
    }
    // The encrypted image goes to a temporary file beside the original and replaces it at once.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The same folder keeps the rename within one file system. mkostemp fills in the X's inside
    // tmp, which from then on holds the real name.
    std::string tmp = dir + "/." + base + ".XXXXXX";
    Fd out(::mkostemp(tmp.data(), O_CLOEXEC));
    if (out.get() < 0) {
        SetError(error, SysText("cannot create a temporary file in", dir));
        return false;
    }
    bool ok = false;
    // Exceptions from the cipher or the buffer allocation are caught so that the temporary file is
    // still removed below.
    try {
        std::vector<std::uint8_t> block(kKamBlockSize);
        for (;;) {
            std::size_t got = 0;
            if (!ReadFull(in.get(), block.data(), block.size(), got)) {
                SetError(error, SysText("cannot read", path));
                break;
            }
            if (got == kKamBlockSize) EncryptBlock(block.data(), pageKey);  // a partial block stays clear
            if (got > 0 && !WriteFull(out.get(), block.data(), got)) {
                SetError(error, SysText("cannot write", tmp));
                break;
            }
            // A file of exactly 131,072 bytes gives two full blocks, then a read of 0 bytes that
            // writes nothing and ends the loop.
            if (got < kKamBlockSize) {
                ok = true;
                break;
            }
        }
    } catch (const std::exception& e) {
        SetError(error, e.what());
        ok = false;
    }
    // mkostemp creates the file for its owner alone, so the original's permission bits are copied
    // over.
    if (ok && ::fchmod(out.get(), st.st_mode & 07777) != 0) {
        SetError(error, SysText("cannot set the mode of", tmp));
        ok = false;
    }
    // The data must be on disk before the rename, or a power loss could leave the final name on
    // incomplete content.
    if (ok && ::fsync(out.get()) != 0) {
        SetError(error, SysText("cannot flush", tmp));
        ok = false;
    }
    if (ok && ::close(out.release()) != 0) {
        SetError(error, SysText("cannot close", tmp));
        ok = false;
    }
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
        SetError(error, SysText("cannot replace", path));
        ok = false;
    }
    if (!ok) {
        out.reset();
        ::unlink(tmp.c_str());
        return false;
    }
    // Flushes the folder entry so the rename survives a power loss. The result is ignored because
    // the file is already replaced.
    if (Fd d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); d.get() >= 0) ::fsync(d.get());
    return true;
}

std::string DecryptKamImage(std::string_view encrypted, std::string_view pageKey) {
    std::string plain(encrypted);
    auto* p = reinterpret_cast<std::uint8_t*>(plain.data());
    // With 150,000 bytes, the blocks at 0 and 65,536 are decrypted; a third would end at 196,608,
    // so the last 18,928 bytes stay as copied.
    for (std::size_t off = 0; off + kKamBlockSize <= plain.size(); off += kKamBlockSize)
        DecryptBlock(p + off, pageKey);
    return plain;
}

}  // namespace dm
