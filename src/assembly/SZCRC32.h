// CRC-32 (reflected polynomial 0xEDB88320, the ZIP/zlib one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dm {

std::uint32_t Crc32Buffer(const void* bytes, std::size_t length);
inline std::uint32_t Crc32Buffer(std::string_view bytes) { return Crc32Buffer(bytes.data(), bytes.size()); }

}  // namespace dm
