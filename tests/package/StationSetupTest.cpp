// The station set-up command of the unpacked package: a program directory from a kit's exam files,
// read-only but for ResBase/ and Logs/ of the student's account, where the packaged client starts as
// that account; and the server's results database cut from the key file's blank.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "PackageKit.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "app/Config.h"
#include "common/Cp1251.h"
#include "db/Database.h"

extern char** environ;

namespace dm::test {
namespace {

namespace fs = std::filesystem;

// An empty name means that no account was found. The ids are then 0, which is root, so the name
// must be checked before they are used.
struct Account {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
};

// As root the student is a real other account; otherwise the one running the tests.
Account Student() {
    const passwd* pw = ::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid());
    if (!pw) return {};
    // The strings are copied here, because the C library may reuse the passwd record at the next
    // lookup.
    return {pw->pw_name, pw->pw_uid, pw->pw_gid};
}

class StationSetup : public ::testing::Test {
  protected:
    // Prepares the inputs but not the station: that path stays absent, so a test can tell whether
    // the command created it.
    void SetUp() override {
        student = Student();
        ASSERT_FALSE(student.name.empty());
        setup = UnpackedPackage() + "/opt/dalmirot/bin/dalmirot-station-setup";
        exam = MakeProgramDir("control");
        const std::string base = MakeTempDir("station");
        ::chmod(base.c_str(), 0755);  // the student's account must reach the program directory
        station = base + "/exam";
        root = MakeTempDir("root");
    }
    // The station's folders have mode 0555, which keeps an ordinary owner from deleting their
    // contents. This also runs after a failed ASSERT, so the temporary folder can still be cleaned
    // up.
    void TearDown() override { MakeRemovable(station); }

    // The list of program directories goes to a stand-in root, never this machine's /var/lib.
    CommandResult Run(const std::string& args) {
        // The arguments are pasted in as they are, so callers quote each path themselves.
        return Sh("DM_SETUP_ROOT=" + Quoted(root) + " " + Quoted(setup) + " " + args);
    }
    // Root has to name the student's account, while other users set the station up for themselves
    // and pass no --user. RefusesWhatCannotMakeAStation covers both rules.
    CommandResult MakeStation() {
        const std::string user = ::geteuid() == 0 ? "--user " + Quoted(student.name) + " " : "";
        return Run(user + Quoted(exam) + " " + Quoted(station));
    }

