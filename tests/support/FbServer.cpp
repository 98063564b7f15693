/*
 * Runs a private Firebird 3.0 server for the tests from a folder of its own, with its own
 * configuration, security database, lock folder and random SYSDBA password, on a loopback port.
 * The constructor first builds that folder by running isql on the embedded engine, and only then
 * starts the server and polls until the port accepts connections. The process id and port recorded
 * by the start are what stopping and restarting work with. One instance can be shared by the whole
 * process, and a failure to start it is remembered as well.
 */
#include "FbServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ProgramDir.h"
#include "Waits.h"

extern char** environ;

namespace fs = std::filesystem;

namespace dm::test {
namespace {

constexpr const char* kIsql = "/usr/bin/isql-fb";
constexpr const char* kSecuritySql = "/usr/share/firebird/3.0/security.sql";

// The package's root folder (plugins, messages, character sets).
std::string PackageRoot() {
    // The error code keeps a missing /usr/lib from throwing. The loop looks one level down, as in
    // /usr/lib/x86_64-linux-gnu/firebird/3.0; the layout without that level is tried after it, and
    // an empty result means neither was found.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib", ec)) {
        const fs::path p = e.path() / "firebird" / "3.0";
        if (fs::exists(p / "plugins" / "libEngine12.so", ec)) return p.string();
    }
    if (fs::exists("/usr/lib/firebird/3.0/plugins/libEngine12.so", ec)) return "/usr/lib/firebird/3.0";
    return {};
}

// Makes an SQL string literal; a quote inside is doubled, so it's becomes 'it''s'.
std::string Quoted(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("''") : std::string(1, c);
    return r + "'";
}

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty string, not an exception, so this can be used while
// an error message is being put together.
std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string RandomPassword() {
    static const char abc[] = "abcdefghijkmnpqrstuvwxyz23456789";
    std::random_device rd;
    std::string p;
    // The - 1 leaves out the terminating zero, so the index picks among 32 characters. The letters
    // l and o and the digits 0 and 1 are not among them.
    for (int i = 0; i < 12; ++i) p += abc[rd() % (sizeof abc - 1)];
    return p;
}

// A port on 127.0.0.1 nobody listens on at the moment of the call.
int FreeLoopbackPort() {
    // Binding to port 0 lets the kernel choose, and getsockname tells which port it chose. The
    // port is released again before the server takes it, so another process can get in between;
    // the constructor therefore tries several ports.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("socket() failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    // The port is still 0 if bind or getsockname failed; the socket has been closed by then on
    // either path.
    if (port == 0) throw std::runtime_error("no free loopback port");
    return port;
}

// Tells only that some process listens on the port, not which one; launch() watches its own child
// as well.
bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// The environment of a child: ours without the engine's variables, plus the given ones.
struct ChildEnv {
    std::vector<std::string> vars;
    // Points into the strings of vars, so it is filled only once vars is complete: a growing
    // vector would move the strings. A copy of this object would still point into the first one,
    // so pass it by reference.
    std::vector<char*> ptrs;
    explicit ChildEnv(const std::vector<std::string>& extra) {
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            const std::string name = v.substr(0, v.find('='));
            // Compares beginnings: FIREBIRD_LOCK and ISC_USER are both dropped, so the caller's
            // own engine settings cannot redirect the child, and the values given in extra do not
            // meet an older duplicate.
            if (name.rfind("FIREBIRD", 0) == 0 || name.rfind("ISC_", 0) == 0) continue;
            vars.push_back(v);
        }
        for (const auto& v : extra) vars.push_back(v);
        for (auto& v : vars) ptrs.push_back(v.data());
        ptrs.push_back(nullptr);
    }
};

