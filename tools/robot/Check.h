// The checker of one robot: compares the robot's journal with the results database of its program
// directory while the robot is not running. A save the journal left pending (the robot was killed
// during it) is found in the database wholly or not at all, and the finding is appended to the journal
// ("resolved"), so that the next check starts from what the database holds.
#pragma once

#include <string>
#include <vector>

namespace dm::robot {

struct CheckResult {
    int checks = 0;
    int lost = 0;                    // a completed save, the session, the end or the questionnaire missing
    int mismatched = 0;              // anything else that differs from the journal or breaks an invariant
    int warnings = 0;                // warnings of the engine's validation that found no error
    std::vector<std::string> notes;  // one line per finding
};

struct CheckTarget {
    std::string journal;
    std::string programDir;  // its ResBase holds the robot's results file
    std::string login;
    std::string gfix;  // the engine's validation tool; empty: no validation
};

CheckResult CheckRobot(const CheckTarget& t);

}  // namespace dm::robot
