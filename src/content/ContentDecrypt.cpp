/*
 * Wraps the Try decryptions so that a failure's text goes through Shown to the sink, while the
 * caller still gets the plain bool; the base-key and set-key forms only choose a key and go
 * through DecryptWithKey.
 */
#include "content/ContentDecrypt.h"

#include <QString>
#include <string>

#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "content/CryptUnit.h"

namespace dm {

namespace {

bool Shown(bool ok, const std::string& error, MessageSink* sink, EventLog* log) {
    // Without a sink nothing is reported, not even to log.
    if (!ok && sink) ReportError(log, sink, MsgKind::Plain, QString(), QString::fromStdString(error));
    return ok;
}

}  // namespace

bool DecryptWithKey(std::string_view key, const void* src, void* dst, std::size_t size, MessageSink* sink,
                    EventLog* log) {
    std::string error;
    // Shown takes error by reference, so it reads the text the inner call wrote, whatever order
    // the arguments are evaluated in.
    return Shown(TryDecryptWithKey(key, src, dst, size, &error), error, sink, log);
}

bool DecryptWithBaseKey(const void* src, void* dst, std::size_t size, MessageSink* sink, EventLog* log) {
    return DecryptWithKey(BaseKey(), src, dst, size, sink, log);
}

bool DecryptWithRecordKey(const void* src, void* dst, std::size_t size, std::string_view recordId,
                          MessageSink* sink, EventLog* log) {
    std::string error;
    return Shown(TryDecryptWithRecordKey(src, dst, size, recordId, &error), error, sink, log);
}

bool DecryptWithSetKey(const void* src, void* dst, std::string_view setKey, std::size_t size,
                       MessageSink* sink, EventLog* log) {
    return DecryptWithKey(SetKeyPart(setKey), src, dst, size, sink, log);
}

}  // namespace dm
