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
    bool keepAnswerKey = false;         // the station's t_answers keep their TrueFlg (else all 0)
    std::string pageKey;                // empty: a random key drawn for this run
    std::string answerKeyDir;           // empty: DefaultAnswerKeyDir(outDir); never inside outDir
    std::string enginePassword = "masterkey";
    unsigned long long growToBytes = 0;   // benchmark: add filler tasks until base.kam is at least this size
    bool writeQuestionnaireTable = true;  // false: no q_Anks table at all
};

// The answer key's files: the full task database (plain pages, every TrueFlg as the materials give it)
// and its options as CSV (taskid,answerid,trueflg).
inline constexpr char kAnswerKeyDatabase[] = "answer-key.fdb";
inline constexpr char kAnswerKeyCsv[] = "answer-key.csv";

// Writes DMconfig.ini, dalmirot.bin, KamBase/base.kam, empty ResBase/ and Logs/, and the answer key
// into its own folder. False with a reason.
bool BuildProgramDir(const KitOptions& o, std::string* error);

// The folder beside the program directory that takes the answer key by default: <outDir>-answer-key.
std::string DefaultAnswerKeyDir(const std::string& outDir);

// The fixed page key of the demo and the tests' program directories.
std::string DemoPageKey();

// The page key of a kit run without a given one: random bytes.
std::string RandomPageKey();

}  // namespace kamkit
