// Extra time and a re-sit for one student, made by the results command on a real results file and
// seen by the real sign-in, resume and save afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "RoomFixture.h"
#include "common/RunClock.h"

namespace dm::resultstool_test {
namespace {

namespace fs = std::filesystem;

// A snapshot of one session row. The tests take one before a command and one after and compare
// them by field; left is in seconds.
struct FioRow {
    std::int64_t left = 0;
    std::int32_t sessionId = 0;
    std::string name, finished;
};

// Opens its own connection for the one query and drops it on return, so the snapshot does not keep
// the file open for the next command.
FioRow RowOf(const std::string& file, std::int32_t id) {
    test::SideDb db(file);
    const auto rows =
        db.Rows("select SecRemained, session_id, name, finished from r_fios where id=" + flow::N(id));
    // EXPECT is used since ASSERT cannot leave a function that returns a value. With no row the
    // failure is recorded and a zeroed FioRow goes back, so rows[0] is not touched.
    EXPECT_EQ(rows.size(), 1u);
    if (rows.empty()) return {};
    return {rows[0].int64("SecRemained"), rows[0].int32("session_id"), rows[0].bytes("name"),
            rows[0].bytes("finished")};
}

// Sign-in and start of a student; the station stays with its test on screen.
void Begin(Station& st, const char* login, const char* password) {
    // A failed ASSERT leaves this helper alone, not the test that called it, so the first failure
    // reported is the one to look at.
    ASSERT_TRUE(st.started);
    ASSERT_EQ(st.SignIn(login, password), TEnterOutcome::Accepted) << st.Texts().join("|").toStdString();
    ASSERT_EQ(st.Start(), StartOutcome::Started) << st.Texts().join("|").toStdString();
}

TEST(AddTime, ARunningClientStopsAndTheRecoveredCountdownShowsTheNewTime) {
    const std::string dir = MakeProgramDir("control");
    // Held by pointer so that this client can be ended in the middle of the test, before the
    // second station signs in to the same folder.
    auto first = std::make_unique<Station>(dir);
    Begin(*first, "student1", "alpha1");
    AnswerOne(*first, 40, At(10, 20));
    const std::string file = flow::OnlyResFile(dir);
    const std::int32_t id = first->ctx.ResFioId;
    const FioRow before = RowOf(file, id);
    // SolTime is in minutes and the answer used 40 seconds: a test of 60 minutes would leave 3600
    // - 40 = 3560.
    ASSERT_EQ(before.left, first->ctx.Student.SolTime * 60 - 40);

    // The login is given with a capital letter and blanks around it and must still find student1.
    // The 7 is minutes, shown as 0:07:00 and stored as 420 seconds.
    const CommandRun run = RunCommand({"--add-time", " Student1 ", "7", file});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.out.find("added 0:07:00 to the session of student1"), std::string::npos) << run.out;
    const FioRow after = RowOf(file, id);
    EXPECT_EQ(after.left, before.left + 7 * 60);
    // A new session id goes with the new time, as it does with a re-sit below. The client on
    // screen still runs the session as it was before, and its next save has to fail.
    EXPECT_NE(after.sessionId, before.sessionId);

    // The client still running the session saves next: Код 18, and the new time stays.
    TTestModel& m = first->model;
    // Gives the save a changed answer and elapsed time to write. Without them the unchanged time
    // checked after it would prove little.
    first->ctx.Run.AnswerChanged = true;
    first->ctx.Run.ElapsedTicks = 5;
    m.CurrentPos = 0;
    // The save gets the old client's own context, databases and log, with the clock fixed one
    // minute after its answer. Both env and m refer into first, so neither may be used once first
    // is reset.
    TSaveEnv env{{first->ctx, first->taskDb, first->resDb, &first->log, &first->sink, &first->sleeper,
                  [] { return At(10, 21); }},
                 m};
    EXPECT_EQ(SaveResultsQuestions(env), SaveOutcome::GuardFailed);
    ASSERT_FALSE(first->Texts().isEmpty());
    EXPECT_TRUE(first->Texts().back().startsWith(QStringLiteral("Код 18.")))
        << first->Texts().join("|").toStdString();
    // Read again from the file: the refused save must not have written the old client's countdown
    // over the added time.
    EXPECT_EQ(RowOf(file, id).left, after.left);
    first.reset();

