/*
 * Unpacks picture containers into an image cache and turns stored task text into recoded HTML.
 * ParseImageContainer checks the header, walks the entry table and adds one cache entry per new
 * name; the lookups then search that cache ignoring ASCII case. The text functions decrypt with a
 * set key or a record key, or take the blob as it is outside control mode, then trim trailing
 * zeros and recode. Empty blobs and unusable slots end in ContentFatal, whereas a failed
 * decryption yields empty text to recode.
 */
#include "content/TaskContent.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <exception>

#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/ContentDecrypt.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"

namespace dm {

namespace {

constexpr std::size_t kHeaderSize = 8;
// One length byte and 16 characters, one and 36, then two 4-byte integers: 17 + 37 + 8 = 62.
constexpr std::size_t kEntryV3 = 62;
// One length byte and 25 characters, then two 4-byte integers: 26 + 8 = 34.
constexpr std::size_t kEntryV2 = 34;

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

// Assembled byte by byte as little-endian, so neither alignment nor host byte order matters; FF FF
// FF FF gives -1, which is why callers test for negatives.
std::int32_t ReadInt32(const unsigned char* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) |
                            (static_cast<std::uint32_t>(p[3]) << 24);
    return static_cast<std::int32_t>(v);
}

// A length-prefixed string field of `capacity` characters; false when its length byte exceeds it.
bool ReadShortString(const unsigned char* p, std::size_t capacity, std::string& out) {
    const std::size_t len = p[0];
    if (len > capacity) return false;
    out.assign(reinterpret_cast<const char*>(p + 1), len);
    return true;
}

// Callers still return an empty string afterwards, so they do not depend on EndFatally never
// returning.
void ContentFatal(const TContentEnv& env, const char* utf8Message) {
    EndFatally(env.log, env.sink, PlainFatal(QString::fromUtf8(utf8Message)));
}

constexpr char kMsg141[] = "Код 14.1. База тестовых заданий (base.kam) повреждена.";
constexpr char kMsg142[] = "Код 14.2. База тестовых заданий (base.kam) повреждена.";
constexpr char kMsg143[] = "Код 14.3. База тестовых заданий (base.kam) повреждена.";

}  // namespace

// Adds to the cache without clearing it, so entries from earlier blobs stay. An empty blob returns
// the default report, not Invalid.
ContainerReport ParseImageContainer(std::string_view blob, TImageCache& cache) {
    ContainerReport r;
    if (blob.empty()) return r;
    const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
    const std::size_t size = blob.size();
    // The size test must come first, as it guards every header byte read below. The 5 is the
    // length byte of the tag that follows.
    if (size < kHeaderSize || b[0] != 5) {
        r.status = ContainerStatus::Invalid;
        return r;
    }
    const std::string_view tag(blob.data() + 1, 5);
    const bool v3 = EqualAsciiNoCase(tag, "_iv3_");
    const bool v2 = !v3 && EqualAsciiNoCase(tag, "_iv2_");
    if (!v3 && !v2) {
        r.status = ContainerStatus::Invalid;
        return r;
    }
    r.status = ContainerStatus::Ok;
    const std::size_t count = static_cast<std::size_t>(b[6]) | (static_cast<std::size_t>(b[7]) << 8);
    const std::size_t entrySize = v3 ? kEntryV3 : kEntryV2;
    // Limits the walk to entries that fit whole. A 132-byte blob with 62-byte entries holds (132 -
    // 8) / 62 = 2; if its header claims 3, the third counts as malformed.
    const std::size_t present = std::min(count, (size - kHeaderSize) / entrySize);
    r.malformed += static_cast<int>(count - present);

    for (std::size_t i = 0; i < present; ++i) {
        const unsigned char* e = b + kHeaderSize + i * entrySize;
        std::string folder, file;
        std::int32_t dataSize = 0, dataOffset = 0;
        bool ok;
        if (v3) {
            ok = ReadShortString(e, 16, folder) && ReadShortString(e + 17, 36, file);
            dataSize = ReadInt32(e + 54);
            dataOffset = ReadInt32(e + 58);
        } else {
            ok = ReadShortString(e, 25, file);
            dataSize = ReadInt32(e + 26);
            dataOffset = ReadInt32(e + 30);
        }
        if (!ok) {
            ++r.malformed;
            continue;
        }
        std::string name = v3 ? "PIC/" + folder + "/" + file : "PIC/" + file;
        // The first entry of a name wins, even if it has no data or came from an earlier blob.
        if (FindCachedImage(cache, name) >= 0) {
            ++r.duplicates;
            continue;
        }
        TImageCacheEntry entry;
        entry.Name = std::move(name);
        entry.Size = dataSize;
        // Subtracting after the offset check avoids overflow. With a 200-byte blob, offset 150 and
        // size 60 fail because only 50 bytes remain; the entry is still cached, but without a
        // Stream.
        if (dataSize >= 0 && dataOffset >= 0 && static_cast<std::size_t>(dataOffset) <= size &&
            static_cast<std::size_t>(dataSize) <= size - static_cast<std::size_t>(dataOffset)) {
            entry.Stream = QByteArray(blob.data() + dataOffset, static_cast<qsizetype>(dataSize));
        } else {
            ++r.noData;
        }
        cache.push_back(std::move(entry));
        ++r.added;
    }
    return r;
}

