// Windows-1251 <-> Unicode at the widget and log boundary.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace dm {

std::string ToCp1251(const QString& s);  // unmappable characters become '?'
QString FromCp1251(std::string_view bytes);

}  // namespace dm
