// Text encodings: Windows-1251 <-> Unicode at the widget, log and database boundary, and UTF-8
// literals.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace dm {

std::string ToCp1251(const QString& s);  // unmappable characters become '?'
QString FromCp1251(std::string_view bytes);
// A file-system path as Windows-1251 bytes for texts of the log and the results database.
std::string PathText(const std::string& path);

// UTF-8 literal to QString.
inline QString U8(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace dm
