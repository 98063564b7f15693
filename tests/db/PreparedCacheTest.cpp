#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "db/Database.h"

using dm::db::Connection;
using dm::db::DbError;
using dm::db::Prep;
using dm::db::Query;
using dm::db::Statement;
using dm::db::Transaction;
using dm::test::LocalDb;
using dm::test::TempDir;

namespace {

constexpr char kSelectById[] = "select id, v from nums where id=?";

class PreparedCacheTest : public ::testing::Test {
  protected:
    void SetUp() override {
        conn.create(LocalDb(dir.file("p.fdb")));
        conn.executeImmediate("create table nums (id bigint, v integer)");
    }

    // The v of the row with the id through the cached select, or nullopt when there is none.
    std::optional<std::int64_t> CachedV(Transaction& tx, std::int64_t id) {
        Statement st(tx, kSelectById, Prep::Cached);
        st.bindInt(0, id);
        const auto row = st.first();
        if (!row) return std::nullopt;
        EXPECT_EQ(row->int64("id"), id);
        return row->int64("v");
    }

    void Insert(std::int64_t id, std::int64_t v) {
        Transaction tx(conn);
        tx.begin();
        Statement st(tx, "insert into nums (id, v) values (?, ?)", Prep::Cached);
        st.bindInt(0, id);
        st.bindInt(1, v);
        st.execute();
        tx.commit();
    }

    std::int64_t CurrentAttachment() {
        Transaction tx(conn);
        tx.begin();
        const std::int64_t id =
            Query(tx, "select current_connection as id from rdb$database").at(0).int64("id");
        tx.commit();
        return id;
    }