// Starts a child with its output appended to outFile. With dieWithParent the child is killed when
// the thread that started it ends (so a crashed test leaves no server behind).
pid_t Spawn(const std::vector<std::string>& args, ChildEnv& env, const std::string& outFile,
            bool dieWithParent) {
    // Everything that allocates is done before the fork. In a process with several threads, the
    // child may call only async-signal-safe functions until it execs.
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    // Appending lets the set-up steps share one log and keeps a server's earlier output across
    // restarts. Close-on-exec applies to these descriptors but not to their dup2 copies, so the
    // child keeps just 0, 1 and 2.
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("cannot open " + outFile);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (dieWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // If the parent died between the fork and the prctl, no death signal will come any
            // more; the changed parent id reveals that, and the child leaves by itself.
            if (::getppid() != parent) ::_exit(127);
        }
        ::setpgid(0, 0);  // out of the terminal's process group: no Ctrl+C of the test reaches it
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(argv[0], argv.data(), env.ptrs.data());
        ::_exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0) throw std::runtime_error("fork failed");
    return pid;
}

// Returns the exit status as a shell would: 127 when the program could not be executed, 128 plus
// the number for a signal, so SIGKILL gives 137. An interrupted wait is repeated.
int RunToEnd(const std::vector<std::string>& args, ChildEnv& env, const std::string& outFile) {
    const pid_t pid = Spawn(args, env, outFile, false);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

// Returns null when there is no server; why then holds the reason, and missing tells an absent
// installation from a failed start. The server remains owned here, so callers must not delete it.
FbServer* FbServer::Shared(std::string* why, bool* missing) {
    static std::mutex m;
    std::lock_guard<std::mutex> g(m);
    // The temp root is made first so that it outlives the server at exit.
    static const std::string folder = MakeTempDir("fbserver");
    static std::unique_ptr<FbServer> server;
    static std::string failure;
    static bool absent = false;
    // Start-up is attempted once per process. After a failure, later callers get the same message
    // at once instead of waiting through the attempts again.
    if (!server && failure.empty()) {
        for (const char* f : {kServerBinary, kIsql, kSecuritySql})
            if (::access(f, f == kSecuritySql ? R_OK : X_OK) != 0) {
                failure = std::string(f) + " is not installed (Debian package firebird3.0-server)";
                absent = true;
            }
        if (!absent && PackageRoot().empty()) {
            failure = "the Firebird 3.0 package folder (plugins) is missing";
            absent = true;
        }
        if (!absent) {
            try {
                server = std::make_unique<FbServer>(folder);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
    }
    if (why) *why = failure;
    if (missing) *missing = absent;
    return server.get();
}

// Password and folder names must be set before prepareRoot(), which writes them into its scripts.
// The root is prepared once; only the launch is repeated, each time on a newly chosen port.
FbServer::FbServer(std::string folder, std::string extraConfig) : extraConfig_(std::move(extraConfig)) {
    root_ = folder.empty() ? MakeTempDir("fbserver") : std::move(folder);
    lockDir_ = root_ + "/lock";
    dataDir_ = root_ + "/data";
    password_ = RandomPassword();
    prepareRoot();
    std::string why;
    for (int attempt = 0; attempt < 5; ++attempt)
        if (launch(FreeLoopbackPort(), &why)) return;
    // The destructor does not run when a constructor throws. No child is left behind even so,
    // because a launch() that returns false has already reaped its own.
    throw std::runtime_error("the Firebird server did not start: " + why + "\n" + output());
}

FbServer::~FbServer() { stop(); }

std::string FbServer::host() const { return "127.0.0.1/" + std::to_string(port_); }

std::string FbServer::output() const { return ReadText(root_ + "/server.out"); }

// Port 0: the configuration of the root's preparation, without the extra lines.
void FbServer::writeConfig(int port) {
    // Only Srp: a wrong password is refused, as on a real installation.
    WriteText(root_ + "/firebird.conf", "RemoteServicePort = " + std::to_string(port) +
                                            "\n"
                                            "RemoteBindAddress = 127.0.0.1\n"
                                            "SecurityDatabase = " +
                                            root_ + "/security3.fdb\n" +
                                            "AuthServer = Srp\n"
                                            "UserManager = Srp\n"
                                            "UdfAccess = None\n" +
                                            (port != 0 ? extraConfig_ : std::string()));
}

// Works once per root, since creating a link that already exists throws. Entries the package lacks
// are skipped.
void FbServer::prepareRoot() {
    const std::string pkg = PackageRoot();
    fs::create_directories(lockDir_);
    fs::create_directories(dataDir_);
    for (const char* name : {"firebird.msg", "plugins", "UDF", "lib", "plugins.conf", "fbtrace.conf"}) {
        std::error_code ec;
        if (fs::exists(fs::path(pkg) / name, ec))
            fs::create_symlink(fs::path(pkg) / name, fs::path(root_) / name);
    }
    // The character sets' module must be a real file under the root: reached through a symbolic
    // link, the engine loads it but then reports every character set as not installed.
    fs::create_directories(root_ + "/intl");
    for (const char* name : {"libfbintl.so", "fbintl.conf"}) {
        const fs::path from = fs::path(pkg) / "intl" / name, to = fs::path(root_) / "intl" / name;
        std::error_code ec;
        // A hard link costs no space but cannot cross file systems, as from /usr to a memory file
        // system; then the file is copied. The canonical path makes sure the real file is linked,
        // not a symbolic link to it.
        fs::create_hard_link(fs::canonical(from), to, ec);
        if (ec) fs::copy_file(fs::canonical(from), to);
    }
    // The configuration must point at the private security database before the first embedded
    // attach below: user statements go to the security database the configuration names.
    writeConfig(0);
    const std::string sec = root_ + "/security3.fdb";
    WriteText(root_ + "/databases.conf", "security.db = " + sec + "\n");
    WriteText(root_ + "/create.sql", "create database " + Quoted(sec) + ";\n");
    WriteText(root_ + "/sysdba.sql",
              "create or alter user SYSDBA password " + Quoted(password_) + " using plugin Srp;\ncommit;\n");
    // FIREBIRD makes isql's embedded engine read the configuration in the private root instead of
    // the installed one.
    ChildEnv env({"FIREBIRD=" + root_, "FIREBIRD_LOCK=" + lockDir_, "LANG=C"});
    const std::string log = root_ + "/setup.out";
    // The order matters: the first step creates the empty database, the second runs the package's
    // script in it, and the third adds SYSDBA with the Srp plugin, the only one the server
    // accepts.
    const std::vector<std::vector<std::string>> steps = {
        {kIsql, "-q", "-user", "SYSDBA", "-i", root_ + "/create.sql"},
        {kIsql, "-q", "-user", "SYSDBA", "-i", kSecuritySql, sec},
        {kIsql, "-q", "-user", "SYSDBA", "-i", root_ + "/sysdba.sql", sec},
    };
    for (const auto& step : steps)
        if (RunToEnd(step, env, log) != 0)
            throw std::runtime_error("security database set-up failed: " + ReadText(log));
}

// On true, the child runs and pid_ and port_ describe it. On false, it has been reaped and pid_ is
// -1, so the caller may simply try again.
bool FbServer::launch(int port, std::string* why) {
    writeConfig(port);
    ChildEnv env({"FIREBIRD=" + root_, "FIREBIRD_LOCK=" + lockDir_});
    pid_ = Spawn({kServerBinary}, env, root_ + "/server.out", true);
    port_ = port;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // With WNOHANG the call gives 0 while the child lives and its id once it has ended.
        // Looking here first ends the wait early for a server that gave up, for example over a
        // port already in use.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *why = "the server exited (port " + std::to_string(port) + ")";
            return false;
        }
        if (Accepts(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
    *why = "the server did not listen on port " + std::to_string(port);
    return false;
}

// Keeps the port, so connection strings built from host() remain valid, and keeps the root with
// its databases and password.
void FbServer::restart() {
    stop();
    std::string why;
    // The port may be held for a moment after a killed server: a few tries.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (launch(port_, &why)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    throw std::runtime_error("the Firebird server did not start again: " + why + "\n" + output());
}

void FbServer::stop() {
    // Makes a repeated stop harmless, and keeps kill() from getting 0 or -1, which would signal
    // the whole process group or every process it may reach.
    if (pid_ <= 0) return;
    // The server may ignore SIGTERM while it is busy; it is killed after a grace period.
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls instead of blocking so that the five seconds can be enforced. Either way out of the
    // loop the child has been waited for, which leaves no zombie and frees the port's owner before
    // a restart.
    while (::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The id may be given to another process once the child is reaped, so it must not be signalled
    // again.
    pid_ = -1;
}

}  // namespace dm::test
