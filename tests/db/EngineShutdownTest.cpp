// The end of a process that used the embedded engine: after ShutdownEngine no thread the engine
// started for a killed attachment is still at work, and the exit that follows is clean.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "DbTestEnv.h"
#include "db/Database.h"

namespace dm::db {
namespace {

std::set<long> Threads() {
    std::set<long> ids;
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) return ids;
    while (dirent* e = ::readdir(dir))
        if (e->d_name[0] != '.') ids.insert(std::strtol(e->d_name, nullptr, 10));
    ::closedir(dir);
    return ids;
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
}

// Runs in a child process of its own: the engine stops for good.
[[noreturn]] void KillShutDownAndExit() {
    std::set<long> before;
    {
        test::TempDir dir("shutdown");
        Connection victim;
        victim.create(test::LocalDb(dir.file("k.fdb")));
        std::int64_t id = 0;
        {
            Transaction tx(victim);
            tx.begin();
            id = Query(tx, "select current_connection as id from rdb$database").at(0).int64("id");
            tx.commit();
        }
        Connection killer;
        killer.attach(test::LocalDb(dir.file("k.fdb")));
        before = Threads();
        // The engine drops the killed attachment on a thread of its own, in this process.
        killer.executeImmediate("delete from mon$attachments where mon$attachment_id = " +
                                std::to_string(id));
        if (victim.isAlive()) Fail("the killed attachment is still alive");
    }
    ShutdownEngine();
    for (long t : Threads())
        if (!before.count(t)) Fail("a thread started by the kill outlived the engine's shutdown");
    ShutdownEngine();  // a second call does nothing
    std::exit(0);      // the program's destructors run, the client library's among them
}

TEST(EngineShutdown, NoThreadOfAKilledAttachmentOutlivesItAndTheExitIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(KillShutDownAndExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace dm::db
