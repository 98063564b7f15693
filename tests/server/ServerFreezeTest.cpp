// A results server stopped (SIGSTOP) in the middle of a test: the station's next call to it is
// bounded by [OPTIONS] dbwait. The station process logs and shows the step's coded message (the
// answer save's Код 4) and ends with exit code 1 within the bound and a margin, where it used to
// freeze without a word until the server came back.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProgramDir.h"
#include "Room.h"
#include "common/Cp1251.h"
#include "common/ResultsMessages.h"
#include "content/CryptUnit.h"
#include "signin/SignIn.h"

namespace dm {
namespace {

using test::FbServer;

constexpr int kDbWait = 3;

QString ReadLogs(const std::string& folder) {
    const QDir logs(QString::fromStdString(folder + "/Logs"));
    QString all;
    for (const QString& name : logs.entryList({"*.log"}, QDir::Files)) {
        QFile f(logs.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QByteArray b = f.readAll();
        all += FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    }
    return all;
}

QString ReadUtf8(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

const QString kReason = QString::fromUtf8("сервер базы данных не отвечает дольше 3 с (dbwait): ");
const QString kCode2 = QString::fromUtf8("Код 2. Ошибка подключения к базе тестовых заданий (base.kam).");

// The phase during which the server stops, the box shown and the log line's beginning, to which the
// reason and the database follow.
struct FreezeCase {
    const char* name;
    std::vector<std::string> before;  // the phases that pass first
    std::string phase;
    QString box;
    QString logLine;
};

void PrintTo(const FreezeCase& c, std::ostream* os) { *os << c.name; }

const FreezeCase kCases[] = {
    // A guarded write: its own message.
    {"SaveOfAMove", {"start"}, "move", msg::Code4Box(), msg::Code4SaveLog() + kReason},
    // A read outside every write (the start's first read of the task database): the connection's.
    {"ReadOfTheTaskDatabase", {}, "start", kCode2, kCode2 + " "},
};

class ServerFreeze : public ::testing::TestWithParam<FreezeCase> {
  protected:
    void SetUp() override {
        if (::access(FbServer::kServerBinary, X_OK) != 0)
            GTEST_SKIP() << FbServer::kServerBinary
                         << " is not installed (Debian package firebird3.0-server)";
        server = std::make_unique<FbServer>();  // of this test's own: stopping it touches no other test
        const std::string root = MakeTempDir("freeze");
        const std::string programme = station::BuildRoomProgramme(root, 1);
        resPath = server->dataDir() + "/freeze.res";
        kamPath = programme + "/KamBase/base.kam";
        ASSERT_TRUE(CreateBlankResBase(programme + "/dalmirot.bin", resPath));
        folder = root + "/station1";
        station::MakeStationDir(programme, folder, {server->host(), server->password(), kamPath, resPath});
        std::ofstream(folder + "/DMconfig.ini", std::ios::binary | std::ios::app)
            << "dbwait=" << kDbWait << "\r\n";
    }
    void TearDown() override {
        if (server && server->pid() > 0) ::kill(server->pid(), SIGCONT);
    }

    std::unique_ptr<FbServer> server;
    std::string folder, resPath, kamPath;
};

TEST_P(ServerFreeze, EndsTheStationWithTheStepsCodeWithinDbwait) {
    const FreezeCase& c = GetParam();
    const std::string errors = folder + "/station.err";
    station::StationProcess st(DM_STATION_EXE, folder, false, errors);
    EXPECT_TRUE(st.reply().ok);
    st.send("signin " + station::RoomLogin(1) + " " + station::RoomPassword(1));
    ASSERT_TRUE(st.reply().ok) << ReadUtf8(errors).toStdString();
    for (const std::string& phase : c.before) {
        st.send(phase);
        ASSERT_TRUE(st.reply().ok) << phase << ": " << ReadUtf8(errors).toStdString();
    }

    ASSERT_EQ(::kill(server->pid(), SIGSTOP), 0);
    const auto t0 = std::chrono::steady_clock::now();
    st.send(c.phase);
    EXPECT_THROW(st.receive(), std::runtime_error) << "the station answers no more";
    const int code = st.wait();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::kill(server->pid(), SIGCONT);

    EXPECT_EQ(code, 1);
    EXPECT_GE(seconds, kDbWait - 0.5) << "the bound is waited for";
    EXPECT_LT(seconds, kDbWait + 15.0) << "and no longer";
    EXPECT_EQ(ReadUtf8(errors), "box: " + c.box + "\n");
    const QString log = ReadLogs(folder);
    EXPECT_TRUE(log.contains(c.logLine)) << log.toStdString();
    EXPECT_TRUE(log.contains(kReason)) << log.toStdString();
    EXPECT_FALSE(log.contains(QString::fromStdString(server->password()))) << "password in the log";

    // The server back, a later sign-in takes the station up again.
    station::StationProcess again(DM_STATION_EXE, folder, false, errors);
    EXPECT_TRUE(again.reply().ok);
    again.send("signin " + station::RoomLogin(1) + " " + station::RoomPassword(1));
    const station::Reply signin = again.reply();
    if (c.before.empty()) {
        EXPECT_TRUE(signin.ok) << signin.texts;
    } else {
        EXPECT_NE(signin.texts.find("Ранее ваш сеанс тестирования был прерван! Восстановить?"),
                  std::string::npos)
            << signin.texts;
    }
}

INSTANTIATE_TEST_SUITE_P(Freeze, ServerFreeze, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm
