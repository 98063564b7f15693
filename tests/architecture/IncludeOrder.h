// The include rules of ARCHITECTURE.md as a check over a source tree: every #include of a file under
// src/ and tools/ against the floors of the tree and the Qt modules the core links.
//
//   core folder f     the core of f and of the folders below it in the order; QtCore headers only
//   widgets/          the core and widgets/
//   f/forms/          the core of f and below, widgets/, and f/forms/; the top folder's forms may also
//                     include every other folder's forms
//   src/*.cpp         the program entry: anything
//   tools/            the core and their own files; QtCore headers only (window tools: anything; a tool
//                     with a window of its own: the core, its own files and every Qt header)
//
// An include in src/ names its folder ("db/Database.h"), so no include escapes the check.
#pragma once

#include <string>
#include <vector>

namespace dm::arch {

struct Rules {
    std::vector<std::string> order;          // the core folders, lowest first; the last one is the top
    std::string qtIncludeDir;                // the folder that holds QtCore/, QtGui/, QtWidgets/ ...
    std::vector<std::string> windowTools;    // files under tools/ that drive the windows
    std::vector<std::string> qtWidgetTools;  // files under tools/ with Qt widgets of their own, none of src/
};

// The core folders in the order ARCHITECTURE.md gives them: its line of folders joined by arrows.
std::vector<std::string> OrderFromArchitecture(const std::string& markdown);

struct Violation {
    std::string file;     // relative to the root
    int line = 0;         // 0: the file as a whole
    std::string include;  // as written between the quotes or the angle brackets
    std::string why;

    std::string text() const;
};

// Every include of the tree at root that breaks the rules, and every file in a folder of src/ the order
// does not place.
std::vector<Violation> Violations(const std::string& root, const Rules& rules);

}  // namespace dm::arch
