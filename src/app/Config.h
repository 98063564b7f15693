// DMconfig.ini with Windows INI semantics, and the settings the program takes from it.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace dm {

// Sections and keys case-insensitive (ASCII), the first occurrence wins, values verbatim but for
// surrounding blanks and one pair of surrounding quotes; bytes kept as they are. A section that
// appears again is ignored as a whole: none of the repeat's keys count, not even those the first
// occurrence lacks.
class IniFile {
  public:
    bool load(const std::string& path);  // false when the file cannot be read
    void parse(const std::string& text);
    std::optional<std::string> value(const std::string& section, const std::string& key) const;
    std::string value(const std::string& section, const std::string& key, const std::string& def) const;

  private:
    std::map<std::string, std::map<std::string, std::string>> data_;  // lower-cased names
};

struct AppConfig {
    std::string host;            // raw [SERVER] host
    std::string serverPrefix;    // "" when host is empty or "localhost" in any case, else host + ":"
    std::string kamName;         // [KAMDATABASE] name or the default path
    std::string resName;         // [RESDATABASE] name
    std::string user;            // [SERVER] user, default "sysdba"; an empty value keeps the default
    std::string password;        // [SERVER] password, default "masterkey"
    bool needLog = true;         // false only for exactly "no"
    int autosaveSeconds = 60;    // [OPTIONS] autosave: a whole number of seconds, 0 = save on leaving only
    int attachWaitSeconds = 30;  // [OPTIONS] attachwait: the longest wait for a first attach, 1 s to a day
    int dbWaitSeconds = 60;      // [OPTIONS] dbwait: the longest wait for any later call to a server
};

AppConfig ReadAppConfig(const IniFile& ini, const std::string& defaultKamPath);

}  // namespace dm
