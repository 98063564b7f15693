/*
 * Runs the results command in-process with string streams in place of the console, so tests get
 * its exit code and both outputs as values, and cuts text into lines.
 */
#include "RoomFixture.h"

#include <cstdlib>
#include <sstream>

namespace dm::resultstool_test {

CommandRun RunCommand(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::ostringstream out, err;
    CommandRun r;
    const auto lookup = [&env](const char* name) -> const char* {
        // The pointer handed out belongs to the caller's map, which outlives the command's run.
        if (auto it = env.find(name); it != env.end()) return it->second.c_str();
        const std::string n = name;
        return n == "ISC_USER" || n == "ISC_PASSWORD" ? nullptr : std::getenv(name);
    };
    r.code = resultstool::RunResultsCommand(args, lookup, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace dm::resultstool_test
