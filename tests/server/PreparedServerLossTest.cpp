// Cached statement preparations of a connection whose server dies: the next use fails with an engine
// error, the liveness check drops the stale handles, and the same connection attaches again to the
// restarted server and prepares its statements anew.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "FbServer.h"
#include "db/Database.h"

namespace dm {
namespace {

using test::FbServer;

constexpr char kSelect[] = "select v from nums where id=?";

class PreparedServerLoss : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::access(FbServer::kServerBinary, X_OK) != 0)
            GTEST_SKIP() << FbServer::kServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
        server = std::make_unique<FbServer>();  // of this test's own: killing it touches no other test
        params.database = server->prefix() + server->dataDir() + "/p.fdb";
        params.password = server->password();
        db::Connection maker;
        maker.create(params);
        maker.executeImmediate("create table nums (id integer, v integer)");
        maker.executeImmediate("insert into nums (id, v) values (1, 10)");
        maker.detach();
    }

    std::int64_t CachedV(db::Transaction& tx, std::int64_t id) {
        db::Statement st(tx, kSelect, db::Prep::Cached);
        st.bindInt(0, id);
        const auto row = st.first();
        return row ? row->int64("v") : -1;
    }

    std::unique_ptr<FbServer> server;
    db::ConnectParams params;
};

TEST_F(PreparedServerLoss, TheSameConnectionAttachesAgainAfterTheServerCameBack) {
    db::Connection c;
    c.attach(params);
    {
        db::Transaction tx(c);
        tx.begin();
        ASSERT_EQ(CachedV(tx, 1), 10);
        tx.commit();
    }
    ASSERT_EQ(c.cachedStatements(), 1u);

    db::Transaction held(c);
    held.begin();
    auto statement = std::make_unique<db::Statement>(held, kSelect, db::Prep::Cached);
    statement->bindInt(0, 1);

    // The server dies as in a crash of its machine.
    ASSERT_EQ(::kill(server->pid(), SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(server->pid(), &status, 0), server->pid());
    EXPECT_THROW(statement->first(), db::DbError);
    EXPECT_FALSE(c.isAlive());
    EXPECT_EQ(c.cachedStatements(), 0u);
    EXPECT_THROW(statement->first(), db::DbError);  // dropped, not dangling

    server->restart();
    const std::uint64_t before = c.preparations();
    c.attach(params);
    db::Transaction tx(c);
    tx.begin();
    EXPECT_EQ(CachedV(tx, 1), 10);
    EXPECT_EQ(CachedV(tx, 2), -1);
    EXPECT_EQ(c.preparations(), before + 1);
    statement.reset();  // a holder released after the new attachment leaves it alone
    EXPECT_EQ(CachedV(tx, 1), 10);
    EXPECT_EQ(c.preparations(), before + 1);
    tx.commit();
    c.detach();
}

}  // namespace
}  // namespace dm
