// SIGTERM, SIGINT and SIGHUP sent to a real client process. At the sign-in (the program itself): the
// program logs the signal and ends with exit code 1. In the middle of a test (this executable as a
// station, the same main window): the task on screen is saved first, and a later sign-in recovers the
// session with that save in it, as after a kill.
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "../flow/FlowFixture.h"
#include "SignalStation.h"
#include "Waits.h"

namespace dm::signals_test {
namespace {

namespace fs = std::filesystem;
using flow::DbFile;
using flow::N;
using flow::Station;
using flow::U;

constexpr int kExitWaitMs = 30000;  // the reaction is one save at most: far below this

// A child process with its standard output on a pipe.
class Child {
  public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            // The signals as a session's programs get them: default actions, none blocked.
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
            ::dup2(fds[1], STDOUT_FILENO);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            std::vector<char*> argv;
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out_ = fds[0];
        if (pid_ < 0) throw std::runtime_error("fork failed");
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The next line of output; empty when none comes in time or the output ends.
    std::string readLine(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                    .count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
            char chunk[512];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buf_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void signal(int signo) { ASSERT_EQ(::kill(pid_, signo), 0); }
    // The exit code; 128 + the signal for a death by signal; -1 when it has not ended in time (it is
    // killed then).
    int waitExit(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

// The text of the program directory's event logs, oldest first.
QString LogText(const std::string& dir) {
    QString text;
    const QDir logs(QString::fromStdString(dir + "/Logs"));
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files, QDir::Name)) {
        QFile f(logs.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray b = f.readAll();
        text += FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    }
    return text;
}

// Polls until done() or the hang limit.
bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kHangMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

QString SignalLine(const char* name) { return U("Программа завершается по сигналу ") + U(name); }

struct Signal {
    int number;
    const char* name;
};
const Signal kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

void PrintTo(const Signal& s, std::ostream* os) { *os << s.name; }
std::string SignalName(const ::testing::TestParamInfo<Signal>& i) { return i.param.name; }

class AtTheSignIn : public ::testing::TestWithParam<Signal> {};

// The program itself, copied into its program directory, waits at the sign-in form.
TEST_P(AtTheSignIn, TheProgramLogsTheSignalAndEndsWithExitCodeOne) {
    const Signal& s = GetParam();
    const std::string dir = MakeProgramDir("control");
    const std::string exe = dir + "/dalmirot";
    fs::copy_file(DM_CLIENT_EXE, exe);
    Child program({exe});
    const bool started = WaitFor([&] { return LogText(dir).contains(U("Контрольная база заданий от")); });
    ASSERT_TRUE(started) << LogText(dir).toStdString();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // on to the sign-in form
    program.signal(s.number);
    EXPECT_EQ(program.waitExit(kExitWaitMs), 1) << "the program did not end on " << s.name;
    const QString log = LogText(dir);
    EXPECT_TRUE(log.contains(SignalLine(s.name))) << log.toStdString();
    EXPECT_FALSE(log.contains(U("Код "))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, AtTheSignIn, ::testing::ValuesIn(kSignals), SignalName);

// A watch whose reaction is not set yet (the main window is still starting up): the signal ends the
// process as it would with no handler at all, instead of being swallowed.
TEST(WatchWithoutReaction, TheSignalTakesItsDefaultAction) {
    for (const Signal& s : kSignals) {
        SCOPED_TRACE(s.name);
        Child bare({fs::read_symlink("/proc/self/exe").string(), kBareWatchFlag});
        ASSERT_EQ(bare.readLine(test::kHangMs), "ready");
        bare.signal(s.number);
        EXPECT_EQ(bare.waitExit(kExitWaitMs), 128 + s.number);
    }
}

// "ready fio=F task=T soltime=S remain=R" as numbers by name.
std::map<std::string, int> ReadyFields(const std::string& line) {
    std::map<std::string, int> f;
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word != "ready") return f;
    while (in >> word)
        if (const auto eq = word.find('='); eq != std::string::npos)
            f[word.substr(0, eq)] = std::atoi(word.c_str() + eq + 1);
    return f;
}

class MidTest : public ::testing::TestWithParam<Signal> {};

TEST_P(MidTest, TheTaskOnScreenIsSavedAndALaterSignInRecoversIt) {
    const Signal& s = GetParam();
    const std::string dir = MakeProgramDir("control");
    std::map<std::string, int> ready;
    {
        Child station({fs::read_symlink("/proc/self/exe").string(), kStationFlag, dir});
        ready = ReadyFields(station.readLine(test::kHangMs));
        ASSERT_EQ(ready.size(), 4u) << "the station did not get to its task";
        station.signal(s.number);
        EXPECT_EQ(station.waitExit(kExitWaitMs), 1) << "the station did not end on " << s.name;
    }
    const QString log = LogText(dir);
    EXPECT_TRUE(log.contains(SignalLine(s.name))) << log.toStdString();
    EXPECT_FALSE(log.contains(U("Код "))) << log.toStdString();
    EXPECT_FALSE(log.contains(U("завершил тестирование"))) << log.toStdString();

    // The task on screen at the signal: its answer, its time and the time left are in the file.
    const std::string resFile = flow::OnlyResFile(dir);
    ASSERT_FALSE(resFile.empty());
    const std::string fio = N(ready["fio"]);
    {
        DbFile res(resFile);
        const auto result = res.Rows("select id, soltime, result from r_results where fioid=" + fio +
                                     " and ttaskid=" + N(ready["task"]));
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].int32("soltime"), ready["soltime"]);
        EXPECT_FALSE(result[0].isNull("result")) << "the typed answer counts as answered";
        const auto typed =
            res.Rows("select answer from r_inputansws where resultid=" + N(result[0].int32("id")));
        ASSERT_EQ(typed.size(), 1u);
        EXPECT_EQ(typed[0].blob("answer"), kTypedAnswer);
        const auto session = res.Rows("select finished, SecRemained from r_fios where id=" + fio);
        ASSERT_EQ(session.size(), 1u);
        EXPECT_EQ(session[0].bytes("finished"), "n");
        EXPECT_EQ(session[0].int32("SecRemained"), ready["remain"]);
    }

