// libFuzzer target of the task database reads: spans of any offset and length read through the
// exported file routines, under short and interrupted reads of the file below, must equal the
// whole-block decryption of the file.
//
// Input: [file choice] then per read [offset: 3 bytes][length: 2 bytes][fault pattern: 1 byte].
// The files (several sizes around the block layout, two page keys) are made once per process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "content/APIinterception.h"
#include "content/CryptUnit.h"
#include "content/KamFile.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

struct KamFile {
    std::string path;
    std::string pageKey;
    std::string plain;  // the reference: DecryptKamImage of the file's bytes
};

std::vector<KamFile> gFiles;
std::string gFolder;

void RemoveFolder() { std::filesystem::remove_all(gFolder); }

std::string Folder() {
    const char* dir = std::getenv("TMPDIR");
    std::string d = std::string(dir && *dir ? dir : "/tmp") + "/kamread_fuzz_" + std::to_string(getpid());
    ::mkdir(d.c_str(), 0700);
    return d;
}

// Bytes of the stored file: any content serves, as no decision depends on it.
std::string Content(std::size_t size, std::uint32_t seed) {
    std::string s(size, '\0');
    for (char& c : s) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

void MakeFiles() {
    const std::string dir = Folder();
    gFolder = dir;
    std::atexit(RemoveFolder);
    const std::size_t B = dm::kKamBlockSize;
    const std::size_t sizes[] = {0, 1000, B - 8, B, B + 3584, B + 4100, 2 * B, 2 * B + 77, 3 * B - 1, 3 * B};
    const std::string keys[] = {"page key one",
                                std::string("\x00\x01\xFE\xFFlong-enough-key-of-fifty-six-bytes-"
                                            "for-the-schedule!",
                                            56)};
    int n = 0;
    for (const std::string& key : keys)
        for (std::size_t size : sizes) {
            KamFile f;
            f.path = dir + "/" + std::to_string(n++) + "/BASE.kam";
            ::mkdir(f.path.substr(0, f.path.rfind('/')).c_str(), 0700);
            f.pageKey = key;
            const std::string stored = Content(size, static_cast<std::uint32_t>(size + key.size()));
            const int fd = ::open(f.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            Check(fd >= 0 &&
                  ::write(fd, stored.data(), stored.size()) == static_cast<ssize_t>(stored.size()));
            ::close(fd);
            f.plain = dm::DecryptKamImage(stored, key);
            gFiles.push_back(std::move(f));
        }
}

// Faults of the file below, driven by the input: bit i of the pattern for the i-th underlying read
// (of the span or of chain bytes) selects a fault, the next bits which one.
std::uint8_t gPattern = 0;
int gCall = 0;

ssize_t FaultyRead(int fd, void* buf, std::size_t count, off64_t offset) {
    const int i = gCall++;
    if (i < 4 && (gPattern >> i & 1)) {
        switch ((gPattern >> 4) & 3) {
            case 0:
                errno = EINTR;
                return -1;
            case 1:
                if (count > 1) return ::pread64(fd, buf, count / 2, offset);
                break;
            case 2:
                errno = EIO;
                return -1;
            default:
                if (count > 3) return ::pread64(fd, buf, 3, offset);
                break;
        }
    }
    return ::pread64(fd, buf, count, offset);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    MakeFiles();
    dm::OrigReadFile = &FaultyRead;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const KamFile& f = gFiles[data[0] % gFiles.size()];
    // A new key only when the file's differs: every reading thread keys its cipher again after it.
    static std::string current;
    if (current != f.pageKey) {
        Check(dm::SetKamPageKey(f.pageKey));
        current = f.pageKey;
    }
    const int fd = SpecialOpen64(f.path.c_str(), O_RDONLY | O_CLOEXEC);
    Check(fd >= 0 && dm::KamHandle.load() == fd);
    Check(dm::KamFileSize() == static_cast<std::int64_t>(f.plain.size()));
    std::vector<std::uint8_t> buf;
    for (std::size_t p = 1; p + 6 <= size; p += 6) {
        const std::int64_t off = data[p] | data[p + 1] << 8 | data[p + 2] << 16;
        const std::size_t len = static_cast<std::size_t>(data[p + 3] | data[p + 4] << 8) % 20000;
        gPattern = data[p + 5];
        gCall = 0;
        buf.assign(len, 0xA5);
        const ssize_t n = SpecialPread64(fd, buf.data(), len, off);
        if (n < 0) {
            // A failed read clears what it had read; a refused span (EIO) is the only failure.
            for (std::uint8_t b : buf) Check(b == 0 || b == 0xA5);
            continue;
        }
        const std::size_t u = static_cast<std::size_t>(n);
        Check(u <= len);
        if (static_cast<std::size_t>(off) >= f.plain.size()) {
            Check(u == 0);
            continue;
        }
        Check(u == 0 || std::memcmp(buf.data(), f.plain.data() + off, u) == 0);
    }
    Check(SpecialPwrite64(fd, "x", 1, 0) == -1 && errno == EROFS);
    Check(SpecialClose(fd) == 0);
    Check(dm::KamHandle.load() == -1);
    gPattern = 0;
    return 0;
}