    Account student;
    std::string setup, exam, station, root;
};

TEST_F(StationSetup, MakesAReadOnlyProgramDirectoryWithResultsAndLogsOfTheStudent) {
    const CommandResult r = MakeStation();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Everything but ResBase and Logs belongs to whoever runs the set-up, so that as root the
    // student cannot change the client or the exam files.
    const uid_t owner = ::geteuid();
    const struct {
        // Relative to the station; the empty path is the station folder itself.
        const char* path;
        mode_t type;
        mode_t mode;
        bool student;
    } expected[] = {
        {"", S_IFDIR, 0555, false},
        {"/dalmirot", S_IFREG, 0555, false},
        {"/DMconfig.ini", S_IFREG, 0444, false},
        {"/dalmirot.bin", S_IFREG, 0444, false},
        {"/KamBase", S_IFDIR, 0555, false},
        {"/KamBase/base.kam", S_IFREG, 0444, false},
        {"/ResBase", S_IFDIR, 0700, true},
        {"/Logs", S_IFDIR, 0700, true},
    };
    for (const auto& x : expected) {
        const FileFacts f = Facts(station + x.path);
        ASSERT_TRUE(f.exists) << x.path;
        EXPECT_EQ(f.type, x.type) << x.path;
        // std::oct makes the message show a mode as 555 and not as 365.
        EXPECT_EQ(f.mode, x.mode) << x.path << std::oct << " has mode " << f.mode;
        EXPECT_EQ(f.uid, x.student ? student.uid : owner) << x.path;
        // The group is checked only where the student must be able to write.
        if (x.student) {
            EXPECT_EQ(f.gid, student.gid) << x.path;
        }
    }
    // A copy, not a link: the client looks for its files beside the resolved executable.
    EXPECT_EQ(ReadAll(station + "/dalmirot"), ReadAll(UnpackedPackage() + "/opt/dalmirot/bin/dalmirot"));
    // The exam files must arrive byte for byte.
    for (const char* f : {"/DMconfig.ini", "/dalmirot.bin", "/KamBase/base.kam"})
        EXPECT_EQ(ReadAll(station + f), ReadAll(exam + f)) << f;
}

TEST_F(StationSetup, ARunAgainRefreshesTheExamFilesAndKeepsTheResults) {
    ASSERT_EQ(MakeStation().exitCode, 0);
    // What the client would have written as the student.
    const std::string res = station + "/ResBase/2025_03_07_0A1B.res";
    WriteAll(res, "results");
    // As root this gives the file to the student; for an ordinary user it names their own ids and
    // changes nothing.
    ASSERT_EQ(::chown(res.c_str(), student.uid, student.gid), 0);
    // The new text names no server, so the exam folder may still hold base.kam and the second run
    // is accepted.
    WriteAll(exam + "/DMconfig.ini", "[OPTIONS]\r\nneedlog=no\r\n");

    const CommandResult r = MakeStation();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadAll(station + "/DMconfig.ini"), "[OPTIONS]\r\nneedlog=no\r\n");
    EXPECT_EQ(Facts(station + "/DMconfig.ini").mode, 0444u);
    // The result file must survive with its contents and owner, although the configuration beside
    // its folder was replaced.
    EXPECT_EQ(ReadAll(res), "results");
    EXPECT_EQ(Facts(res).uid, student.uid);
    // The second run had to write into a read-only directory, and must leave it closed again.
    EXPECT_EQ(Facts(station).mode, 0555u);
}

TEST_F(StationSetup, RefusesWhatCannotMakeAStation) {
    // Inside this test root is this flag and hides the fixture's folder of the same name; Run()
    // still uses the folder.
    const bool root = ::geteuid() == 0;
    const std::string user = root ? "--user " + Quoted(student.name) + " " : "";
    // The first case needs an exam folder that lacks just this one file.
    fs::remove(exam + "/KamBase/base.kam");
    // The second case takes the station path, which does not exist, as the exam folder, so all
    // three files are reported. The third gives one folder where two are needed.
    const struct {
        std::string args;
        const char* says;
    } cases[] = {
        {user + Quoted(exam) + " " + Quoted(station), "lacks KamBase/base.kam"},
        {user + Quoted(station) + " " + Quoted(station + "2"),
         "lacks DMconfig.ini dalmirot.bin KamBase/base.kam"},
        {Quoted(exam), "usage:"},
        {"--colour " + Quoted(exam) + " " + Quoted(station), "unknown option --colour"},
    };
    for (const auto& c : cases) {
        const CommandResult r = Run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
        // A refusal must come before anything is created, not halfway through.
        EXPECT_FALSE(Facts(station).exists) << c.args;
    }
    // The exam folder is made complete again, so that the next refusals come from the account or
    // the folders and not from a missing file.
    ASSERT_TRUE(fs::copy_file(MakeProgramDir("control") + "/KamBase/base.kam", exam + "/KamBase/base.kam"));
    // The rows depend on who runs the tests. Root gets refused for leaving out --user and for an
    // unknown account, an ordinary user for giving --user and for naming one folder as both source
    // and target.
    const struct {
        std::string args;
        const char* says;
    } refusals[] = {
        {root ? Quoted(exam) + " " + Quoted(station) : "--user root " + Quoted(exam) + " " + Quoted(station),
         root ? "--user NAME is required" : "only root can give"},
        {(root ? "--user no-such-student-account " : "") + Quoted(exam) + " " + Quoted(exam),
         root ? "no account no-such-student-account" : "must differ"},
    };
    for (const auto& c : refusals) {
        const CommandResult r = Run(c.args);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
        EXPECT_FALSE(Facts(station).exists) << c.args;
    }
}

