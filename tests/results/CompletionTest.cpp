// The end of a test in the results database: the session row finished, the group's count and end date,
// and the retries and fatal ending of that one write.
#include <QFile>

#include "ResultsFixture.h"
#include "common/ResultsMessages.h"

namespace dm::results_test {
namespace {

// Date-times as the engine prints them, independent of the program's own reading.
std::string EngineText(const db::Row& r, const char* column) { return r.bytes(column).substr(0, 19); }

class CloseSessionTest : public StartedSession {
  protected:
    // The name hides the base's Fio(), which supplies the session's id, so that one has to be
    // called qualified. Each call queries again, so a test can compare the row before and after a
    // write.
    db::Row Fio() {
        return Rows("select finished, cast(enddate as varchar(30)) as enddate from r_fios where id=" +
                    StartedSession::Fio())
            .at(0);
    }
    // The group is found through the session row's resgrpid. With the group deleted the join
    // yields nothing and at(0) throws, so a test that removes the group must not call this.
    db::Row Group() {
        return Rows(
                   "select rg.nfios, cast(rg.enddate as varchar(30)) as enddate from r_resgrps rg "
                   "inner join r_fios rf on rf.resgrpid=rg.id where rf.id=" +
                   StartedSession::Fio())
            .at(0);
    }
    // The assignments go into the statement as they stand, so text values must bring their own SQL
    // quotes.
    void SetGroup(const std::string& assignments) {
        Exec("update r_resgrps set " + assignments +
             " where id in (select resgrpid from r_fios where id=" + StartedSession::Fio() + ")");
    }
};

TEST_F(CloseSessionTest, FinishesTheSessionAndCountsTheStudentOnce) {
    EXPECT_EQ(Fio().bytes("finished"), "n");
    EXPECT_EQ(Group().int32("nfios"), 0);
    TCompletionEnv env = Env(At(11, 5, 9));
    ASSERT_TRUE(CloseSession(env));
    EXPECT_EQ(Fio().bytes("finished"), "y");
    EXPECT_EQ(EngineText(Fio(), "enddate"), "2025-03-07 11:05:09");
    EXPECT_EQ(Group().int32("nfios"), 1);
    EXPECT_EQ(EngineText(Group(), "enddate"), "2025-03-07 11:05:09");
    // No message and no pause together show that the first attempt succeeded.
    EXPECT_TRUE(st->sink.entries.empty());
    EXPECT_TRUE(st->sleeper.pauses.empty());
    EXPECT_FALSE(st->sink.terminateRequested);
}

struct GroupEndCase {
    const char* name;
    const char* stored;  // SQL value of the group's enddate before the end
    const char* expected;
};

class GroupEndDateMoves : public CloseSessionTest, public ::testing::WithParamInterface<GroupEndCase> {};

// The stored end date is replaced only when it is null or earlier than now. With the clock at
// 11:00:00, a stored 10:59:59 becomes 11:00:00, while 11:00:01 stays. The count goes from 4 to 5
// in either case.
TEST_P(GroupEndDateMoves, OnlyForwardWhileTheCountGrows) {
    const GroupEndCase& c = GetParam();
    SetGroup(std::string("nfios=4, enddate=") + c.stored);
    TCompletionEnv env = Env(At(11, 0));
    ASSERT_TRUE(CloseSession(env));
    EXPECT_EQ(Group().int32("nfios"), 5) << "another station counted 4 before";
    EXPECT_EQ(EngineText(Group(), "enddate"), c.expected);
    EXPECT_EQ(EngineText(Fio(), "enddate"), "2025-03-07 11:00:00") << "the session row always gets now";
}

// Stored values are day.month.year text. LaterYear tells a comparison of dates from one of text:
// as text "01.02.2030" sorts before "07.03.2025", yet it is the later date and must be kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupEndDateMoves,
    ::testing::Values(GroupEndCase{"Null", "null", "2025-03-07 11:00:00"},
                      GroupEndCase{"Earlier", "'07.03.2025 10:59:59'", "2025-03-07 11:00:00"},
                      GroupEndCase{"LaterSameDay", "'07.03.2025 11:00:01'", "2025-03-07 11:00:01"},
                      GroupEndCase{"LaterYear", "'01.02.2030 08:00:00'", "2030-02-01 08:00:00"},
                      GroupEndCase{"SameSecond", "'07.03.2025 11:00:00'", "2025-03-07 11:00:00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CloseSessionTest, NoGroupRowFailsFiveTimesAndEndsWithCode4) {
    // The session row stays, so the write has something to finish but no group to count it in, and
    // each attempt fails in the same way.
    Exec("delete from r_resgrps");
    TCompletionEnv env = Env();
    EXPECT_FALSE(CloseSession(env));

    // Pauses lie only between attempts: the fifth failure ends the write without another wait.
    ASSERT_EQ(st->sleeper.pauses.size(), 4u) << "five attempts";
    for (int ms : st->sleeper.pauses) {
        EXPECT_GE(ms, 1000);
        EXPECT_LT(ms, 4000);
    }
    ASSERT_EQ(st->sink.entries.size(), 1u);
    const auto& box = st->sink.entries[0];
    EXPECT_EQ(box.kind, MsgKind::Warning);
    EXPECT_EQ(box.caption, U("Ошибка"));
    EXPECT_EQ(box.text, msg::Code4Box());
    EXPECT_EQ(box.text.count(QChar('\r')), 2) << "three lines";
    EXPECT_TRUE(st->sink.terminateRequested);
    // The fatal ending drops both connections. The session row is still queried below, so that
    // read cannot rely on CloseSession leaving them open.
    EXPECT_FALSE(st->resDb.connected());
    EXPECT_FALSE(st->taskDb.connected());

    const QString log = st->LogText();
    EXPECT_TRUE(
        log.contains(U("Код 4. Ошибка сохранения ответа в файл результатов. Ошибка при простановке "
                       "даты оканчания тестирования группы")))
        << log.toStdString();
    EXPECT_EQ(Fio().bytes("finished"), "n") << "nothing of the attempts is committed: the session can resume";
}

TEST_F(CloseSessionTest, FailedFirstAttemptCountsTheStudentOnce) {
    // The injected fault is used up by the first attempt, so the second one goes through. A count
    // of 2 here would mean that both attempts had counted the student.
    db::FaultInjector::failNext(1);
    TCompletionEnv env = Env();
    ASSERT_TRUE(CloseSession(env));
    EXPECT_EQ(st->sleeper.pauses.size(), 1u);
    EXPECT_EQ(Group().int32("nfios"), 1);
    EXPECT_EQ(Fio().bytes("finished"), "y");
    EXPECT_TRUE(st->sink.entries.empty());
}

// Unlike a failure at the start, this one comes when the attempt has already changed the session
// row. The retry must begin from the state before the write, so both updates have to share one
// transaction.
TEST_F(CloseSessionTest, AttemptFailingAfterTheSessionRowIsRolledBackWhole) {
    // The first attempt closes the session row and fails on the group's update.
    FailNthStatement("r_resgrps", "UPDATE", 1);
    TCompletionEnv env = Env();
    ASSERT_TRUE(CloseSession(env));
    EXPECT_EQ(st->sleeper.pauses.size(), 1u);
    EXPECT_EQ(Group().int32("nfios"), 1);
    EXPECT_EQ(Fio().bytes("finished"), "y");
}

TEST_F(CloseSessionTest, EndOfTestLogLinesFollowTheLogin) {
    LogTestEnd(&st->log, st->ctx.Student.UserLogin);
    const QString log = st->LogText();
    const qsizetype at = log.indexOf(U(" student1 завершил тестирование\r\n"));
    // indexOf gives -1 when the line is missing, so the test stops here before mid() uses the
    // position.
    ASSERT_GE(at, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(at).endsWith(U("завершил тестирование\r\n\r\n"))) << "an empty line after it";
}

// The group's stored end date as the comparison reads it, from values the engine itself returns.
struct EndDateCase {
    const char* name;
    // An SQL expression, placed before "as enddate" in the query.
    const char* select;
    QDateTime expected;
};

class GroupEndDateReading : public ::testing::TestWithParam<EndDateCase> {};

TEST_P(GroupEndDateReading, NullAndEmptyReadAsTheZeroDate) {
    PrepareTestEngine();
    // Declared before the connection and the transaction, so it is destroyed after both of them,
    // when the database file inside it is no longer in use.
    test::TempDir dir("enddate");
    db::Connection c;
    c.create(test::LocalDb(dir.file("d.fdb")));
    db::Transaction tx(c);
    tx.begin();
    // rdb$database is the engine's own one-row table, so selecting an expression from it gives
    // exactly one row.
    const auto rows =
        db::Query(tx, std::string("select ") + GetParam().select + " as enddate from rdb$database");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(GroupEndDate(rows[0]), GetParam().expected);
    // The transaction has to end before the connection is detached.
    tx.commit();
    c.detach();
}

// The char(19) case arrives padded to 19 blanks, so a test for an empty string alone would miss
// it. The last two cases give the same moment as a timestamp and as text, and both must read
// alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupEndDateReading,
    ::testing::Values(EndDateCase{"NullTimestamp", "cast(null as timestamp)", ZeroDate()},
                      EndDateCase{"EmptyText", "cast('' as varchar(20))", ZeroDate()},
                      EndDateCase{"BlankText", "cast('   ' as char(19))", ZeroDate()},
                      EndDateCase{"Timestamp", "cast('07.03.2025 10:15:30' as timestamp)", At(10, 15, 30)},
                      EndDateCase{"ResultsText", "cast('07.03.2025 10:15:30' as varchar(20))",
                                  At(10, 15, 30)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm::results_test
