// Results files that carry code of their own: triggers, checks, computed columns, index expressions
// and views whose code reaches another results file (execute statement ... on external) and writes a
// row into it, as a student who altered the file at one station could aim at another station's file.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace dm::test {

struct HostilePlant {
    const char* name;
    // Alters the results file `file` so that its code, once it runs, writes into `target`.
    std::function<void(const std::string& file, const std::string& target)> plant;
    const char* found;  // how db::SelfRunningCode names what was planted
};

// Each plant runs where this program reads or writes: on connect, on the stamp of `versions` (the
// file's stamp is set to an older program first), on the read of r_fios.
const std::vector<HostilePlant>& HostilePlants();

// An ON CONNECT trigger that never ends.
void PlantEndlessOnConnect(const std::string& file);

// Extra tables and a procedure that writes into `target` when it is called: nothing calls it.
void PlantIdleProcedure(const std::string& file, const std::string& target);

// The rows the plants write into a target file (r_fios rows named "planted").
int PlantedRows(const std::string& target);

}  // namespace dm::test