// With a server host the station reads the task database there: the set-up installs no base.kam, refuses
// an exam folder that holds one, and removes the one a set-up for local files left before.
TEST_F(StationSetup, AServerStationGetsNoTaskDatabaseAndLosesTheOneLeftBefore) {
    ASSERT_EQ(MakeStation().exitCode, 0);
    ASSERT_TRUE(Facts(station + "/KamBase/base.kam").exists);
    const std::string res = station + "/ResBase/2025_03_07_0A1B.res";
    WriteAll(res, "results");
    // Kept to show after the refusal that the station's configuration is still the first one.
    const std::string local = ReadAll(exam + "/DMconfig.ini");
    const std::string server =
        "[SERVER]\r\nhost=10.0.0.5/3051\r\npassword=masterkey\r\n\r\n[KAMDATABASE]\r\n"
        "name=/var/lib/firebird/3.0/data/base.kam\r\n\r\n[RESDATABASE]\r\nname=/var/lib/firebird/3.0/data/"
        "room.res\r\n";
    WriteAll(exam + "/DMconfig.ini", server);

    const CommandResult refused = MakeStation();
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_NE(refused.output.find("KamBase/base.kam is refused"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("10.0.0.5/3051"), std::string::npos) << refused.output;
    // The refused run must not have replaced even the configuration, or the station would be half
    // converted.
    EXPECT_EQ(ReadAll(station + "/DMconfig.ini"), local) << "nothing installed";

    // The administrator moved base.kam to the server.
    fs::remove(exam + "/KamBase/base.kam");
    const CommandResult r = MakeStation();
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("removing " + station + "/KamBase/base.kam"), std::string::npos) << r.output;
    // The configuration still logs in as SYSDBA (no [SERVER] user): said, not refused.
    EXPECT_NE(r.output.find("warning: the station logs in to 10.0.0.5/3051 as SYSDBA"), std::string::npos)
        << r.output;
    EXPECT_FALSE(Facts(station + "/KamBase/base.kam").exists);
    // The folder goes together with its only file.
    EXPECT_FALSE(Facts(station + "/KamBase").exists);
    EXPECT_EQ(ReadAll(station + "/DMconfig.ini"), server);
    // The key file is still needed on a server station and is installed as before.
    EXPECT_EQ(ReadAll(station + "/dalmirot.bin"), ReadAll(exam + "/dalmirot.bin"));
    EXPECT_EQ(Facts(station + "/dalmirot.bin").mode, 0444u);
    EXPECT_EQ(Facts(station).mode, 0555u);
    EXPECT_EQ(Facts(station + "/ResBase").mode, 0700u);
    // Turning the station into a server station must not cost the results already there.
    EXPECT_EQ(ReadAll(res), "results");

    // With the stations' own user the warning is gone.
    WriteAll(exam + "/DMconfig.ini", "[SERVER]\r\nhost=10.0.0.5/3051\r\nUser=dm_station\r\npassword=x\r\n");
    const CommandResult own = MakeStation();
    ASSERT_EQ(own.exitCode, 0) << own.output;
    // The whole output is searched, so no other message may name that account either.
    EXPECT_EQ(own.output.find("SYSDBA"), std::string::npos) << own.output;

    // And the server's results database is still cut from the key file alone.
    const std::string target = MakeTempDir("server") + "/room.res";
    const CommandResult blank = Run("--server-results " + Quoted(target) + " " + Quoted(exam));
    EXPECT_EQ(blank.exitCode, 0) << blank.output;
}

