// Results files: the ResBase scan, the version check and stamp, and the earlier-session check.
#include <QFile>
#include <chrono>
#include <filesystem>
#include <thread>

#include "SignInFixture.h"
#include "Waits.h"
#include "signin/SignIn.h"

namespace dm::test {
namespace {

namespace fs = std::filesystem;

// The two sentences are parted by a lone CR, and the box's text is compared exactly, so a CR LF
// here would not match.
const char kAlready[] = "Вы уже проходили тестирование.\rПовторное тестирование невозможно.";
const char kRecover[] = "Ранее ваш сеанс тестирования был прерван! Восстановить?";

// A session row of a student in a results file.
void AddSession(const std::string& file, const std::string& login, const char* finished, int id = 5,
                int secRemained = 1234) {
    ResFile f(file);
    // A null pointer is written as SQL NULL and an empty string as '', so a test can tell the two
    // apart in the column.
    const std::string fin = finished ? "'" + std::string(finished) + "'" : "NULL";
    // The row starts with processed 'y' and nrecoveries 0, the two values a recovery changes, so a
    // test can see whether one took place. The login's quotes are escaped because it is put into
    // the SQL text.
    f.Exec("insert into r_fios (id, resgrpid, name, finished, processed, SecRemained, nrecoveries) values (" +
           std::to_string(id) + ", 1, '" + db::EscapeQuotes(login) + "', " + fin + ", 'y', " +
           std::to_string(secRemained) + ", 0)");
}

std::string Version(const std::string& file, const char* column) {
    ResFile f(file);
    auto rows = f.Rows(std::string("select ") + column + " from versions");
    return rows.empty() ? std::string("<none>") : rows.back().bytes(column);
}

TEST(ResFiles, FinishedEarlierSessionIsRefused) {
    Program p("control");
    const std::string a = MakeBlankRes(p, "a.res");
    AddSession(a, "student1", "y");
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Stay);
    EXPECT_EQ(p.Texts(), QStringList{U(kAlready)});
    EXPECT_EQ(p.sink.entries[0].caption, U("Ошибка"));
    // The row holds "y", yet PrevFinished stays empty: a refused student leaves no earlier session
    // in the context.
    EXPECT_EQ(p.ctx.PrevFinished, "");
    EXPECT_FALSE(p.ctx.Run.TestInProgress());
    EXPECT_EQ(p.NewLog(), QString());
}

TEST(ResFiles, InterruptedSessionDeclinedAndAccepted) {
    Program p("control");
    const std::string a = MakeBlankRes(p, "a.res");
    // 777 differs from the helper's default of 1234, so finding it in the context later shows that
    // the value came from this row.
    AddSession(a, "student1", "n", 5, 777);

    // Answers are queued before the call, since the box is shown and answered inside EnterNext.
    p.sink.answers = {MsgAnswer::Cancel};
    TSignIn declined(p.Env());
    EXPECT_EQ(declined.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Stay);
    EXPECT_EQ(p.Texts(), QStringList{U(kRecover)});
    EXPECT_EQ(p.sink.entries[0].buttons, MsgButtons::OkCancel);
    // Set although the student declined, so "n" means that an interrupted session was found, not
    // that it was resumed.
    EXPECT_EQ(p.ctx.PrevFinished, "n");
    p.resDb.detach();
    {
        // The enclosing block ends the life of this connection before the second sign-in opens the
        // same file.
        ResFile f(a);
        auto r = f.Rows("select nrecoveries, processed from r_fios where id = 5");
        // Declining changes nothing in the row, so the student can be offered the same recovery
        // again, as happens next.
        EXPECT_EQ(r[0].int32("nrecoveries"), 0);
        EXPECT_EQ(r[0].bytes("processed"), "y");
    }

    p.sink.entries.clear();
    // Yes counts as consent here even though the box is shown with the OkCancel buttons.
    p.sink.answers = {MsgAnswer::Yes};
    TSignIn accepted(p.Env());
    EXPECT_EQ(accepted.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_EQ(p.Texts(), QStringList{U(kRecover)});
    EXPECT_EQ(p.ctx.PrevFinished, "n");
    // The remaining time and the row's id are taken from the stored session, so the test goes on
    // with 777 seconds in row 5 instead of starting anew.
    EXPECT_EQ(p.ctx.SecRemained, 777);
    EXPECT_EQ(p.ctx.ResFioId, 5);
    EXPECT_TRUE(p.ctx.Run.TestInProgress());
    EXPECT_EQ(
        FromCp1251(p.ctx.SessionStartMessage),
        U("Зарегистрирован вход student1 (сеанс восстановлен) (файл: ") + QString::fromStdString(a) + ")");
    p.resDb.detach();
    ResFile f(a);
    auto r = f.Rows("select nrecoveries, processed from r_fios where id = 5");
    // Accepting raises nrecoveries from 0 to 1 and turns processed from 'y' back to 'n'.
    EXPECT_EQ(r[0].int32("nrecoveries"), 1);
    EXPECT_EQ(r[0].bytes("processed"), "n");
}

TEST(ResFiles, EmptyOrNullFinishedCountsAsNoEarlierSession) {
    // The cast is needed because a braced list in a range-for must have elements of one type, and
    // a bare nullptr is not a const char*. The value "x" shows that anything other than "y" and
    // "n" is passed over too.
    for (const char* finished : {"", static_cast<const char*>(nullptr), "x"}) {
        Program p("control");
        const std::string a = MakeBlankRes(p, "a.res");
        AddSession(a, "student1", finished);
        TSignIn s(p.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
        EXPECT_TRUE(p.sink.entries.empty());
        EXPECT_EQ(p.ctx.ResFileName, a);
        EXPECT_EQ(p.ResFiles().size(), 1) << "no new file while one exists";
    }
}

// A sign-in on an existing results file: on it one statement for the code it would run and the
// versions table's presence, the versions read in the same transaction, the earlier-session read in a
// second; on the task database the student's one read (the subject's name of the speciality in it; the
// login's limit comes with its parameter, no system table is read for it).
TEST(ResFiles, SignInRunsAFewStatementsInTwoTransactionsPerDatabase) {
    Program p("control");
    MakeBlankRes(p, "a.res");
    // The task database was already used during the start, so its counters are taken here and only
    // the differences are checked. The results database is first used by the sign-in, so its
    // counters are compared as they stand.
    const std::uint64_t taskExec = p.taskDb.executions(), taskPrep = p.taskDb.preparations();
    const std::uint64_t taskCommits = p.taskDb.commits();
    TSignIn s(p.Env());
    ASSERT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_TRUE(p.sink.entries.empty());
    EXPECT_EQ(p.resDb.executions(), 3u) << "code and versions table, versions, earlier session";
    // As many preparations as executions: each of the three statements is prepared once and run
    // once. Work added to the sign-in on this path shows up in these numbers.
    EXPECT_EQ(p.resDb.preparations(), 3u);
    EXPECT_EQ(p.resDb.commits(), 2u);
    EXPECT_EQ(p.taskDb.executions() - taskExec, 1u) << "the student with the subject's name";
    EXPECT_EQ(p.taskDb.preparations() - taskPrep, 1u);
    EXPECT_EQ(p.taskDb.commits() - taskCommits, 1u);
}

TEST(ResFiles, ScanStopsAtTheFirstFileHoldingTheStudent) {
    // The scan follows the order of the file names, so the January file comes before the February
    // one. That puts the student's row ahead of the damaged file.
    Program p("control");
    const std::string a = MakeBlankRes(p, "2024_01_01_A.res");
    AddSession(a, "student1", "n");
    // Listed after the first: would end the sign-in with code 16 if it were opened.
    QFile bad(QString::fromStdString(p.ResBase() + "/2024_02_01_B.res"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a database");
    bad.close();
    TSignIn s(p.Env());
    // No answer is queued, yet the recovery is accepted, so the sink's default answer counts as
    // consent.
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_EQ(p.Texts(), QStringList{U(kRecover)});
    EXPECT_EQ(p.ctx.ResFileName, a);
}

TEST(ResFiles, NewSessionGoesIntoTheLastFileAndEveryOpenedFileIsStamped) {
    Program p("control");
    const std::string a = MakeBlankRes(p, "2024_01_01_A.res");
    const std::string b = MakeBlankRes(p, "2024_02_01_B.res");
    AddSession(a, "student2", "y");  // another student's row does not stop the scan
    // Neither file has the current stamp at first, so finding it in both at the end shows that the
    // scan opened and stamped each of them.
    for (const std::string& f : {a, b}) ResFile(f).Exec("update versions set dalmirotversion = 't5.2.9'");
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_TRUE(p.sink.entries.empty());
    // The first file has no row of this student, so the scan moves on, and the connection is left
    // on the last file opened. That file takes the new session.
    EXPECT_EQ(p.ctx.ResFileName, b);
    p.resDb.detach();
    EXPECT_EQ(Version(a, "dalmirotversion"), "t5.3.0");
    EXPECT_EQ(Version(b, "dalmirotversion"), "t5.3.0");
}

// One way of making an unusable results file. The function gets the full path and must leave a
// file there, inside ResBase, for the scan to find.
struct BadFile {
    const char* name;
    std::function<void(Program&, const std::string& path)> make;
};

TEST(ResFiles, OtherVersionOrNoVersionsTableEndsTheProgramWithCode13) {
    const BadFile cases[] = {
        {"another version",
         [](Program& p, const std::string& path) {
             // MakeBlankRes takes a bare name and puts the file into ResBase itself, so the folder
             // is stripped from the path first. The file then starts out valid and differs only in
             // the change made next.
             MakeBlankRes(p, fs::path(path).filename().string());
             ResFile(path).Exec("update versions set resversion = 'res1.6'");
         }},
        {"version in other case",
         [](Program& p, const std::string& path) {
             MakeBlankRes(p, fs::path(path).filename().string());
             // The version is compared with regard to case: 'RES1.7' is not 'res1.7'.
             ResFile(path).Exec("update versions set resversion = 'RES1.7'");
         }},
        {"empty versions table",
         [](Program& p, const std::string& path) {
             MakeBlankRes(p, fs::path(path).filename().string());
             // The table is there but has no row, which differs from the next case, where the
             // table itself is missing and a select from it would be an error.
             ResFile(path).Exec("delete from versions");
         }},
        {"no versions table",
         [](Program&, const std::string& path) {
             db::Connection c;
             db::ConnectParams cp;
             cp.database = path;
             cp.password = "masterkey";
             // A real database is made from nothing, with r_fios only. It can be connected to, so
             // the sign-in has to end with code 13 for the version and not with code 16 for the
             // connection.
             c.create(cp);
             c.executeImmediate("create table r_fios (id integer, name varchar(250), finished varchar(1))");
             c.detach();
         }},
    };
    const QString m = U("Код 13. Старая версия базы результатов (*.res).");
    for (const BadFile& bc : cases) {
        SCOPED_TRACE(bc.name);
        Program p("control");
        // A current file listed first does not save the scan.
        MakeBlankRes(p, "2024_01_01_A.res");
        bc.make(p, p.ResBase() + "/2024_02_01_B.res");
        TSignIn s(p.Env());
        EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
        EXPECT_EQ(p.Texts(), QStringList{m});
        EXPECT_TRUE(p.NewLog().contains(m));
        // An ending also releases what was open: the log is closed and the results database is
        // disconnected, though the first file of the scan had been accepted.
        EXPECT_FALSE(p.log.isOpen());
        EXPECT_FALSE(p.resDb.connected());
        EXPECT_TRUE(p.sink.terminateRequested);
        EXPECT_FALSE(p.ctx.Run.TestInProgress());
    }
}

TEST(ResFiles, FileThatIsNotADatabaseEndsWithCode16AndTheEngineTextLogged) {
    Program p("control");
    QFile bad(QString::fromStdString(p.ResBase() + "/x.res"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The content is no database at all, so the connection itself fails, before a version could be
    // read. That is why this is code 16 and not code 13.
    bad.write(QByteArray(8192, 'z'));
    bad.close();
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
    EXPECT_EQ(p.Texts(), QStringList{U("Код 16. Ошибка подключения к базе результатов (*.res).")});
    EXPECT_EQ(p.sink.entries[0].caption, U("Ошибка"));
    EXPECT_TRUE(p.sink.terminateRequested);
    // The engine's own message follows the code's text after one space and names the file, while
    // the box shows the code's text alone.
    EXPECT_TRUE(p.NewLog().contains(U("Код 16. Ошибка подключения к базе результатов (*.res). ") + "file " +
                                    QString::fromStdString(p.ResBase() + "/x.res") +
                                    " is not a valid database"))
        << p.NewLog().toStdString();
}

TEST(ResFiles, MissingResBaseEndsTheProgramWithCode1) {
    Program p("control");
    // Removed only after the Program is built, so the start runs with the folder in place and the
    // sign-in is the first to miss it.
    fs::remove_all(p.ResBase());
    TSignIn s(p.Env());
    EXPECT_EQ(s.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
    const QString m = U("Код 1. Ошибка создания файла результатов (*.res).");
    EXPECT_EQ(p.Texts(), QStringList{m});
    EXPECT_TRUE(p.NewLog().contains(m));
    EXPECT_TRUE(p.sink.terminateRequested);
    EXPECT_FALSE(fs::exists(p.ResBase())) << "the folder is not created";
}

TEST(ResFiles, EmptyResBaseRehearsalCreatesAFileWithoutAStudentCheck) {
    Program p("rehearsal");
    TSignIn s(p.Env());
    // Called without credentials, which is possible because false leaves out the student check.
    // With no file to scan, one is created and stays connected.
    EXPECT_EQ(s.FindResFile(false), rorReady);
    // The new file's name is a date, an underscore and 32 hexadecimal digits.
    EXPECT_EQ(p.ResFiles(), QStringList{"2025_03_07_0A1B2C3D4E5F60718293A4B5C6D7E8F9.res"});
    EXPECT_EQ(p.ctx.ResFileName, p.ResBase() + "/" + p.ResFiles()[0].toStdString());
    EXPECT_TRUE(p.resDb.connected());
}

TEST(ResFiles, ServerNameIsOpenedDirectly) {
    // With a server prefix the configured database is used as it is; no ResBase file is made.
    Program p("control");
    const std::string db = MakeBlankRes(p, "server.res");
    // Moved out of ResBase, so the folder is empty before the call and the last check shows that
    // nothing was created in it.
    fs::rename(db, p.dir + "/central.fdb");
    p.ctx.ServerPrefix = "";  // the embedded engine stands in for the server: the name carries no host
    p.ctx.ResDatabaseName = p.dir + "/central.fdb";
    TSignIn s(p.Env());
    // True asks for the student check, and no credentials are set yet, so the opening is refused
    // with a box. The refusal does not spoil the object: the same call succeeds once they are set.
    EXPECT_EQ(s.OpenResFile(p.ctx.ResDatabaseName, true), rorRefused);
    EXPECT_EQ(p.Texts(), QStringList{U("Вы не прошли идентификацию")});
    s.SetCredentials("student1", "alpha1");
    EXPECT_EQ(s.OpenResFile(p.ctx.ResDatabaseName, true), rorReady);
    EXPECT_TRUE(p.ResFiles().isEmpty());
}

// The transaction that wrote each versions row's current version, in the rows' order. (A results file
// with a trigger of its own, such as a counter of the updates, is refused.)
std::vector<std::int64_t> RowWriters(const std::string& file) {
    // In Firebird rdb$record_version is the number of the transaction that wrote the row's present
    // version, so it changes when another transaction updates the row, even to the same value.
    // Ordering by rdb$db_key, the row's place in the file, keeps each row at the same index before
    // and after an update.
    std::vector<std::int64_t> writers;
    for (const db::Row& r :
         ResFile(file).Rows("select rdb$record_version as w from versions order by rdb$db_key"))
        writers.push_back(r.int64("w"));
    return writers;
}

// The rows updated since `before` was taken.
int Stamps(const std::string& file, const std::vector<std::int64_t>& before) {
    const std::vector<std::int64_t> after = RowWriters(file);
    // Rows are matched by index, so the comparison has a meaning only while none is added or
    // deleted in between.
    EXPECT_EQ(after.size(), before.size());
    int n = 0;
    // Counts the indexes where the writer differs: {10, 10} before and {15, 10} after give 1.
    // Several updates of a row still count once. The smaller size bounds the loop, because a
    // failed size check above does not stop the function.
    for (std::size_t i = 0; i < std::min(after.size(), before.size()); ++i) n += after[i] != before[i];
    return n;
}

TEST(ResFiles, StampIsWrittenOnlyWhenARowOfTheVersionLacksIt) {
    struct Case {
        const char* name;
        std::vector<std::string> setUp;
        int updates;
    };
    // The count is of rows written, not of statements. In the fourth case one row of 'res1.7'
    // lacks the stamp, but the update covers all rows of that version, so both are rewritten and
    // the count is 2. In the last case the row lacking it belongs to 'res1.6', so nothing is
    // written.
    const Case cases[] = {
        {"stamped by this program", {}, 0},
        {"stamped by another program", {"update versions set dalmirotversion = 't5.2.9'"}, 1},
        {"never stamped", {"update versions set dalmirotversion = null"}, 1},
        {"an older row of the version lacks it",
         {"delete from versions", "insert into versions values ('res1.7', 't5.2.9')",
          "insert into versions values ('res1.7', 't5.3.0')"},
         2},
        {"only a row of another version lacks it",
         {"delete from versions", "insert into versions values ('res1.6', 't5.2.9')",
          "insert into versions values ('res1.7', 't5.3.0')"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program p("rehearsal");
        const std::string a = MakeBlankRes(p, "a.res");
        for (const std::string& sql : c.setUp) ResFile(a).Exec(sql);
        // Taken after the set-up statements, which write rows too and would otherwise be counted
        // as stamps.
        const std::vector<std::int64_t> before = RowWriters(a);
        TSignIn s(p.Env());
        EXPECT_EQ(s.OpenResFile(a, false), rorReady);
        EXPECT_TRUE(p.sink.entries.empty()) << p.Texts().join("|").toStdString();
        // The sleeper is used between attempts after an update conflict, so with no other station
        // no pause may be recorded.
        EXPECT_TRUE(p.sleeper.pauses.empty());
        p.resDb.detach();
        EXPECT_EQ(Stamps(a, before), c.updates);
        EXPECT_EQ(Version(a, "dalmirotversion"), "t5.3.0");
    }
}

// Another station's stamp held uncommitted: the sign-in's stamp waits on the row's lock and gets the
// update conflict once the other station commits.
TEST(ResFiles, ConcurrentStampDoesNotFailTheSignIn) {
    struct Case {
        const char* otherStamp;
        int updates;  // the other station's and the sign-in's
    };
    // If the other station writes the current stamp, the sign-in has nothing left to write and the
    // row is updated once. If it writes 't5.2.9', the sign-in must stamp after it, which makes
    // two.
    const Case cases[] = {{"t5.3.0", 1}, {"t5.2.9", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.otherStamp);
        Program p("rehearsal");
        const std::string a = MakeBlankRes(p, "a.res");
        // Committed before the other station starts, so the sign-in sees 'old' while the other's
        // change is uncommitted, and therefore tries to stamp.
        ResFile(a).Exec("update versions set dalmirotversion = 'old'");

        ResFile other(a);
        db::Transaction held(other.c);
        held.begin();
        // Executed but not committed: from here the row is locked until held ends, and the
        // sign-in's update of it has to wait.
        db::Statement(held, std::string("update versions set dalmirotversion = '") + c.otherStamp + "'")
            .execute();
        // Read inside the held transaction itself, so it is the writer that RowWriters reports
        // later if the sign-in does not write the row again.
        const std::int64_t heldTx =
            db::Query(held, "select current_transaction as t from rdb$database").at(0).int64("t");

        // Starts as a failure, so only a result really returned by the thread can pass. It is read
        // after join(), when the thread can no longer write to it.
        TResOpenResult result = rorFailed;
        // A thread is needed because OpenResFile blocks on a lock that only this thread can
        // release. Until join(), this thread works on its own connections and leaves p to the
        // other.
        std::thread station([&] {
            TSignIn s(p.Env());
            result = s.OpenResFile(a, false);
        });
        // The other station commits only once the sign-in's stamp is running, i.e. waiting on the lock.
        ResFile monitor(a);
        // Matches the beginning of the sign-in's statement to the letter, with no spaces around
        // the equals sign. The held update has spaces there and this query begins with select, so
        // neither counts itself. If the stamp's wording changes, this text must change with it, or
        // the poll runs until the deadline.
        const std::string waiting =
            "select count(*) as n from mon$statements where mon$state = 1 and "
            "mon$sql_text starting with 'update versions set dalmirotversion=''t5.3.0'''";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
        // Firebird keeps the monitoring tables fixed within a transaction, so the poll sees the
        // waiting statement only if each call of Rows reads in a new one.
        while (monitor.Rows(waiting)[0].int32("n") == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the sign-in's stamp never waited on the lock";
                // Leaves the loop but not the test: the commit and the join below must still run,
                // since destroying a thread that was not joined terminates the whole program.
                break;
            }
            std::this_thread::yield();
        }
        // Must come before join(): the sign-in waits for this commit, and joining first would
        // leave both waiting for each other.
        held.commit();
        station.join();

        EXPECT_EQ(result, rorReady);
        EXPECT_TRUE(p.sink.entries.empty()) << p.Texts().join("|").toStdString();
        // The commit turns the wait into an update conflict; the sign-in pauses once, tries again
        // and succeeds without a box.
        EXPECT_EQ(p.sleeper.pauses.size(), 1u) << "one conflict, one pause";
        p.resDb.detach();
        // Compared with the held transaction as the writer, only a later write counts: for
        // 't5.3.0' the row still carries heldTx and gives 0, for 't5.2.9' the sign-in wrote it
        // again and gives 1.
        EXPECT_EQ(Stamps(a, {heldTx}), c.updates - 1) << "the sign-in's own stamp after the other's";
        EXPECT_EQ(Version(a, "dalmirotversion"), "t5.3.0");
    }
}

}  // namespace
}  // namespace dm::test
