// dalmirot-results: the sessions and groups of results databases at a glance, before they are sent on.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ResultsCommand.h"
#include "db/Database.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = dm::resultstool::RunResultsCommand(
        args, [](const char* name) -> const char* { return std::getenv(name); }, std::cout, std::cerr);
    dm::db::ShutdownEngine();
    return code;
}