// The host decides as the client reads DMconfig.ini.
TEST_F(StationSetup, TakesTheServerHostAsTheClientReadsIt) {
    // Spellings on which two readers could disagree: letter case, blanks, tabs and quotes, a byte
    // order mark, an unclosed section bracket, an empty or local host, repeated keys and sections,
    // a key in another section or before the first one, and a comment.
    const char* configs[] = {
        "[SERVER]\r\nhost=10.0.0.5\r\n",
        "[server]\r\n  HOST =  \"srv/3051\" \r\n",
        "\xEF\xBB\xBF[Server]\nhost\t=\tsrv\n",
        "[SERVER\r\nhost='srv'\r\n",
        "[SERVER]\r\nhost=\r\n",
        "[SERVER]\r\nhost=LocalHost\r\n",
        "[SERVER]\r\nhost=\r\nhost=srv\r\n",
        "[SERVER]\r\npassword=x\r\n[SERVER]\r\nhost=srv\r\n",
        "[OPTIONS]\r\nhost=srv\r\n",
        "host=srv\r\n[SERVER]\r\n",
        "[SERVER]\r\n;host=srv\r\n",
    };
    int servers = 0;
    for (const char* text : configs) {
        // The expected answer comes from the client's own configuration code and not from a table,
        // so the command is held to what the client really does.
        IniFile ini;
        ini.parse(text);
        const bool server = !ReadAppConfig(ini, "base.kam").serverPrefix.empty();
        servers += server;
        WriteAll(exam + "/DMconfig.ini", text);
        const CommandResult r = MakeStation();  // the exam folder holds base.kam
        // base.kam is in the exam folder throughout, so the command must fail exactly when the
        // client would use a server.
        EXPECT_EQ(r.exitCode != 0, server) << text << ": " << r.output;
        if (server) {
            EXPECT_NE(r.output.find("is refused"), std::string::npos) << text << ": " << r.output;
        } else {
            EXPECT_TRUE(Facts(station + "/KamBase/base.kam").exists) << text;
        }
    }
    // Four of the eleven texts name a server. The fixed number keeps the test from passing if the
    // client's reader began to give the same answer for every text.
    EXPECT_EQ(servers, 4);
}

// The client of the program directory, started as the student, until its log shows that it read its
// configuration and key file and opened the task database; then it is killed (it would wait at the
// sign-in). Returns the log's text, or "" when the client ended first or no such line came.
std::string StartClientUntilTaskBaseOpened(const std::string& dir, const Account& as, std::string* output) {
    // The output file lies beside the program directory, because the directory itself is
    // read-only.
    const std::string exe = dir + "/dalmirot", out = dir + "/../client.out";
    // The old QT_QPA_PLATFORM is left out before the new one is added, since with two entries of
    // one name a program may see the first.
    std::vector<std::string> env;
    // Not the tests' own lock folder; no display.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "FIREBIRD_LOCK=", 14) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.emplace_back(*e);
    env.emplace_back("QT_QPA_PLATFORM=offscreen");
    // These pointers lead into the strings of env, so env must not change from here on. The list
    // is finished before the fork, so the child need not allocate memory.
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Opened while the child still has the tests' account; the student may have no right to
        // create a file here.
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) ::dup2(fd, 1), ::dup2(fd, 2);
        // The order is fixed: after setuid the process could no longer change its groups. If any
        // step fails the child ends, so that the client is never run as root by mistake. _exit
        // skips the exit handlers that the child inherited from the test program.
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
            ::_exit(127);
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    // The log is written in code page 1251, so the text searched for is converted to those bytes.
    const std::string opened = ToCp1251(QString::fromUtf8("Контрольная база заданий от "));
    std::string log;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code ec;
        // The error code form does not throw while Logs is missing or cannot be read; the loop
        // body is then skipped and the next round tries again.
        for (const auto& e : fs::directory_iterator(dir + "/Logs", ec)) log = ReadAll(e.path().string());
        if (log.find(opened) != std::string::npos) break;
        int status = 0;
        // WNOHANG returns 0 while the client runs, and its pid once it has ended and been
        // collected.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Only a child not yet collected is killed and waited for; after a successful waitpid the
    // number could already belong to another process.
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    *output = ReadAll(out);
    // Decided by the log alone, so a client that wrote the line and then ended still counts as
    // started.
    return log.find(opened) != std::string::npos ? log : std::string();
}