    // The next sign-in: the interrupted session, resumed with that save.
    Station next(dir);
    ASSERT_TRUE(next.started);
    ASSERT_EQ(next.SignIn("student1", "alpha1"), TEnterOutcome::Accepted)
        << next.Texts().join("|").toStdString();
    EXPECT_TRUE(next.Texts().contains(U(flow::kRecover))) << next.Texts().join("|").toStdString();
    ASSERT_EQ(next.Start(), StartOutcome::Started) << next.Texts().join("|").toStdString();
    EXPECT_EQ(next.ctx.ResFioId, ready["fio"]);
    EXPECT_EQ(next.ctx.SecRemained, ready["remain"]);
    bool found = false;
    for (std::size_t slot = 0; slot < next.model.TaskVariants.size(); ++slot) {
        if (next.model.TaskVariants[slot].TaskId != ready["task"]) continue;
        found = true;
        EXPECT_EQ(next.model.InputAnswers.at(slot), kTypedAnswer);
        EXPECT_EQ(next.model.TaskVariants[slot].SolTime, ready["soltime"]);
    }
    EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Signals, MidTest, ::testing::ValuesIn(kSignals), SignalName);

// The save under the signal cannot be written (the results file is gone): it is tried once, its coded
// line goes to the log after the signal's, and no box waits for an answer that nobody gives.
TEST(MidTestSaveFails, TheProgramStillEndsAtOnceWithTheCodeLogged) {
    const std::string dir = MakeProgramDir("control");
    Child station({fs::read_symlink("/proc/self/exe").string(), kStationFlag, dir});
    ASSERT_EQ(ReadyFields(station.readLine(test::kHangMs)).size(), 4u)
        << "the station did not get to its task";
    const std::string resFile = flow::OnlyResFile(dir);
    ASSERT_TRUE(fs::remove(resFile));
    const auto before = std::chrono::steady_clock::now();
    station.signal(SIGTERM);
    EXPECT_EQ(station.waitExit(kExitWaitMs), 1);
    // Five attempts would pause at least four seconds between them.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(4));
    const QString log = LogText(dir);
    const qsizetype signal = log.indexOf(SignalLine("SIGTERM"));
    const qsizetype code =
        log.indexOf(U("Код 4. Ошибка сохранения ответа в файл результатовФайл базы данных удалён: ") +
                    QString::fromStdString(resFile));
    EXPECT_GE(signal, 0) << log.toStdString();
    EXPECT_GT(code, signal) << log.toStdString();
}

}  // namespace
}  // namespace dm::signals_test

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == dm::signals_test::kStationFlag)
        return dm::signals_test::RunStation(argc, argv, argv[2]);
    if (argc == 2 && std::string(argv[1]) == dm::signals_test::kBareWatchFlag)
        return dm::signals_test::RunBareWatch(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
