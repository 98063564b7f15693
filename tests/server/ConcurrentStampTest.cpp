// Stations signing in at the same moment against one server database all stamp its versions row:
// none of them may fail on another's stamp.
#include <gtest/gtest.h>

#include <QString>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProgramDir.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace dm {
namespace {

// One station: its own session record, log, boxes and connections.
struct Station {
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection taskDb;
    db::Connection resDb;
    test::RecordingSleeper sleeper;
    // Starts as failed, so a station that never reaches the assignment in SignIn counts as a
    // failure in the final check.
    TResOpenResult result = rorFailed;

    void SignIn(const std::string& database, const std::string& password, std::latch& start) {
        ctx.EnginePassword = password;
        TSignIn s(SignInEnv{ctx, log, sink, taskDb, resDb, &sleeper});
        // The sign-in object is built before this point, so the stations race only in OpenResFile.
        // The latch opens when its full count has arrived; with fewer threads than that count,
        // those waiting would never go on.
        start.arrive_and_wait();
        result = s.OpenResFile(database, false);
        resDb.detach();
    }
};

TEST(ServerStamp, SimultaneousSignInsAllOpenTheResultsDatabase) {
    test::FbServer* server = nullptr;
    DM_SHARED_SERVER_OR_SKIP(server);
    const std::string dir = MakeProgramDir("rehearsal");
    const std::string path = server->dataDir() + "/stamp-race.res";
    ASSERT_TRUE(CreateBlankResBase(dir + "/dalmirot.bin", path));
    const std::string database = server->prefix() + path;
    // Gives the sign-ins a different stamp to replace, so the comparison at the end shows that one
    // was really written.
    test::SideDb(database, server->password()).Exec("update versions set dalmirotversion = 't5.2.9'");

    constexpr int kStations = 8;
    // Sized once and not grown afterwards, because the threads keep pointers to its elements.
    std::vector<Station> stations(kStations);
    std::latch start(kStations);
    std::vector<std::thread> threads;
    // The station pointer is copied into the closure, as the loop variable changes with each turn.
    // The other captures are references, which stay valid because the threads are joined below.
    for (Station& s : stations)
        threads.emplace_back([&, st = &s] { st->SignIn(database, server->password(), start); });
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kStations; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stations[i].result, rorReady);
        // A box shown to a station fails the test with its text, even where the result is
        // rorReady.
        for (const auto& e : stations[i].sink.entries) ADD_FAILURE() << e.text.toStdString();
    }
    const auto v = test::SideDb(database, server->password()).Rows("select dalmirotversion from versions");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].bytes("dalmirotversion"), kProgramVersionStamp);
}

}  // namespace
}  // namespace dm
