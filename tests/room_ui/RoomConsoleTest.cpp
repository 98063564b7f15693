// The room's console over a room of headless stations on the private server: the rows, their states,
// the totals and the time left as the stations go on, the window offscreen, and extra time given from
// the window to a student whose station is still running.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProgramDir.h"
#include "ResultsChange.h"
#include "Room.h"
#include "RoomModel.h"
#include "RoomWindow.h"
#include "common/Cp1251.h"
#include "content/CryptUnit.h"
#include "platform/Platform.h"

namespace dm {
namespace {

using room::RoomRow;
using room::RoomView;
using room::SessionState;
using station::Reply;
using station::RoomLogin;
using station::RoomPassword;

constexpr int kStations = 5;
constexpr int kStaleMinutes = 3;

class RoomConsole : public ::testing::Test {
  protected:
    void SetUp() override {
        DM_SHARED_SERVER_OR_SKIP(server);
        root = MakeTempDir("console");
        programme = station::BuildRoomProgramme(root, kStations);
        static int n = 0;
        resPath = server->dataDir() + "/console-" + std::to_string(++n) + ".res";
        ASSERT_TRUE(CreateBlankResBase(programme + "/dalmirot.bin", resPath));
        source.databases = {server->prefix() + resPath};
        source.login = {"SYSDBA", server->password()};
        // The students' names from the room's task database, which the server reads itself.
        source.names = server->prefix() + programme + "/KamBase/base.kam";
        for (int i = 1; i <= kStations; ++i) stations.push_back(Launch(i));
    }
    void TearDown() override { stations.clear(); }

    std::unique_ptr<station::StationProcess> Launch(int i) {
        const std::string folder = root + "/station" + std::to_string(i) + "-" + std::to_string(++launched);
        station::MakeStationDir(
            programme, folder,
            {server->host(), server->password(), programme + "/KamBase/base.kam", resPath});
        auto s = std::make_unique<station::StationProcess>(DM_STATION_EXE, folder, false);
        EXPECT_TRUE(s->reply().ok);
        return s;
    }
    static Reply Run(station::StationProcess& s, const std::string& line) {
        s.send(line);
        return s.reply();
    }
    static void Ok(station::StationProcess& s, const std::string& line) {
        const Reply r = Run(s, line);
        EXPECT_TRUE(r.ok) << line << ": " << r.texts;
    }
    // The sign-in; a recovery question is answered OK (a phase that showed a box answers "fail").
    static void SignIn(station::StationProcess& s, int student, bool recovers = false) {
        const Reply r = Run(s, "signin " + RoomLogin(student) + " " + RoomPassword(student));
        EXPECT_EQ(r.ok, !recovers) << r.texts;
        EXPECT_EQ(r.texts, recovers ? "Ранее ваш сеанс тестирования был прерван! Восстановить?" : "");
    }

    // The room's progress: 1 finished, 2 saving lately, 3 taken over by station 5 (recovered), 4 left
    // behind by a dead station earlier than the others' saves. Returns the time of station 4's save.
    QDateTime Progress() {
        for (int i = 1; i <= 4; ++i) {
            SignIn(*stations[i - 1], i);
            Ok(*stations[i - 1], "start");
        }
        Ok(*stations[3], "move");
        const QDateTime lastOfFour = LastSave(4);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        Ok(*stations[0], "move");
        Ok(*stations[0], "end");
        Ok(*stations[1], "move");
        SignIn(*stations[4], 3, true);  // station 5 takes student 3 over, accepting the recovery
        Ok(*stations[4], "start");
        Ok(*stations[4], "move");
        const Reply old = Run(*stations[2], "move");
        EXPECT_FALSE(old.ok);
        EXPECT_NE(old.texts.find("Код 18."), std::string::npos) << old.texts;
        return lastOfFour;
    }