    // The student signs in again and accepts the recovery: the countdown goes on from the new time.
    Station again(dir);
    // The reply has to be queued before the sign-in and start that follow, since the recovery
    // question is answered from this list.
    again.sink.answers = {MsgAnswer::Ok};
    ASSERT_EQ(again.SignIn("student1", "alpha1"), TEnterOutcome::Accepted);
    ASSERT_EQ(again.Start(), StartOutcome::Started) << again.Texts().join("|").toStdString();
    // With 40 seconds used and 420 added, the countdown stands 380 seconds above the test's own
    // limit, so a cap at that limit would show here.
    EXPECT_EQ(again.ctx.SecRemained, after.left);
    // Past the test's own limit the extra time widens the run's limit.
    EXPECT_EQ(SecondsLeft(again.ctx), after.left);

    // The summary shows who added how much and when.
    const CommandRun summary = RunCommand({file});
    EXPECT_NE(summary.out.find(": added 0:07:00 to student1 by SYSDBA ("), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("+0:07:00"), std::string::npos) << summary.out;
    const auto records = CsvRecords(RunCommand({"--csv", file}).out);
    // Record 0 is the header and record 1 the first session, whose last field holds the added
    // time.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].back(), "0:07:00");
}

TEST(AddTime, RefusedWhileAClientHoldsTheLocalFile) {
    const std::string dir = MakeProgramDir("control");
    Station st(dir);
    Begin(st, "student1", "alpha1");
    const std::string file = flow::OnlyResFile(dir);
    const FioRow before = RowOf(file, st.ctx.ResFioId);
    // Another process, as the administrator runs it, while this one holds the file.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--add-time", "student1", "5", file}, {"--reset", "student1", file}}) {
        // The station stays open for the whole test, so both commands meet a held file. This is a
        // failure on the database, exit code 1, and not a usage error, which would be 2.
        const CommandRun run = RunProgram(args);
        EXPECT_EQ(run.code, 1) << args[0] << ": " << run.out;
        EXPECT_NE(run.err.find("end that client first"), std::string::npos) << args[0] << ": " << run.err;
    }
    const FioRow after = RowOf(file, st.ctx.ResFioId);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.sessionId, before.sessionId);
    // A re-sit would have renamed the row to student1~resit, so the old name shows that --reset
    // stopped before its change.
    EXPECT_EQ(after.name, "student1");
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
        EXPECT_EQ(e.path().string(), file) << "no backup of a refused re-sit";
}

TEST(AddTime, RefusedForAFinishedOrUnknownSession) {
    const std::string file = CopyOfResults("finished.res");
    // The rename is the sole edit to the copy: it gives the third case a rehearsal login to be
    // refused by name.
    test::SideDb(file).Exec("update r_fios set name = 'demo_x' where name = 'student3'");
    struct Case {
        const char* login;
        const char* why;
    };
    for (const Case& c : {Case{"student1", "is finished"}, Case{"nobody", "no session of nobody"},
                          Case{"demo_x", "a rehearsal session is never resumed"}}) {
        const CommandRun run = RunCommand({"--add-time", c.login, "5", file});
        EXPECT_EQ(run.code, 1) << c.login;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
    }
}

