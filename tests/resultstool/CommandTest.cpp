// The command's arguments and engine login: usage errors, a station's DMconfig.ini, and a results
// database on a Firebird server read with the login from the options, the environment or the config.
#include <fstream>

#include "FbServer.h"
#include "RoomFixture.h"

namespace dm::resultstool_test {
namespace {

// Code 2 means the command line was wrong, while 1 means a database could not be read. The problem
// goes to stderr with the usage after it, and stdout stays empty so that a report piped elsewhere
// gets nothing.
TEST(Command, UsageErrorsExitWithTwoAndTheUsage) {
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // No a.res is created for these cases: the arguments are to be refused before a database is
    // opened, which would end with code 1 instead.
    for (const Case& c : {Case{{}, "no database named"}, Case{{"--csv"}, "no database named"},
                          Case{{"--tsv", "a.res"}, "unknown option --tsv"},
                          Case{{"a.res", "--password"}, "missing value of --password"},
                          Case{{"--user", "", "a.res"}, "--user is empty"},
                          Case{{"--csv", "--audit", "a.res"}, "--csv and --audit together"},
                          Case{{"--client", "x", "a.res"}, "--client without --audit"},
                          Case{{"--audit", "a.res", "--client"}, "missing value of --client"}}) {
        const CommandRun run = RunCommand(c.args);
        EXPECT_EQ(run.code, 2) << c.problem;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Lines(run.err).at(0), std::string("dalmirot-results: ") + c.problem);
        EXPECT_NE(run.err.find("usage: dalmirot-results"), std::string::npos);
    }
    const CommandRun help = RunCommand({"--help"});
    EXPECT_EQ(help.code, 0);
    // Help that was asked for goes to stdout with code 0. 23 is the length of "usage:
    // dalmirot-results".
    EXPECT_EQ(help.out.substr(0, 23), "usage: dalmirot-results");
}

TEST(Command, AStationsConfigNamesItsResultsFolder) {
    const Room& room = Room::Get();
    const CommandRun run = RunCommand({"--config", room.dir + "/DMconfig.ini"});
    EXPECT_EQ(run.code, 0) << run.err;
    const auto out = Lines(run.out);
    // The folder named by the config holds the room's one results file: 8 lines for it and the
    // total.
    ASSERT_EQ(out.size(), 9u) << run.out;
    EXPECT_EQ(out[0].substr(0, room.resFile.size() + 2), room.resFile + ": ");

    // A config that cannot be read counts as a usage error, code 2, unlike an unreadable database.
    const CommandRun missing = RunCommand({"--config", room.dir + "/nowhere.ini"});
    EXPECT_EQ(missing.code, 2);
    EXPECT_EQ(missing.err, "dalmirot-results: " + room.dir + "/nowhere.ini: cannot be read\n");
}

// Puts a copy of the room's file where the Firebird server can open it, and keeps both its plain
// path and the name with the server's prefix that a client connects to.
class ServerDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        // The macro sets server, or skips the test where there is no server, so the lines after it
        // can rely on the pointer.
        DM_SHARED_SERVER_OR_SKIP(server);
        path = server->dataDir() + "/room214.res";
        // The shared server's folder outlives a single test, and the copy left by the test before
        // has to be replaced; without this option the second copy would fail.
        std::filesystem::copy_file(Room::Get().resFile, path,
                                   std::filesystem::copy_options::overwrite_existing);
        database = server->prefix() + path;
    }
    // The output must be the same as for the local file apart from the name in front, whichever
    // way the login was given.
    static void ExpectTheRoom(const CommandRun& run, const std::string& database) {
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const auto out = Lines(run.out);
        ASSERT_EQ(out.size(), 9u) << run.out;
        EXPECT_EQ(out[0], database + ": results res1.7 (last opened by t5.3.0), 3 sessions in 3 groups");
        EXPECT_EQ(out[8], "total: 3 sessions in 1 database, 2 finished, 1 not finished");
    }
    test::FbServer* server = nullptr;
    std::string path, database;
};

TEST_F(ServerDatabase, ReadWithTheLoginOfTheOptionsOrTheEnvironment) {
    // The user name is given here in small letters and below in capitals; both must log in.
    ExpectTheRoom(RunCommand({"--user", "sysdba", "--password", server->password(), database}), database);
    ExpectTheRoom(RunCommand({database}, {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", server->password()}}),
                  database);
    // The option wins over the environment.
    ExpectTheRoom(RunCommand({"--password", server->password(), database}, {{"ISC_PASSWORD", "wrong"}}),
                  database);
}

TEST_F(ServerDatabase, AStationsServerConfigGivesTheDatabaseAndThePassword) {
    const std::string ini = MakeTempDir("station") + "/DMconfig.ini";
    // The stream is a temporary and closes with the statement, so the file is complete before the
    // command reads it. It has the CRLF line ends of a Windows station and names no user.
    std::ofstream(ini) << "[SERVER]\r\nhost=" << server->host() << "\r\npassword=" << server->password()
                       << "\r\n\r\n[RESDATABASE]\r\nname=" << path << "\r\n";
    // The first output line must show the server's prefix and path, so the command has to join the
    // host and name of two sections into the same string as database.
    ExpectTheRoom(RunCommand({"--config", ini}), database);
}

TEST_F(ServerDatabase, AWrongOrMissingPasswordIsOneLineAndNoBuiltInOneIsTried) {
    // The second run names no password at all and must fail just like the wrong one.
    for (const auto& args :
         {std::vector<std::string>{"--password", "wrong", database}, std::vector<std::string>{database}}) {
        const CommandRun run = RunCommand(args);
        EXPECT_EQ(run.code, 1);
        const auto err = Lines(run.err);
        ASSERT_EQ(err.size(), 1u) << run.err;
        const std::string start = "dalmirot-results: " + database + ": login refused by the engine: ";
        EXPECT_EQ(err[0].substr(0, start.size()), start) << err[0];
        // The total line still closes the report when nothing could be read.
        EXPECT_EQ(
            Lines(run.out).back(),
            "total: 0 sessions in 0 databases, 0 finished, 0 not finished; 1 database could not be read");
    }
}

}  // namespace
}  // namespace dm::resultstool_test
