/*
 * Runs connections, transactions and table lookups against real Firebird files, each in a
 * temporary folder. Tests set up tables with executeImmediate and read the outcome through a
 * Transaction, which must be begun before a query. A transaction depends on its connection:
 * detaching or destroying the connection ends it, and begin then throws. Engine failures arrive as
 * DbError with the engine's text. Where one connection cannot judge its own state, a second one
 * attached to the same file inspects or kills it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "DbTestEnv.h"
#include "db/Database.h"

using dm::db::Connection;
using dm::db::DbError;
using dm::db::ExistsFBTable;
using dm::db::Query;
using dm::db::Transaction;
using dm::test::LocalDb;
using dm::test::TempDir;

namespace {

// Gives each test a newly created, attached database. dir is declared before conn, so the
// connection is gone before its folder is removed.
class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override { conn.create(LocalDb(dir.file("c.fdb"))); }
    TempDir dir{"conn"};
    Connection conn;
};

TEST(EngineEnvironment, LockFolderIsPrivateAndExported) {
    const std::string& root = dm::test::DbTestRoot();
    const char* lock = std::getenv("FIREBIRD_LOCK");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(std::string(lock), root + "/lock");
    const auto perms = std::filesystem::status(lock).permissions();
    // Masking with perms::all keeps only the 0777 bits, so a sticky or set-group bit on the folder
    // does not matter; what remains must be exactly 0700.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(EngineEnvironment, ExistingFolderIsMadePrivate) {
    const char* before = std::getenv("FIREBIRD_LOCK");
    // The value is copied because the pointer from getenv may become stale once the variable is
    // changed. The variable belongs to the whole process, so the test has to put it back.
    const std::string saved = before ? before : "";
    TempDir dir("lockdir");
    const std::string lock = dir.file("a/b");
    std::filesystem::create_directories(lock);
    // Starts from 0744, so the call has to take rights away from a folder that already exists and
    // not merely create one with 0700.
    std::filesystem::permissions(lock, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    dm::db::PrepareEngineEnvironment(lock);
    EXPECT_EQ(std::string(std::getenv("FIREBIRD_LOCK")), lock);
    EXPECT_EQ(std::filesystem::status(lock).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_THROW(dm::db::PrepareEngineEnvironment(""), DbError);
    // An unset variable and an empty one are different states, so a variable that was missing
    // before is removed again.
    if (before)
        setenv("FIREBIRD_LOCK", saved.c_str(), 1);
    else
        unsetenv("FIREBIRD_LOCK");
}

TEST_F(ConnectionTest, CreateGivesDialect3PageSizeAndDefaultCharset) {
    ASSERT_TRUE(conn.connected());
    Transaction tx(conn);
    tx.begin();
    auto rows = Query(tx, "select mon$sql_dialect as dialect, mon$page_size as page_size from mon$database");
    ASSERT_EQ(rows.size(), 1u);
    // Column names are found without regard to letter case: DIALECT here and page_size below both
    // match.
    EXPECT_EQ(rows[0].int32("DIALECT"), 3);
    EXPECT_EQ(rows[0].int32("page_size"), 4096);
    auto cs = Query(tx, "select rdb$character_set_name as cs from rdb$database");
    ASSERT_EQ(cs.size(), 1u);
    // The system column is padded with blanks to its fixed width, so only the first seven
    // characters are compared.
    EXPECT_EQ(cs[0].bytes("cs").substr(0, 7), "WIN1251");
}

TEST_F(ConnectionTest, ConnectionSendsNoCharacterSet) {
    Transaction tx(conn);
    tx.begin();
    // current_connection limits the monitoring table to this attachment. NONE here, next to the
    // WIN1251 default of the database, means the engine passes text bytes through without
    // converting them.
    auto rows =
        Query(tx,
              "select c.rdb$character_set_name as cs from mon$attachments a join rdb$character_sets c "
              "on c.rdb$character_set_id = a.mon$character_set_id "
              "where a.mon$attachment_id = current_connection");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bytes("cs").substr(0, 4), "NONE");
}

TEST_F(ConnectionTest, DetachThenAttachAgain) {
    conn.executeImmediate("create table t1 (id integer)");
    conn.detach();
    EXPECT_FALSE(conn.connected());
    conn.detach();  // twice is harmless
    conn.attach(LocalDb(dir.file("c.fdb")));
    EXPECT_TRUE(conn.connected());
    // The name was created without quotes, so the engine stored it in upper case. Finding it also
    // shows that executeImmediate had committed the table before the detach.
    EXPECT_TRUE(ExistsFBTable(conn, "T1"));
}

TEST_F(ConnectionTest, AttachWithConfigText) {
    conn.detach();
    auto p = LocalDb(dir.file("c.fdb"));
    // Only acceptance of the config text is checked, through a working attachment; the cache size
    // itself is not read back.
    p.config = "DefaultDbCachePages=2048";
    conn.attach(p);
    EXPECT_TRUE(conn.isAlive());
}

TEST(ConnectionErrors, MissingFileGivesEngineText) {
    TempDir dir("err");
    Connection c;
    try {
        c.attach(LocalDb(dir.file("absent.fdb")));
        FAIL() << "attach of a missing file succeeded";
    } catch (const DbError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("absent.fdb"), std::string::npos) << text;
    }
    // A failed attach leaves the object closed, and isAlive answers false on it without throwing.
    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(c.isAlive());
}

TEST_F(ConnectionTest, BadSqlGivesEngineText) {
    try {
        conn.executeImmediate("crate table x (id integer)");
        FAIL() << "bad statement accepted";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("Token unknown"), std::string::npos) << e.what();
    }
    // A syntax error fails only its statement; the attachment stays usable.
    EXPECT_TRUE(conn.isAlive());
}

TEST_F(ConnectionTest, IsAliveFollowsTheAttachment) {
    EXPECT_TRUE(conn.isAlive());
    conn.detach();
    EXPECT_FALSE(conn.isAlive());
}

TEST_F(ConnectionTest, IsAliveForceClosesAKilledAttachment) {
    std::int64_t id;
    {
        Transaction tx(conn);
        tx.begin();
        // The number of this attachment is read and its transaction committed first, so that no
        // transaction is open when the attachment is killed.
        id = Query(tx, "select current_connection as id from rdb$database").at(0).int64("id");
        tx.commit();
    }
    Connection killer;
    killer.attach(LocalDb(dir.file("c.fdb")));
    // Firebird takes the deletion of a row in mon$attachments as the order to shut that attachment
    // down.
    killer.executeImmediate("delete from mon$attachments where mon$attachment_id = " + std::to_string(id));
    // isAlive is more than a query: when it finds the attachment dead it also closes the
    // connection, which is why connected() is false right after it.
    EXPECT_FALSE(conn.isAlive());
    EXPECT_FALSE(conn.connected());
    EXPECT_TRUE(killer.isAlive());
}

TEST_F(ConnectionTest, TablesListsUserTablesTrimmed) {
    conn.executeImmediate("create table pimfile (version varchar(10))");
    conn.executeImmediate("create table \"q_Anks\" (id integer)");
    auto names = conn.tables();
    // The test relies on no order from tables(). After sorting by bytes, upper case P comes before
    // lower case q.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"PIMFILE", "q_Anks"}));
}

struct ExistsCase {
    const char* name;
    bool expected;
};

TEST_F(ConnectionTest, ExistsFBTableTable) {
    conn.executeImmediate("create table pr_acts (id integer)");
    conn.executeImmediate("create table \"q_Anks\" (id integer)");
    // Letter case is ignored on both sides, so q_anks finds the quoted q_Anks. The whole name must
    // match, hence pr_act fails beside pr_acts, and an empty name or a system table is never
    // reported.
    const ExistsCase cases[] = {
        {"pr_acts", true}, {"PR_ACTS", true},  {"Pr_Acts", true}, {"q_anks", true}, {"Q_ANKS", true},
        {"q_Anks", true},  {"p_vuzes", false}, {"pr_act", false}, {"", false},      {"RDB$RELATIONS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ExistsFBTable(conn, c.name), c.expected) << c.name;
}

// A view named like a probed table is not a table: start-up would read it as one.
TEST_F(ConnectionTest, ExistsFBTableIgnoresViews) {
    conn.executeImmediate("create table base_t (version varchar(10))");
    conn.executeImmediate("create view pimfile (version) as select version from base_t");
    conn.executeImmediate("create view \"versions\" (version) as select version from base_t");
    const ExistsCase cases[] = {
        {"base_t", true}, {"pimfile", false}, {"PIMFILE", false}, {"versions", false}, {"VERSIONS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ExistsFBTable(conn, c.name), c.expected) << c.name;
    EXPECT_EQ(conn.tables(), std::vector<std::string>{"BASE_T"});

    // With tables and views side by side, the same lookup tells them apart by kind and not by
    // name.
    conn.executeImmediate("create table pr_acts (id integer)");
    conn.executeImmediate("create view p_vuzes (id) as select id from pr_acts");
    EXPECT_TRUE(ExistsFBTable(conn, "pr_acts"));
    EXPECT_FALSE(ExistsFBTable(conn, "p_vuzes"));
}

// The lookup on a closed connection answers false, whereas beginning a transaction on one throws.
TEST(ExistsFBTableClosed, ClosedConnectionIsFalse) {
    Connection c;
    EXPECT_FALSE(ExistsFBTable(c, "pimfile"));
    EXPECT_FALSE(c.connected());
}

TEST_F(ConnectionTest, TransactionDestructorRollsBack) {
    conn.executeImmediate("create table t2 (id integer)");
    {
        Transaction tx(conn);
        tx.begin();
        // Never committed: the end of this block destroys tx and must undo the insert, so the
        // count below is 0.
        dm::db::Statement(tx, "insert into t2 values (1)").execute();
        EXPECT_TRUE(tx.active());
    }
    Transaction tx(conn);
    tx.begin();
    EXPECT_EQ(Query(tx, "select count(*) as n from t2").at(0).int32("n"), 0);
    tx.rollback();
    EXPECT_FALSE(tx.active());
    tx.rollback();  // never throws when idle
    // Commit without an active transaction throws, since the caller would otherwise believe
    // something was saved, while rollback in that state does nothing.
    EXPECT_THROW(tx.commit(), DbError);
}

TEST_F(ConnectionTest, DetachRollsBackOpenTransactionsAndReallyCloses) {
    conn.executeImmediate("create table t3 (id integer)");
    Transaction tx(conn);
    tx.begin();
    dm::db::Statement(tx, "insert into t3 values (1)").execute();
    conn.detach();
    EXPECT_FALSE(tx.active());
    EXPECT_FALSE(conn.connected());
    Connection other;
    other.attach(LocalDb(dir.file("c.fdb")));
    Transaction t2(other);
    t2.begin();
    // System attachments are filtered out, so the one counted is other itself. A count of 2 would
    // mean that conn was still attached behind its open transaction.
    EXPECT_EQ(
        Query(t2, "select count(*) as n from mon$attachments where mon$system_flag = 0").at(0).int32("n"), 1);
    EXPECT_EQ(Query(t2, "select count(*) as n from t3").at(0).int32("n"), 0);
}

TEST(TransactionClosed, OutlivesItsConnection) {
    TempDir dir("outlive");
    // Held by pointer so that the connection can be destroyed before the transaction, the reverse
    // of the usual scope order. The transaction must then know that its connection is gone.
    auto c = std::make_unique<Connection>();
    c->create(LocalDb(dir.file("o.fdb")));
    Transaction tx(*c);
    tx.begin();
    c.reset();
    EXPECT_FALSE(tx.active());
    EXPECT_THROW(tx.begin(), DbError);
}

TEST(TransactionClosed, BeginOnClosedConnectionThrows) {
    Connection c;
    // Constructing a transaction on a closed connection is allowed; the error comes only with
    // begin.
    Transaction tx(c);
    EXPECT_THROW(tx.begin(), DbError);
    EXPECT_FALSE(tx.active());
}

}  // namespace