TEST_F(StationSetup, TheCopiedClientStartsThereAsTheStudent) {
    ASSERT_EQ(MakeStation().exitCode, 0);
    std::string output;
    const std::string log = StartClientUntilTaskBaseOpened(station, student, &output);
    ASSERT_FALSE(log.empty()) << "the client did not open its task database; its output:\n" << output;
    const std::vector<fs::path> logs(fs::directory_iterator(station + "/Logs"), fs::directory_iterator());
    // Must hold before the first element is used below.
    ASSERT_EQ(logs.size(), 1u);
    // A log owned by the student shows that the client really ran under that account.
    EXPECT_EQ(Facts(logs[0].string()).uid, student.uid);
    // The client itself reports working without the local network, as it should with a
    // configuration for local files.
    EXPECT_NE(log.find(ToCp1251(QString::fromUtf8("без использования локальной сети"))), std::string::npos);
}

TEST_F(StationSetup, CutsTheServerResultsDatabaseFromTheBlankOfTheKeyFile) {
    const std::string target = MakeTempDir("server") + "/room.res";
    const CommandResult r = Run("--server-results " + Quoted(target) + " " + Quoted(exam));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const FileFacts f = Facts(target);
    EXPECT_EQ(f.mode, 0660u);
    // The owner can be checked only where the tests run as root and the machine has the server's
    // account.
    if (::geteuid() == 0 && ::getpwnam("firebird")) {
        EXPECT_EQ(f.uid, ::getpwnam("firebird")->pw_uid);
    }
    // No work file may stay behind next to the finished database.
    EXPECT_FALSE(Facts(target + ".part").exists);
    {
        // The engine is prepared before the database is opened. The block ends the connection's
        // scope before the file is overwritten further down.
        PrepareTestEngine();
        SideDb db(target);
        EXPECT_TRUE(db::ExistsFBTable(db.c, "versions"));
        EXPECT_TRUE(db::ExistsFBTable(db.c, "r_fios"));
        EXPECT_TRUE(db::ExistsFBTable(db.c, "DM_AUDIT_LOG"));
    }
    // Without the engine's isql nothing is left behind.
    const std::string other = MakeTempDir("server") + "/room.res";
    // Built by hand, because Run() has no place for a further environment variable.
    const CommandResult noIsql = Sh("DALMIROT_ISQL=/nonexistent/isql-fb " + Quoted(setup) +
                                    " --server-results " + Quoted(other) + " " + Quoted(exam));
    EXPECT_NE(noIsql.exitCode, 0);
    EXPECT_NE(noIsql.output.find("/nonexistent/isql-fb is missing"), std::string::npos) << noIsql.output;
    EXPECT_FALSE(Facts(other).exists);
    EXPECT_FALSE(Facts(other + ".part").exists);
    // A second run never overwrites the room's results.
    WriteAll(target, "results of the morning");
    const CommandResult again = Run("--server-results " + Quoted(target) + " " + Quoted(exam));
    EXPECT_NE(again.exitCode, 0);
    EXPECT_NE(again.output.find("exists"), std::string::npos) << again.output;
    // A readable text in place of the database makes any change to the file show up.
    EXPECT_EQ(ReadAll(target), "results of the morning");
}

// ru_RU.UTF-8 compiled into a folder of its own, for LOCPATH (the test machine need not have it).
const std::string& RussianLocales() {
    // The static makes localedef run once per process, at the first call, however many tests ask
    // for the folder.
    static const std::string dir = [] {
        const std::string d = MakeTempDir("locales");
        const CommandResult r = Sh("localedef -i ru_RU -f UTF-8 " + Quoted(d + "/ru_RU.UTF-8"));
        // A failure is recorded but the folder is still returned, as a function with a value
        // cannot use ASSERT.
        if (r.exitCode != 0) ADD_FAILURE() << "localedef: " << r.output;
        return d;
    }();
    return dir;
}

