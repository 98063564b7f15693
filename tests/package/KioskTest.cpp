// A station locked to the exam: the set-up's --kiosk files in a stand-in root (DM_SETUP_ROOT), undone
// to the byte by --no-kiosk, and the session they start, on a bare Xvfb display: the client full screen,
// started again after it ends, with a growing pause for a client that ends at once. Xvfb has no virtual
// terminals and reads no xorg.conf, so the X server's flags are checked as a file.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PackageKit.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "common/Cp1251.h"

extern char** environ;

namespace dm::test {
namespace {

namespace fs = std::filesystem;

struct Account {
    std::string name, home;
    uid_t uid = 0;
    gid_t gid = 0;
};

Account AccountOf(const passwd* pw) {
    return pw ? Account{pw->pw_name, pw->pw_dir, pw->pw_uid, pw->pw_gid} : Account{};
}

// As root the student is a real other account; otherwise the one running the tests.
Account Student() { return AccountOf(::geteuid() == 0 ? ::getpwnam("nobody") : ::getpwuid(::geteuid())); }

// ru_RU.UTF-8 compiled into a folder of its own, for LOCPATH (the test machine need not have it).
const std::string& RussianLocales() {
    static const std::string dir = [] {
        const std::string d = MakeTempDir("locales");
        const CommandResult r = Sh("localedef -i ru_RU -f UTF-8 " + Quoted(d + "/ru_RU.UTF-8"));
        if (r.exitCode != 0) ADD_FAILURE() << "localedef: " << r.output;
        ::chmod(d.c_str(), 0755);
        return d;
    }();
    return dir;
}

// Every path under root with its type, mode, owner and bytes.
std::map<std::string, std::string> Tree(const std::string& root) {
    std::map<std::string, std::string> tree;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const FileFacts f = Facts(e.path().string());
        std::ostringstream s;
        s << std::oct << f.type << ' ' << f.mode << std::dec << ' ' << f.uid << ':' << f.gid;
        if (e.is_symlink())
            s << " -> " << fs::read_symlink(e.path()).string();
        else if (e.is_regular_file())
            s << ' ' << ReadAll(e.path().string());
        tree[e.path().string().substr(root.size())] = s.str();
    }
    return tree;
}

// A process group of its own, started as `as` with the environment given on top of the tests' own.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, const Account& as,
            const std::string& out) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "FIREBIRD_LOCK=", 14) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0 &&
            std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "LANG=", 5) != 0 &&
            std::strncmp(*e, "LC_ALL=", 7) != 0)
            env.emplace_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = argv;
    for (std::string& s : a) args.push_back(s.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        if (fd >= 0) ::dup2(fd, 1), ::dup2(fd, 2);
        if (::getuid() == 0 && as.uid != 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(as.gid) != 0 || ::setuid(as.uid) != 0))
            ::_exit(127);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    return pid;
}

bool WaitFor(const std::function<bool()>& done, int ms = kHangMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

bool Ended(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == pid; }

void EndGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// A bare X display (no window manager): Xvfb on a free display number it picks itself.
struct Display {
    Display() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1), ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
                     "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char buf[32] = {};
        const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
        ::close(fds[0]);
        if (n > 0) name = ":" + std::to_string(std::atoi(buf));
    }
    ~Display() {
        if (pid > 0) EndGroup(pid);
    }
    pid_t pid = -1;
    std::string name;  // ":N", empty when Xvfb did not start
};

class Kiosk : public ::testing::Test {
  protected:
    void SetUp() override {
        student = Student();
        ASSERT_FALSE(student.name.empty());
        setupDir = UnpackedPackage() + "/opt/dalmirot/bin";
        root = MakeTempDir("kiosk-root");
        for (const char* d :
             {"/etc/X11/Xsession.d", "/usr/share/xsessions", "/var/lib/AccountsService/users"})
            fs::create_directories(root + d);
        fs::create_directories(root + student.home);
        // What the display manager and the account had before.
        WriteAll(root + "/etc/X11/Xsession.d/90x11-common_ssh-agent", "# another package's\n");
        WriteAll(root + "/usr/share/xsessions/xfce.desktop", "[Desktop Entry]\nName=Xfce Session\n");
        WriteAll(root + "/var/lib/AccountsService/users/" + student.name,
                 "[User]\nLanguage=en_US.UTF-8\nXSession=xfce\nSystemAccount=false\n");
        WriteAll(root + student.home + "/.dmrc", "[Desktop]\nSession=xfce\nLanguage=en_US.UTF-8\n");
        before = Tree(root);
    }
    void TearDown() override {
        if (!station.empty()) MakeRemovable(fs::path(station).parent_path().string());
    }

