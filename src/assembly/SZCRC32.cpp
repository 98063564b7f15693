/*
 * Computes a buffer's CRC-32 with zlib, carrying the running value from chunk to chunk.
 */
#include "assembly/SZCRC32.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace dm {

std::uint32_t Crc32Buffer(const void* bytes, std::size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* p = static_cast<const Bytef*>(bytes);
    while (length > 0) {
        // zlib takes a uInt length, which can be narrower than size_t.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
        crc = crc32(crc, p, chunk);
        p += chunk;
        length -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace dm
