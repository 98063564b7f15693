// Server mode against a real Firebird server of our own on loopback: start-up attaches the task
// database through the server, sign-in uses the configured results database on the server (no file
// in ResBase/), and the start of the test writes its rows there.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProgramDir.h"
#include "app/Startup.h"
#include "assembly/TestAssembly.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "screen/RunningTest.h"
#include "screen/TaskDisplay.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace dm {
namespace {

using test::FbServer;

// The Cyrillic texts here are UTF-8 literals. Decoding them explicitly lets them compare equal to
// the QStrings in the sink and to log text decoded from cp1251.
QString U(const char* s) { return QString::fromUtf8(s); }

using NoSleep = test::RecordingSleeper;

// A connection through the server, for set-up and checks.
using Remote = test::SideDb;

// How this attachment reached the engine ("TCPv4" through the server, empty when embedded).
std::string Protocol(db::Connection& c) {
    // The query gets a transaction of its own, committed before the return, so a check in the
    // middle of a test leaves none open on the connection under test.
    db::Transaction tx(c);
    tx.begin();
    auto r = db::Statement(tx,
                           "select mon$remote_protocol as p from mon$attachments "
                           "where mon$attachment_id = current_connection")
                 .first();
    tx.commit();
    return r ? r->bytes("p") : std::string();
}

// The server is shared, so what keeps the tests apart is the fixture: each one has its own program
// directory, results file, context and connections. Start() must succeed before a TSignIn is built
// on Env(), because start-up fills ctx from DMconfig.ini and attaches taskDb; the sign-in then
// attaches resDb.
class ServerMode : public ::testing::Test {
  protected:
    void SetUp() override {
        DM_SHARED_SERVER_OR_SKIP(server);
        // Plain pages: the server reads the task database itself.
        kamkit::KitOptions o;
        o.encryptBase = false;
        dir = MakeProgramDir("control", o);
        kamPath = dir + "/KamBase/base.kam";
        // Counts through all tests of the process, since they share one data directory: the first
        // gets results-1.res, the next results-2.res, so no test meets another's rows.
        static int n = 0;
        resPath = server->dataDir() + "/results-" + std::to_string(++n) + ".res";
        ASSERT_TRUE(CreateBlankResBase(dir + "/dalmirot.bin", resPath));
        WriteConfig(server->host(), server->password(), kamPath);
    }
    // GoogleTest runs this after a skipped or failed SetUp too, and one test detaches resDb
    // itself, so either connection may already be unattached here.
    void TearDown() override {
        resDb.detach();
        taskDb.detach();
    }

    // Truncation replaces the whole file, so nothing of an earlier case survives a second call.
    // Binary mode writes the CRLF ends as spelled out. The results path comes from the fixture: a
    // case can vary only the host, the password and the task database. Both database names are
    // written without the host, which start-up puts in front.
    void WriteConfig(const std::string& host, const std::string& password, const std::string& kam) {
        std::ofstream f(dir + "/DMconfig.ini", std::ios::binary | std::ios::trunc);
        f << "[SERVER]\r\nhost=" << host << "\r\npassword=" << password
          << "\r\n\r\n[KAMDATABASE]\r\nname=" << kam << "\r\n\r\n[RESDATABASE]\r\nname=" << resPath
          << "\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\n";
    }

    bool Start() { return RunStartup(dir, {}, ctx, log, sink, taskDb); }

