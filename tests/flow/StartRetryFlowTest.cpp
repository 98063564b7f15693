// The guarded write of the start on the real program directory: failed attempts leave nothing, a later
// success leaves one copy of the start records, a fifth failure ends the program with code 11.
#include "FlowFixture.h"

namespace dm::flow {
namespace {

// The message box shows this text followed by "\r", while the log continues it with the text of
// the failure, so both are checked from this one constant.
const char kCode11[] = "Код 11. Ошибка инициализации сеанса тестирования.";

struct Counts {
    int resgrps, fios, results, answs, inputs;
    // Member-wise equality lets one EXPECT_EQ compare all five tables at once.
    bool operator==(const Counts&) const = default;
};
// Test failures print the counts in field order, so a complete start of student1 reads
// 1/1/14/30/3.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
    return os << c.resgrps << "/" << c.fios << "/" << c.results << "/" << c.answs << "/" << c.inputs;
}
// Opens its own connection to the file, so the tests call it only after the station has let go of
// the results.
Counts CountRows(const std::string& path) {
    DbFile res(path);
    return {res.Count("r_resgrps"), res.Count("r_fios"), res.Count("r_results"), res.Count("r_answs"),
            res.Count("r_inputansws")};
}
// student1's test: 14 tasks; answer rows 2:1 3:5 6:1 4:4 2:1 6:1 5:3 2:1 2:1 6:1 1:0 4:4 3:4 5:3;
// three typed answers.
const Counts kOneStudent1Start{1, 1, 14, 30, 3};

// The armed failure count is static and outlives a test. Resetting it in a destructor also covers
// an ASSERT that returns early, so leftover failures cannot hit the next test.
struct Disarm {
    ~Disarm() { db::FaultInjector::failNext(0); }
};

TEST(StartRetry, FailedAttemptsBeforeTheFifthLeaveOneCopyOfTheStart) {
    Disarm disarm;
    for (int failures = 1; failures <= 4; ++failures) {
        SCOPED_TRACE("failures " + N(failures));
        Station st(MakeProgramDir("control"));
        ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
        // Armed only after the sign-in, so that the failures fall on the start and not on the
        // database work of signing in.
        db::FaultInjector::failNext(failures);
        ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
        EXPECT_TRUE(st.sink.entries.empty());
        EXPECT_FALSE(st.sink.terminateRequested);
        // Each failed attempt is followed by one pause: with failures = 3 there are three pauses
        // and the fourth attempt succeeds.
        ASSERT_EQ(st.sleeper.pauses.size(), static_cast<std::size_t>(failures));
        for (int ms : st.sleeper.pauses) {
            EXPECT_GE(ms, 1000);
            EXPECT_LT(ms, 4000);
        }
        EXPECT_EQ(st.timerEnabled, 1);
        const std::string path = st.ctx.ResFileName;
        const std::int32_t fioId = st.ctx.ResFioId;
        st.ReleaseResults();
        EXPECT_EQ(CountRows(path), kOneStudent1Start);
        DbFile res(path);
        // The context must hold the id of the row that was kept, not one handed out in a failed
        // attempt.
        EXPECT_EQ(res.Rows("select id from r_fios").at(0).int32("id"), fioId);
        EXPECT_EQ(res.Rows("select session_id from r_fios").at(0).int32("session_id"),
                  st.ctx.SessionCheckValue);
    }
}

// A failure inside the start records: each attempt draws a new seed and new variants; the generator
// values of the failed attempts are not used again.
TEST(StartRetry, RecordFailureRetriesWithANewSeedEachAttempt) {
    const std::string dir = MakeProgramDir("control");
    // Creating the file before the sign-in settles which results file the session uses; the check
    // of ResFileName below confirms it.
    const std::string path = dir + "/ResBase/2025_03_07_0.res";
    ASSERT_TRUE(CreateBlankResBase(dir + "/dalmirot.bin", path));
    Station st(dir);
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(st.ctx.ResFileName, path);
    // After the sign-in: a results file that holds a trigger is refused there.
    st.resDb.executeImmediate("CREATE GENERATOR GEN_FAULT");
    st.resDb.executeImmediate("CREATE EXCEPTION E_FAULT 'injected engine fault'");
    // Generator values are not rolled back with a transaction, so the count survives failed
    // attempts: the first two inserts get 1 and 2 and raise the exception, the third gets 3 and
    // passes.
    st.resDb.executeImmediate(
        "CREATE TRIGGER TR_FAULT FOR r_fios BEFORE INSERT AS BEGIN IF (GEN_ID(GEN_FAULT, 1) <= 2) "
        "THEN EXCEPTION E_FAULT; END");
    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
    EXPECT_EQ(st.sleeper.pauses.size(), 2u);
    // Two failures and one success make three attempts, each with its own draw.
    ASSERT_EQ(st.seedsDrawn.size(), 3u);
    EXPECT_NE(st.seedsDrawn[0], st.seedsDrawn[1]);
    EXPECT_NE(st.seedsDrawn[1], st.seedsDrawn[2]);
    EXPECT_NE(st.seedsDrawn[0], st.seedsDrawn[2]);
    EXPECT_EQ(st.ctx.ResFioId, 3) << "ids 1 and 2 went with the failed attempts";
    EXPECT_EQ(st.LogText().count(U("Код 20: ")), 2);
    const std::int32_t seed = st.model.TestSeed;
    st.ReleaseResults();
    EXPECT_EQ(CountRows(path), kOneStudent1Start);
    DbFile res(path);
    // The stored row and the model must both carry the seed of the successful attempt, the last
    // one drawn.
    EXPECT_EQ(res.Rows("select seed from r_fios").at(0).int32("seed"), st.seedsDrawn.back());
    EXPECT_EQ(seed, st.seedsDrawn.back());
}

TEST(StartRetry, FifthFailureEndsTheProgramWithCode11AndLeavesNothing) {
    Disarm disarm;
    Station st(MakeProgramDir("control"));
    ASSERT_EQ(st.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    const std::string path = st.ctx.ResFileName;
    db::FaultInjector::failNext(5);
    EXPECT_EQ(st.Start(), StartOutcome::Fatal);
    // Pauses fall only between attempts: five attempts have four gaps, and the fifth failure ends
    // the program without waiting.
    EXPECT_EQ(st.sleeper.pauses.size(), 4u);
    ASSERT_EQ(st.sink.entries.size(), 1u);
    EXPECT_EQ(st.sink.entries[0].text, U(kCode11) + "\r");
    EXPECT_EQ(st.sink.entries[0].caption, U("Ошибка"));
    EXPECT_EQ(st.sink.entries[0].kind, MsgKind::Warning);
    EXPECT_TRUE(st.sink.terminateRequested);
    EXPECT_EQ(st.timerEnabled, 0);
    // The fatal path has already closed both connections and the log, so the rows are counted
    // below without ReleaseResults.
    EXPECT_FALSE(st.resDb.isAlive());
    EXPECT_FALSE(st.taskDb.isAlive());
    EXPECT_FALSE(st.log.isOpen());
    EXPECT_TRUE(st.LogText().contains(U(kCode11) + " injected fault")) << st.LogText().toStdString();
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(CountRows(path), (Counts{0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace dm::flow