TEST(Reset, TheOldSessionIsKeptAsAResitAndTheLoginStartsAfresh) {
    const std::string dir = MakeProgramDir("control");
    std::int32_t id = 0;
    {
        // The station lives in this block alone, so the file is released before --reset runs. The
        // row id is kept outside it to find the session after its rename.
        Station st(dir);
        Begin(st, "student1", "alpha1");
        AnswerOne(st, 40, At(10, 20));
        Finish(st, At(10, 30));
        id = st.ctx.ResFioId;
    }
    const std::string file = flow::OnlyResFile(dir);
    const FioRow before = RowOf(file, id);
    const CommandRun run = RunCommand({"--reset", "student1", file});
    ASSERT_EQ(run.code, 0) << run.err;
    const FioRow after = RowOf(file, id);
    // The rename is what frees the login: the row keeps its id and its finished mark, while a
    // sign-in as student1 no longer finds it.
    EXPECT_EQ(after.name, "student1~resit");
    EXPECT_EQ(after.finished, "y");
    EXPECT_NE(after.sessionId, before.sessionId);
    {
        test::SideDb db(file);
        // nfios goes with the finished sessions, as the report below shows by agreeing 0 with "0
        // of 1 session finished". The finished session set aside must therefore leave the count.
        EXPECT_EQ(db.Rows("select nfios from r_resgrps")[0].int32("nfios"), 0) << "counted out";
        // The result rows point to the session by id and not by login, so they stay attached
        // through the rename.
        EXPECT_EQ(db.Rows("select count(*) as n from r_results where fioid=" + flow::N(id))[0].int32("n"), 14)
            << "its rows kept";
    }
    // The backup beside it, not taken for a results file.
    int backups = 0;
    for (const auto& e : fs::directory_iterator(fs::path(file).parent_path()))
        if (e.path() != fs::path(file)) {
            ++backups;
            // rfind with position 0 tests for a prefix: the backup is named after the results file
            // with ".before-resit-" and more behind it.
            EXPECT_EQ(
                e.path().filename().string().rfind(fs::path(file).filename().string() + ".before-resit-", 0),
                0u);
            // A folder argument stands for its *.res files, so a backup with that extension would
            // be reported as a second database.
            EXPECT_NE(e.path().extension(), ".res");
            test::SideDb copy(e.path().string());
            // The old login in the copy shows that the backup was taken before the rename.
            EXPECT_EQ(copy.Rows("select name from r_fios")[0].bytes("name"), "student1");
        }
    EXPECT_EQ(backups, 1);

    // The same login signs in as if for the first time.
    Station fresh(dir);
    Begin(fresh, "student1", "alpha1");
    // No reply was queued for this station and no message came up, so there was no recovery
    // question; the new row id below confirms a separate session.
    EXPECT_TRUE(fresh.Texts().isEmpty()) << fresh.Texts().join("|").toStdString();
    EXPECT_NE(fresh.ctx.ResFioId, id);
    const std::string text = RunCommand({file}).out;
    EXPECT_NE(text.find("yes (re-sit)"), std::string::npos) << text;
    EXPECT_NE(text.find(": re-sit of student1 by SYSDBA ("), std::string::npos) << text;
    // The group counts the new session only, and agrees with its nfios.
    EXPECT_NE(
        text.find("group ПМ-101 (Физика): 0 of 1 session finished (not finished: student1) (re-sits set "
                  "aside: student1~resit); nfios 0 agrees"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("total: 1 session in 1 database, 0 finished, 1 not finished; 1 re-sit set aside"),
              std::string::npos)
        << text;
    const auto records = CsvRecords(RunCommand({"--csv", file}).out);
    int resits = 0;
    // Columns are taken by position: 1 is the record kind, 4 the login, 20 the re-sit mark. The
    // size is tested first so that a short record is not indexed past its end. A match with "yes"
    // adds 1.
    for (const auto& r : records)
        if (r.size() > 20 && r[1] == "session" && r[4] == "student1~resit") resits += r[20] == "yes";
    EXPECT_EQ(resits, 1);
}

// Minutes that are not a number, 0 and 601 are refused, as are a missing file, a second file and
// --reset together with --csv. Exit code 2 sets these apart from a change refused by the state of
// the session, which gives 1.
TEST(Changes, UsageErrors) {
    const std::string file = CopyOfResults("usage.res");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--add-time", "student3", "abc", file},
          {"--add-time", "student3", "0", file},
          {"--add-time", "student3", "601", file},
          {"--add-time", "student3"},
          {"--add-time", "student3", "5", file, file},
          {"--reset", "student3", "--csv", file},
          {"--reset", "student3"}}) {
        const CommandRun run = RunCommand(args);
        EXPECT_EQ(run.code, 2) << args.size();
    }
    // The command runs share this one copy, so a single look at the end covers them. The table
    // that records changes must not even exist.
    test::SideDb db(file);
    EXPECT_EQ(
        db.Rows("select count(*) as n from rdb$relations where rdb$relation_name = 'DM_ADMIN_CHANGES'")[0]
            .int32("n"),
        0)
        << "nothing was changed";
}

}  // namespace
}  // namespace dm::resultstool_test