    // The sign-in works on the fixture's own objects, so its effects can be read afterwards in
    // ctx, sink and resDb. GUID and clock are fixed to keep runs repeatable.
    SignInEnv Env() {
        SignInEnv e{ctx, log, sink, taskDb, resDb, &sleeper};
        e.newGuid = [] { return std::string("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"); };
        e.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(0, 0)); };
        return e;
    }

    // Read back from the disk and decoded from cp1251. Dropping empty parts removes the piece
    // after the final CRLF, so back() is the last line logged. A file that cannot be opened gives
    // an empty list, hence the check for emptiness before a caller indexes it.
    QStringList LogLines() const {
        QFile f(QString::fromStdString(log.path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        return FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())))
            .split("\r\n", Qt::SkipEmptyParts);
    }
    // Keeps the order in which the boxes came. Comparing the result with a one-element list
    // therefore also proves that no second box was shown.
    QStringList Texts() const {
        QStringList t;
        for (const auto& e : sink.entries) t << e.text;
        return t;
    }
    // Without NoDotAndDotDot an existing folder would never look empty. A folder that does not
    // exist gives an empty list as well.
    QStringList ResBaseEntries() const {
        return QDir(QString::fromStdString(dir + "/ResBase"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    FbServer* server = nullptr;
    std::string dir, kamPath, resPath;
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection taskDb;
    db::Connection resDb;
    NoSleep sleeper;
};

TEST_F(ServerMode, StartUpAndSignInGoThroughTheServer) {
    {
        // An older program's stamp, so that the sign-in's stamp can be seen.
        Remote r(server->prefix() + resPath, server->password());
        r.Exec("update versions set dalmirotversion = 't5.2.9'");
    }
    ASSERT_TRUE(Start()) << Texts().join("|").toStdString();
    EXPECT_TRUE(sink.entries.empty());
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines[0].endsWith(U("(режим тестирования: с использованием локальной сети)")))
        << lines[0].toStdString();
    EXPECT_EQ(ctx.ServerPrefix, server->host() + ":");
    EXPECT_EQ(ctx.KamDatabaseName, server->host() + ":" + kamPath);
    EXPECT_EQ(ctx.ResDatabaseName, server->host() + ":" + resPath);
    // The server runs on this machine, so the name alone would not show that the file was not
    // opened directly; the engine's own record of the attachment does.
    EXPECT_EQ(Protocol(taskDb), "TCPv4");

    TSignIn signIn(Env());
    ASSERT_EQ(signIn.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted)
        << Texts().join("|").toStdString();
    EXPECT_TRUE(sink.entries.empty()) << Texts().join("|").toStdString();
    EXPECT_EQ(ctx.ResFileName, ctx.ResDatabaseName);
    EXPECT_EQ(ctx.Student.UserLogin, "student1");
    // The message is held as cp1251 bytes, so the Cyrillic part is converted before the database
    // name is joined to it.
    EXPECT_EQ(ctx.SessionStartMessage,
              ToCp1251(U("Зарегистрирован вход student1 (файл: ")) + ctx.ResDatabaseName + ")");
    EXPECT_TRUE(ResBaseEntries().isEmpty()) << ResBaseEntries().join("|").toStdString();
    ASSERT_TRUE(resDb.connected());
    EXPECT_EQ(Protocol(resDb), "TCPv4");

    // A second connection sees only committed work, so the stamp found here was committed by the
    // sign-in while resDb is still attached.
    Remote check(ctx.ResDatabaseName, server->password());
    const auto v = check.Rows("select resversion, dalmirotversion from versions");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].bytes("resversion"), "res1.7");
    EXPECT_EQ(v[0].bytes("dalmirotversion"), kProgramVersionStamp);
}

// The SYSDBA login keeps the database's own triggers off on the server too; a results database that
// holds triggers (none of them the room's audit triggers) is of another schema.
TEST_F(ServerMode, AResultsDatabaseWithTriggersIsAnotherSchema) {
    const std::string database = server->prefix() + resPath;
    {
        Remote r(database, server->password());
        r.c.executeImmediate("CREATE TABLE dm_connects (n INTEGER)");
        // Leaves one row for each attachment that lets triggers fire. The table has to exist
        // first, because the trigger's body names it.
        r.c.executeImmediate(
            "CREATE TRIGGER DM_COUNT ON CONNECT AS BEGIN INSERT INTO dm_connects VALUES (1); END");
        // The empty body changes nothing: the trigger's presence alone must be enough for the
        // refusal, and its name must turn up in the log line.
        r.c.executeImmediate("CREATE TRIGGER DM_STAMPED FOR versions BEFORE UPDATE AS BEGIN END");
        r.Exec("update versions set dalmirotversion = 't5.2.9'");
    }
    // This connection fires the trigger too and is part of its own count. If it reads 1, the check
    // at the end must read 2: one more for the checking connection, none for the client.
    const int connects = Remote(database, server->password()).Count("dm_connects");
    ASSERT_TRUE(Start()) << Texts().join("|").toStdString();
    TSignIn signIn(Env());
    EXPECT_EQ(signIn.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Ending);
    const QString code13 = U("Код 13. Старая версия базы результатов (*.res).");
    EXPECT_EQ(Texts(), QStringList{code13});
    const QStringList lines = LogLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().endsWith(code13 + " " + QString::fromStdString(database) +
                                      U(": trigger DM_COUNT, trigger DM_STAMPED")))
        << lines.back().toStdString();
    EXPECT_FALSE(resDb.connected());
    Remote check(database, server->password());  // runs the trigger once more itself
    EXPECT_EQ(check.Count("dm_connects"), connects + 1) << "the client's attach ran the ON CONNECT trigger";
    // The old stamp is still there, so the refusal came before the sign-in wrote its own.
    EXPECT_EQ(check.Rows("select dalmirotversion from versions").at(0).bytes("dalmirotversion"), "t5.2.9");
}

