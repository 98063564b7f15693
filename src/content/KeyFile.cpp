// The key file: 14-byte header (the version stamp, BlankDbLength, KeyBlobLength, little-endian), the blank
// results database image, then the page key encrypted under the base key.
#include <fcntl.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "common/EventLog.h"
#include "content/ContentDecrypt.h"
#include "content/CryptUnit.h"

namespace dm {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A failure of reading the key file; its text goes to the event log.
struct KeyFileReadError {
    QString text;
};

std::int32_t GetLe32(const unsigned char* p) {
    const std::uint32_t v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                            std::uint32_t(p[3]) << 24;
    return static_cast<std::int32_t>(v);
}

void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

QString SystemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

bool ReadHeader(std::FILE* f, KeyFileHeader& h) {
    unsigned char raw[kKeyFileHeaderSize];
    if (std::fread(raw, 1, sizeof raw, f) != sizeof raw) return false;
    std::memcpy(h.magic, raw, sizeof h.magic);
    h.blankDbLength = GetLe32(raw + 6);
    h.keyBlobLength = GetLe32(raw + 10);
    return true;
}

// Steps that may fail by reading: open, header, seek, key blob. Returns false for a wrong magic (silent).
bool ReadKeyBlob(const std::string& path, std::vector<unsigned char>& blob) {
    const QString file = QString::fromStdString(path);
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        throw KeyFileReadError{QString::fromUtf8("Не удалось открыть файл \"") + file +
                               "\": " + SystemError(errno)};
    KeyFileHeader h{};
    if (!ReadHeader(f.get(), h))
        throw KeyFileReadError{QString::fromUtf8("Ошибка чтения заголовка файла \"") + file + "\""};
    if (std::memcmp(h.magic, kKeyFileMagic, sizeof h.magic) != 0) return false;
    if (h.blankDbLength < 0 || h.keyBlobLength < 0)
        throw KeyFileReadError{QString::fromUtf8("Отрицательная длина в заголовке файла \"") + file + "\""};
    // Mended fault: the page key serves as a whole Blowfish key for every database block, so a blob of
    // 0 or more than 56 bytes is refused here rather than failing on the first page read.
    if (!IsUsableBlowfishKey(static_cast<std::size_t>(h.keyBlobLength)))
        throw KeyFileReadError{QString::fromUtf8("Недопустимая длина ключа в файле \"") + file +
                               "\": " + QString::number(h.keyBlobLength)};
    const long long offset = static_cast<long long>(kKeyFileHeaderSize) + h.blankDbLength;
    if (fseeko(f.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
        throw KeyFileReadError{QString::fromUtf8("Ошибка позиционирования в файле \"") + file +
                               "\": " + SystemError(errno)};
    blob.assign(static_cast<std::size_t>(h.keyBlobLength), 0);
    if (std::fread(blob.data(), 1, blob.size(), f.get()) != blob.size())
        throw KeyFileReadError{QString::fromUtf8("Ошибка чтения ключа из файла \"") + file +
                               "\": файл короче указанной длины"};
    return true;
}

// Owns a POSIX file descriptor.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// Appended to a results file's name while it is being written; the ResBase scan lists "*.res" only.
constexpr char kPartialSuffix[] = ".part";

bool WriteAll(int fd, const unsigned char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// Copies exactly len bytes; false if the input ends early or a write fails.
bool CopyBytes(std::FILE* in, int out, std::size_t len) {
    std::vector<unsigned char> buf(1 << 16);
    while (len > 0) {
        const std::size_t n = std::fread(buf.data(), 1, std::min(len, buf.size()), in);
        if (n == 0 || !WriteAll(out, buf.data(), n)) return false;
        len -= n;
    }
    return true;
}

// Makes a rename in the file's folder durable.
bool SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    FdCloser dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return dir.fd >= 0 && ::fsync(dir.fd) == 0;
}

// Copies the blank image into temp, flushes it, renames it to target and flushes the folder.
bool WriteDurably(std::FILE* in, const std::string& temp, const std::string& target) {
    KeyFileHeader h{};
    if (!ReadHeader(in, h) || h.blankDbLength < 0) return false;
    FdCloser out{::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)};
    if (out.fd < 0) return false;
    bool ok = CopyBytes(in, out.fd, static_cast<std::size_t>(h.blankDbLength)) && ::fsync(out.fd) == 0;
    if (::close(out.release()) != 0) ok = false;
    return ok && ::rename(temp.c_str(), target.c_str()) == 0 && SyncFolderOf(target);
}

}  // namespace

bool ReadKeyFile(const std::string& path, std::string& pageKey, EventLog* log, MessageSink* sink) {
    std::vector<unsigned char> blob;
    try {
        if (!ReadKeyBlob(path, blob)) return false;
    } catch (const KeyFileReadError& e) {
        if (log) log->WriteLog(e.text);
        return false;
    }
    std::string key(blob.size(), '\0');
    if (!DecryptWithBaseKey(blob.data(), key.data(), blob.size(), sink, log)) return false;
    pageKey = std::move(key);
    return true;
}

bool CreateBlankResBase(const std::string& keyFilePath, const std::string& targetPath) {
    FilePtr in(std::fopen(keyFilePath.c_str(), "rb"));
    if (!in) return false;
    // The copy is made under a name the ResBase scan never lists and renamed into place only when it
    // is complete and on disk, so a killed run or a power loss never leaves a half-written results file.
    const std::string temp = targetPath + kPartialSuffix;
    if (WriteDurably(in.get(), temp, targetPath)) return true;
    ::unlink(temp.c_str());
    // As with a copy written in place: after a failure no file is left under the final name.
    ::unlink(targetPath.c_str());
    return false;
}

bool WriteKeyFile(const std::string& path, std::string_view blankDb, std::string_view pageKey) {
    if (blankDb.size() > 0x7FFFFFFF || pageKey.size() > 0x7FFFFFFF) return false;
    std::string blob;
    try {
        blob = EncryptWithBaseKey(pageKey);
    } catch (const CipherError&) {
        return false;
    }
    unsigned char header[kKeyFileHeaderSize];
    std::memcpy(header, kKeyFileMagic, 6);
    PutLe32(header + 6, static_cast<std::uint32_t>(blankDb.size()));
    PutLe32(header + 10, static_cast<std::uint32_t>(blob.size()));
    FilePtr f(std::fopen(path.c_str(), "wb"));
    if (!f) return false;
    bool ok = std::fwrite(header, 1, sizeof header, f.get()) == sizeof header &&
              std::fwrite(blankDb.data(), 1, blankDb.size(), f.get()) == blankDb.size() &&
              std::fwrite(blob.data(), 1, blob.size(), f.get()) == blob.size();
    if (std::fclose(f.release()) != 0) ok = false;
    if (!ok) std::remove(path.c_str());
    return ok;
}

}  // namespace dm
