// Byte substitution of task-database texts; the table is a build-time setting given as 512 hex digits.
#include "content/URecode.h"

#include <cstdio>
#include <cstdlib>

#include "content/BuildSettings.h"

namespace dm {

namespace {

constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr bool AllHex(const char* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (HexDigit(s[i]) < 0) return false;
    return true;
}

static_assert(sizeof(dm::build::kRecodeTableHex) == 512 + 1, "the recode table has 512 hex digits");
static_assert(AllHex(dm::build::kRecodeTableHex, 512), "the recode table must consist of hex digits");

constexpr RecodeTableT ParseTable(const char* hex) {
    RecodeTableT t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]));
    return t;
}

constexpr RecodeTableT kDefaultTable = ParseTable(dm::build::kRecodeTableHex);

// The inverse exists only for a permutation. A table that maps two bytes to one value is a legal
// setting for the client (it only recodes), but nothing can prepare texts for it: InverseRecodeTable
// then stops the process with a message, since any other answer would silently corrupt content.
RecodeTableT MakeInverse(const RecodeTableT& t) {
    RecodeTableT inv{};
    bool seen[256] = {};
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (seen[t[i]]) {
            std::fputs("fatal: the configured recode table is not a permutation; it has no inverse\n",
                       stderr);
            std::abort();
        }
        seen[t[i]] = true;
        inv[t[i]] = static_cast<std::uint8_t>(i);
    }
    return inv;
}

}  // namespace

const RecodeTableT& DefaultRecodeTable() { return kDefaultTable; }

const RecodeTableT& InverseRecodeTable() {
    static const RecodeTableT inverse = MakeInverse(kDefaultTable);
    return inverse;
}

std::string RecodeWith(std::string_view text, const RecodeTableT& table) {
    std::string out(text.size(), '\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        out[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
    return out;
}

std::string Recode(std::string_view text) { return RecodeWith(text, kDefaultTable); }

std::string Unrecode(std::string_view text) { return RecodeWith(text, InverseRecodeTable()); }

}  // namespace dm
