// A room set up as the administrator's guide says: a server whose DatabaseAccess keeps databases to
// the room's folder, its results database with the audit, and the stations' own engine user. The
// stations run the room as that user; every statement outside its rights is refused; the audit report
// tells an untouched room from a tampered one.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProgramDir.h"
#include "ResultsCommand.h"
#include "Room.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "db/StoredCode.h"

namespace dm {
namespace {

namespace fs = std::filesystem;
using station::Reply;
using station::RoomLogin;
using station::RoomPassword;

// The script is run from the source tree, so the tests exercise the set-up as it stands there.
const char kSetup[] = DM_SOURCE_DIR "/tools/dalmirot-station-setup";

// Makes one shell word of any text. A quote inside closes the quoting, adds an escaped quote and
// opens it again: a'b becomes 'a'\''b'. Paths and passwords go through here before they are joined
// into a command.
std::string Quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Ran {
    // Stays -1 when the shell could not be started; Sh also gives -1 when it was ended by a
    // signal.
    int exitCode = -1;
    std::string output;
};

// Runs a shell command and collects what it prints. The parentheses make the redirections cover a
// whole pipeline: errors land in the same output, and an empty standard input keeps a command from
// waiting for an answer. In a pipeline the exit code is that of the last command.
Ran Sh(const std::string& command) {
    Ran r;
    std::FILE* p = ::popen(("( " + command + " ) 2>&1 </dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // Called after reading to the end of the output, so the command is not cut off while it still
    // writes.
    const int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The value of key= in the set-up's output.
std::string Printed(const std::string& output, const std::string& key) {
    std::istringstream in(output);
    // The key must open the line and the first match wins: for password, the line password=abc
    // gives abc. A missing key gives an empty string, which the refusal checks rely on.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

// A newline at the end adds no empty line and empty text gives no lines, so the size can be
// compared with the number of lines printed.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One server for this file, its databases kept to its data folder.
test::FbServer* RoomServer(std::string* why) {
    // The folder and the server live in statics: they are made on the first call and kept until
    // the program ends. The caller borrows the pointer and must not delete it.
    static const std::string root = MakeTempDir("roomserver");
    static std::unique_ptr<test::FbServer> server;
    static std::string failure;
    // A failed start is remembered too, so later tests get the same reason at once instead of
    // trying again.
    if (!server && failure.empty()) {
        try {
            // Databases must lie under the data folder to be opened. The rooms are therefore made
            // there, while the programme and exam folders stay outside, which the refusal test
            // uses.
            server = std::make_unique<test::FbServer>(root, "DatabaseAccess = Restrict " + root + "/data\n");
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    *why = failure;
    return server.get();
}

// Builds a whole room for each test: a programme, a folder with both databases on the shared
// server, and an exam folder for the set-up script. The script then runs twice, first for the
// results database, then for the stations' user. That user belongs to the server and not to a
// room, so each set-up gives it a new password and stationPassword holds for the current test.
class RoomSecurity : public ::testing::Test {
  protected:
    void SetUp() override {
        // Serves the skip check alone; the room runs on the server from RoomServer.
        test::FbServer* shared = nullptr;
        DM_SHARED_SERVER_OR_SKIP(shared);  // skipped where no server is installed
        std::string why;
        server = RoomServer(&why);
        ASSERT_NE(server, nullptr) << why;
        PrepareTestEngine();  // the set-up's embedded isql-fb takes the tests' lock folder
        root = MakeTempDir("roomsec");
        programme = station::BuildRoomProgramme(root, 3);
        static int n = 0;
        // The counter gives each test its own folder, since the server and its data folder are
        // shared.
        const std::string room = server->dataDir() + "/room" + std::to_string(++n);
        fs::create_directories(room);
        kamPath = room + "/base.kam";
        resPath = room + "/room.res";
        // The task database has to be copied under the data folder, because the server would
        // refuse the one in the programme folder.
        fs::copy_file(programme + "/KamBase/base.kam", kamPath);
        exam = root + "/exam";
        fs::create_directories(exam);
        fs::copy_file(programme + "/dalmirot.bin", exam + "/dalmirot.bin");
        // The stream is a temporary, closed at the end of the statement, so the file is complete
        // before the script reads it.
        std::ofstream(exam + "/DMconfig.ini", std::ios::binary)
            << "[SERVER]\r\nhost=" << server->host() << "\r\n\r\n[KAMDATABASE]\r\nname=" << kamPath
            << "\r\n\r\n[RESDATABASE]\r\nname=" << resPath << "\r\n";

        // Nothing has put a file at resPath before this run, so it must come before anything that
        // opens the results database.
        const Ran results = Sh(Quoted(kSetup) + " --server-results " + Quoted(resPath) + " " + Quoted(exam));
        ASSERT_EQ(results.exitCode, 0) << results.output;
        // The administrator's password goes in through the environment, and the first test checks
        // that the output does not repeat it.
        const Ran user = Sh("ISC_PASSWORD=" + Quoted(server->password()) + " " + Quoted(kSetup) +
                            " --server-user dm_station --firebird-conf " + Quoted(server->configPath()) +
                            " " + Quoted(exam));
        ASSERT_EQ(user.exitCode, 0) << user.output;
        setupOutput = user.output;
        ASSERT_EQ(Printed(user.output, "user"), "dm_station") << user.output;
        stationPassword = Printed(user.output, "password");
        // Also stops the test when the output has no password line, since Printed then returns an
        // empty string.
        ASSERT_GE(stationPassword.size(), 20u) << user.output;
    }

    // Makes a station folder that logs in as dm_station and starts the headless station in it. The
    // startup reply is read here, so the next reply belongs to the first command sent. The name
    // becomes the folder, so each station in a test needs its own.
    std::unique_ptr<station::StationProcess> Station(const std::string& name) {
        const std::string folder = root + "/" + name;
        station::ServerPlace place{server->host(), stationPassword, kamPath, resPath};
        place.user = "dm_station";
        station::MakeStationDir(programme, folder, place);
        auto s = std::make_unique<station::StationProcess>(DM_STATION_EXE, folder, false);
        Expect(s->reply(), "startup");
        return s;
    }
    // Both checks are non-fatal: after a failed phase the test goes on, and the station's texts
    // are in the message.
    static void Expect(const Reply& r, const char* phase) {
        EXPECT_EQ(r.phase, phase);
        EXPECT_TRUE(r.ok) << phase << ": " << r.texts;
    }
    // One line out, one reply in. Sending without reading would leave a reply behind and shift
    // every later one by a step.
    static Reply Do(station::StationProcess& s, const std::string& line) {
        s.send(line);
        return s.reply();
    }
    // One student's whole test on a station: sign-in, start, two moves, end (with the questionnaire).
    int WholeTest(station::StationProcess& s, int student, bool questionnaire) {
        Expect(Do(s, "signin " + RoomLogin(student) + " " + RoomPassword(student)), "signin");
        Expect(Do(s, "start"), "start");
        Expect(Do(s, "move"), "move");
        Expect(Do(s, "move"), "move");
        const Reply end = Do(s, questionnaire ? "end questionnaire" : "end");
        Expect(end, "end");
        return end.fioId;
    }

    // With the server's prefix the path goes through the server, where its users and folder rules
    // apply.
    std::string Database() const { return server->prefix() + resPath; }
    // Adds the prefix itself, so it takes a bare path and not the result of Database().
    test::SideDb Admin(const std::string& path) {
        return test::SideDb(server->prefix() + path, server->password());
    }

    // dalmirot-results --audit with the administrator's login; the headless station is the client.
    Ran Audit(const std::string& database) {
        std::ostringstream out, err;
        // A named copy, because the lookup below hands out a pointer into it that must stay valid
        // during the command.
        const std::string password = server->password();
        Ran r;
        // The command runs inside the test process. The login comes from the lookup function, so
        // the environment of the test program need not be changed.
        r.exitCode = resultstool::RunResultsCommand(
            {"--audit", "--client", "dmstation", database},
            [&](const char* name) -> const char* {
                const std::string n = name;
                if (n == "ISC_USER") return "SYSDBA";
                if (n == "ISC_PASSWORD") return password.c_str();
                // Other variables keep their real values.
                return std::getenv(name);
            },
            out, err);
        // Both streams are joined, so a count of lines also catches an unexpected error message.
        r.output = out.str() + err.str();
        return r;
    }

    // Borrowed from RoomServer and shared by the tests of this fixture.
    test::FbServer* server = nullptr;
    std::string root, programme, exam, kamPath, resPath, stationPassword, setupOutput;
};

// Plays an ordinary session and a takeover, then looks at the same room three ways: the results
// rows, the audit table, and the report, which must shrink to one line.
TEST_F(RoomSecurity, TheStationUserRunsTheRoomAndAnUntouchedRoomAuditsInOneLine) {
    // The script has read the folder from the server's configuration file given in SetUp.
    EXPECT_NE(setupOutput.find("restricts databases to " + server->dataDir()), std::string::npos)
        << setupOutput;
    EXPECT_EQ(setupOutput.find(server->password()), std::string::npos)
        << "the administrator's password shown";
    auto first = Station("station1");
    WholeTest(*first, 1, true);

    // A takeover: the second student's session is interrupted on one station and recovered on another;
    // the first station is then told that the login was used elsewhere.
    auto left = Station("station2");
    Expect(Do(*left, "signin " + RoomLogin(2) + " " + RoomPassword(2)), "signin");
    Expect(Do(*left, "start"), "start");
    // The session stops here without an end, so the sign-in on the next station finds it still
    // open.
    Expect(Do(*left, "move"), "move");
    auto taking = Station("station3");
    const Reply recovered = Do(*taking, "signin " + RoomLogin(2) + " " + RoomPassword(2));
    // Looks for the recovery question itself; a sign-in that merely succeeded would not show that
    // the open session was noticed.
    EXPECT_NE(recovered.texts.find("Восстановить?"), std::string::npos) << recovered.texts;
    Expect(Do(*taking, "start"), "start");
    Expect(Do(*taking, "move"), "move");
    // Not sent through Expect, since this move must fail: the session now belongs to the other
    // station.
    const Reply refused = Do(*left, "move");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.texts.find("Код 18."), std::string::npos) << refused.texts;
    Expect(Do(*taking, "end questionnaire"), "end");

    test::SideDb admin = Admin(resPath);
    // One finished row for each student: the takeover goes on in the interrupted session and is
    // counted in nrecoveries.
    EXPECT_EQ(admin.Rows("select count(*) as n from r_fios where finished = 'y'").at(0).int32("n"), 2);
    EXPECT_EQ(admin.Rows("select nrecoveries from r_fios where name = '" + RoomLogin(2) + "'")
                  .at(0)
                  .int32("nrecoveries"),
              1);
    EXPECT_GT(admin.Count("a_answs"), 0);
    // Every write of the room is in the audit, made by the station user from the loopback address.
    const auto who = admin.Rows(
        "select count(*) as n, min(engine_user) as u1, max(engine_user) as u2, min(client_address) as a1, "
        "max(client_address) as a2, count(distinct table_name) as tables from dm_audit_log");
    // A lower bound, as the exact number of writes is of no interest here.
    EXPECT_GT(who[0].int32("n"), 10);
    EXPECT_EQ(who[0].int32("tables"), 7) << "every results table written";
    // When the smallest and the largest name are equal, so are all the recorded ones. The engine
    // keeps an unquoted name in capitals, hence DM_STATION for dm_station.
    EXPECT_EQ(who[0].bytes("u1"), "DM_STATION");
    EXPECT_EQ(who[0].bytes("u2"), "DM_STATION");
    // The part after the slash differs between connections, so just the beginning is compared. If
    // the smallest and the largest value share it, so do those between them.
    EXPECT_EQ(who[0].bytes("a1").rfind("127.0.0.1/", 0), 0u) << who[0].bytes("a1");
    EXPECT_EQ(who[0].bytes("a2").rfind("127.0.0.1/", 0), 0u) << who[0].bytes("a2");

    // The set-up's triggers are exactly the ones the client allows on a server.
    std::vector<std::string> triggers;
    for (const std::string& name : db::ServerAuditTriggers()) triggers.push_back("trigger " + name);
    // The comparison below goes by position, so the expected names are put in order first.
    std::sort(triggers.begin(), triggers.end());
    EXPECT_EQ(db::SelfRunningCode(admin.c), triggers);
    // With the audit triggers allowed nothing may be left over, so a further trigger or procedure
    // in the set-up would show here.
    EXPECT_TRUE(db::SelfRunningCode(admin.c, db::ServerAuditTriggers()).empty());

    const Ran audit = Audit(Database());
    EXPECT_EQ(audit.exitCode, 0) << audit.output;
    ASSERT_EQ(Lines(audit.output).size(), 1u) << audit.output;
    EXPECT_NE(audit.output.find("none from another address or process, none to the answers after the end"),
              std::string::npos)
        << audit.output;
}

// Tries statements as the station user over two plain connections, without the station program:
// what stops them must be the engine's rights. The number of audit rows is compared before and
// after.
TEST_F(RoomSecurity, TheStationUserIsRefusedEveryStatementOutsideItsRights) {
    // Throws DbError when the engine refuses the attachment, which the last check of this test
    // counts on.
    const auto attach = [&](const std::string& path) {
        auto c = std::make_unique<db::Connection>();
        db::ConnectParams p;
        p.database = server->prefix() + path;
        p.user = "dm_station";
        p.password = stationPassword;
        c->attach(p);
        return c;
    };
    // Each statement has its own transaction. The commit stands inside the try because the engine
    // may refuse a change of the schema as late as that. After a refusal the rollback leaves the
    // connection ready for the next statement; an accepted one is really carried out.
    const auto refused = [&](db::Connection& c, const std::string& sql) {
        db::Transaction tx(c);
        tx.begin();
        try {
            db::Statement(tx, sql).execute();
            tx.commit();
            return false;
        } catch (const db::DbError&) {
            tx.rollback();
            return true;
        }
    };
    {
        // Some rows to be refused on.
        auto s = Station("station1");
        WholeTest(*s, 1, false);
    }
    auto res = attach(resPath);
    auto kam = attach(kamPath);
    // What it may do, so that the refusals are not a failed login.
    EXPECT_FALSE(refused(*res, "update r_fios set processed = 'n'"));
    EXPECT_FALSE(refused(*kam, "select count(*) from t_answers"));
    // The connections are borrowed from res and kam. The statements go for the results and their
    // schema, engine users, the audit table with its triggers and generator, and the task
    // database.
    const struct {
        db::Connection* c;
        const char* sql;
    } cases[] = {
        {res.get(), "delete from r_answs"},
        {res.get(), "delete from r_fios"},
        {res.get(), "drop table r_inputansws"},
        {res.get(), "create table dm_notes (n integer)"},
        {res.get(), "alter table r_fios add extra integer"},
        {res.get(), "create user dm_other password 'secret1'"},
        {res.get(), "alter user sysdba password 'secret1'"},
        {res.get(), "select count(*) from dm_audit_log"},
        {res.get(), "update dm_audit_log set client_process = 'dalmirot'"},
        {res.get(), "delete from dm_audit_log"},
        {res.get(),
         "insert into dm_audit_log (id, table_name, action, written_at) values (0, 'R_FIOS', 'U', "
         "current_timestamp)"},
        {res.get(), "alter trigger DM_AUDIT_R_ANSWS inactive"},
        {res.get(), "drop trigger DM_AUDIT_R_FIOS"},
        {res.get(), "grant select on dm_audit_log to public"},
        {res.get(), "select gen_id(GEN_DM_AUDIT_LOG_ID, 0) from rdb$database"},
        {kam.get(), "update t_answers set trueflg = 1"},
        {kam.get(), "insert into t_answers (id) values (-1)"},
        {kam.get(), "delete from t_tasks"},
        {kam.get(), "create table dm_notes (n integer)"},
    };
    // Taken after the permitted update above, so that any row it left is already counted.
    const int audited = Admin(resPath).Count("dm_audit_log");
    for (const auto& c : cases) EXPECT_TRUE(refused(*c.c, c.sql)) << c.sql;

    // A database of its own: Firebird 3 grants creating one to nobody but the administrator, and
    // DatabaseAccess keeps even the administrator's out of the other folders.
    const auto createError = [&](const std::string& path, const std::string& user,
                                 const std::string& password) {
        // Returns the engine's message, or an empty string when the database was created.
        db::Connection own;
        db::ConnectParams p;
        p.database = server->prefix() + path;
        p.user = user;
        p.password = password;
        try {
            own.create(p);
        } catch (const db::DbError& e) {
            return std::string(e.what());
        }
        own.detach();
        return std::string();
    };
    const std::string outside = root + "/own.fdb";
    // Next to the room's databases, where the folder rule would allow a file.
    const std::string inside = fs::path(resPath).parent_path().string() + "/own.fdb";
    for (const std::string& path : {outside, inside}) {
        const std::string why = createError(path, "dm_station", stationPassword);
        // The same reason is expected in both places: the station user lacks the right to create,
        // whatever the folder.
        EXPECT_NE(why.find("no permission for CREATE access to DATABASE"), std::string::npos)
            << path << ": " << why;
        EXPECT_FALSE(fs::exists(path)) << path;
    }
    // The administrator has that right, so here the folder rule is what refuses.
    const std::string denied = createError(outside, "SYSDBA", server->password());
    EXPECT_NE(denied.find("is not allowed by server configuration"), std::string::npos) << denied;
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_EQ(Admin(resPath).Count("dm_audit_log"), audited) << "a refused statement left a row";
    EXPECT_GT(audited, 0);
    // Nor does the server open a database file outside the room's folders, the station user's grants
    // there notwithstanding: a copy of the room's results.
    const std::string copy = root + "/copy.res";
    fs::copy_file(resPath, copy);
    try {
        // The returned connection is dropped at once; reaching the next line already means
        // failure.
        attach(copy);
        ADD_FAILURE() << "a copy outside the room's folders was opened";
    } catch (const db::DbError& e) {
        // The wording matters: a wrong password or a missing grant would also throw, but would say
        // nothing about the folder.
        EXPECT_NE(std::string(e.what()).find("is not allowed by server configuration"), std::string::npos)
            << e.what();
    }
}

// A second run gives the user a new password (the old one no longer logs in); the set-up says what
// DatabaseAccess lacks; it refuses what cannot make the stations' user.
TEST_F(RoomSecurity, TheSetUpRenewsThePasswordAndSaysWhatTheServerLetsThrough) {
    // Tries a fresh connection each time. Any engine error counts as a failed login, so a false
    // means something just when another password is seen to work.
    const auto logsIn = [&](const std::string& password) {
        db::Connection c;
        db::ConnectParams p;
        p.database = Database();
        p.user = "dm_station";
        p.password = password;
        try {
            c.attach(p);
        } catch (const db::DbError&) {
            return false;
        }
        c.detach();
        return true;
    };
    // Ends with a space because it is put before a command, and sets the variable for that command
    // alone.
    const std::string admin = "ISC_PASSWORD=" + Quoted(server->password()) + " ";
    const std::string open = root + "/open.conf";
    // The DatabaseAccess line is commented out and must count as missing.
    std::ofstream(open) << "RemoteServicePort = 3050\n#DatabaseAccess = Restrict /srv\n";
    // The name is written in another case on purpose: it must be the same engine user, whose old
    // password stops working.
    const Ran again = Sh(admin + Quoted(kSetup) + " --server-user DM_Station --firebird-conf " +
                         Quoted(open) + " " + Quoted(exam));
    ASSERT_EQ(again.exitCode, 0) << again.output;
    const std::string renewed = Printed(again.output, "password");
    EXPECT_NE(renewed, stationPassword);
    EXPECT_TRUE(logsIn(renewed));
    EXPECT_FALSE(logsIn(stationPassword));
    // Both databases of the room lie in this folder, and the advice printed by the script must
    // name it.
    const std::string folder = fs::path(resPath).parent_path().string();
    EXPECT_NE(again.output.find("warning: " + open + " lets the server open and create databases anywhere"),
              std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("'DatabaseAccess = Restrict " + folder + "'"), std::string::npos)
        << again.output;
    // A configuration file that does not exist costs a remark, not the run. The run renews the
    // password once more, so from here on the one in renewed is out of date.
    const Ran unread = Sh(admin + Quoted(kSetup) + " --server-user dm_station --firebird-conf " +
                          Quoted(root + "/none.conf") + " " + Quoted(exam));
    EXPECT_EQ(unread.exitCode, 0) << unread.output;
    EXPECT_NE(unread.output.find("none.conf cannot be read here"), std::string::npos) << unread.output;

    const std::string local = root + "/local";
    fs::create_directories(local);
    // An empty host means no server, so there is nowhere to make a server user.
    std::ofstream(local + "/DMconfig.ini") << "[SERVER]\r\nhost=\r\n";
    // Each command fails for one reason and must name it. In the case without a password, setsid
    // takes the controlling terminal away, so the script cannot ask there; -w waits for it and
    // passes on its exit code.
    const struct {
        std::string command;
        const char* says;
    } refusals[] = {
        {admin + Quoted(kSetup) + " --server-user sysdba " + Quoted(exam), "SYSDBA is the administrator"},
        {admin + Quoted(kSetup) + " --server-user 'x;drop' " + Quoted(exam),
         "a name of letters, digits and _"},
        {admin + Quoted(kSetup) + " --server-user dm_station " + Quoted(local), "names no server host"},
        {"ISC_PASSWORD= setsid -w " + Quoted(kSetup) + " --server-user dm_station " + Quoted(exam),
         "no ISC_PASSWORD and no terminal"},
        {"ISC_PASSWORD=wrong " + Quoted(kSetup) + " --server-user dm_station " + Quoted(exam),
         "could not be made"},
    };
    for (const auto& r : refusals) {
        const Ran ran = Sh(r.command);
        EXPECT_NE(ran.exitCode, 0) << r.command;
        EXPECT_NE(ran.output.find(r.says), std::string::npos) << r.command << ": " << ran.output;
        // A refused run must not print a password that could be taken for a valid one.
        EXPECT_EQ(Printed(ran.output, "password"), "") << r.command;
    }
    // The password of the last successful run still works, so the refused runs after it, some for
    // this very user, changed nothing.
    EXPECT_TRUE(logsIn(Printed(unread.output, "password")));
}

// The other address cannot come from loopback: the engine records the client's address itself, so
// that row is written into the audit table as the administrator, as a writer elsewhere would leave it.
TEST_F(RoomSecurity, TheAuditFlagsAnotherAddressAWriteAfterTheEndAndAnotherProcess) {
    auto finished = Station("station1");
    WholeTest(*finished, 1, true);
    // Kept as text, since it goes into the SQL and into the search through the report.
    const std::string ended = std::to_string(
        Admin(resPath).Rows("select id from r_fios where name = '" + RoomLogin(1) + "'").at(0).int32("id"));
    auto open = Station("station2");
    Expect(Do(*open, "signin " + RoomLogin(2) + " " + RoomPassword(2)), "signin");
    const Reply started = Do(*open, "start");
    Expect(started, "start");
    Expect(Do(*open, "move"), "move");
    const std::string running = std::to_string(started.fioId);

    // isql-fb as the administrator changes the time spent on a task of the finished session.
    const Ran isql = Sh("printf '%s\\n' " +
                        Quoted("update r_results set soltime = soltime + 60 where id = (select min(id) from "
                               "r_results where fioid = " +
                               ended + "); commit;") +
                        " | ISC_USER=SYSDBA ISC_PASSWORD=" + Quoted(server->password()) +
                        " isql-fb -q -bail " + Quoted(Database()));
    // With -bail the tool stops at the first failing statement, so an update that did not go
    // through shows in the exit code.
    ASSERT_EQ(isql.exitCode, 0) << isql.output;
    {
        test::SideDb admin = Admin(resPath);
        // The columns shared by both rows; each call adds its own values. The id is drawn from the
        // generator at each insert, so the second row follows the first.
        const std::string row =
            "insert into dm_audit_log (id, table_name, action, row_id, fio_id, finished, recoveries, "
            "written_at, "
            "client_address, client_process, engine_user) values (gen_id(GEN_DM_AUDIT_LOG_ID, 1), ";
        // A station write of the running session from another address, then its recovery on a third.
        admin.Exec(row + "'R_RESULTS', 'U', 1, " + running +
                   ", null, null, current_timestamp, '10.0.0.99', '/opt/x/dmstation', 'DM_STATION')");
        admin.Exec(row + "'R_FIOS', 'U', " + running + ", " + running +
                   ", 'n', 1, current_timestamp, '10.0.0.98', '/opt/x/dmstation', 'DM_STATION')");
    }

    const Ran audit = Audit(Database());
    // Suspicious findings are part of a successful report, so the exit code stays 0.
    EXPECT_EQ(audit.exitCode, 0) << audit.output;
    const std::vector<std::string> lines = Lines(audit.output);
    int suspicious = 0;
    // Counts lines, not occurrences, and by the capital spelling, so the closing line with its
    // small letters is left out.
    for (const std::string& l : lines) suspicious += l.find("SUSPICIOUS") != std::string::npos ? 1 : 0;
    // The one isql-fb update must be reported twice, as another process and as a write after the
    // end.
    const struct {
        std::string session;
        const char* says;
    } expected[] = {
        {ended, "SUSPICIOUS write, another process: update of R_RESULTS"},
        {ended, "SUSPICIOUS write, after the end: update of R_RESULTS"},
        {running,
         "SUSPICIOUS write, another address than the session's station 127.0.0.1: update of R_RESULTS "
         "row 1"},
        {running, ": recovered on 10.0.0.98 (the session was on 127.0.0.1)"},
    };
    for (const auto& e : expected) {
        bool found = false;
        // Session and finding must stand on the same line. The space and bracket after the id keep
        // session 1 from matching session 12.
        for (const std::string& l : lines)
            found = found || (l.find("session " + e.session + " (") != std::string::npos &&
                              l.find(e.says) != std::string::npos);
        EXPECT_TRUE(found) << e.session << " " << e.says << "\n" << audit.output;
    }
    EXPECT_NE(audit.output.find("isql-fb"), std::string::npos) << audit.output;
    EXPECT_NE(audit.output.find("from 10.0.0.99"), std::string::npos) << audit.output;
    // Two from the isql-fb update and one from the foreign address: 2 + 1 = 3. The recovery adds
    // none.
    EXPECT_EQ(suspicious, 3) << audit.output;
    // Fatal, because back() on an empty vector is undefined.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find(": 3 suspicious"), std::string::npos) << audit.output;

    // A results database without the audit is summarised as without --audit.
    const std::string plain = server->dataDir() + "/plain-" + std::to_string(::getpid()) + ".res";
    // Made directly and not by the set-up script, so it has no audit table or triggers.
    ASSERT_TRUE(CreateBlankResBase(programme + "/dalmirot.bin", plain));
    const Ran summary = Audit(server->prefix() + plain);
    EXPECT_EQ(summary.exitCode, 0) << summary.output;
    EXPECT_EQ(summary.output.find("audit of"), std::string::npos) << summary.output;
    // The blank database still gets the ordinary summary, with nothing in it to count.
    EXPECT_NE(summary.output.find("0 sessions"), std::string::npos) << summary.output;
}

}  // namespace
}  // namespace dm
