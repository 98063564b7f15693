// The key file: 14-byte header ("t5.3.0", BlankDbLength, KeyBlobLength, little-endian), the blank results
// database image, then the page key encrypted under the base key.
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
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

QString PathText(const std::string& path) { return QString::fromUtf8(path.c_str()); }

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
    FilePtr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        throw KeyFileReadError{QString::fromUtf8("Не удалось открыть файл \"") + PathText(path) +
                               "\": " + SystemError(errno)};
    KeyFileHeader h{};
    if (!ReadHeader(f.get(), h))
        throw KeyFileReadError{QString::fromUtf8("Ошибка чтения заголовка файла \"") + PathText(path) + "\""};
    if (std::memcmp(h.magic, kKeyFileMagic, sizeof h.magic) != 0) return false;
    if (h.blankDbLength < 0 || h.keyBlobLength < 0)
        throw KeyFileReadError{QString::fromUtf8("Отрицательная длина в заголовке файла \"") +
                               PathText(path) + "\""};
    // Mended fault: the page key serves as a whole Blowfish key for every database block, so a blob of
    // 0 or more than 56 bytes is refused here rather than failing on the first page read.
    if (!IsUsableBlowfishKey(static_cast<std::size_t>(h.keyBlobLength)))
        throw KeyFileReadError{QString::fromUtf8("Недопустимая длина ключа в файле \"") + PathText(path) +
                               "\": " + QString::number(h.keyBlobLength)};
    const long long offset = static_cast<long long>(kKeyFileHeaderSize) + h.blankDbLength;
    if (fseeko(f.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
        throw KeyFileReadError{QString::fromUtf8("Ошибка позиционирования в файле \"") + PathText(path) +
                               "\": " + SystemError(errno)};
    blob.assign(static_cast<std::size_t>(h.keyBlobLength), 0);
    if (std::fread(blob.data(), 1, blob.size(), f.get()) != blob.size())
        throw KeyFileReadError{QString::fromUtf8("Ошибка чтения ключа из файла \"") + PathText(path) +
                               "\": файл короче указанной длины"};
    return true;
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
    if (!DecryptWithBaseKey(blob.data(), key.data(), blob.size(), sink)) return false;
    pageKey = std::move(key);
    return true;
}

bool CreateBlankResBase(const std::string& keyFilePath, const std::string& targetPath) {
    FilePtr in(std::fopen(keyFilePath.c_str(), "rb"));
    if (!in) return false;
    FilePtr out(std::fopen(targetPath.c_str(), "wb"));
    if (!out) return false;
    bool ok = false;
    KeyFileHeader h{};
    if (ReadHeader(in.get(), h) && h.blankDbLength >= 0) {
        std::vector<unsigned char> buf(1 << 16);
        std::size_t left = static_cast<std::size_t>(h.blankDbLength);
        ok = true;
        while (left > 0) {
            const std::size_t n = std::fread(buf.data(), 1, std::min(left, buf.size()), in.get());
            if (n == 0 || std::fwrite(buf.data(), 1, n, out.get()) != n) {
                ok = false;
                break;
            }
            left -= n;
        }
    }
    if (std::fclose(out.release()) != 0) ok = false;
    if (!ok) std::remove(targetPath.c_str());
    return ok;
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