// A fontconfig of its own holding only the folder of the font file of family ("" for no fonts).
std::string FontconfigWith(const std::string& family) {
    const std::string d = MakeTempDir("fonts");
    std::string dirs;
    if (!family.empty()) {
        const CommandResult f = Sh("fc-match -f '%{file}' " + Quoted(family));
        EXPECT_EQ(f.exitCode, 0) << f.output;
        // For a font file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf the folder ending in
        // dejavu is listed, so the other fonts in it are visible too.
        dirs = "<dir>" + fs::path(f.output).parent_path().string() + "</dir>";
    }
    // The cache folder is its own as well, which keeps this configuration apart from the caches of
    // the machine.
    WriteAll(d + "/fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig>" + dirs + "<cachedir>" + d +
                                    "/cache</cachedir></fontconfig>\n");
    return "FONTCONFIG_FILE=" + Quoted(d + "/fonts.conf");
}

// Writes a file of the read-only program directory as the set-up's owner would.
void Rewrite(const std::string& dir, const std::string& file, const std::string& bytes) {
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir + "/" + file).c_str(), 0644);
    // The owner, unless root, cannot write a file of mode 0444, so the rights are opened before
    // the write. Afterwards file and directory get back the modes the set-up gives them.
    WriteAll(dir + "/" + file, bytes);
    ::chmod((dir + "/" + file).c_str(), 0444);
    ::chmod(dir.c_str(), 0555);
}

// Every finding of the check, each from one change to a ready station, with its line and exit code.
TEST_F(StationSetup, TheCheckSaysWhatTheStationStillNeeds) {
    ASSERT_EQ(MakeStation().exitCode, 0);
    FbServer* server = nullptr;
    DM_SHARED_SERVER_OR_SKIP(server);
    // Lies in the server's data folder, where the server can open it by this path.
    const std::string remote = server->dataDir() + "/check.res";
    ASSERT_EQ(Run("--server-results " + Quoted(remote) + " " + Quoted(exam)).exitCode, 0);
    const std::string local = ReadAll(station + "/DMconfig.ini");
    // Both database names point to the one file made above, which is enough to test whether a
    // login opens them.
    const auto serverIni = [&](const std::string& host, const std::string& password) {
        return "[SERVER]\r\nhost=" + host + "\r\nuser=SYSDBA\r\npassword=" + password +
               "\r\n[KAMDATABASE]\r\nname=" + remote + "\r\n[RESDATABASE]\r\nname=" + remote + "\r\n";
    };
    const std::string locale = "LOCPATH=" + Quoted(RussianLocales());
    const std::string res = station + "/ResBase/2025_03_07_0A1B.res";
    const struct {
        const char* what;
        // Each undo must bring back the ready station, because the next case starts from it.
        std::function<void()> change, undo;
        std::string env;
        int exitCode;
        std::string says;
    } cases[] = {
        {"ready", [] {}, [] {}, locale, 0, "ok: the fonts Liberation Sans and DejaVu Sans are installed"},
        {"no fonts", [] {}, [] {}, locale + " " + FontconfigWith(""), 1,
         "needs action: the fonts Liberation Sans and DejaVu Sans are missing"},
        {"no Liberation", [] {}, [] {}, locale + " " + FontconfigWith("DejaVu Sans"), 1,
         "needs action: the font Liberation Sans is missing (the windows' texts are cut off): apt-get "
         "install "
         "fonts-liberation"},
        {"no locale", [] {}, [] {}, "LOCPATH=" + Quoted(MakeTempDir("no-locales")), 1,
         "needs action: the locale ru_RU.UTF-8 is missing: dpkg-reconfigure locales"},
        {"results left", [&] { WriteAll(res, "results"); },
         [&] {
             // The check may only report files of an earlier exam, so the contents are compared
             // before the file is removed.
             EXPECT_EQ(ReadAll(res), "results");
             fs::remove(res);
         },
         locale, 1,
         "needs action: " + station +
             "/ResBase holds 1 file(s) of an earlier exam (2025_03_07_0A1B.res): "
             "collect them (dalmirot-results)"},
        {"ResBase read-only", [&] { ::chmod((station + "/ResBase").c_str(), 0500); },
         [&] { ::chmod((station + "/ResBase").c_str(), 0700); }, locale, 1,
         student.name + " cannot write " + station + "/ResBase: run the set-up again"},
        {"no task database",
         [&] {
             ::chmod((station + "/KamBase").c_str(), 0755);
             fs::rename(station + "/KamBase/base.kam", station + "/base.kam.away");
         },
         [&] {
             fs::rename(station + "/base.kam.away", station + "/KamBase/base.kam");
             ::chmod((station + "/KamBase").c_str(), 0555);
         },
         locale, 1, "needs action: " + station + "/KamBase/base.kam is missing"},
        {"server opens",
         [&] { Rewrite(station, "DMconfig.ini", serverIni(server->host(), server->password())); },
         [&] { Rewrite(station, "DMconfig.ini", local); }, locale, 0,
         "ok: the task database " + server->host() + ":" + remote + " opens as SYSDBA"},
        {"login refused", [&] { Rewrite(station, "DMconfig.ini", serverIni(server->host(), "wrong")); },
         [&] { Rewrite(station, "DMconfig.ini", local); }, locale, 1,
         "needs action: the task database " + server->host() + ":" + remote +
             " does not open as SYSDBA: Statement failed, SQLSTATE = 28000 Your user name and password are "
             "not "
             "defined"},
        {"no server", [&] { Rewrite(station, "DMconfig.ini", serverIni("127.0.0.1/1", "x")); },
         [&] { Rewrite(station, "DMconfig.ini", local); }, locale, 1,
         "Unable to complete network request to host \"127.0.0.1\""},
    };
    for (const auto& c : cases) {
        c.change();
        const CommandResult r = Sh(c.env + " " + Quoted(setup) + " --check " + Quoted(station));
        // Undone before the results are judged, so that a failed expectation does not carry the
        // change into the next case.
        c.undo();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.what << ": " << r.output;
        // One line each for the fonts, the task database (and the results database on a server), what
        // ResBase/ holds, ResBase/ and Logs/ writable, the locale.
        const bool onServer = c.change && std::string(c.what).find("server") != std::string::npos;
        // The two other server cases are recognised by the word "server" in their names; this one
        // lacks it and is named separately.
        const bool remoteCase = onServer || std::string(c.what) == "login refused";
        // A local station gets six lines: fonts, task database, contents of ResBase, ResBase
        // writable, Logs writable, locale. The results database on a server makes seven. An error
        // that isql spreads over several lines must therefore be joined into one.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), remoteCase ? 7 : 6)
            << c.what << ": " << r.output;
        // The exit code and the text must agree: 0 exactly when no line asks for action.
        EXPECT_EQ(r.output.find("needs action: ") == std::string::npos, c.exitCode == 0)
            << c.what << ": " << r.output;
    }
    // The check needs a directory to look at.
    EXPECT_NE(Run("--check").exitCode, 0);
}