    QDateTime LastSave(int student) {
        test::SideDb side(source.databases[0], server->password());
        const auto rows = side.Rows("select enddate from r_fios where name = '" + RoomLogin(student) + "'");
        EXPECT_EQ(rows.size(), 1u);
        return resultstool::FromEngineDays(rows.at(0).timestamp("enddate"));
    }
    std::int64_t StoredLeft(int student) {
        test::SideDb side(source.databases[0], server->password());
        return side.Rows("select SecRemained from r_fios where name = '" + RoomLogin(student) + "'")
            .at(0)
            .int64("SecRemained");
    }

    static const RoomRow& RowOf(const RoomView& v, int student) {
        for (const RoomRow& r : v.rows)
            if (r.login == RoomLogin(student)) return r;
        throw std::runtime_error("no row of " + RoomLogin(student));
    }

    test::FbServer* server = nullptr;
    std::string root, programme, resPath;
    room::RoomSource source;
    station::Stations stations;
    int launched = 0;
};

TEST_F(RoomConsole, StatesCountsAndTimeLeftAsTheStationsGoOn) {
    {
        SignIn(*stations[0], 1);
        const RoomView v = room::ReadRoom(source, QDateTime::currentDateTime(), kStaleMinutes);
        EXPECT_TRUE(v.live);
        EXPECT_EQ(v.started, 0) << "signed in, not started";
        EXPECT_TRUE(v.rows.empty());
    }
    const QDateTime lastOfFour = Progress();
    // Station 4's save is just past the threshold; every other save is later.
    const QDateTime now = lastOfFour.addSecs(kStaleMinutes * 60 + 1);
    const RoomView v = room::ReadRoom(source, now, kStaleMinutes);
    EXPECT_TRUE(v.problems.empty());
    ASSERT_EQ(v.rows.size(), 4u);
    EXPECT_EQ(v.started, 4);
    EXPECT_EQ(v.inProgress, 2);
    EXPECT_EQ(v.finished, 1);
    EXPECT_EQ(v.stale, 1);
    const std::map<int, SessionState> states{{1, SessionState::Finished},
                                             {2, SessionState::InProgress},
                                             {3, SessionState::Recovered},
                                             {4, SessionState::Stale}};
    for (const auto& [student, state] : states) {
        const RoomRow& r = RowOf(v, student);
        SCOPED_TRACE(r.login);
        EXPECT_EQ(r.state, state);
        EXPECT_EQ(r.station, platform::ReadComputerName());
        EXPECT_EQ(r.name, ToCp1251(QStringLiteral("Студент %1").arg(student)));
        EXPECT_EQ(r.group, ToCp1251(QStringLiteral("ПМ-101")));
        EXPECT_GT(r.tasks, 0);
    }
    // One answer given before each move (none counted when the task shown takes no recorded answer);
    // the end saves the task shown without a new one.
    test::SideDb side(source.databases[0], server->password());
    for (int student : {1, 2, 3, 4}) {
        const auto counts = side.Rows(
            "select count(*) as tasks, count(case when rr.result = 0 then 1 end) as answered from r_results "
            "rr "
            "join r_fios f on f.id = rr.fioid where f.name = '" +
            RoomLogin(student) + "'");
        EXPECT_LE(RowOf(v, student).answered, 1) << student;
        EXPECT_EQ(RowOf(v, student).answered, counts.at(0).int32("answered")) << student;
        EXPECT_EQ(RowOf(v, student).tasks, counts.at(0).int32("tasks")) << student;
    }
    EXPECT_EQ(RowOf(v, 3).recoveries, 1);
    EXPECT_EQ(RowOf(v, 1).leftSeconds, std::nullopt);
    // In progress: the time left at the last save less the time since; stale: as saved.
    EXPECT_EQ(RowOf(v, 2).leftSeconds, StoredLeft(2) - LastSave(2).secsTo(now));
    EXPECT_EQ(RowOf(v, 4).leftSeconds, StoredLeft(4));
    ASSERT_EQ(v.groups.size(), 1u);
    EXPECT_EQ(v.groups[0].nfios, 1);
    EXPECT_EQ(v.groups[0].finished, 1);

    // A minute earlier nothing is stale; a higher threshold takes it back too.
    EXPECT_EQ(room::ReadRoom(source, now.addSecs(-60), kStaleMinutes).stale, 0);
    EXPECT_EQ(room::ReadRoom(source, now, kStaleMinutes + 1).stale, 0);

    const std::string text = room::FormatRoomText(v);
    EXPECT_NE(text.find("started 4, in progress 2, finished 1, stale 1"), std::string::npos) << text;
    EXPECT_NE(text.find("group ПМ-101: nfios 1, finished 1"), std::string::npos) << text;

    // The command on a terminal, as the administrator runs it: one reading, by the real clock.
    QProcess p;
    p.start(QStringLiteral(DM_ROOM_EXE),
            {"--text", "--once", "--stale", "60", "--user", "SYSDBA", "--password",
             QString::fromStdString(server->password()), QString::fromStdString(source.databases[0])});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.startsWith(QStringLiteral("live view, read "))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("started 4, in progress 3, finished 1, stale 0")))
        << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("room00")), 4) << out.toStdString();
}

