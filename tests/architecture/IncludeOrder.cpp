/*
 * Lists the .h and .cpp files under src/ and tools/ and reports the includes that cross the
 * permitted layers. Violations sorts the paths and hands them to CheckFile, which places a file by
 * its path and asks one shared Checker about its includes. Quoted includes are judged by path
 * alone, against the folder order; angled ones by their Qt module, looked up among the Qt headers.
 * Each answer is a reason in words, or an empty string when the include is allowed. The rules must
 * hold the order before the check runs; OrderFromArchitecture can draw it from a document.
 */
#include "IncludeOrder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace dm::arch {
namespace {

// What a file or an include is, by its path.
struct Place {
    enum Kind { Core, Forms, Widgets, Entry, Tool, WindowTool, Local, Unplaced } kind;
    std::string folder;  // Core and Forms: the core folder; Unplaced: the folder of src/
};

std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::stringstream ss(path);
    for (std::string p; std::getline(ss, p, '/');) parts.push_back(p);
    return parts;
}

bool Has(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// An include written "folder/..." as the files of src/ write them.
Place PlaceOfInclude(const std::string& include, const Rules& rules) {
    const std::vector<std::string> parts = Split(include);
    if (parts.size() < 2) return {Place::Local, {}};
    if (parts[0] == "widgets") return {Place::Widgets, {}};
    if (!Has(rules.order, parts[0])) return {Place::Local, {}};
    if (parts.size() >= 3 && parts[1] == "forms") return {Place::Forms, parts[0]};
    return {Place::Core, parts[0]};
}

// A file by its path relative to the root.
Place PlaceOfFile(const std::string& file, const Rules& rules) {
    const std::vector<std::string> parts = Split(file);
    // Tested first, because a file directly in tools/ also has two parts and would otherwise count
    // as Entry.
    if (parts[0] == "tools") return {Has(rules.windowTools, file) ? Place::WindowTool : Place::Tool, {}};
    if (parts.size() == 2) return {Place::Entry, {}};
    if (parts[1] == "widgets") return {Place::Widgets, {}};
    if (!Has(rules.order, parts[1])) return {Place::Unplaced, parts[1]};
    if (parts.size() >= 4 && parts[2] == "forms") return {Place::Forms, parts[1]};
    return {Place::Core, parts[1]};
}

class Checker {
  public:
    explicit Checker(const Rules& rules) : rules_(rules) {}

    // Why the file may not include this quoted include; empty when it may.
    std::string quoted(const Place& from, const std::string& include, bool inSrc) const {
        const Place to = PlaceOfInclude(include, rules_);
        // Stands before the switch, so in src/ even the program entry must name the folder, while
        // a tool may include its own files by bare name.
        if (to.kind == Place::Local) return inSrc ? "an include in src/ names its folder" : "";
        switch (from.kind) {
            case Place::Entry:
            case Place::WindowTool:
                return "";
            case Place::Tool:
                return to.kind == Place::Core ? "" : "tools include the core only";
            case Place::Core:
                if (to.kind != Place::Core) return "the core includes no window code";
                return below(to.folder, from.folder);
            case Place::Widgets:
                return to.kind == Place::Forms ? "widgets lie below the forms" : "";
            case Place::Forms:
                if (to.kind == Place::Widgets) return "";
                if (to.kind == Place::Core) return below(to.folder, from.folder);
                // Only Forms is left here, and PlaceOfInclude gives that kind only for a folder
                // found in the order, so back() has an element to return.
                if (to.folder == from.folder || from.folder == rules_.order.back()) return "";
                return "the forms of " + from.folder + " include no other folder's forms";
            default:
                return "";
        }
    }

    // Why a core file or a core-only tool may not include this angled include; empty when it may.
    std::string angled(const std::string& include) {
        if (include.empty() || include[0] != 'Q') return "";
        const std::string module = qtModule(include);
        if (module.empty() || module == "QtCore") return "";
        return "a " + module + " header: the core links QtCore only";
    }

  private:
    // Compares positions in the order, where the smaller one is lower. With common at 0 and db at
    // 3, db may include common (0 <= 3), but common including db gives "common lies below db". A
    // folder may include itself, as the ranks are equal.
    std::string below(const std::string& to, const std::string& from) const {
        const auto rank = [this](const std::string& f) {
            return std::find(rules_.order.begin(), rules_.order.end(), f) - rules_.order.begin();
        };
        if (rank(to) <= rank(from)) return "";
        return from + " lies below " + to;
    }

    // The Qt module of a header ("QtWidgets" for <QWidget> and <QtWidgets/QWidget>); empty if none.
    std::string qtModule(const std::string& include) {
        const std::string::size_type slash = include.find('/');
        if (slash != std::string::npos) {
            const std::string m = include.substr(0, slash);
            return m.rfind("Qt", 0) == 0 ? m : "";
        }
        if (const auto it = modules_.find(include); it != modules_.end()) return it->second;
        std::string found;
        // QtCore goes first: it spares the scan for its headers, and as directory iteration has no
        // fixed order, a header found there counts as QtCore whichever other folder holds the
        // name.
        if (fs::exists(fs::path(rules_.qtIncludeDir) / "QtCore" / include)) {
            found = "QtCore";
        } else {
            std::error_code ec;
            for (const fs::directory_entry& d : fs::directory_iterator(rules_.qtIncludeDir, ec))
                if (d.is_directory() && fs::exists(d.path() / include)) {
                    found = d.path().filename().string();
                    break;
                }
        }
        // Empty answers are kept too, so an unknown name costs one scan.
        modules_[include] = found;
        return found;
    }

    const Rules& rules_;
    std::map<std::string, std::string> modules_;
};

bool IsSource(const fs::path& p) { return p.extension() == ".h" || p.extension() == ".cpp"; }

void CheckFile(const fs::path& root, const std::string& file, Checker& checker, const Rules& rules,
               std::vector<Violation>& out) {
    // Group 1 is the opening mark and tells quoted from angled; group 2 is the path. The anchor
    // leaves out an include behind //, while spaces around # are accepted.
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    const Place from = PlaceOfFile(file, rules);
    if (from.kind == Place::Unplaced) {
        out.push_back({file, 0, {}, "src/" + from.folder + "/ is no folder of the include order"});
        return;
    }
    const bool inSrc = file.rfind("src/", 0) == 0;
    // A tool in qtWidgetTools may take any Qt header but stays Tool for its quoted includes, so
    // widgets/ and the forms remain closed to it.
    const bool coreOnly =
        from.kind == Place::Core || (from.kind == Place::Tool && !Has(rules.qtWidgetTools, file));
    std::ifstream in(root / file);
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        ++n;
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string target = m[2];
        const std::string why = m[1] == "\"" ? checker.quoted(from, target, inSrc)
                                : coreOnly   ? checker.angled(target)
                                             : std::string();
        if (!why.empty()) out.push_back({file, n, target, why});
    }
}

}  // namespace

