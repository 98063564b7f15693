#include "ProgramDir.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

#include "db/Database.h"

namespace fs = std::filesystem;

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
        path = fs::temp_directory_path() /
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

std::string CacheKey(const std::string& src, const kamkit::KitOptions& o) {
    std::string k = src + '\x1f' + o.actMode + '\x1f' + (o.encryptBase ? "e" : "p") + '\x1f' + o.pageKey +
                    '\x1f' + o.enginePassword + '\x1f' + std::to_string(o.growToBytes) + '\x1f' +
                    (o.writeQuestionnaireTable ? "q" : "-");
    for (const std::string& s : o.extraSql) k += '\x1e' + s;
    return k;
}

int counter = 0;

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

std::string MakeProgramDir(const std::string& materials, kamkit::KitOptions extra) {
    PrepareTestEngine();
    static std::map<std::string, fs::path> built;
    extra.sourceDir = MaterialsDir(materials);
    const std::string key = CacheKey(extra.sourceDir, extra);
    fs::path cached;
    {
        std::lock_guard<std::mutex> g(Lock());
        auto it = built.find(key);
        if (it != built.end()) cached = it->second;
    }
    if (cached.empty()) {
        cached = fs::path(MakeTempDir("kit-cache"));
        extra.outDir = cached.string();
        std::string error;
        if (!kamkit::BuildProgramDir(extra, &error)) throw std::runtime_error("kit failed: " + error);
        std::lock_guard<std::mutex> g(Lock());
        built[key] = cached;
    }
    const fs::path fresh = MakeTempDir("progdir");
    fs::copy(cached, fresh, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return fresh.string();
}
