// The preparation kit: readable test materials -> a complete program directory.
#pragma once

#include <string>
#include <vector>

namespace kamkit {

struct KitOptions {
    std::string sourceDir;              // a materials folder (demo/control, demo/rehearsal, test fixtures)
    std::string outDir;                 // program directory to write (created; existing files replaced)
    std::string actMode;                // non-empty: overrides the programme code of the materials ("ko")
    std::vector<std::string> extraSql;  // run on the task database after loading, before read-only/encryption
    bool encryptBase = true;            // page-encrypt KamBase/base.kam
    std::string pageKey;                // empty: the demo page key
    std::string enginePassword = "masterkey";
    unsigned long long growToBytes = 0;   // benchmark: add filler tasks until base.kam is at least this size
    bool writeQuestionnaireTable = true;  // false: no q_Anks table at all
};

// Writes DMconfig.ini, dalmirot.bin, KamBase/base.kam, empty ResBase/ and Logs/. False with a reason.
bool BuildProgramDir(const KitOptions& o, std::string* error);

// The demo page key (the kit's default).
std::string DemoPageKey();

}  // namespace kamkit
