// libFuzzer target of the opening of a student's sealed test-set keys: a blob of any bytes under a key
// text of any length, and the kit's sealing of the same bytes opened back exactly.
//
// Input: [key text length][key text][blob].
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "content/CryptUnit.h"
#include "signin/SignIn.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.empty()) return 0;
    const std::size_t keyLength = static_cast<std::uint8_t>(in[0]) % 64;  // beyond 56 too
    in.remove_prefix(1);
    const std::string_view keyText = in.substr(0, keyLength);
    const std::string_view blob = in.substr(keyText.size());

    const std::vector<std::string> untouched{"sentinel"};
    std::vector<std::string> keys = untouched;
    bool opened = false;
    try {
        opened = dm::OpenTestSetKeys(blob, keyText, keys);
    } catch (const dm::CipherError&) {
        Check(!dm::IsUsableBlowfishKey(keyText.size()));
        return 0;
    }
    Check(dm::IsUsableBlowfishKey(keyText.size()));
    if (opened) {
        Check(keys.size() == (blob.size() - keyText.size()) / 8);
        for (const std::string& k : keys) Check(k.size() == 8);
    } else {
        Check(keys == untouched);
    }

    // Sealed as the kit seals: the key text, then the keys; what opens is exactly the keys.
    std::vector<std::string> sealedKeys;
    for (std::size_t off = 0; off + 8 <= blob.size(); off += 8) sealedKeys.emplace_back(blob.substr(off, 8));
    std::string plain(keyText);
    for (const std::string& k : sealedKeys) plain += k;
    std::vector<std::string> back;
    Check(dm::OpenTestSetKeys(dm::EncryptWithKey(keyText, plain), keyText, back));
    Check(back == sealedKeys);
    return 0;
}
