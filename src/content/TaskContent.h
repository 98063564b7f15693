// Task content decoding: the protected HTML of a fetched blob to text, and a picture container into
// the in-memory image cache the HTML views are served from. The callers read the blobs.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/Services.h"
#include "common/SessionContext.h"

namespace dm {

class EventLog;
class MessageSink;
struct TSessionContext;

struct TImageCacheEntry {
    std::string Name;                  // "PIC/" + folder + "/" + file name (Windows-1251), at most 57 bytes
    std::int32_t Size = 0;             // DataSize of the directory entry
    std::optional<QByteArray> Stream;  // none when the data could not be copied
};

// Names are unique after ASCII lower-casing; the first spelling stays.
using TImageCache = std::vector<TImageCacheEntry>;

enum class ContainerStatus {
    Empty,    // no bytes: nothing added, nothing shown
    Invalid,  // unknown tag or a header cut short: nothing added
    Ok,
};

// What parsing a container did; entries that could not be used are counted, never read.
struct ContainerReport {
    ContainerStatus status = ContainerStatus::Empty;
    int added = 0;       // new cache entries (with or without a stream)
    int duplicates = 0;  // names already cached
    int noData = 0;      // entries kept without a stream: data outside the blob or a negative size/offset
    int malformed = 0;   // entries skipped: name length beyond its field, or the directory cut short
};

// Parses an "_iv3_"/"_iv2_" container and appends its pictures to the cache. Every offset and size is
// checked against the blob: a corrupt container never reads outside it.
ContainerReport ParseImageContainer(std::string_view blob, TImageCache& cache);

// Index of the first cached name equal after ASCII lower-casing, -1 when none.
int FindCachedImage(const TImageCache& cache, std::string_view name);
// The picture a view asks for by name, null when it is not cached or has no data.
const QByteArray* CachedImageStream(const TImageCache& cache, std::string_view name);
void ClearImageCache(TImageCache& cache);

// Unpacks the pictures of an HtmlImgCont blob into the cache. An unknown tag shows "Invalid Image
// Data" (plain box; logged first when log is given). The result is always false, as the callers never
// use it.
bool ExtractImgToStream(std::string_view blob, TImageCache& cache, MessageSink* sink,
                        EventLog* log = nullptr);

// Where the keys and the fatal path of the decoders come from.
struct TContentEnv {
    const TSessionContext& ctx;  // PimDbType, Student.TestSetKeys
    EventLog* log = nullptr;
    MessageSink* sink = nullptr;
    std::set<int>* unreadableTasks = nullptr;  // the slots whose read failed and was reported
};

// The decoding's part of the services.
inline TContentEnv ContentEnvOf(const TServices& s) {
    return {s.ctx, s.log, s.sink, &s.ctx.Run.UnreadableTasks};
}

// The HtmlContCmpr blob of a task or answer, decrypted with the test-set key of the slot shown (control
// mode) or taken as stored (rehearsal), trailing zero bytes cut, recoded. An empty blob ends the
// program with "Код 14.3. ..."; a slot without a usable key with "Код 14.1. ...". Returns "" then.
std::string GetHtmlCont(std::string_view blob, int slot, const TContentEnv& env);
// The htmlcontcmpr blob of a set group preamble: always decrypted with the record key of the
// preamble's id. An empty blob ends the program with "Код 14.2. ...".
std::string GetHtmlContWithGlobalKey(std::string_view blob, std::int32_t recordId, const TContentEnv& env);

// The text up to and including its last non-zero byte (zeros before it stay).
std::string TrimTrailingZeros(std::string_view plain);

}  // namespace dm