// The set-up lists every program directory once, says what the station still needs, and is done.
TEST_F(StationSetup, TheSetUpListsItsProgramDirectoriesAndChecksThem) {
    const std::string user = ::geteuid() == 0 ? "--user " + Quoted(student.name) + " " : "";
    const std::string second = station + "2";
    // The first directory is set up twice, to show that a repeated run adds no second line to the
    // list.
    for (const std::string& dir : {station, station, second}) {
        // An empty locale folder makes sure that there is a finding, and that it is the same one
        // on every machine.
        const CommandResult r =
            Sh("DM_SETUP_ROOT=" + Quoted(root) + " LOCPATH=" + Quoted(MakeTempDir("no-locales")) + " " +
               Quoted(setup) + " " + user + Quoted(exam) + " " + Quoted(dir));
        // Findings do not make the set-up fail, unlike --check, which ends with 1 for the same
        // missing locale.
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("needs action: the locale ru_RU.UTF-8 is missing"), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find("1 finding(s) above need action before the exam"), std::string::npos)
            << r.output;
    }
    // TearDown() takes care of the first station only.
    MakeRemovable(second);
    // One path to a line, in the order of the first set-up.
    EXPECT_EQ(ReadAll(root + "/var/lib/dalmirot/program-dirs"), station + "\n" + second + "\n");
    // The fixture's own runs list theirs there too.
    ASSERT_EQ(MakeStation().exitCode, 0);
    EXPECT_EQ(ReadAll(root + "/var/lib/dalmirot/program-dirs"), station + "\n" + second + "\n");
}