    // A program directory as the set-up makes it, of the demo exam, the student's own.
    std::string MakeStation() {
        const std::string base = MakeTempDir("station");
        ::chmod(base.c_str(), 0755);
        station = base + "/exam";
        const std::string user = ::geteuid() == 0 ? "--user " + Quoted(student.name) + " " : "";
        const CommandResult r = Run(user + Quoted(MakeProgramDir("control")) + " " + Quoted(station));
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // The set-up lists its program directory under the root; the kiosk's own files come after.
        EXPECT_EQ(ReadAll(root + "/var/lib/dalmirot/program-dirs"), station + "\n");
        before = Tree(root);
        return station;
    }
    // A program directory whose client is a script that notes each start with the time, its locale and
    // its display, then ends.
    std::string MakeStandInStation() {
        const std::string dir = MakeTempDir("stand-in");
        ::chmod(dir.c_str(), 0777);
        fs::create_directories(dir + "/ResBase");
        WriteAll(dir + "/DMconfig.ini", "");
        WriteAll(dir + "/dalmirot",
                 "#!/bin/sh\necho \"$(date +%s.%N) $LANG $(locale charmap) $QT_QPA_PLATFORM $DISPLAY\" >>" +
                     Quoted(dir + "/starts") + "\n");
        ::chmod((dir + "/dalmirot").c_str(), 0755);
        return dir;
    }
    CommandResult Run(const std::string& args, const std::string& env = "") {
        return Sh("DM_SETUP_ROOT=" + Quoted(root) + " LOCPATH=" + Quoted(RussianLocales()) + " " + env + " " +
                  Quoted(setupDir + "/dalmirot-station-setup") + " " + args);
    }
    std::string Desktop() const {
        return root + "/usr/share/xsessions/dalmirot-kiosk-" + student.name + ".desktop";
    }
    std::string Guard() const { return root + "/etc/X11/Xsession.d/00dalmirot-kiosk-" + student.name; }
    // The command of the session file, split at blanks as the display manager does (it holds no quotes).
    std::vector<std::string> SessionCommand() const {
        const std::string text = ReadAll(Desktop());
        const std::size_t at = text.find("\nExec=");
        std::istringstream line(text.substr(at + 6, text.find('\n', at + 1) - at - 6));
        std::vector<std::string> argv;
        for (std::string w; line >> w;) argv.push_back(w);
        return argv;
    }

    Account student;
    std::string setupDir, root, station;
    std::map<std::string, std::string> before;
};

TEST_F(Kiosk, WritesTheSessionTheChoiceAndTheServerFlagsAndNoKioskPutsEverythingBack) {
    MakeStation();
    const CommandResult r = Run("--kiosk " + Quoted(student.name) + " " + Quoted(station));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("for every account"), std::string::npos) << r.output;
    const std::string name = "dalmirot-kiosk-" + student.name, session = setupDir + "/dalmirot-kiosk-session";
    const bool root_ = ::geteuid() == 0;
    const struct {
        std::string path;
        mode_t mode;
        uid_t uid;
        std::string text;
    } expected[] = {
        {Desktop(), 0644, 0,
         "[Desktop Entry]\nType=Application\nName=Далмирот: экзамен (" + student.name +
             ")\nComment=The exam client full screen and nothing else, started again after it ends\nExec=" +
             session + " " + station + "\nTryExec=" + session + "\n"},
        {Guard(), 0644, 0,
         "# Written by dalmirot-station-setup --kiosk " + student.name + ": the account " + student.name +
             " gets the exam\n# whatever session was chosen at the greeter.\nif [ \"$(id -un)\" = '" +
             student.name + "' ]; then\n  exec " + session + " " + station + "\nfi\n"},
        {root + "/var/lib/AccountsService/users/" + student.name, 0600, 0,
         "[User]\nLanguage=en_US.UTF-8\nXSession=" + name + "\nSystemAccount=false\nSession=" + name + "\n"},
        {root + student.home + "/.dmrc", 0644, student.uid,
         "[Desktop]\nSession=" + name + "\nLanguage=en_US.UTF-8\n"},
        {root + "/etc/X11/xorg.conf.d/50-dalmirot-kiosk.conf", 0644, 0,
         "# Written by dalmirot-station-setup --kiosk: this PC's X server, for every account, switches to "
         "no\n"
         "# other virtual terminal (Ctrl+Alt+F1...) and is not killed by Ctrl+Alt+Backspace.\n"
         "Section \"ServerFlags\"\n    Option \"DontVTSwitch\" \"true\"\n    Option \"DontZap\" \"true\"\n"
         "EndSection\n"},
    };
    for (const auto& x : expected) {
        EXPECT_EQ(ReadAll(x.path), x.text) << x.path;
        EXPECT_EQ(Facts(x.path).mode, x.mode) << x.path;
        if (root_) {
            EXPECT_EQ(Facts(x.path).uid, x.uid) << x.path;
        }
    }
    // A second run changes nothing; a second kiosk account shares the X server's file.
    const auto once = Tree(root);
    ASSERT_EQ(Run("--kiosk " + Quoted(student.name) + " " + Quoted(station)).exitCode, 0);
    EXPECT_EQ(Tree(root), once);
    fs::create_directories(root + "/root");
    ASSERT_EQ(Run("--kiosk root " + Quoted(station)).exitCode, 0);
    EXPECT_TRUE(Facts(root + "/usr/share/xsessions/dalmirot-kiosk-root.desktop").exists);

    const CommandResult undo = Run("--no-kiosk " + Quoted(student.name));
    ASSERT_EQ(undo.exitCode, 0) << undo.output;
    EXPECT_TRUE(Facts(root + "/etc/X11/xorg.conf.d/50-dalmirot-kiosk.conf").exists)
        << "root is still a kiosk";
    EXPECT_EQ(ReadAll(root + student.home + "/.dmrc"), "[Desktop]\nSession=xfce\nLanguage=en_US.UTF-8\n");
    ASSERT_EQ(Run("--no-kiosk root").exitCode, 0);
    fs::remove(root + "/root");
    EXPECT_EQ(Tree(root), before) << "every file as it was, nothing left over";
}