int FindCachedImage(const TImageCache& cache, std::string_view name) {
    for (std::size_t i = 0; i < cache.size(); ++i)
        if (EqualAsciiNoCase(cache[i].Name, name)) return static_cast<int>(i);
    return -1;
}

// Null means either an unknown name or an entry without data; a zero-length picture gives an empty
// array instead. The pointer leads into the cache, so it must not outlive the entry.
const QByteArray* CachedImageStream(const TImageCache& cache, std::string_view name) {
    const int i = FindCachedImage(cache, name);
    if (i < 0 || !cache[static_cast<std::size_t>(i)].Stream) return nullptr;
    return &*cache[static_cast<std::size_t>(i)].Stream;
}

void ClearImageCache(TImageCache& cache) { cache.clear(); }

bool ExtractImgToStream(std::string_view blob, TImageCache& cache, MessageSink* sink, EventLog* log) {
    const ContainerReport r = ParseImageContainer(blob, cache);
    if (r.status == ContainerStatus::Invalid && sink)
        ReportError(log, sink, MsgKind::Plain, QString(), QStringLiteral("Invalid Image Data"));
    return false;
}

// Only the zeros at the end go; those inside the text stay. An all-zero buffer becomes an empty
// string.
std::string TrimTrailingZeros(std::string_view plain) {
    std::size_t end = plain.size();
    while (end > 0 && plain[end - 1] == '\0') --end;
    return std::string(plain.substr(0, end));
}

std::string GetHtmlCont(std::string_view blob, int slot, const TContentEnv& env) {
    if (blob.empty()) {
        ContentFatal(env, kMsg143);
        return std::string();
    }
    if (env.ctx.ControlMode()) {
        const auto& keys = env.ctx.Student.TestSetKeys;
        // The negative test precedes the cast, which would turn -1 into a huge index. Eight bytes
        // are the minimum because SetKeyPart uses that many.
        if (slot < 0 || static_cast<std::size_t>(slot) >= keys.size() ||
            keys[static_cast<std::size_t>(slot)].size() < 8) {
            ContentFatal(env, kMsg141);
            return std::string();
        }
        std::string plain(blob.size(), '\0');
        if (!DecryptWithSetKey(blob.data(), plain.data(), keys[static_cast<std::size_t>(slot)], blob.size(),
                               env.sink, env.log))
            plain.assign(blob.size(), '\0');
        return Recode(TrimTrailingZeros(plain));
    }
    return Recode(TrimTrailingZeros(blob));
}

std::string GetHtmlContWithGlobalKey(std::string_view blob, std::int32_t recordId, const TContentEnv& env) {
    if (blob.empty()) {
        ContentFatal(env, kMsg142);
        return std::string();
    }
    std::string plain(blob.size(), '\0');
    // The id enters the key as decimal text, so 42 is hashed as the characters "42" after the base
    // key.
    if (!DecryptWithRecordKey(blob.data(), plain.data(), blob.size(), std::to_string(recordId), env.sink,
                              env.log))
        plain.assign(blob.size(), '\0');
    return Recode(TrimTrailingZeros(plain));
}

}  // namespace dm
