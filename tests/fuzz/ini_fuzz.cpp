// libFuzzer target: DMconfig.ini text of any bytes through the reader and the settings derived from it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/Config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dm::IniFile ini;
    ini.parse(std::string(reinterpret_cast<const char*>(data), size));
    const dm::AppConfig c = dm::ReadAppConfig(ini, "/prog/KamBase/base.kam");
    // A prefix is either empty or the host followed by one colon.
    if (!c.serverPrefix.empty() && c.serverPrefix != c.host + ":") __builtin_trap();
    return 0;
}
