// kamkit: makes a complete program directory from a folder of readable test materials.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Kit.h"
#include "common/Version.h"
#include "db/Database.h"

namespace {

// The exit statuses in the last line must stay in step with the code: Usage returns 2 for a bad
// command line, and main returns 1 when the engine cannot be prepared or the build fails.
const char kUsage[] =
    "usage: kamkit --source DIR --out DIR [--answer-key DIR] [--act-mode CODE] [--no-encrypt]\n"
    "              [--page-key TEXT] [--keep-answer-key] [--grow-mb N]\n"
    "  --source DIR       folder of test materials (manifest.json, HTML and picture files)\n"
    "  --out DIR          program directory to write (DMconfig.ini, dalmirot.bin, KamBase/, ResBase/, "
    "Logs/)\n"
    "  --answer-key DIR   folder for the answer key, outside the program directory (default: the program\n"
    "                     directory's name with -answer-key): answer-key.fdb, the task database with the\n"
    "                     correct options marked, and answer-key.csv (taskid,answerid,trueflg)\n"
    "  --act-mode CODE    exam programme code to store instead of the materials' own (e.g. ko)\n"
    "  --no-encrypt       leave the pages of KamBase/base.kam unencrypted\n"
    "  --page-key TEXT    the page key (1 to 56 bytes) instead of a random one (the demo's fixed key)\n"
    "  --keep-answer-key  keep the correct options marked in KamBase/base.kam too (not for an exam)\n"
    "  --grow-mb N        add filler task sets until base.kam is at least N MiB (benchmarks)\n"
    "  --help, --version  this text; the version\n"
    "exit status: 0 the program directory written, 1 it could not be made, 2 usage error\n";

// A null problem means the text was asked for, so it goes to stdout with status 0. Otherwise the
// reason comes first, both go to stderr and the status is 2. main returns the result as its own
// exit status.
int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "kamkit: %s\n", problem);
    std::fputs(kUsage, problem ? stderr : stdout);
    return problem ? 2 : 0;
}

}  // namespace

// All arguments are read before the engine is prepared, so a usage error ends the run before any
// build starts. An option given twice keeps its last value.
int main(int argc, char** argv) {
    kamkit::KitOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") return Usage(nullptr);
        if (a == "--version") {
            std::printf("kamkit %s\n", dm::kProgramVersion);
            return 0;
        }
        if (a == "--no-encrypt") {
            o.encryptBase = false;
        } else if (a == "--keep-answer-key") {
            o.keepAnswerKey = true;
        } else if (a == "--source" || a == "--out" || a == "--act-mode" || a == "--grow-mb" ||
                   a == "--page-key" || a == "--answer-key") {
            // The value is the next argument whatever it looks like, and ++i keeps the loop from
            // reading it again: "--source --out x" stores "--out" as the source and then stops at
            // x as an unknown argument.
            const char* v = i + 1 < argc ? argv[++i] : nullptr;
            if (!v) return Usage(("missing value of " + a).c_str());
            if (a == "--source") o.sourceDir = v;
            if (a == "--out") o.outDir = v;
            if (a == "--act-mode") o.actMode = v;
            if (a == "--answer-key") o.answerKeyDir = v;
            if (a == "--page-key") {
                if (!*v) return Usage("--page-key takes 1 to 56 bytes");
                o.pageKey = v;
            }
            if (a == "--grow-mb") {
                char* end = nullptr;
                const unsigned long long mb = std::strtoull(v, &end, 10);
                // A non-empty rest at end rejects input such as "12x". A number too large for
                // strtoull comes back as its maximum, which the 4096 limit rejects.
                if (!*v || *end || mb == 0 || mb > 4096) return Usage("--grow-mb takes 1..4096");
                // The largest accepted value, 4096, gives 4294967296 bytes, which no longer fits
                // 32 bits, hence the unsigned long long factors.
                o.growToBytes = mb * 1024ull * 1024ull;
            }
        } else {
            return Usage(("unknown argument " + a).c_str());
        }
    }
    // Tested after the loop, so the two options may come in either order.
    if (o.sourceDir.empty() || o.outDir.empty()) return Usage("--source and --out are required");

    try {
        // The user id in the name gives each user of the machine a separate lock path.
        // temp_directory_path can throw, so it stands inside the try as well.
        const auto lock =
            std::filesystem::temp_directory_path() / ("kamkit-fblock-" + std::to_string(::getuid()));
        dm::db::PrepareEngineEnvironment(lock.string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kamkit: %s\n", e.what());
        return 1;
    }
    std::string error;
    const bool built = kamkit::BuildProgramDir(o, &error);
    // Runs whether or not the build succeeded, so it has to come before the test of built and its
    // early return.
    dm::db::ShutdownEngine();
    if (!built) {
        std::fprintf(stderr, "kamkit: %s\n", error.c_str());
        return 1;
    }
    const std::string answerKey =
        o.answerKeyDir.empty() ? kamkit::DefaultAnswerKeyDir(o.outDir) : o.answerKeyDir;
    std::printf("kamkit: program directory written to %s\n", o.outDir.c_str());
    std::printf("kamkit: answer key written to %s (keep it off the stations)\n", answerKey.c_str());
    return 0;
}
