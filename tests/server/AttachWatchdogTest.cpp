// The first attach under its watchdog. A server that accepts the connection and never answers makes
// the engine's attach hang for real: the program must log and show the step's message and end with
// exit code 1 after [OPTIONS] attachwait seconds. Each hang runs in a child process (a death test
// that re-runs this test alone); the child writes what the sink was shown into the program directory,
// which the parent made and names in an environment variable.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "DbTestEnv.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "app/Startup.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "db/AttachWatchdog.h"
#include "db/Database.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace dm {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

constexpr const char* kDirVar = "DM_ATTACH_WATCHDOG_DIR";
constexpr const char* kPortVar = "DM_ATTACH_WATCHDOG_PORT";

// A loopback port that completes connections and never says a word.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(fd_, 16) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Appends every text shown to <dir>/boxes.txt (UTF-8, one per line), marked with whether it came on
// the thread that made the sink.
class FileSink : public MessageSink {
  public:
    explicit FileSink(std::string dir) : path_(std::move(dir) + "/boxes.txt") {}
    MsgAnswer show(MsgKind, const QString& caption, const QString& text, MsgButtons) override {
        std::ofstream f(path_, std::ios::app | std::ios::binary);
        f << (std::this_thread::get_id() == owner_ ? "calling thread|" : "other thread|")
          << caption.toStdString() << "|" << text.toStdString() << "\n";
        return MsgAnswer::Ok;
    }

  private:
    std::string path_;
    std::thread::id owner_ = std::this_thread::get_id();
};

QString ReadUtf8(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString ReadLog(const std::string& programDir) {
    const QDir logs(QString::fromStdString(programDir + "/Logs"));
    QString all;
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files)) {
        QFile f(logs.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray b = f.readAll();
        all += FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    }
    return all;
}

// The child's runs; each must end through the watchdog, never return. Should the watchdog fail, the
// alarm ends the child with a signal instead of leaving the test hung.
constexpr unsigned kChildLimitSeconds = test::kHangMs / 1000;

void StartUpOn(const std::string& dir) {
    ::alarm(kChildLimitSeconds);
    TSessionContext ctx;
    EventLog log;
    FileSink sink(dir);
    db::Connection taskDb;
    RunStartup(dir, {}, ctx, log, sink, taskDb);
    std::exit(7);
}

void OpenResultsOn(const std::string& dir, const std::string& resName) {
    ::alarm(kChildLimitSeconds);
    TSessionContext ctx;
    ctx.EnginePassword = "masterkey";
    ctx.ProgramDir = dir;
    ctx.AttachWaitSeconds = 1;
    EventLog log;
    FileSink sink(dir);
    if (!log.OpenLogFile(dir, "PC1", true, true, &sink)) std::exit(8);
    db::Connection taskDb, resultsDb;
    test::RecordingSleeper pauses;
    TSignIn signIn(SignInEnv(ctx, log, sink, taskDb, resultsDb, &pauses));
    signIn.OpenResFile(resName, false);
    std::exit(7);
}

class AttachWatchdog : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // The child re-runs the test: it takes the parent's folder and silent port.
        if (const char* d = std::getenv(kDirVar)) {
            dir = d;
            port = std::atoi(std::getenv(kPortVar));
            return;
        }
        ASSERT_GT(silent.port(), 0);
        port = silent.port();
        dir = MakeProgramDir("control");
        ::setenv(kDirVar, dir.c_str(), 1);
        ::setenv(kPortVar, std::to_string(port).c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv(kDirVar);
        ::unsetenv(kPortVar);
    }

    std::string SilentHost() const { return "127.0.0.1/" + std::to_string(port); }
    QString Boxes() const { return ReadUtf8(dir + "/boxes.txt"); }

    SilentServer silent;
    std::string dir;
    int port = 0;
};

TEST_F(AttachWatchdog, TaskDatabaseOnASilentServerEndsWithCode2) {
    {
        std::ofstream f(dir + "/DMconfig.ini", std::ios::binary | std::ios::trunc);
        f << "[SERVER]\r\nhost=" << SilentHost() << "\r\n\r\n[KAMDATABASE]\r\nname=" << dir
          << "/KamBase/base.kam\r\n\r\n[OPTIONS]\r\nneedlog=yes\r\nattachwait=1\r\n";
    }
    EXPECT_EXIT(StartUpOn(dir), ::testing::ExitedWithCode(1), "");
    const QString code2 = U("Код 2. Ошибка подключения к базе тестовых заданий (base.kam).");
    EXPECT_EQ(Boxes(), "calling thread||" + code2 + "\n");
    const QString log = ReadLog(dir);
    // The coded line, then the database name on a line of its own.
    const QStringList lines = log.split("\r\n");
    const auto at =
        std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.endsWith(" " + code2); });
    ASSERT_NE(at, lines.end()) << log.toStdString();
    ASSERT_NE(at + 1, lines.end());
    EXPECT_TRUE(
        (at + 1)->endsWith(" " + QString::fromStdString(SilentHost() + ":" + dir + "/KamBase/base.kam")))
        << log.toStdString();
    EXPECT_FALSE(log.contains("masterkey")) << "password in the log";
}

TEST_F(AttachWatchdog, ResultsDatabaseOnASilentServerEndsWithCode16) {
    const std::string resName = SilentHost() + ":/srv/results.res";
    EXPECT_EXIT(OpenResultsOn(dir, resName), ::testing::ExitedWithCode(1), "");
    const QString code16 = U("Код 16. Ошибка подключения к базе результатов (*.res).");
    EXPECT_EQ(Boxes(), U("calling thread|Ошибка|") + code16 + "\n");
    const QString log = ReadLog(dir);
    EXPECT_TRUE(log.contains(code16 + " " + QString::fromStdString(resName))) << log.toStdString();
}

// An attach that returns in time is the caller's: the connection works, an engine error comes back
// as the attach's own exception, and nothing is shown.
TEST_F(AttachWatchdog, AnAttachThatReturnsIsTheCallers) {
    test::TempDir tmp("watchdog");
    {
        db::Connection made;
        made.create(test::LocalDb(tmp.file("ok.fdb")));
    }
    RecordingSink sink;
    const db::AttachWatch watch{30, nullptr, &sink, PlainFatal(U("hung"))};
    db::Connection c;
    db::AttachWithWatchdog(c, test::LocalDb(tmp.file("ok.fdb")), watch);
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.isAlive());
    c.detach();

    db::Connection missing;
    EXPECT_THROW(db::AttachWithWatchdog(missing, test::LocalDb(tmp.file("none.fdb")), watch), db::DbError);
    EXPECT_FALSE(missing.connected());
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_FALSE(sink.terminateRequested);
}

}  // namespace
}  // namespace dm