// The package's postinst puts its client into every listed program directory through a new file renamed
// over the old one, keeping its owner and mode, and passes over what is gone.
TEST_F(StationSetup, ThePostinstRefreshesTheClientOfEveryListedProgramDirectory) {
    ASSERT_EQ(MakeStation().exitCode, 0);
    // Receives the package's control files, among them the postinst, which the test then runs
    // directly without dpkg.
    const std::string control = MakeTempDir("control");
    const CommandResult e = Sh("dpkg-deb -e " + Quoted(BuiltPackage()) + " " + Quoted(control));
    ASSERT_EQ(e.exitCode, 0) << e.output;
    ASSERT_EQ(Facts(control + "/postinst").mode, 0755u);
    // The upgraded package's files under DPKG_ROOT.
    fs::create_directories(root + "/opt/dalmirot/bin");
    fs::create_directories(root + "/var/lib/dalmirot");
    // A short text stands for the new client, so that the copy is easy to compare.
    WriteAll(root + "/opt/dalmirot/bin/dalmirot", "#!/bin/sh\necho new client\n");
    // One listed directory does not exist and the other holds no client. The real station is
    // listed between them, so the script has to go on after an entry it passes over.
    const std::string gone = station + "-gone", noClient = MakeTempDir("empty");
    WriteAll(root + "/var/lib/dalmirot/program-dirs", gone + "\n" + station + "\n" + noClient + "\n");
    // Gives 0 when the file cannot be read, a number that no real file has.
    const auto inode = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const ino_t before = inode(station + "/dalmirot");

    // dpkg calls the script with "configure" and the version configured before; DPKG_ROOT tells it
    // where the installed files and the list are.
    const CommandResult r =
        Sh("DPKG_ROOT=" + Quoted(root) + " " + Quoted(control + "/postinst") + " configure 5.3.0-1");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(ReadAll(station + "/dalmirot"), "#!/bin/sh\necho new client\n");
    const FileFacts client = Facts(station + "/dalmirot");
    EXPECT_EQ(client.mode, 0555u);
    EXPECT_EQ(client.uid, ::geteuid());
    EXPECT_EQ(Facts(station).mode, 0555u);
    // Another inode means that the old file was not written over. A client still running keeps the
    // old one, and no one can meet a half-written program.
    EXPECT_NE(inode(station + "/dalmirot"), before) << "a new file, renamed into place";
    EXPECT_NE(r.output.find("the client of " + station + " is the new version"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(gone + " holds no station client any more; passed over"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(noClient + " holds no station client any more"), std::string::npos) << r.output;
    // Passing over an entry also means creating nothing in its place.
    EXPECT_FALSE(Facts(gone).exists);
    EXPECT_TRUE(fs::is_empty(noClient));
    std::vector<std::string> left;
    for (const auto& f : fs::directory_iterator(station)) left.push_back(f.path().filename().string());
    // The order of a directory listing is not defined. Sorted by bytes, capital letters come
    // before small ones, as in the expected list, which also rules out a leftover temporary file.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"DMconfig.ini", "KamBase", "Logs", "ResBase", "dalmirot",
                                              "dalmirot.bin"}));
    // Other calls of dpkg change nothing.
    WriteAll(root + "/opt/dalmirot/bin/dalmirot", "#!/bin/sh\necho newer\n");
    EXPECT_EQ(Sh("DPKG_ROOT=" + Quoted(root) + " " + Quoted(control + "/postinst") + " abort-upgrade 5.3.0-1")
                  .exitCode,
              0);
    // The package's client says "newer" by now, so the old text shows that the script copied
    // nothing.
    EXPECT_EQ(ReadAll(station + "/dalmirot"), "#!/bin/sh\necho new client\n");
}

}  // namespace
}  // namespace dm::test