TEST_F(ServerMode, TaskDatabaseNotReachedThroughTheServerIsCode2) {
    // A loopback port held bound without listening: connections to it are refused.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is zero, so the system picks a free one and getsockname reads it
    // back. The socket stays open until the cases are done, so that no other process can take the
    // port meanwhile.
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int closedPort = ntohs(a.sin_port);
    struct Case {
        const char* what;
        std::string host, password, kam;
    };
    // Each row spoils one of the three settings and keeps the other two right. All three failures
    // must show the same box; the log tells them apart by the host and file it names.
    const std::vector<Case> cases = {
        {"wrong SYSDBA password", server->host(), server->password() + "x", kamPath},
        {"no such file on the server", server->host(), server->password(), dir + "/KamBase/none.kam"},
        {"no server on the port", "127.0.0.1/" + std::to_string(closedPort), server->password(), kamPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteConfig(c.host, c.password, c.kam);
        // Clears what the previous case left in the context, so that the values checked below come
        // from this start-up.
        ctx = TSessionContext{};
        sink.entries.clear();
        // A log of its own for each case, so the texts searched for cannot come from an earlier
        // one.
        EventLog fresh;
        EXPECT_FALSE(RunStartup(dir, {}, ctx, fresh, sink, taskDb));
        EXPECT_FALSE(ctx.StartupOk);
        EXPECT_FALSE(taskDb.connected());
        EXPECT_EQ(Texts(), QStringList{U("Код 2. Ошибка подключения к базе тестовых заданий (base.kam).")});
        QFile f(QString::fromStdString(fresh.path()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        const QString text = FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
        EXPECT_TRUE(text.contains(U("Код 2. Ошибка подключения к базе тестовых заданий (base.kam).")));
        EXPECT_TRUE(text.contains(QString::fromStdString(c.host + ":" + c.kam)));
        EXPECT_FALSE(text.contains(QString::fromStdString(c.password))) << "password in the log";
    }
    ::close(held);
}

// An unknown login and a wrong password get different messages. The login holding a quote and SQL
// words must count as just another unknown name.
TEST_F(ServerMode, RefusedSignInsLeaveTheFormOpen) {
    ASSERT_TRUE(Start());
    struct Case {
        const char* login;
        const char* password;
        const char* message;
    };
    const Case cases[] = {
        {"nobody", "alpha1", "Вы не прошли идентификацию"},
        {"' or 1=1 --", "alpha1", "Вы не прошли идентификацию"},
        {"student1", "alpha2", "Вы не прошли аутентификацию"},
    };
    // One object serves all the attempts, so anything a refusal left behind in it would show in
    // the accepted sign-in at the end.
    TSignIn signIn(Env());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        sink.entries.clear();
        EXPECT_EQ(signIn.EnterNext(U(c.login), U(c.password)), TEnterOutcome::Stay);
        EXPECT_EQ(Texts(), QStringList{U(c.message)});
        EXPECT_FALSE(sink.terminateRequested);
        EXPECT_FALSE(ctx.Run.TestInProgress());
    }
    EXPECT_TRUE(ResBaseEntries().isEmpty());
    // The form is still usable: the right credentials go through afterwards.
    sink.entries.clear();
    EXPECT_EQ(signIn.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    EXPECT_TRUE(sink.entries.empty()) << Texts().join("|").toStdString();
}

TEST_F(ServerMode, TestStartWritesItsRowsIntoTheServerDatabase) {
    ASSERT_TRUE(Start());
    TSignIn signIn(Env());
    ASSERT_EQ(signIn.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);

    TTestModel model;
    TAssemblyEnv env{{ctx, taskDb, resDb, &log, &sink, &sleeper, {}}, model, {}};
    ASSERT_EQ(BeginTestStart(env), StartOutcome::Started) << Texts().join("|").toStdString();
    EXPECT_TRUE(sink.entries.empty()) << Texts().join("|").toStdString();
    const std::size_t tasks = model.TaskCount();
    // With no tasks, the comparison of row counts below would pass as 0 equal to 0.
    ASSERT_GT(tasks, 0u);
    // The client's connection is closed before the check, so the rows counted are those that
    // outlive it.
    resDb.detach();

    Remote check(ctx.ResDatabaseName, server->password());
    const auto fios = check.Rows("select id, finished, nrecoveries from r_fios where name = 'student1'");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_EQ(fios[0].bytes("finished"), "n");
    const std::string fioId = std::to_string(fios[0].int32("id"));
    const auto results = check.Rows("select count(*) as n from r_results where fioid = " + fioId);
    EXPECT_EQ(results[0].int64("n"), static_cast<std::int64_t>(tasks));
    EXPECT_TRUE(ResBaseEntries().isEmpty()) << ResBaseEntries().join("|").toStdString();
}

// A task's rows are read from the server's task database once: a revisit sends it no statement, and
// shows what the first display showed; the next test reads them again.
TEST_F(ServerMode, ARevisitReadsNothingFromTheTaskDatabase) {
    ASSERT_TRUE(Start());
    TSignIn signIn(Env());
    ASSERT_EQ(signIn.EnterNext(U("student1"), U("alpha1")), TEnterOutcome::Accepted);
    TServices services{
        ctx, taskDb, resDb, &log, &sink, &sleeper, [] { return QDateTime(QDate(2025, 3, 7), QTime(0, 5)); }};
    TRunningTest run(services);
    ASSERT_TRUE(run.Start()) << Texts().join("|").toStdString();
    ASSERT_TRUE(ctx.Run.TaskOnScreen) << Texts().join("|").toStdString();
    const int count = static_cast<int>(run.model().ShowOrder.size());
    // With a single task, already shown by the start, no move would be a first visit and the
    // loop's second branch would never run.
    ASSERT_GE(count, 2);
    TImageCache cache;
    // Builds the display of the task at a position in the show order. All calls share one image
    // cache, so a repeated display can use what an earlier one put there.
    const auto show = [&](int pos) {
        return ReadTaskDisplay(taskDb, run.model(), run.model().ShowOrder.at(static_cast<std::size_t>(pos)),
                               ContentEnvOf(services), cache);
    };
    std::vector<TTaskDisplay> first;
    for (int p = 0; p < count; ++p) {
        SCOPED_TRACE(p);
        // The counter is compared before show() runs, so the reading has to be done by MoveTo
        // itself.
        const std::uint64_t before = taskDb.executions();
        ASSERT_TRUE(run.MoveTo(p)) << Texts().join("|").toStdString();
        // The first task was shown by the start.
        if (p == 0)
            EXPECT_EQ(taskDb.executions(), before);
        else
            EXPECT_GT(taskDb.executions(), before) << "a first visit reads the task";
        first.push_back(show(p));
    }
    // Starts at the last position, where the run already stands, and goes back to the first. Here
    // show() lies inside the counted stretch, so neither the move nor the display may send a
    // statement.
    for (int p = count - 1; p >= 0; --p) {
        SCOPED_TRACE(p);
        const std::uint64_t before = taskDb.executions();
        ASSERT_TRUE(run.MoveTo(p)) << Texts().join("|").toStdString();
        const TTaskDisplay again = show(p);
        EXPECT_EQ(taskDb.executions(), before) << "a revisit reads nothing";
        ASSERT_EQ(again.Status, TaskDisplayStatus::Ready);
        EXPECT_EQ(again.PageHtml, first.at(static_cast<std::size_t>(p)).PageHtml);
        // Stops the test when the counts differ, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(again.Options.size(), first.at(static_cast<std::size_t>(p)).Options.size());
        for (std::size_t k = 0; k < again.Options.size(); ++k)
            EXPECT_EQ(again.Options[k].Html, first.at(static_cast<std::size_t>(p)).Options[k].Html);
    }
    EXPECT_TRUE(sink.entries.empty()) << Texts().join("|").toStdString();
    EXPECT_FALSE(run.model().StoredContent.empty());
}

}  // namespace
}  // namespace dm
