#include "ProgramDir.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

#include "DbTestEnv.h"
#include "KitCache.h"
#include "db/Database.h"

namespace fs = std::filesystem;

// Kit output is kept per process (option key -> built folder) and, for materials of the source tree,
// across the processes of a build tree in <build>/test-cache/progdirs, keyed by the options, the
// materials' contents and the kit's build (KitCache). A test binary linked before the kit libraries
// last changed builds its own. A built folder holds program/ and answer-key/.

namespace {

std::mutex& Lock() {
    static std::mutex m;
    return m;
}

// The process's own temp root; removed at exit.
struct TempRoot {
    fs::path path;
    TempRoot() {
        std::random_device rd;
        path = fs::path(dm::test::TestTempBase()) /
               ("dm-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd() % 1000000));
        fs::create_directories(path);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TempRoot& Root() {
    static TempRoot root;
    return root;
}

int counter = 0;

// Every field changes the output; a new field of KitOptions belongs in this key.
static_assert(sizeof(kamkit::KitOptions) == 240, "KitOptions changed: add the new field to CacheKey");

std::string CacheKey(const std::string& src, const kamkit::KitOptions& o) {
    std::string k = src + '\x1f' + o.actMode + '\x1f' + (o.encryptBase ? "e" : "p") +
                    (o.keepAnswerKey ? "k" : "-") + '\x1f' + o.pageKey + '\x1f' + o.enginePassword + '\x1f' +
                    std::to_string(o.growToBytes) + '\x1f' + (o.writeQuestionnaireTable ? "q" : "-");
    for (const std::string& s : o.extraSql) k += '\x1e' + s;
    return k;
}

bool Inside(const fs::path& p, const fs::path& root) {
    const auto [r, _] = std::mismatch(root.begin(), root.end(), p.begin(), p.end());
    return r == root.end();
}

// The folder whose contents fingerprint a materials folder inside the source tree: its parent, since
// materials name files beside them (demo/control takes its pictures from demo/pictures). Empty outside.
fs::path MaterialsRoot(const fs::path& materials) {
    const fs::path source = fs::weakly_canonical(DM_SOURCE_DIR);
    if (!Inside(materials, source) || materials == source) return {};
    return materials.parent_path();
}

constexpr char kProgram[] = "program";
constexpr char kAnswerKey[] = "answer-key";

void RunKit(kamkit::KitOptions o, const fs::path& out) {
    o.outDir = (out / kProgram).string();
    o.answerKeyDir = (out / kAnswerKey).string();
    std::string error;
    if (!kamkit::BuildProgramDir(o, &error)) throw std::runtime_error("kit failed: " + error);
}

// A built program directory for the options: shared when it can be, else this process's own.
fs::path Built(const kamkit::KitOptions& o, const std::string& key) {
    static std::mutex building;
    std::lock_guard<std::mutex> g(building);
    static const std::string stamp = dm::test::BuildStamp(DM_KIT_BUILD_FILES, "/proc/self/exe");
    static std::map<std::string, std::string> trees;  // materials root -> digest
    const fs::path root = MaterialsRoot(fs::weakly_canonical(o.sourceDir));
    if (!stamp.empty() && !root.empty()) {
        std::string& tree = trees[root.string()];
        if (tree.empty()) tree = dm::test::TreeDigest(root);
        dm::test::KitCache shared(fs::path(DM_BINARY_DIR) / "test-cache" / "progdirs");
        const std::string layout = std::string(kProgram) + '+' + kAnswerKey;
        return shared.Entry(
            stamp, key + '\x1d' + root.string() + '\x1d' + tree + '\x1d' + layout, [&](const fs::path& out) {
                const fs::path work = MakeTempDir("kit-work");  // the kit's synchronous writes off the disk
                RunKit(o, work);
                fs::copy(work, out, fs::copy_options::recursive);
                fs::remove_all(work);
            });
    }
    const fs::path own = MakeTempDir("kit-cache");
    RunKit(o, own);
    return own;
}

}  // namespace

void PrepareTestEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::getenv("FIREBIRD_LOCK")) return;
        dm::db::PrepareEngineEnvironment((Root().path / "fblock").string());
    });
}

std::string MaterialsDir(const std::string& materials) {
    if (materials == "control" || materials == "rehearsal")
        return (fs::path(DM_SOURCE_DIR) / "demo" / materials).string();
    return materials;
}

std::string MakeTempDir(const std::string& hint) {
    std::lock_guard<std::mutex> g(Lock());
    const fs::path p = Root().path / (hint + "-" + std::to_string(++counter));
    fs::create_directories(p);
    return p.string();
}

// Program directories handed out -> the answer key of their build.
std::map<std::string, fs::path>& AnswerKeys() {
    static std::map<std::string, fs::path> keys;
    return keys;
}

std::string MakeProgramDir(const std::string& materials, kamkit::KitOptions extra) {
    PrepareTestEngine();
    static std::map<std::string, fs::path> built;
    extra.sourceDir = MaterialsDir(materials);
    if (extra.pageKey.empty()) extra.pageKey = kamkit::DemoPageKey();
    const std::string key = CacheKey(extra.sourceDir, extra);
    fs::path cached;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = built.find(key);
        if (it != built.end()) cached = it->second;
    }
    if (cached.empty()) {
        cached = Built(extra, key);
        std::lock_guard<std::mutex> g(Lock());
        built[key] = cached;
    }
    const fs::path fresh = MakeTempDir("progdir");
    fs::copy(cached / kProgram, fresh, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::lock_guard<std::mutex> g(Lock());
    AnswerKeys()[fresh.string()] = cached / kAnswerKey;
    return fresh.string();
}

std::string AnswerKeyDir(const std::string& programDir) {
    fs::path cached;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = AnswerKeys().find(programDir);
        if (it == AnswerKeys().end())
            throw std::runtime_error(programDir + " was not made by MakeProgramDir");
        cached = it->second;
    }
    const fs::path dir = kamkit::DefaultAnswerKeyDir(programDir);
    if (!fs::exists(dir)) fs::copy(cached, dir, fs::copy_options::recursive);
    return dir.string();
}
