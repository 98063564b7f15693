/*
 * Packs a list of pictures into one byte string: a header, a directory of fixed-size entries, then
 * the image bytes. Data offsets are worked out before any data is appended, so the entry size
 * constants must agree with the fields written.
 */
#include "PictureContainer.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace kamkit {
namespace {

// Length byte, then the characters, then zero filling up to the field width.
void PutShortString(std::string& out, const std::string& s, std::size_t maxLen) {
    if (s.size() > maxLen) throw std::runtime_error("picture name too long: " + s);
    out.push_back(static_cast<char>(s.size()));
    out += s;
    out.append(maxLen - s.size(), '\0');
}

// Lowest byte first: 258 in two bytes gives 2, 1.
void PutLe(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

std::string PackPictures(const std::vector<PictureSource>& pictures, bool iv2) {
    if (pictures.empty()) return {};
    if (pictures.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::runtime_error("too many pictures in one container");
    std::string out;
    PutShortString(out, iv2 ? "_iv2_" : "_iv3_", 5);
    PutLe(out, static_cast<std::uint32_t>(pictures.size()), 2);
    const std::size_t entry = iv2 ? kIv2EntrySize : kIv3EntrySize;
    // The header takes 6 + 2 bytes. An _iv3_ entry is 17 + 37 + 4 + 4 = 62, so with two pictures
    // the data starts at 8 + 124 = 132.
    std::size_t offset = out.size() + pictures.size() * entry;
    for (const PictureSource& p : pictures) {
        if (iv2) {
            PutShortString(out, p.name, 25);
        } else {
            PutShortString(out, p.folder, 16);
            PutShortString(out, p.name, 36);
        }
        // Size and offset must both fit a signed 32-bit number.
        if (p.data.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
            offset > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            throw std::runtime_error("picture too large: " + p.name);
        PutLe(out, static_cast<std::uint32_t>(p.data.size()), 4);
        PutLe(out, static_cast<std::uint32_t>(offset), 4);
        offset += p.data.size();
    }
    for (const PictureSource& p : pictures) out += p.data;
    return out;
}

}  // namespace kamkit