std::string Violation::text() const {
    return file + ":" + std::to_string(line) + ": " + (include.empty() ? "" : include + ": ") + why;
}

std::vector<std::string> OrderFromArchitecture(const std::string& markdown) {
    static const std::regex chain(R"(^\s*[a-z]+(\s*→\s*[a-z]+)+\s*$)");
    static const std::regex word("[a-z]+");
    std::stringstream ss(markdown);
    for (std::string line; std::getline(ss, line);) {
        // The whole line must be lower-case words joined by arrows, so prose around it does not
        // match. "common → db → app" gives {common, db, app}, and the first such line wins.
        if (!std::regex_match(line, chain)) continue;
        std::vector<std::string> order;
        for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
            order.push_back(it->str());
        return order;
    }
    // With an empty order, every folder of src/ but widgets/ counts as Unplaced.
    return {};
}

std::vector<Violation> Violations(const std::string& root, const Rules& rules) {
    std::vector<std::string> files;
    for (const char* top : {"src", "tools"}) {
        const fs::path dir = fs::path(root) / top;
        if (!fs::is_directory(dir)) continue;
        // Paths are stored with forward slashes on every platform, as Split cuts at them and the
        // tool lists are compared with whole paths.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file() && IsSource(e.path()))
                files.push_back(fs::relative(e.path(), root).generic_string());
    }
    // Directory iteration has no fixed order; sorting makes the reports repeatable.
    std::sort(files.begin(), files.end());
    Checker checker(rules);
    std::vector<Violation> out;
    for (const std::string& f : files) CheckFile(root, f, checker, rules, out);
    return out;
}

}  // namespace dm::arch
