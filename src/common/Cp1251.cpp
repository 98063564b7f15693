/*
 * Converts between UTF-16 text and Windows-1251 bytes, one code unit to one byte. ASCII passes
 * through unchanged, the letters А..я are computed by offset, and the rest goes through one table
 * that both directions share, so a byte string survives the trip to Unicode and back.
 */
#include "common/Cp1251.h"

#include <array>

namespace dm {
namespace {

// Code points of bytes 0x80..0xBF; the unassigned byte 0x98 maps to U+0098 so that no byte is lost.
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// i is the byte minus 0x80, 0..127. Only the first 64 table entries are filled, so byte 0xFF (i =
// 127) is computed as 0x0410 + 63 = 0x044F.
char16_t HighAt(int i) {
    if (i < 64) return kHigh[i];
    return static_cast<char16_t>(0x0410 + (i - 64));  // А..я are contiguous
}

}  // namespace

std::string ToCp1251(const QString& s) {
    std::string out;
    out.reserve(s.size());
    for (QChar qc : s) {
        const char16_t c = qc.unicode();
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        // Stays '?' when neither branch matches; a character above U+FFFF arrives as two
        // surrogates and so gives two of them.
        char b = '?';
        if (c >= 0x0410 && c <= 0x044F) {
            b = static_cast<char>(0xC0 + (c - 0x0410));
        } else {
            for (int i = 0; i < 64; ++i) {
                if (kHigh[i] == c) {
                    b = static_cast<char>(0x80 + i);
                    break;
                }
            }
        }
        out.push_back(b);
    }
    return out;
}

QString FromCp1251(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out.append(QChar(b));
        } else {
            out.append(QChar(HighAt(b - 0x80)));
        }
    }
    return out;
}

// fromStdString reads the path as UTF-8.
std::string PathText(const std::string& path) { return ToCp1251(QString::fromStdString(path)); }

}  // namespace dm
