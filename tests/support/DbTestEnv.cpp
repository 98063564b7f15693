/*
 * Picks a base folder for test files and gives the process one root folder in it, which holds the
 * engine's lock path and every TempDir. The first call of TestTempBase chooses the base and sweeps
 * dead roots; the first call of DbTestRoot builds on that. The root is removed at normal exit.
 */
#include "DbTestEnv.h"

#include <linux/magic.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace dm::test {

namespace {

constexpr unsigned long long kMemoryRoomBytes = 512ull << 20;

bool RoomyMemoryFs(const char* dir) {
    struct statfs fs {};
    if (::statfs(dir, &fs) != 0 || fs.f_type != TMPFS_MAGIC || ::access(dir, W_OK) != 0) return false;
    // Blocks free to ordinary users times block size: 131072 blocks of 4096 bytes are exactly the
    // 512 MiB needed.
    return static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_bsize) >=
           kMemoryRoomBytes;
}

// DM_TEST_TMPDIR wins without a check for room. An empty variable counts as unset.
std::string ChooseTempBase() {
    const char* own = std::getenv("DM_TEST_TMPDIR");
    if (own && *own) return own;
    if (RoomyMemoryFs("/dev/shm")) return "/dev/shm";
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Removes the roots of test processes that ended without their exit handlers (killed, _exit): the
// folders named <prefix><pid>-... whose process is gone.
void SweepDeadRoots(const std::string& base) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = e.path().filename().string();
        for (const char* prefix : {"dm-test-", "dmtest-"}) {
            if (!name.starts_with(prefix)) continue;
            // Parsing stops at the dash: dmtest-1234-ab gives 1234. A name without a number gives
            // 0 and is left alone.
            const long pid = std::strtol(name.c_str() + std::char_traits<char>::length(prefix), nullptr, 10);
            // Signal 0 only probes. Just ESRCH proves the process gone; EPERM means it lives under
            // another user.
            if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                std::filesystem::remove_all(e.path(), ec);
        }
    }
}

struct Root {
    std::string path;
    Root() {
        std::string templ = TestTempBase() + "/dmtest-" + std::to_string(::getpid()) + "-XXXXXX";
        if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create the test temp folder");
        path = templ;
        db::PrepareEngineEnvironment(path + "/lock");
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::string& TestTempBase() {
    static const std::string base = [] {
        std::string b = ChooseTempBase();
        SweepDeadRoots(b);
        return b;
    }();
    return base;
}

const std::string& DbTestRoot() {
    static Root root;
    return root.path;
}

TempDir::TempDir(const std::string& prefix) {
    std::string templ = DbTestRoot() + "/" + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create a temp folder");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

db::ConnectParams LocalDb(const std::string& file) {
    db::ConnectParams p;
    p.database = file;
    p.user = "SYSDBA";
    p.password = "masterkey";
    return p;
}

}  // namespace dm::test
