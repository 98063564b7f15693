/*
 * Parses INI text into a map of lower-cased section and key names and turns it into the program's
 * settings. load reads the whole file and hands it to parse, which rebuilds the map; the value
 * lookups lower-case their arguments to match. ReadAppConfig goes through these lookups and falls
 * back on defaults for missing entries and for numbers out of range.
 */
#include "app/Config.h"

#include <QString>
#include <fstream>
#include <sstream>

namespace dm {
namespace {

// Changes ASCII letters only, so the bytes of Russian names pass unchanged whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

}  // namespace

bool IniFile::load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    parse(ss.str());
    return true;
}

void IniFile::parse(const std::string& text) {
    data_.clear();
    std::string section;
    bool haveSection = false;
    bool repeated = false;  // inside a second header of a section already seen: all its keys ignored
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        // The last line may lack a newline: pos then goes one past the size, which ends the loop.
        pos = nl == std::string::npos ? text.size() + 1 : nl + 1;
        if (line.size() >= 3 && static_cast<unsigned char>(line[0]) == 0xEF &&
            static_cast<unsigned char>(line[1]) == 0xBB && static_cast<unsigned char>(line[2]) == 0xBF)
            line.erase(0, 3);
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';') continue;
        if (t[0] == '[') {
            std::size_t close = t.find(']');
            // For "[Server]" close is 7 and the six characters between the brackets give "server";
            // without a closing bracket the rest of the line is the name.
            section = Lower(Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            haveSection = true;
            // try_emplace reports false for a name already stored, so after [a], [b], [A] the keys
            // under the third header are skipped.
            repeated = !data_.try_emplace(section).second;
            continue;
        }
        if (!haveSection || repeated) continue;
        std::size_t eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Lower(Trim(t.substr(0, eq)));
        if (key.empty()) continue;
        std::string val = Trim(t.substr(eq + 1));
        // The size check keeps a lone quote character as a value. Only a matching pair is removed,
        // and after trimming, so blanks inside the quotes survive.
        if (val.size() >= 2 &&
            ((val.front() == '"' && val.back() == '"') || (val.front() == '\'' && val.back() == '\'')))
            val = val.substr(1, val.size() - 2);
        data_[section].emplace(key, val);  // the first occurrence of a key wins
    }
}

std::optional<std::string> IniFile::value(const std::string& section, const std::string& key) const {
    auto s = data_.find(Lower(section));
    if (s == data_.end()) return std::nullopt;
    auto k = s->second.find(Lower(key));
    if (k == s->second.end()) return std::nullopt;
    return k->second;
}

std::string IniFile::value(const std::string& section, const std::string& key, const std::string& def) const {
    auto v = value(section, key);
    return v ? *v : def;
}

AppConfig ReadAppConfig(const IniFile& ini, const std::string& defaultKamPath) {
    AppConfig c;
    c.host = ini.value("SERVER", "host", "");
    // A host "srv" gives "srv:", while "LOCALHOST" gives an empty prefix.
    c.serverPrefix = (c.host.empty() || Lower(c.host) == "localhost") ? std::string() : c.host + ":";
    c.kamName = ini.value("KAMDATABASE", "name", defaultKamPath);
    c.resName = ini.value("RESDATABASE", "name", "");
    c.user = ini.value("SERVER", "user", "");
    // The default argument of value() covers only a missing key, so a user key with nothing after
    // the equals sign needs this second check.
    if (c.user.empty()) c.user = "sysdba";
    c.password = ini.value("SERVER", "password", "masterkey");
    c.needLog = ini.value("OPTIONS", "needlog", "yes") != "no";
    // Anything but a whole number from 0 to a day keeps the default.
    bool ok = false;
    const int autosave = QString::fromStdString(ini.value("OPTIONS", "autosave", "60")).trimmed().toInt(&ok);
    // 0 is accepted here but not for the two waits below, which start at 1.
    if (ok && autosave >= 0 && autosave <= 86400) c.autosaveSeconds = autosave;
    const int attachWait =
        QString::fromStdString(ini.value("OPTIONS", "attachwait", "30")).trimmed().toInt(&ok);
    if (ok && attachWait >= 1 && attachWait <= 86400) c.attachWaitSeconds = attachWait;
    const int dbWait = QString::fromStdString(ini.value("OPTIONS", "dbwait", "60")).trimmed().toInt(&ok);
    if (ok && dbWait >= 1 && dbWait <= 86400) c.dbWaitSeconds = dbWait;
    return c;
}

}  // namespace dm