TEST_F(Kiosk, RefusesWhatCannotMakeAKioskAndWritesNothing) {
    MakeStation();
    const std::string noLocales = MakeTempDir("no-locales"), u = Quoted(student.name);
    const struct {
        std::string args, env;
        const char* says;
    } cases[] = {
        {"--kiosk " + u + " " + Quoted(station), "LOCPATH=" + Quoted(noLocales),
         "ru_RU.UTF-8 is not available"},
        {"--kiosk no.such.account " + Quoted(station), "", "letters, digits, _ and - only"},
        {"--kiosk no-such-student-account " + Quoted(station), "", "no account no-such-student-account"},
        {"--kiosk " + u + " " + Quoted(root), "", "is no program directory"},
        {"--kiosk " + u, "", "usage:"},
        {"--no-kiosk " + u, "", "is no kiosk account"},
    };
    for (const auto& c : cases) {
        const CommandResult r = Run(c.args, c.env);
        EXPECT_NE(r.exitCode, 0) << c.args;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.args << ": " << r.output;
        EXPECT_EQ(Tree(root), before) << c.args;
    }
    if (::geteuid() != 0) {
        const CommandResult r =
            Sh(Quoted(setupDir + "/dalmirot-station-setup") + " --kiosk " + u + " " + Quoted(station));
        EXPECT_NE(r.output.find("need root"), std::string::npos) << r.output;
    }
    // A link planted in the student's home is replaced, never written through.
    const std::string target = MakeTempDir("target") + "/shadow";
    WriteAll(target, "secret\n");
    fs::remove(root + student.home + "/.dmrc");
    fs::create_symlink(target, root + student.home + "/.dmrc");
    const CommandResult r = Run("--kiosk " + u + " " + Quoted(station));
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("is a link"), std::string::npos) << r.output;
    EXPECT_EQ(ReadAll(target), "secret\n");
}

