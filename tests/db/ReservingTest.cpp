// Transactions that reserve a table: one after another, each seeing the commit before it, and never
// waiting for ever on a holder that does not let go.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

#include "DbTestEnv.h"
#include "db/Database.h"

using dm::db::Connection;
using dm::db::DbError;
using dm::db::Query;
using dm::db::Transaction;
using dm::test::LocalDb;
using dm::test::TempDir;

namespace {

constexpr auto kNoHang = std::chrono::seconds(60);

class ReservingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        holder.create(LocalDb(dir.file("r.fdb")));
        holder.executeImmediate("create table grp (id integer, n integer)");
        holder.executeImmediate("insert into grp values (1, 0)");
        waiter.attach(LocalDb(dir.file("r.fdb")));
    }
    TempDir dir{"reserve"};
    Connection holder;
    Connection waiter;
};

// The waiter's reservation, run on a worker: the count it read once its turn came, or nothing when
// the turn never came.
std::optional<int> ReserveAndRead(Connection& c, int waitSeconds) {
    Transaction tx(c);
    try {
        tx.beginReserving("GRP", waitSeconds);
        const int n = Query(tx, "select n from grp where id = 1").at(0).int32("N");
        tx.commit();
        return n;
    } catch (const DbError&) {
        return std::nullopt;
    }
}

TEST_F(ReservingTest, TheNextTurnSeesTheCommitOfTheOneBefore) {
    Transaction first(holder);
    first.beginReserving("GRP");
    dm::db::Statement(first, "update grp set n = n + 1 where id = 1").execute();
    auto second = std::async(std::launch::async, [&] { return ReserveAndRead(waiter, 30); });
    // The second waits for its turn while the first holds the table.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    first.commit();
    ASSERT_EQ(second.wait_for(kNoHang), std::future_status::ready);
    const std::optional<int> seen = second.get();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, 1);  // read committed: the first's change, not the snapshot before it
}

TEST_F(ReservingTest, AHolderThatNeverLetsGoFailsTheWaiterAfterItsWait) {
    Transaction stuck(holder);
    stuck.beginReserving("GRP");
    const auto started = std::chrono::steady_clock::now();
    auto waiting = std::async(std::launch::async, [&] { return ReserveAndRead(waiter, 2); });
    const bool returned = waiting.wait_for(kNoHang) == std::future_status::ready;
    stuck.rollback();  // lets a waiter that would wait for ever go, so that the test ends
    ASSERT_TRUE(returned) << "the reservation waited past its time-out";
    EXPECT_FALSE(waiting.get().has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    // The engine counts its wait in whole seconds from a clock tick: two seconds wait more than one.
    // The table is free again: the next reservation gets it at once.
    EXPECT_EQ(ReserveAndRead(waiter, 1), std::optional<int>(0));
}

}  // namespace
