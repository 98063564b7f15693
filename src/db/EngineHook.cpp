// The engine side of the task database decryption: which imports of the engine go where.
#include "db/EngineHook.h"

#include <firebird/Interface.h>

#include <mutex>

#include "content/APIinterception.h"
#include "platform/ElfHook.h"

namespace dm {

namespace {

constexpr char kEnginePlugin[] = "libEngine12.so";

// The engine's plugins folder, as fbclient's configuration manager reports it ("" if unknown).
std::string EnginePluginsFolder() {
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    if (!master) return {};
    Firebird::IConfigManager* cm = master->getConfigManager();
    if (!cm) return {};
    const char* dir = cm->getDirectory(Firebird::IConfigManager::DIR_PLUGINS);
    return dir ? std::string(dir) : std::string();
}

// Loads the plugin from the engine's plugins folder, kept for the life of the process, so fbclient's
// own later load of the plugin gets this same copy.
void* LoadEnginePlugin(const std::string& fileName, std::string* error) {
    std::string dir = EnginePluginsFolder();
    if (dir.empty()) {
        if (error) *error = "the engine's plugins folder is unknown";
        return nullptr;
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return platform::LoadLibraryKept(dir + "/" + fileName, error);
}

std::once_flag gOnce;
bool gInstalled = false;
std::string gError;

void* gSpareOpen = nullptr;  // originals of the short names; the same routines on this platform
void* gSparePread = nullptr;
void* gSparePwrite = nullptr;

void Install() {
    void* engine = LoadEnginePlugin(kEnginePlugin, &gError);
    if (!engine) return;
    void* open = nullptr;
    void* read = nullptr;
    void* write = nullptr;
    void* close = nullptr;
    const std::vector<platform::Redirect> list = {
        {"open64", reinterpret_cast<void*>(&SpecialOpen64), &open, true},
        {"pread64", reinterpret_cast<void*>(&SpecialPread64), &read, true},
        {"close", reinterpret_cast<void*>(&SpecialClose), &close, true},
        {"pwrite64", reinterpret_cast<void*>(&SpecialPwrite64), &write, false},
        {"open", reinterpret_cast<void*>(&SpecialOpen64), &gSpareOpen, false},
        {"pread", reinterpret_cast<void*>(&SpecialPread64), &gSparePread, false},
        {"pwrite", reinterpret_cast<void*>(&SpecialPwrite64), &gSparePwrite, false},
    };
    // The Orig* pointers start as the C library's routines, so they serve any call in between.
    if (!platform::RedirectImports(engine, list, &gError)) return;
    if (open) OrigCreateFile = reinterpret_cast<OpenRoutine>(open);
    if (read) OrigReadFile = reinterpret_cast<ReadRoutine>(read);
    if (write) OrigWriteFile = reinterpret_cast<WriteRoutine>(write);
    if (close) OrigCloseHandle = reinterpret_cast<CloseRoutine>(close);
    gInstalled = true;
}

}  // namespace

bool InstallKamFileHook(std::string* error) {
    std::call_once(gOnce, Install);
    if (!gInstalled && error) *error = gError;
    return gInstalled;
}

bool KamFileHookInstalled() { return gInstalled; }

}  // namespace dm
