// libFuzzer target of the task HTML decoding: a blob of any bytes through the set-key, record-key and
// rehearsal paths, and the kit's encoding of the same bytes read back exactly.
//
// Input: [flags][slot][key count][keys: length byte + bytes]... then the blob.
//   flags bit 0: control mode; bit 1: a preamble (record key); bits 2-7: the preamble's id.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "content/TaskContent.h"
#include "content/URecode.h"

namespace {

struct Input {
    std::string_view rest;
    std::uint8_t byte() {
        if (rest.empty()) return 0;
        const auto b = static_cast<std::uint8_t>(rest.front());
        rest.remove_prefix(1);
        return b;
    }
    std::string_view take(std::size_t n) {
        const std::string_view s = rest.substr(0, n);
        rest.remove_prefix(s.size());
        return s;
    }
};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// One coded ending was shown and the application told to end.
void CheckEnded(const dm::RecordingSink& sink, const char* code) {
    Check(sink.entries.size() == 1 && sink.terminateRequested);
    Check(sink.entries[0].text.startsWith(QString::fromUtf8(code)));
}

// The kit stores Unrecode(text), padded with zeros or not, and encrypted with the key of its path; the
// client must give back the text with the characters that recode to zero cut from its end.
void CheckRoundTrip(std::string_view text, bool pad, const std::string& key, bool preamble,
                    std::int32_t recordId, dm::TContentEnv& env, int slot) {
    std::string plain = dm::Unrecode(text);
    if (pad) plain.append((8 - plain.size() % 8) % 8, '\0');
    if (plain.empty()) return;
    std::string stored;
    if (preamble)
        stored = dm::EncryptWithRecordKey(std::to_string(recordId), plain);
    else if (env.ctx.ControlMode())
        stored = dm::EncryptWithSetKey(key, plain);
    else
        stored = plain;
    const std::string shown =
        preamble ? dm::GetHtmlContWithGlobalKey(stored, recordId, env) : dm::GetHtmlCont(stored, slot, env);
    Check(dm::Unrecode(shown) == dm::TrimTrailingZeros(plain));
    Check(text.substr(0, shown.size()) == shown);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
    const std::uint8_t flags = in.byte();
    const int slot = static_cast<int>(in.byte()) - 2;  // a few negative slots too
    const bool preamble = (flags & 2) != 0;
    const std::int32_t recordId = flags >> 2;

    dm::TSessionContext ctx;
    // Through a string: the literal itself draws a false -Wrestrict of GCC 12 (Release).
    ctx.PimDbType = std::string((flags & 1) ? "c" : "v");
    const int keyCount = in.byte() % 5;
    for (int i = 0; i < keyCount; ++i) ctx.Student.TestSetKeys.emplace_back(in.take(in.byte() % 12));
    const std::string_view blob = in.rest;

    dm::RecordingSink sink;
    dm::TContentEnv env{ctx, nullptr, &sink};
    const std::string shown =
        preamble ? dm::GetHtmlContWithGlobalKey(blob, recordId, env) : dm::GetHtmlCont(blob, slot, env);
    Check(shown.size() <= blob.size());
    const bool usableSlot = slot >= 0 && static_cast<std::size_t>(slot) < ctx.Student.TestSetKeys.size() &&
                            ctx.Student.TestSetKeys[static_cast<std::size_t>(slot)].size() >= 8;
    if (blob.empty()) {
        CheckEnded(sink, preamble ? "Код 14.2." : "Код 14.3.");
        return 0;
    }
    if (!preamble && ctx.ControlMode() && !usableSlot) {
        CheckEnded(sink, "Код 14.1.");
        return 0;
    }
    Check(sink.entries.empty() && !sink.terminateRequested);
    if (!ctx.ControlMode() && !preamble) Check(dm::Unrecode(shown) == dm::TrimTrailingZeros(blob));

    // The blob taken as the text the kit was given.
    const std::string key = usableSlot ? ctx.Student.TestSetKeys[static_cast<std::size_t>(slot)] : "";
    CheckRoundTrip(blob, (flags & 4) != 0, key, preamble, recordId, env, slot);
    Check(sink.entries.empty());
    return 0;
}
