// Station processes of one testing room against one server database, released together: signing in
// at the same moment, and ending at the same moment in one group.
#include <gtest/gtest.h>

#include <QString>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "FbServer.h"
#include "ProgramDir.h"
#include "Room.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "signin/SignIn.h"

namespace dm {
namespace {

using station::Reply;
using station::RoomLogin;
using station::RoomPassword;

constexpr int kStations = 8;

class RoomStations : public ::testing::Test {
  protected:
    void SetUp() override {
        DM_SHARED_SERVER_OR_SKIP(server);
        const std::string root = MakeTempDir("room");
        const std::string programme = station::BuildRoomProgramme(root, kStations);
        static int n = 0;
        const std::string resPath = server->dataDir() + "/room-" + std::to_string(++n) + ".res";
        ASSERT_TRUE(CreateBlankResBase(programme + "/dalmirot.bin", resPath));
        database = server->prefix() + resPath;
        // An older program's stamp: every station finds the stamp to write.
        Side().Exec("update versions set dalmirotversion = 't5.2.9'");
        const station::ServerPlace place{server->host(), server->password(), programme + "/KamBase/base.kam",
                                         resPath};
        for (int i = 1; i <= kStations; ++i) {
            const std::string folder = root + "/station" + std::to_string(i);
            station::MakeStationDir(programme, folder, place);
            stations.push_back(std::make_unique<station::StationProcess>(DM_STATION_EXE, folder, false));
        }
        for (auto& s : stations) Expect(s->reply(), "startup");
    }
    void TearDown() override { stations.clear(); }

    test::SideDb Side() { return test::SideDb(database, server->password()); }

    // A phase that went through: no box, nothing left undone.
    static void Expect(const Reply& r, const char* phase) {
        EXPECT_EQ(r.phase, phase);
        EXPECT_TRUE(r.ok) << phase << ": " << r.texts;
        EXPECT_EQ(r.texts, "") << phase;
    }
    static void ExpectAll(const std::vector<Reply>& replies, const char* phase) {
        for (std::size_t i = 0; i < replies.size(); ++i) {
            SCOPED_TRACE("station " + std::to_string(i + 1));
            Expect(replies[i], phase);
        }
    }
    std::vector<Reply> SignInTogether() {
        return station::RunTogether(stations, [](std::size_t i) {
            const int k = static_cast<int>(i) + 1;
            return "signin " + RoomLogin(k) + " " + RoomPassword(k);
        });
    }

    test::FbServer* server = nullptr;
    std::string database;
    station::Stations stations;
};

TEST_F(RoomStations, SignInTogetherWithoutAnError) {
    ExpectAll(SignInTogether(), "signin");
    const auto v = Side().Rows("select dalmirotversion from versions");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].bytes("dalmirotversion"), kProgramVersionStamp);
}

TEST_F(RoomStations, EndTogetherCountsEveryStudentOnce) {
    ExpectAll(SignInTogether(), "signin");
    // One after another, so that the first start creates the group row the others find.
    for (auto& s : stations) {
        s->send("start");
        Expect(s->reply(), "start");
    }
    ExpectAll(station::RunTogether(stations, [](std::size_t) { return "move"; }), "move");

    const std::vector<Reply> ends = station::RunTogether(stations, [](std::size_t) { return "end"; });
    ExpectAll(ends, "end");
    int failedAttempts = 0;
    for (const Reply& r : ends) failedAttempts += r.pauses;
    // The group row is waited for, not fought over: no attempt of the end fails.
    EXPECT_EQ(failedAttempts, 0);

    test::SideDb side = Side();
    const auto groups = side.Rows("select nfios from r_resgrps");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].int32("nfios"), kStations);
    const auto fios = side.Rows("select count(*) as n from r_fios where finished = 'y'");
    EXPECT_EQ(fios[0].int32("n"), kStations);
    EXPECT_EQ(side.Count("r_fios"), kStations);
    // The group's end date is the latest end of its students.
    const auto dates = side.Rows(
        "select (select max(enddate) from r_fios) as last_end, (select enddate from r_resgrps) as group_end "
        "from rdb$database");
    EXPECT_EQ(dates[0].timestamp("group_end"), dates[0].timestamp("last_end"));
}

// Each answer names the session as its phase left it: the start's, the one the start wrote.
TEST_F(RoomStations, TheStartAnswersWithTheSessionItWrote) {
    station::StationProcess& s = *stations.front();
    s.send("signin " + RoomLogin(1) + " " + RoomPassword(1));
    Expect(s.reply(), "signin");
    s.send("start");
    const Reply started = s.reply();
    Expect(started, "start");
    const auto fios = Side().Rows("select id from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_NE(started.fioId, 0);
    EXPECT_EQ(started.fioId, fios[0].int32("id"));
}

TEST_F(RoomStations, StartTogetherInANewRoomMakesOneGroupRow) {
    ExpectAll(SignInTogether(), "signin");
    ExpectAll(station::RunTogether(stations, [](std::size_t) { return "start"; }), "start");

    test::SideDb side = Side();
    const auto groups = side.Rows("select id, nfios from r_resgrps");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].int32("nfios"), 0);
    const auto fios = side.Rows("select count(*) as n from r_fios where resgrpid = " +
                                std::to_string(groups[0].int32("id")));
    EXPECT_EQ(fios[0].int32("n"), kStations);

    // The room's ends then count every student in that one row.
    ExpectAll(station::RunTogether(stations, [](std::size_t) { return "end"; }), "end");
    EXPECT_EQ(side.Rows("select nfios from r_resgrps").at(0).int32("nfios"), kStations);
}

// Station B's end question is open while station A signs in with the same login and recovers the
// session; B's Yes then ends nothing (Код 18), and A's end counts the student once.
TEST_F(RoomStations, ATakenOverSessionEndsOnlyOnTheStationThatTookItOver) {
    station::StationProcess& b = *stations[0];
    station::StationProcess& a = *stations[1];
    const std::string signIn = "signin " + RoomLogin(1) + " " + RoomPassword(1);
    b.send(signIn);
    Expect(b.reply(), "signin");
    b.send("start");
    Expect(b.reply(), "start");
    b.send("move");
    Expect(b.reply(), "move");
    b.send("endask");
    ASSERT_EQ(b.receive(), "asking");

    a.send(signIn);
    const Reply recovered = a.reply();
    EXPECT_EQ(recovered.phase, "signin");
    EXPECT_NE(recovered.texts.find("Восстановить"), std::string::npos) << recovered.texts;
    a.send("start");
    Expect(a.reply(), "start");

    b.send("yes");
    const Reply refused = b.reply();
    EXPECT_EQ(refused.phase, "end");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.texts.rfind("Код 18.", 0), 0u) << refused.texts;
    test::SideDb side = Side();
    EXPECT_EQ(side.Rows("select finished from r_fios").at(0).bytes("finished"), "n");
    EXPECT_EQ(side.Rows("select nfios from r_resgrps").at(0).int32("nfios"), 0);

    a.send("move");
    Expect(a.reply(), "move");
    a.send("end");
    Expect(a.reply(), "end");
    const auto fios = side.Rows("select finished from r_fios");
    ASSERT_EQ(fios.size(), 1u);
    EXPECT_EQ(fios[0].bytes("finished"), "y");
    EXPECT_EQ(side.Rows("select nfios from r_resgrps").at(0).int32("nfios"), 1);
}

}  // namespace
}  // namespace dm
