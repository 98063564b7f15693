// dalmirot-results: the arguments, the engine login and the run over every database named.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace dm::resultstool {

// An environment variable, or null when unset.
using EnvLookup = std::function<const char*(const char*)>;

// Runs the command on its arguments (without the program name). The report goes to `out`, one line
// per database that cannot be read to `err`. Returns 0 when every database was read, 1 when any could
// not be, 2 for a usage error.
int RunResultsCommand(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out,
                      std::ostream& err);

extern const char kResultsUsage[];

}  // namespace dm::resultstool