// The greeter's other sessions lead to the exam too for the student, and to theirs for anyone else; the
// session starts the client again after it ends, after 1 s and then 2 s when it ends at once, in the
// Russian locale, on the X display; the display manager's SIGTERM ends it.
TEST_F(Kiosk, TheSessionStartsTheClientAgainWithAGrowingPause) {
    const std::string dir = MakeStandInStation();
    ASSERT_EQ(Run("--kiosk " + Quoted(student.name) + " " + Quoted(dir)).exitCode, 0);
    if (student.uid != ::geteuid()) {
        const CommandResult other = Sh("sh -c " + Quoted(". " + Quoted(Guard()) + "; echo another session"));
        EXPECT_EQ(other.output, "another session\n");
    }
    Display x;
    ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
    const pid_t session = Spawn({"/bin/sh", "-c", ". " + Quoted(Guard()) + "; echo fell through"},
                                {"DISPLAY=" + x.name, "LOCPATH=" + RussianLocales()}, student, dir + "/out");
    const auto starts = [&] {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(ReadAll(dir + "/starts"));
        for (std::string l; std::getline(in, l);) {
            std::istringstream w(l);
            lines.emplace_back();
            for (std::string s; w >> s;) lines.back().push_back(s);
        }
        return lines;
    };
    const bool three = WaitFor([&] { return starts().size() >= 3; }, 30000);
    ::kill(session, SIGTERM);
    const bool ended = WaitFor([&] { return Ended(session); }, 10000);
    if (!ended) EndGroup(session);
    ASSERT_TRUE(three) << ReadAll(dir + "/out");
    EXPECT_TRUE(ended) << "SIGTERM ends the session";
    const auto s = starts();
    const double gap1 = std::stod(s[1][0]) - std::stod(s[0][0]),
                 gap2 = std::stod(s[2][0]) - std::stod(s[1][0]);
    EXPECT_GE(gap1, 0.9);
    EXPECT_LT(gap1, 1.9);
    EXPECT_GE(gap2, 1.9);
    EXPECT_LT(gap2, 3.5);
    for (const auto& l : s) {
        ASSERT_EQ(l.size(), 5u);
        EXPECT_EQ(l[1], "ru_RU.UTF-8");
        EXPECT_EQ(l[2], "UTF-8") << "the locale is there";
        EXPECT_EQ(l[3], "xcb");
        EXPECT_EQ(l[4], x.name);
    }
    EXPECT_EQ(ReadAll(dir + "/out").find("fell through"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(starts().size(), s.size()) << "no start after the session ended";
}

// The real client of a set-up station, as the session file starts it on a display with no window manager:
// its window covers the screen, and when it ends it is started again.
TEST_F(Kiosk, TheSessionFileRunsTheRealClientFullScreenAndAgainAfterItEnds) {
    MakeStation();
    ASSERT_EQ(Run("--kiosk " + Quoted(student.name) + " " + Quoted(station)).exitCode, 0);
    Display x;
    ASSERT_FALSE(x.name.empty()) << "Xvfb did not start";
    const std::string out = fs::path(station).parent_path().string() + "/session.out";
    const pid_t session =
        Spawn(SessionCommand(), {"DISPLAY=" + x.name, "LOCPATH=" + RussianLocales()}, student, out);
    struct Stop {
        pid_t pid;
        ~Stop() { EndGroup(pid); }
    } stop{session};
    const std::string opened = ToCp1251(QString::fromUtf8("Контрольная база заданий от "));
    const auto logs = [&] {
        std::vector<std::string> texts;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(station + "/Logs", ec))
            texts.push_back(ReadAll(e.path().string()));
        return texts;
    };
    const auto windows = [&] { return Sh("DISPLAY=" + x.name + " xwininfo -root -children").output; };
    const auto fullScreen = [&] {
        std::istringstream in(windows());
        for (std::string l; std::getline(in, l);)
            if (l.find("(\"dalmirot\" ") != std::string::npos &&
                l.find(" 1024x768+0+0 ") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return logs().size() == 1 && logs()[0].find(opened) != std::string::npos; }))
        << ReadAll(out);
    EXPECT_TRUE(WaitFor(fullScreen)) << windows();
    EXPECT_EQ(Sh("DISPLAY=" + x.name + " xprop -root _NET_SUPPORTING_WM_CHECK").output.find("window id"),
              std::string::npos)
        << "no window manager";

    // The client ends (as after a fatal box): the session starts it again, with a log of its own.
    // The session's child that is the client (the loop may be between two of its own commands).
    pid_t client = 0;
    WaitFor([&] {
        std::istringstream in(
            ReadAll("/proc/" + std::to_string(session) + "/task/" + std::to_string(session) + "/children"));
        for (pid_t pid = 0; in >> pid;)
            if (ReadAll("/proc/" + std::to_string(pid) + "/comm").rfind("dalmirot", 0) == 0) client = pid;
        return client != 0;
    });
    ASSERT_NE(client, 0) << "no client among the session's children";
    ASSERT_EQ(::kill(client, SIGTERM), 0);
    EXPECT_TRUE(WaitFor([&] {
        const auto l = logs();
        return l.size() == 2 &&
               (l[0].find(opened) != std::string::npos) + (l[1].find(opened) != std::string::npos) == 2;
    })) << ReadAll(out);
    EXPECT_TRUE(WaitFor(fullScreen)) << windows();
}

}  // namespace
}  // namespace dm::test
