// dmsoakcheck: checks one robot's journal against its results database (the robot not running).
// Usage: dmsoakcheck --journal FILE --dir PROGRAM_DIR --login L [--gfix PATH]
// Prints each finding on stderr and last "warnings=N checks=N lost=N mismatched=N" (warnings: of the
// engine's validation, which found no error); exit 0 when nothing was lost or mismatched.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Check.h"
#include "db/Database.h"

int main(int argc, char** argv) {
    dm::robot::CheckTarget t;
    const std::vector<std::string> a(argv + 1, argv + argc);
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        if (a[i] == "--journal")
            t.journal = a[i + 1];
        else if (a[i] == "--dir")
            t.programDir = a[i + 1];
        else if (a[i] == "--login")
            t.login = a[i + 1];
        else if (a[i] == "--gfix")
            t.gfix = a[i + 1];
    }
    if (t.journal.empty() || t.programDir.empty() || t.login.empty()) {
        std::fprintf(stderr, "usage: dmsoakcheck --journal FILE --dir DIR --login L [--gfix PATH]\n");
        return 2;
    }
    if (const char* lock = std::getenv("FIREBIRD_LOCK"); !lock || !*lock)
        dm::db::PrepareEngineEnvironment(t.programDir + "/.lock");
    const dm::robot::CheckResult r = dm::robot::CheckRobot(t);
    for (const std::string& n : r.notes) std::fprintf(stderr, "%s: %s\n", t.login.c_str(), n.c_str());
    std::printf("warnings=%d checks=%d lost=%d mismatched=%d\n", r.warnings, r.checks, r.lost, r.mismatched);
    dm::db::ShutdownEngine();
    return r.lost == 0 && r.mismatched == 0 ? 0 : 1;
}