TEST_F(RoomConsole, TheWindowShowsTheRoomAndAddsTimeToARunningStudent) {
    const QDateTime lastOfFour = Progress();
    const QDateTime now = lastOfFour.addSecs(kStaleMinutes * 60 + 1);
    room::RoomWindow w([this, now] { return room::ReadRoom(source, now, kStaleMinutes); }, 0);
    std::vector<QString> told;
    w.tell = [&told](bool ok, const QString& text) { told.push_back((ok ? "ok: " : "no: ") + text); };
    w.askMinutes = [](const RoomRow&) { return std::optional<int>(5); };
    w.addTime = [this](const RoomRow& row, int minutes, std::string& text) {
        const resultstool::ChangeRequest rq{row.database, source.login, row.login, "SYSDBA (test@console)"};
        std::string done;
        const bool ok = resultstool::AddTime(rq, minutes, &done, &text);
        if (ok) text = done;
        return ok;
    };
    w.show();
    QApplication::processEvents();
    ASSERT_EQ(w.table()->rowCount(), 4);
    EXPECT_EQ(w.totals()->text(),
              QStringLiteral("started 4, in progress 2, finished 1, stale 1 (no save for more "
                             "than 3 min)"));
    const auto cell = [&w](int row, int column) { return w.table()->item(row, column)->text(); };
    for (int r = 0; r < 4; ++r) EXPECT_EQ(cell(r, 1), QString::fromStdString(RoomLogin(r + 1)));
    EXPECT_EQ(cell(0, 4), QStringLiteral("finished"));
    EXPECT_EQ(cell(1, 4), QStringLiteral("in progress"));
    EXPECT_EQ(cell(2, 4), QStringLiteral("recovered"));
    EXPECT_EQ(cell(3, 4), QStringLiteral("stale"));
    EXPECT_EQ(cell(2, 9), QStringLiteral("1"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("Студент 3"));
    EXPECT_TRUE(w.addTimeButton()->isEnabled());
    if (const QByteArray dir = qgetenv("DM_SCREENSHOT_DIR"); !dir.isEmpty())
        w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/room_console.png"));

    // A finished row gets no time.
    w.table()->selectRow(0);
    w.addTimeToSelected();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].startsWith(QStringLiteral("no: "))) << told[0].toStdString();

    // Student 2's station is still running: the minutes are added and its next save stops it.
    const std::int64_t before = StoredLeft(2);
    w.table()->selectRow(1);
    w.addTimeToSelected();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("ok: added 0:05:00"))) << told[1].toStdString();
    EXPECT_EQ(StoredLeft(2), before + 300);
    EXPECT_EQ(cell(1, 7), QStringLiteral("+0:05:00")) << "refreshed";
    const Reply stopped = Run(*stations[1], "move");
    EXPECT_FALSE(stopped.ok);
    EXPECT_NE(stopped.texts.find("Код 18."), std::string::npos) << stopped.texts;
    EXPECT_EQ(StoredLeft(2), before + 300) << "the old client cannot overwrite the new time";

    // The student signs in again on another station, accepts the recovery and goes on with it.
    auto again = Launch(2);
    SignIn(*again, 2, true);
    Ok(*again, "start");
    Ok(*again, "move");
    const std::int64_t after = StoredLeft(2);
    EXPECT_GT(after, before + 300 - 30);
    EXPECT_LE(after, before + 300);
}

