/*
 * Checks how values travel between C++ and the database engine through prepared statements: bound
 * parameters and quoted literals going in, row accessors by column name coming out. A test begins
 * a transaction on the fixture's connection, builds statements inside it, binds parameters by
 * zero-based index, then runs execute, first or query and compares what the row returns.
 * Statements need a transaction that has already begun, since they are prepared when constructed.
 * The remaining tests cover quote escaping, blocks of generator keys, stored parameter lengths and
 * updates that return a row.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "DbTestEnv.h"
#include "db/Database.h"

using dm::db::Connection;
using dm::db::DbError;
using dm::db::EscapeQuotes;
using dm::db::GenId;
using dm::db::Query;
using dm::db::Row;
using dm::db::Statement;
using dm::db::Transaction;
using dm::test::LocalDb;
using dm::test::TempDir;

namespace {

// Gives each test its own new database, because the test framework builds a fresh fixture object
// per test. Ids and generator values used in one test therefore cannot collide with those of
// another.
class StatementTest : public ::testing::Test {
  protected:
    // The columns of bytes_t differ in how the engine treats bytes: no character set, win1251
    // text, a text blob, a binary blob and a blank-padded char. A conversion in one of these paths
    // would show as changed bytes.
    void SetUp() override {
        conn.create(LocalDb(dir.file("s.fdb")));
        conn.executeImmediate(
            "create table bytes_t (id integer, a varchar(300) character set none, "
            "b varchar(300) character set win1251, c blob sub_type text character set win1251, "
            "d blob sub_type binary, e char(10) character set win1251)");
    }
    // Returns the bytes 1 to 255 in order, 255 in all, which fits the varchar(300) columns. Zero
    // is left out. The counter is an int, so the loop can end at 256, a value that an unsigned
    // char would never reach.
    std::string AllBytes() {
        std::string s;
        for (int i = 1; i < 256; ++i) s += static_cast<char>(i);
        return s;
    }
    // Declared before the connection on purpose: members are destroyed in reverse order, so the
    // connection goes before the directory that holds its database file.
    TempDir dir{"stmt"};
    Connection conn;
};

TEST_F(StatementTest, EveryByteSurvivesParametersBothWays) {
    const std::string all = AllBytes();
    ASSERT_EQ(all.size(), 255u);
    {
        // The insert has its own transaction, committed before the read begins, so the comparison
        // is with committed data.
        Transaction tx(conn);
        tx.begin();
        Statement s(tx, "insert into bytes_t (id, a, b, c, d) values (?, ?, ?, ?, ?)");
        s.bindInt(0, 1);
        s.bindBytes(1, all);
        s.bindBytes(2, all);
        s.bindBlob(3, all);
        s.bindBlob(4, all);
        s.execute();
        tx.commit();
    }
    Transaction tx(conn);
    tx.begin();
    auto rows = Query(tx, "select a, b, c, d, octet_length(b) as len from bytes_t where id = 1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bytes("a"), all);
    EXPECT_EQ(rows[0].bytes("b"), all);
    EXPECT_EQ(rows[0].blob("c"), all);
    EXPECT_EQ(rows[0].blob("d"), all);
    EXPECT_EQ(rows[0].int32("len"), 255);  // stored as single bytes, no conversion on the way in
}

TEST_F(StatementTest, EveryByteSurvivesQuotedLiterals) {
    const std::string all = AllBytes();
    // The set holds one single quote, so the escaped text is 256 bytes between the outer quotes,
    // while the engine must store 255.
    const std::string lit = "'" + EscapeQuotes(all) + "'";
    conn.executeImmediate("insert into bytes_t (id, a, b, c) values (2, " + lit + ", " + lit + ", " + lit +
                          ")");
    Transaction tx(conn);
    tx.begin();
    Statement s(tx, "select a, b, c from bytes_t where id = ?");
    s.bindInt(0, 2);
    auto r = s.first();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes("A"), all);
    EXPECT_EQ(r->bytes("B"), all);
    EXPECT_EQ(r->blob("C"), all);
    // A parameter matches the stored bytes exactly, byte 0x98 included.
    Statement q(tx, "select count(*) as n from bytes_t where b = ?");
    q.bindBytes(0, all);
    EXPECT_EQ(q.first()->int32("n"), 1);
}

TEST_F(StatementTest, CharKeepsTrailingBlanks) {
    Transaction tx(conn);
    tx.begin();
    Statement s(tx, "insert into bytes_t (id, e) values (3, ?)");
    // Two bytes go into a char(10), so the engine pads them with eight blanks. The expected string
    // is built with an explicit length of 10, and the accessor must not trim the padding.
    s.bindBytes(0, "\xE0\x98");
    s.execute();
    auto r = Statement(tx, "select e from bytes_t where id = 3").first();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes("e"), std::string("\xE0\x98        ", 10));
}

TEST_F(StatementTest, BlobRoundTripSizes) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gen(7);
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
        std::string data(size, '\0');
        for (char& ch : data) ch = static_cast<char>(gen() & 0xFF);
        Transaction tx(conn);
        tx.begin();
        Statement ins(tx, "insert into bytes_t (id, d) values (?, ?)");
        // The id comes from the size, giving 100, 101 and 100100, so each pass reads back its own
        // row.
        ins.bindInt(0, 100 + static_cast<int>(size));
        ins.bindBlob(1, data);
        ins.execute();
        tx.commit();
        tx.begin();
        Statement sel(tx, "select d, octet_length(d) as n from bytes_t where id = ?");
        sel.bindInt(0, 100 + static_cast<int>(size));
        auto r = sel.first();
        ASSERT_TRUE(r) << size;
        // Matters most for size 0: an empty blob must be stored as an empty value, not as null.
        EXPECT_FALSE(r->isNull("d")) << size;
        EXPECT_EQ(r->int64("n"), static_cast<std::int64_t>(size));
        EXPECT_EQ(r->blob("d"), data) << size;
        tx.commit();
    }
}

TEST_F(StatementTest, IntegersNullsAndScaledNumbers) {
    conn.executeImmediate(
        "create table nums (s smallint, i integer, b bigint, n numeric(10,2), f double precision, "
        "flag boolean, t varchar(10))");
    Transaction tx(conn);
    tx.begin();
    Statement(tx,
              "insert into nums values (-32768, 2147483647, -9223372036854775808, 123.45, 2.5, true, ' 42')")
        .execute();
    Statement(tx, "insert into nums values (null, null, null, null, null, null, null)").execute();
    // Nulls are sorted last so that rows[0] is the row with values and rows[1] the row of nulls.
    auto rows = Query(tx, "select * from nums order by s nulls last");
    ASSERT_EQ(rows.size(), 2u);
    const Row& a = rows[0];
    EXPECT_EQ(a.int32("S"), -32768);
    EXPECT_EQ(a.int32("i"), 2147483647);
    EXPECT_EQ(a.int64("b"), INT64_MIN);
    EXPECT_EQ(a.bytes("n"), "123.45");
    // The same numeric column gives its full text, 123.45, through bytes but only the whole part,
    // 123, through int64.
    EXPECT_EQ(a.int64("n"), 123);
    EXPECT_EQ(a.bytes("f"), "2.5");
    EXPECT_EQ(a.int32("flag"), 1);
    // The text ' 42' is read as a number despite its leading blank.
    EXPECT_EQ(a.int32("t"), 42);
    EXPECT_EQ(a.bytes("i"), "2147483647");
    const Row& z = rows[1];
    // A null reads as 0 or as an empty string without an error, so only isNull tells it from a
    // real zero or empty text.
    for (const std::string& name : z.names()) {
        EXPECT_TRUE(z.isNull(name)) << name;
        EXPECT_EQ(z.int64(name), 0) << name;
        EXPECT_EQ(z.bytes(name), "") << name;
    }
    // An unknown column name throws, unlike a null, so a misspelt name cannot pass for a zero.
    EXPECT_THROW(a.int32("missing"), DbError);
}

// Day count from 1899-12-30 with the time as a fraction of a day. 2025-03-03 09:05:07 is day 45719
// plus 32707 / 86400, about 45719.3786. Before the base date the fraction is subtracted, so the
// time of day still counts away from zero.
double DaysFrom18991230(std::chrono::year_month_day ymd, int h, int m, int s) {
    using namespace std::chrono;
    const auto days = (sys_days{ymd} - sys_days{year{1899} / December / 30}).count();
    const double frac = (h * 3600 + m * 60 + s) / 86400.0;
    return days >= 0 ? days + frac : days - frac;
}

TEST_F(StatementTest, TimestampDateAndTimeAsDays) {
    using namespace std::chrono;
    conn.executeImmediate("create table ts (id integer, t timestamp, d date, tm time)");
    Transaction tx(conn);
    tx.begin();
    Statement(tx, "insert into ts values (1, '2025-03-03 09:05:07', '2025-03-03', '09:05:07')").execute();
    Statement(tx, "insert into ts values (2, '1899-12-30 00:00:00', '1899-12-30', '00:00:00')").execute();
    Statement(tx, "insert into ts values (3, '1899-12-29 06:00:00', '1899-12-29', '18:00:00')").execute();
    Statement(tx, "insert into ts values (4, null, null, null)").execute();
    auto rows = Query(tx, "select * from ts order by id");
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_DOUBLE_EQ(rows[0].timestamp("t"), DaysFrom18991230(year{2025} / 3 / 3, 9, 5, 7));
    EXPECT_DOUBLE_EQ(rows[0].timestamp("d"), DaysFrom18991230(year{2025} / 3 / 3, 0, 0, 0));
    // A time column has no date, so it yields the bare fraction of a day.
    EXPECT_DOUBLE_EQ(rows[0].timestamp("tm"), (9 * 3600 + 5 * 60 + 7) / 86400.0);
    EXPECT_EQ(rows[0].bytes("t"), "03.03.2025 09:05:07");
    EXPECT_EQ(rows[0].bytes("d"), "03.03.2025");
    EXPECT_DOUBLE_EQ(rows[1].timestamp("t"), 0.0);
    // One day before the base date at 06:00 is -1 with a quarter day taken further from zero, so
    // -1.25 and not -0.75.
    EXPECT_DOUBLE_EQ(rows[2].timestamp("t"), -1.25);
    EXPECT_DOUBLE_EQ(rows[2].timestamp("tm"), 0.75);
    EXPECT_TRUE(rows[3].isNull("t"));
    // A null timestamp reads as 0.0, the same number as midnight of 1899-12-30 in the second row;
    // isNull separates the two.
    EXPECT_DOUBLE_EQ(rows[3].timestamp("t"), 0.0);
}

TEST_F(StatementTest, ParametersWithQuotesPassUnchanged) {
    // Bound values must not be escaped: a doubled quote here is data and has to come back doubled.
    // The last value checks that an empty string is stored as empty and not as null.
    const std::string values[] = {"o'neil", "''", "'", "a''b'c", "\xEC\xEC\xF2'2", ""};
    Transaction tx(conn);
    tx.begin();
    int id = 10;
    for (const std::string& v : values) {
        Statement s(tx, "insert into bytes_t (id, b) values (?, ?)");
        s.bindInt(0, id);
        s.bindBytes(1, v);
        s.execute();
        Statement q(tx, "select b from bytes_t where id = ?");
        q.bindInt(0, id);
        auto r = q.first();
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->isNull("b")) << v;
        EXPECT_EQ(r->bytes("b"), v);
        ++id;
    }
}

TEST_F(StatementTest, NullAndUnboundParameters) {
    Transaction tx(conn);
    tx.begin();
    Statement s(tx, "insert into bytes_t (id, a, b) values (?, ?, ?)");
    s.bindInt(0, 50);
    s.bindNull(1);  // parameter 2 left unbound: null as well
    s.execute();
    auto r = Statement(tx, "select a, b from bytes_t where id = 50").first();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->isNull("a"));
    EXPECT_TRUE(r->isNull("b"));
    // The statement has parameters 0 to 2, so index 3 is refused with an error.
    EXPECT_THROW(s.bindInt(3, 1), DbError);
}

TEST_F(StatementTest, StatementReexecutesWithNewValues) {
    Transaction tx(conn);
    tx.begin();
    Statement s(tx, "insert into bytes_t (id, b) values (?, ?)");
    for (int i = 0; i < 3; ++i) {
        s.bindInt(0, 60 + i);
        // The text grows from one to three characters, so a length or value kept from the previous
        // execution would show in the rows.
        s.bindBytes(1, std::string(static_cast<std::size_t>(i + 1), 'x'));
        s.execute();
    }
    auto rows = Query(tx, "select id, b from bytes_t where id >= 60 order by id");
    ASSERT_EQ(rows.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(rows[i].bytes("b"), std::string(static_cast<std::size_t>(i + 1), 'x'));
}

TEST_F(StatementTest, FirstReadsOneRowAndNamesIgnoreCase) {
    Transaction tx(conn);
    tx.begin();
    for (int i = 0; i < 5; ++i)
        Statement(tx, "insert into bytes_t (id) values (" + std::to_string(i) + ")").execute();
    Statement s(tx, "select id as \"MixedCase\" from bytes_t order by id");
    auto r = s.first();
    ASSERT_TRUE(r);
    // The column name keeps the case of its quoted alias, while the lookup below finds it in lower
    // case.
    EXPECT_EQ(r->names(), std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(r->int32("mixedcase"), 0);
    // A query after first on the same statement starts over and gives all five rows, including the
    // one already read.
    EXPECT_EQ(s.query().size(), 5u);
    Statement none(tx, "select id from bytes_t where id < 0");
    EXPECT_FALSE(none.first());
    EXPECT_TRUE(none.query().empty());
}

TEST_F(StatementTest, ExecuteOnSelectAndEngineErrors) {
    Transaction tx(conn);
    tx.begin();
    EXPECT_NO_THROW(Statement(tx, "select id from bytes_t").execute());
    // Nothing is executed here: the constructor itself throws, because the text is prepared there.
    // The idle transaction below, never begun, fails at the same point.
    EXPECT_THROW(Statement(tx, "select nosuch from bytes_t"), DbError);
    Transaction idle(conn);
    EXPECT_THROW(Statement(idle, "select id from bytes_t"), DbError);
}

struct QuoteCase {
    const char* in;
    const char* out;
};

// Only single quotes are doubled, each on its own, so three become six. Double quotes and bytes
// above 127 pass unchanged.
TEST(EscapeQuotesTest, Table) {
    const QuoteCase cases[] = {
        {"", ""},    {"abc", "abc"},    {"o'neil", "o''neil"}, {"a'b'c'", "a''b''c''"},
        {"'", "''"}, {"'''", "''''''"}, {"\"x\"", "\"x\""},    {"\xEC'\x98", "\xEC''\x98"},
    };
    for (const auto& c : cases) EXPECT_EQ(EscapeQuotes(c.in), c.out) << c.in;
}

TEST_F(StatementTest, GenIdBlockReservesFreshKeys) {
    conn.executeImmediate("create generator GEN_R_RESULTS_ID");
    conn.executeImmediate("set generator GEN_R_RESULTS_ID to 100");
    conn.executeImmediate("create table keyed (id integer primary key)");
    Transaction tx(conn);
    tx.begin();
    const std::int64_t n = 5;
    // The result is the generator's value after the step, 100 + 5 = 105, and the reserved keys are
    // the five below it, 100 to 104. The returned value is not part of the block: it is the first
    // key of the next one, 105 to 107, for which the call gives 108.
    const std::int64_t g = GenId(tx, "GEN_R_RESULTS_ID", n);
    EXPECT_EQ(g, 105);
    const std::int64_t g2 = GenId(tx, "GEN_R_RESULTS_ID", 3);
    EXPECT_EQ(g2, g + 3);
    // Both blocks together are distinct keys: the primary key accepts all of them.
    for (std::int64_t k = g - n; k < g; ++k)
        Statement(tx, "insert into keyed values (" + std::to_string(k) + ")").execute();
    for (std::int64_t k = g2 - 3; k < g2; ++k)
        Statement(tx, "insert into keyed values (" + std::to_string(k) + ")").execute();
    EXPECT_EQ(Query(tx, "select count(*) as n from keyed").at(0).int32("n"), 8);
    EXPECT_EQ(Query(tx, "select min(id) as lo from keyed").at(0).int64("lo"), 100);
    EXPECT_EQ(GenId(tx, "GEN_R_RESULTS_ID", 1), g2 + 1);
}

}  // namespace

// A text parameter compared with a column takes the column's length as the engine stores it.
TEST_F(StatementTest, TextParameterBytesAreTheColumnsStoredLength) {
    conn.executeImmediate("create table len_t (n varchar(64) character set win1251, k char(7), i integer)");
    Transaction tx(conn);
    tx.begin();
    Statement s(tx, "select i from len_t where n = ? and k = ? and i = ?");
    // The expected length is read from the engine's system tables. The table and column were
    // created without quotes, so their names are stored there in upper case.
    const auto stored =
        Query(tx,
              "select f.rdb$field_length as flen from rdb$relation_fields rf join rdb$fields f "
              "on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'LEN_T' "
              "and rf.rdb$field_name = 'N'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(s.textParameterBytes(0), static_cast<unsigned>(stored[0].int32("flen")));
    EXPECT_EQ(s.textParameterBytes(0), 64u);
    EXPECT_EQ(s.textParameterBytes(1), 7u);
    // An integer parameter has no text length and gives 0, whereas an index past the last
    // parameter throws.
    EXPECT_EQ(s.textParameterBytes(2), 0u);
    EXPECT_THROW(s.textParameterBytes(3), DbError);
}

// An UPDATE ... RETURNING gives its one output row through first() and query(); its values are null
// when it touched no row.
TEST_F(StatementTest, UpdateReturningGivesItsRowNullWhenNothingMatched) {
    Transaction tx(conn);
    tx.begin();
    Statement(tx, "insert into bytes_t (id, b) values (70, 'x')").execute();
    // The old.b in the returning list gives the value before the update, so 'x' is expected here
    // although the row already holds 'y'.
    const std::string sql = "update bytes_t set b = 'y' where id = ? returning id, old.b as was";
    Statement hit(tx, sql);
    hit.bindInt(0, 70);
    const auto r = hit.first();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->int32("id"), 70);
    EXPECT_EQ(r->bytes("was"), "x");
    Statement miss(tx, sql);
    miss.bindInt(0, 71);
    const auto rows = miss.query();
    // An id that matches nothing still gives one row, so a caller must test a returned column for
    // null to learn whether the update changed anything.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].isNull("id"));
    EXPECT_EQ(Statement(tx, "select b from bytes_t where id = 70").first()->bytes("b"), "y");
    // Without a returning list there is no output row at all, and first gives an empty optional
    // even though the row was updated.
    Statement none(tx, "update bytes_t set b = 'z' where id = 70");
    EXPECT_FALSE(none.first().has_value());
}
