// Byte substitution applied to every HTML text and full name read from the task database.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace dm {

using RecodeTableT = std::array<std::uint8_t, 256>;

const RecodeTableT& DefaultRecodeTable();
// Inverse permutation of DefaultRecodeTable (the kit stores text through it).
const RecodeTableT& InverseRecodeTable();

std::string RecodeWith(std::string_view text, const RecodeTableT& table);
std::string Recode(std::string_view text);
std::string Unrecode(std::string_view text);

}  // namespace dm