    TempDir dir{"prep"};
    Connection conn;
};

TEST_F(PreparedCacheTest, CachedTextIsPreparedOnceFreshEveryTime) {
    Insert(1, 10);
    const std::uint64_t before = conn.preparations();
    const std::size_t cachedBefore = conn.cachedStatements();
    Transaction tx(conn);
    tx.begin();
    for (int k = 0; k < 5; ++k) EXPECT_EQ(CachedV(tx, 1), 10);
    EXPECT_EQ(conn.preparations(), before + 1);
    EXPECT_EQ(conn.cachedStatements(), cachedBefore + 1);

    for (int k = 0; k < 3; ++k) {
        Statement st(tx, kSelectById);
        st.bindInt(0, 1);
        EXPECT_EQ(st.first()->int64("v"), 10);
    }
    EXPECT_EQ(conn.preparations(), before + 4);
    EXPECT_EQ(conn.cachedStatements(), cachedBefore + 1);  // fresh ones are never kept

    // Another text is another preparation.
    Statement other(tx, "select v from nums where id=? and v=?", Prep::Cached);
    EXPECT_EQ(conn.preparations(), before + 5);
    EXPECT_EQ(conn.cachedStatements(), cachedBefore + 2);
}

TEST_F(PreparedCacheTest, PreparationOutlivesCommitRollbackAndItsTransaction) {
    Insert(1, 10);
    std::uint64_t prepared = 0;
    {
        Transaction tx(conn);
        tx.begin();
        EXPECT_EQ(CachedV(tx, 1), 10);
        prepared = conn.preparations();
        tx.commit();
    }
    {
        // A write through the cached insert rolled back: gone, and the select still works.
        Transaction tx(conn);
        tx.begin();
        Statement ins(tx, "insert into nums (id, v) values (?, ?)", Prep::Cached);
        ins.bindInt(0, 2);
        ins.bindInt(1, 20);
        ins.execute();
        EXPECT_EQ(CachedV(tx, 2), 20);
        tx.rollback();
    }
    Transaction tx(conn);
    tx.begin();
    EXPECT_EQ(CachedV(tx, 2), std::nullopt);
    EXPECT_EQ(CachedV(tx, 1), 10);
    tx.commit();
    tx.begin();  // the same object, a new engine transaction
    EXPECT_EQ(CachedV(tx, 1), 10);
    EXPECT_EQ(conn.preparations(), prepared);  // the insert was cached by Insert() before
}

TEST_F(PreparedCacheTest, TwoHoldersOfOneTextKeepTheirOwnValues) {
    Insert(1, 10);
    Insert(2, 20);
    Transaction tx(conn);
    tx.begin();
    Statement a(tx, kSelectById, Prep::Cached);
    Statement b(tx, kSelectById, Prep::Cached);
    a.bindInt(0, 1);
    b.bindInt(0, 2);
    EXPECT_EQ(a.first()->int64("v"), 10);
    EXPECT_EQ(b.first()->int64("v"), 20);
    EXPECT_EQ(a.first()->int64("v"), 10);
}

TEST_F(PreparedCacheTest, BoundNumbersFindTheirRowsAtTheEdges) {
    struct Case {
        std::int64_t id;
        std::int64_t v;
    };
    const std::vector<Case> cases = {
        {0, 0},
        {-1, -1},
        {1, std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
        {std::numeric_limits<std::int32_t>::min(), 7},
        {std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1, 8},
        {std::numeric_limits<std::int64_t>::max(), 9},
        {std::numeric_limits<std::int64_t>::min(), 11},
    };
    for (const Case& c : cases) Insert(c.id, c.v);
    Transaction tx(conn);
    tx.begin();
    // Each value through the one preparation, in both directions, so that no row answers for another.
    for (const Case& c : cases) EXPECT_EQ(CachedV(tx, c.id), c.v) << c.id;
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) EXPECT_EQ(CachedV(tx, it->id), it->v) << it->id;
    EXPECT_EQ(CachedV(tx, 2), std::nullopt);

    // An update of one shape with both numbers bound changes exactly its row.
    Statement up(tx, "update nums set v=? where id=?", Prep::Cached);
    up.bindInt(0, -5);
    up.bindInt(1, std::numeric_limits<std::int32_t>::min());
    up.execute();
    EXPECT_EQ(CachedV(tx, std::numeric_limits<std::int32_t>::min()), -5);
    EXPECT_EQ(CachedV(tx, std::numeric_limits<std::int32_t>::max()),
              std::numeric_limits<std::int32_t>::min());

    // A value out of the integer column's range is the engine's error, not a wrong row.
    Statement bad(tx, "update nums set v=? where id=?", Prep::Cached);
    bad.bindInt(0, std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1);
    bad.bindInt(1, 0);
    EXPECT_THROW(bad.execute(), DbError);
}

TEST_F(PreparedCacheTest, DetachDropsTheCacheAndAHeldStatementFailsCleanly) {
    Insert(1, 10);
    Transaction tx(conn);
    tx.begin();
    auto held = std::make_unique<Statement>(tx, kSelectById, Prep::Cached);
    held->bindInt(0, 1);
    ASSERT_EQ(held->first()->int64("v"), 10);
    ASSERT_GT(conn.cachedStatements(), 0u);

    conn.detach();
    EXPECT_EQ(conn.cachedStatements(), 0u);
    EXPECT_THROW(held->first(), DbError);

    conn.attach(LocalDb(dir.file("p.fdb")));
    EXPECT_THROW(held->first(), DbError);  // still the old preparation: never the new attachment's
    held.reset();
    const std::uint64_t before = conn.preparations();
    tx.begin();
    EXPECT_EQ(CachedV(tx, 1), 10);
    EXPECT_EQ(conn.preparations(), before + 1);  // prepared anew on the new attachment
    EXPECT_EQ(CachedV(tx, 1), 10);
    EXPECT_EQ(conn.preparations(), before + 1);
}

TEST_F(PreparedCacheTest, FailedPreparationIsNotCachedFailedExecutionKeepsIt) {
    const std::uint64_t before = conn.preparations();
    const std::size_t cached = conn.cachedStatements();
    Transaction tx(conn);
    tx.begin();
    for (int k = 0; k < 2; ++k) {
        EXPECT_THROW(Statement(tx, "select v from no_such_table where id=?", Prep::Cached), DbError);
        EXPECT_EQ(conn.cachedStatements(), cached);
        EXPECT_EQ(conn.preparations(), before);
    }
    // Once the table exists the same text prepares and is kept.
    conn.executeImmediate("create table no_such_table (id integer, v integer)");
    Transaction tx2(conn);
    tx2.begin();
    Statement made(tx2, "select v from no_such_table where id=?", Prep::Cached);
    made.bindInt(0, 1);
    EXPECT_FALSE(made.first());
    EXPECT_EQ(conn.cachedStatements(), cached + 1);

    // An error of one execution leaves the preparation usable for the next values.
    Insert(1, 0);
    Insert(2, 4);
    tx2.commit();
    tx2.begin();  // sees the rows
    const char* div = "select 100 / v as q from nums where id=?";
    {
        Statement st(tx2, div, Prep::Cached);
        st.bindInt(0, 1);
        EXPECT_THROW(st.first(), DbError);  // division by zero
    }
    const std::uint64_t afterDiv = conn.preparations();
    Statement st(tx2, div, Prep::Cached);
    st.bindInt(0, 2);
    EXPECT_EQ(st.first()->int64("q"), 25);
    EXPECT_EQ(conn.preparations(), afterDiv);
}

TEST_F(PreparedCacheTest, InactiveTransactionFailsEvenWhenCached) {
    Insert(1, 10);
    Transaction tx(conn);
    EXPECT_THROW(Statement(tx, kSelectById, Prep::Cached), DbError);
    EXPECT_THROW(Statement(tx, "insert into nums (id, v) values (?, ?)", Prep::Cached), DbError);
}

// The attachment killed under the cache (as when the server goes away): the next use fails with the
// engine's error, the liveness check drops the stale handles, and a new attachment works.
TEST_F(PreparedCacheTest, KilledAttachmentLeavesNoStaleHandle) {
    Insert(1, 10);
    {
        Transaction tx(conn);
        tx.begin();
        ASSERT_EQ(CachedV(tx, 1), 10);
        tx.commit();
    }
    const std::int64_t id = CurrentAttachment();
    {
        Transaction tx(conn);
        tx.begin();
        Connection killer;
        killer.attach(LocalDb(dir.file("p.fdb")));
        killer.executeImmediate("delete from mon$attachments where mon$attachment_id = " +
                                std::to_string(id));
        EXPECT_THROW(CachedV(tx, 1), DbError);
    }
    EXPECT_FALSE(conn.isAlive());
    EXPECT_EQ(conn.cachedStatements(), 0u);
    for (int round = 0; round < 2; ++round) {
        conn.attach(LocalDb(dir.file("p.fdb")));
        Transaction tx(conn);
        tx.begin();
        EXPECT_EQ(CachedV(tx, 1), 10);
        tx.commit();
        conn.detach();
    }
}

TEST_F(PreparedCacheTest, ManyTextsStayCorrectPastTheCacheBound) {
    Insert(1, 10);
    Transaction tx(conn);
    tx.begin();
    Statement held(tx, kSelectById, Prep::Cached);
    held.bindInt(0, 1);
    for (int k = 0; k < 300; ++k) {
        Statement st(tx, "select v + " + std::to_string(k) + " as w from nums where id=?", Prep::Cached);
        st.bindInt(0, 1);
        ASSERT_EQ(st.first()->int64("w"), 10 + k);
    }
    EXPECT_LE(conn.cachedStatements(), 256u);
    EXPECT_EQ(held.first()->int64("v"), 10);  // a holder keeps its preparation when the cache starts afresh
}

}  // namespace