TEST_F(RoomConsole, AResitOnTheServerIsBackedUpFirstAndTheLoginStartsAfresh) {
    SignIn(*stations[0], 1);
    Ok(*stations[0], "start");
    Ok(*stations[0], "move");
    Ok(*stations[0], "end");
    const resultstool::ChangeRequest rq{source.databases[0], source.login, RoomLogin(1),
                                        "SYSDBA (test@console)"};
    std::string done, reason;
    ASSERT_TRUE(resultstool::ResetSession(rq, &done, &reason)) << reason;
    EXPECT_NE(done.find("counted out of its group's nfios"), std::string::npos) << done;

    // gbak wrote the backup beside the database, on the server; it holds the session as it was.
    std::vector<std::string> backups;
    for (const auto& e : std::filesystem::directory_iterator(server->dataDir()))
        if (e.path().filename().string().rfind(
                std::filesystem::path(resPath).filename().string() + ".before-resit-", 0) == 0)
            backups.push_back(e.path().string());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(std::filesystem::path(backups[0]).extension(), ".fbk");
    EXPECT_GT(std::filesystem::file_size(backups[0]), 0u);

    test::SideDb side(source.databases[0], server->password());
    EXPECT_EQ(side.Rows("select name from r_fios").at(0).bytes("name"), RoomLogin(1) + "~resit");
    EXPECT_EQ(side.Rows("select nfios from r_resgrps").at(0).int32("nfios"), 0);

    // The same login on another station: no recovery question, no «already tested», a new session.
    SignIn(*stations[1], 1);
    Ok(*stations[1], "start");
    const RoomView v = room::ReadRoom(source, QDateTime::currentDateTime(), kStaleMinutes);
    EXPECT_EQ(v.resits, 1);
    EXPECT_EQ(v.started, 1);
    EXPECT_EQ(v.inProgress, 1);
    ASSERT_EQ(v.rows.size(), 2u);
    EXPECT_EQ(RowOf(v, 1).state, SessionState::InProgress);
    EXPECT_EQ(RowOf(v, 1).name, ToCp1251(QStringLiteral("Студент 1")));
    EXPECT_EQ(v.groups.at(0).finished, 0) << "the re-sit is not counted";
}

TEST(RoomConsoleCopies, CollectedCopiesAreNoLiveView) {
    room::RoomSource copies;
    copies.databases = {MakeTempDir("copies")};
    const RoomView v = room::ReadRoom(copies, QDateTime::currentDateTime(), kStaleMinutes);
    EXPECT_FALSE(v.live);
    ASSERT_EQ(v.problems.size(), 1u);
    EXPECT_NE(v.problems[0].find("no *.res file"), std::string::npos);
    room::RoomWindow w([&copies] { return room::ReadRoom(copies, QDateTime::currentDateTime(), 5); }, 0);
    EXPECT_FALSE(w.addTimeButton()->isEnabled()) << "no extra time on copies";
    EXPECT_NE(room::FormatRoomText(v).find("a live view needs the room's results database on a server"),
              std::string::npos);
}

}  // namespace
}  // namespace dm
