/*
 * Checks GuardedWrite, which runs a body in a transaction and tries again after a failure, up to
 * five attempts with a pause between them. A success commits once; a fifth failure logs the error,
 * shows a box, closes the log and both databases and asks the program to terminate; WriteAborted
 * ends the write without any of that. Failures come from FaultInjector or from real key
 * violations, and a recording sleeper stores the pauses instead of the test judging them by the
 * clock. The injector's armed count outlives a single test, so it is reset around each one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "DbTestEnv.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/RandomUnit.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"

using namespace dm;
using namespace dm::db;
using dm::test::LocalDb;
using dm::test::TempDir;

namespace {

using dm::test::RecordingSleeper;

// Adds the busy state to the recorded messages, so that tests can check it is switched off again
// when the write returns.
class BusySink : public RecordingSink {
  public:
    void setBusy(bool on) override {
        busy = on;
        ++busyCalls;
    }
    bool busy = false;
    int busyCalls = 0;
};

// One text goes to the log with the error's own text appended, hence its trailing space; the other
// is shown in the message box.
const FatalTexts kFatal{QString::fromUtf8("Код 35. Ошибка записи ответа. "),
                        QString::fromUtf8("Код 35. Ошибка записи ответа в базу результатов.")};

class GuardedWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The armed count is shared state, so a count left by an earlier test would make this
        // one's writes fail.
        FaultInjector::failNext(0);
        results.create(LocalDb(dir.file("r.res")));
        // The primary key lets a test provoke a real engine error with a repeated id. loose_t has
        // no key, so rows left there by a failed attempt would show up as extra rows.
        results.executeImmediate("create table rows_t (id integer primary key, v varchar(20))");
        results.executeImmediate("create table loose_t (v varchar(20))");
        // No test writes to this database; it is there to show whether the write leaves it open or
        // closes it.
        task.create(LocalDb(dir.file("base.kam")));
        std::filesystem::create_directory(dir.file("Logs"));
        ASSERT_TRUE(log.OpenLogFile(dir.path(), "PC1", true, false, &sink));
        ASSERT_TRUE(log.isOpen());
    }
    void TearDown() override { FaultInjector::failNext(0); }

    GuardedWriteEnv Env() { return GuardedWriteEnv{results, &task, &log, &sink, &sleeper}; }

    static void Insert(Transaction& tx, int id, const std::string& v) {
        Statement s(tx, "insert into rows_t (id, v) values (?, ?)");
        s.bindInt(0, id);
        s.bindBytes(1, v);
        s.execute();
    }
    // Inserts fixed ids, so the three rows fit into the table only once; a second run on top of
    // committed rows would violate the key.
    static void Body(Transaction& tx) {
        Insert(tx, 1, "one");
        Insert(tx, 2, "two");
        Insert(tx, 3, "three");
    }
    // The SQL must name its result n. The connection must be open, so after a fatal write the test
    // attaches it again first.
    int Count(Connection& c, const std::string& sql) {
        Transaction tx(c);
        tx.begin();
        return Query(tx, sql).at(0).int32("n");
    }
    std::string LogText() {
        // Read as raw bytes, which keeps the line ends and the Windows-1251 text; searches
        // therefore convert their text with ToCp1251.
        std::ifstream in(log.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    TempDir dir{"gw"};
    Connection results;
    Connection task;
    EventLog log;
    BusySink sink;
    RecordingSleeper sleeper;
};

// The bounds of a pause in milliseconds: lo is included, hi is not.
struct PolicyCase {
    WritePolicy policy;
    int lo, hi;
};

TEST_F(GuardedWriteTest, InjectedFailuresBelowFiveCommitOnce) {
    const PolicyCase policies[] = {{WritePolicy::Answers(), 1000, 4000},
                                   {WritePolicy::Questionnaire(), 200, 700}};
    for (const PolicyCase& pc : policies) {
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE("failures " + std::to_string(n) + " base " + std::to_string(pc.policy.pauseBaseMs));
            // Body reuses ids 1 to 3, so rows from the previous round would turn into key
            // violations and extra attempts.
            results.executeImmediate("delete from rows_t");
            sleeper.pauses.clear();
            dm::RandSeed = 0x1234u + static_cast<std::uint32_t>(n);
            // The seed is kept so that the same draws can be replayed after the write.
            std::uint32_t seed = dm::RandSeed;
            FaultInjector::failNext(n);
            EXPECT_EQ(GuardedWrite(Env(), pc.policy, kFatal, Body), WriteOutcome::Committed);
            EXPECT_EQ(Count(results, "select count(*) as n from rows_t"), 3);
            ASSERT_EQ(sleeper.pauses.size(), static_cast<std::size_t>(n));
            // The pauses come from the library generator, one draw per failed attempt.
            dm::RandSeed = seed;
            // Replays the generator in step with the pauses. For n = 2 the seed is 0x1236 and the
            // two pauses must equal the base plus the first and second draw, so any other draw
            // during the write would break the match.
            for (int p : sleeper.pauses) {
                EXPECT_GE(p, pc.lo);
                EXPECT_LT(p, pc.hi);
                EXPECT_EQ(p, pc.policy.pauseBaseMs +
                                 static_cast<int>(
                                     dm::RandomBelow(static_cast<std::uint32_t>(pc.policy.pauseRandomMs))));
            }
            EXPECT_TRUE(sink.entries.empty());
            EXPECT_FALSE(sink.terminateRequested);
            EXPECT_FALSE(sink.busy);
            EXPECT_TRUE(results.connected());
            EXPECT_TRUE(task.connected());
        }
    }
}

TEST_F(GuardedWriteTest, FiveFailuresTakeTheFatalPath) {
    FaultInjector::failNext(5);
    EXPECT_EQ(GuardedWrite(Env(), WritePolicy::Answers(), kFatal, Body), WriteOutcome::Fatal);
    // Five attempts have four gaps; there is no pause after the last failure.
    EXPECT_EQ(sleeper.pauses.size(), 4u);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].kind, MsgKind::Warning);
    EXPECT_EQ(sink.entries[0].caption, QString::fromUtf8("Ошибка"));
    EXPECT_EQ(sink.entries[0].text, kFatal.boxMessage);
    EXPECT_EQ(sink.entries[0].buttons, MsgButtons::Ok);
    EXPECT_TRUE(sink.terminateRequested);
    EXPECT_FALSE(results.connected());
    EXPECT_FALSE(task.connected());
    EXPECT_FALSE(log.isOpen());
    const std::string text = LogText();
    EXPECT_NE(text.find(ToCp1251(kFatal.logMessage) + "injected fault\r\n"), std::string::npos);

    // The fatal path closed the connection, so it is attached again to see that no attempt left
    // rows behind.
    results.attach(LocalDb(dir.file("r.res")));
    EXPECT_EQ(Count(results, "select count(*) as n from rows_t"), 0);
}

TEST_F(GuardedWriteTest, BodyErrorRollsBackThePartialAttempt) {
    results.executeImmediate("insert into rows_t (id, v) values (1, 'old')");
    int attempt = 0;
    auto body = [&](Transaction& tx) {
        Statement(tx, "insert into loose_t (v) values ('partial')").execute();
        // The first attempt uses id 1 and collides with the old row, after its loose_t insert has
        // already succeeded; the second uses id 11 and commits. One row in loose_t instead of two
        // proves the rollback, and rows_t ends with ids 1 and 11.
        Insert(tx, attempt++ == 0 ? 1 : 11, "new");  // first attempt hits the primary key
    };
    EXPECT_EQ(GuardedWrite(Env(), WritePolicy::Answers(), kFatal, body), WriteOutcome::Committed);
    EXPECT_EQ(attempt, 2);
    EXPECT_EQ(sleeper.pauses.size(), 1u);
    EXPECT_EQ(Count(results, "select count(*) as n from loose_t"), 1);
    EXPECT_EQ(Count(results, "select count(*) as n from rows_t"), 2);
    EXPECT_TRUE(sink.entries.empty());
}

TEST_F(GuardedWriteTest, PersistentEngineErrorIsLoggedWithItsText) {
    results.executeImmediate("insert into rows_t (id, v) values (1, 'old')");
    auto body = [](Transaction& tx) {
        Statement(tx, "insert into loose_t (v) values ('partial')").execute();
        Insert(tx, 1, "dup");
    };
    EXPECT_EQ(GuardedWrite(Env(), WritePolicy::Questionnaire(), kFatal, body), WriteOutcome::Fatal);
    EXPECT_EQ(sleeper.pauses.size(), 4u);
    for (int p : sleeper.pauses) {
        EXPECT_GE(p, 200);
        EXPECT_LT(p, 700);
    }
    const std::string text = LogText();
    const std::string head = ToCp1251(kFatal.logMessage);
    const auto at = text.find(head);
    ASSERT_NE(at, std::string::npos);
    // The search starts behind the log text, so the engine's wording must follow it and cannot be
    // matched from an earlier entry.
    EXPECT_NE(text.find("PRIMARY or UNIQUE KEY", at + head.size()), std::string::npos) << text;
    EXPECT_TRUE(sink.terminateRequested);
    results.attach(LocalDb(dir.file("r.res")));
    // Each of the five attempts inserted a row here before failing, and none of them may remain.
    EXPECT_EQ(Count(results, "select count(*) as n from loose_t"), 0);
}

TEST_F(GuardedWriteTest, ClosedResultsConnectionFailsEveryAttempt) {
    results.detach();
    EXPECT_EQ(GuardedWrite(Env(), WritePolicy::Answers(), kFatal, Body), WriteOutcome::Fatal);
    // A closed connection is handled like any other failure: all attempts are used up, and the
    // task database is closed as well.
    EXPECT_EQ(sleeper.pauses.size(), 4u);
    EXPECT_FALSE(task.connected());
    EXPECT_EQ(sink.entries.size(), 1u);
}

// Runs without the fixture, so it has to clear the armed count itself.
TEST(FaultInjectorTest, ThrowsExactlyTheArmedCount) {
    FaultInjector::failNext(2);
    EXPECT_THROW(FaultInjector::failPoint(), DbError);
    EXPECT_THROW(FaultInjector::failPoint(), DbError);
    EXPECT_NO_THROW(FaultInjector::failPoint());
    FaultInjector::failNext(0);
}

// A body that aborts stops the write at once, also after failed attempts: its attempt is rolled
// back, no further attempt, pause or message follows.
TEST_F(GuardedWriteTest, AbortedBodyStopsAtOnceWithoutTheFatalPath) {
    for (int failuresBefore : {0, 2}) {
        SCOPED_TRACE("failures before " + std::to_string(failuresBefore));
        sleeper.pauses.clear();
        FaultInjector::failNext(failuresBefore);
        int attempts = 0;
        auto body = [&](Transaction& tx) {
            ++attempts;
            Body(tx);
            // Thrown after the three inserts, so the rollback has real work to undo.
            throw WriteAborted("guard");
        };
        EXPECT_EQ(GuardedWrite(Env(), WritePolicy::Answers(), kFatal, body), WriteOutcome::Aborted);
        // One run of the body even with two injected failures: an injected fault strikes before
        // the body is called.
        EXPECT_EQ(attempts, 1);
        EXPECT_EQ(sleeper.pauses.size(), static_cast<std::size_t>(failuresBefore));
        EXPECT_EQ(Count(results, "select count(*) as n from rows_t"), 0);
        EXPECT_TRUE(sink.entries.empty());
        EXPECT_FALSE(sink.terminateRequested);
        EXPECT_FALSE(sink.busy);
        EXPECT_TRUE(results.connected());
        EXPECT_TRUE(task.connected());
        EXPECT_TRUE(log.isOpen());
        EXPECT_EQ(LogText().find(ToCp1251(kFatal.logMessage)), std::string::npos);
    }
    // The connection is usable at once: nothing of the aborted attempt is left open.
    EXPECT_EQ(GuardedWrite(Env(), WritePolicy::Answers(), kFatal, Body), WriteOutcome::Committed);
    // The same ids 1 to 3 go in without a key violation, which again shows that the aborted rows
    // are gone.
    EXPECT_EQ(Count(results, "select count(*) as n from rows_t"), 3);
}

}  // namespace
