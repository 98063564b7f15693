// Results databases that carry code of their own: one stderr line each, nothing of theirs runs (no
// other file is written, an endless trigger does not hold the command), the other databases are read.
#include <chrono>

#include "FbServer.h"
#include "HostileDb.h"
#include "RoomFixture.h"

namespace dm::resultstool_test {
namespace {

// Each expected line is the path, this text and what was found; the parenthesis stays open so that
// a test can name one object or several before closing it.
const char kAnotherSchema[] = ": another schema: the database holds code that runs by itself (";

TEST(ForeignCode, OneLineEachNothingOfItRunsAndTheOtherFilesAreRead) {
    // Every round copies both files anew, each into a folder of its own, so nothing one plant
    // leaves behind reaches the next.
    for (const test::HostilePlant& plant : test::HostilePlants()) {
        SCOPED_TRACE(plant.name);
        const std::string attacker = CopyOfResults("attacker.res");
        const std::string other = CopyOfResults("other.res");
        plant.plant(attacker, other);
        // Counted after planting, so the check at the end compares with whatever the planting
        // itself left there, which need not be zero.
        const int planted = test::PlantedRows(other);

        const CommandRun run = RunCommand({attacker, other});
        EXPECT_EQ(run.code, 1);
        const auto err = Lines(run.err);
        // The sizes are asserted, not expected, because the elements are indexed right after.
        ASSERT_EQ(err.size(), 1u) << run.err;
        const std::string start = "dalmirot-results: " + attacker + kAnotherSchema + plant.found;
        EXPECT_EQ(err[0].substr(0, start.size()), start) << err[0];
        const auto out = Lines(run.out);
        ASSERT_EQ(out.size(), 9u) << run.out;
        EXPECT_EQ(out[0], other + ": results res1.7 (last opened by t5.3.0), 3 sessions in 3 groups");
        EXPECT_EQ(
            out[8],
            "total: 3 sessions in 1 database, 2 finished, 1 not finished; 1 database could not be read");
        EXPECT_EQ(test::PlantedRows(other), planted) << "the other file was written";
    }
}

// The command runs as a separate program here: in-process, a trigger that did run would hang the
// test itself and nothing could stop it.
TEST(ForeignCode, AnEndlessOnConnectTriggerDoesNotHoldTheCommand) {
    const std::string attacker = CopyOfResults("forever.res");
    const std::string other = CopyOfResults("other.res");
    test::PlantEndlessOnConnect(attacker);
    const auto start = std::chrono::steady_clock::now();
    const CommandRun run = RunProgram({attacker, other}, 60000);
    // Stricter than the 60 s kill limit: a run that ends by itself after 40 s passes RunProgram
    // and still fails here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(run.code, 1);
    // The whole text is compared, so a second finding or a second line would fail too.
    EXPECT_EQ(run.err, "dalmirot-results: " + attacker + kAnotherSchema + "trigger DM_FOREVER); not read\n");
    const auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 9u) << run.out;
    EXPECT_EQ(out[0].substr(0, other.size() + 2), other + ": ");
}

TEST(ForeignCode, ALocalFileIsReadAsSysdbaWithItsTriggersOffWhateverTheLogin) {
    const std::string attacker = CopyOfResults("forever.res");
    test::PlantEndlessOnConnect(attacker);
    // Both ways of naming a login are used at once, and the refusal must read the same as with
    // neither. RunCommand leaves ISC_PASSWORD unset.
    const CommandRun run = RunCommand({"--user", "student", attacker}, {{"ISC_USER", "clerk"}});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "dalmirot-results: " + attacker + kAnotherSchema + "trigger DM_FOREVER); not read\n");
    // The counterpart: the same option on a file with nothing planted gives 0, so the 1 above
    // comes from the trigger and not from the login.
    const CommandRun clean = RunCommand({"--user", "student", Room::Get().resFile});
    EXPECT_EQ(clean.code, 0) << clean.err;
}

TEST(ForeignCode, ExtraTablesAndProceduresStayAllowed) {
    const std::string file = CopyOfResults("extra.res");
    const std::string other = CopyOfResults("other.res");
    test::PlantIdleProcedure(file, other);
    const CommandRun run = RunCommand({file});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Lines(run.out).size(), 9u) << run.out;
    // No baseline is needed, as planting the procedure is expected to leave no rows.
    EXPECT_EQ(test::PlantedRows(other), 0);
}

// On the server the SYSDBA login keeps the database's own triggers off as well; its table triggers
// are refused (none is the room's audit trigger).
TEST(ForeignCode, AServerDatabaseWithTriggersIsNotRead) {
    test::FbServer* server = nullptr;
    DM_SHARED_SERVER_OR_SKIP(server);
    const std::string path = server->dataDir() + "/foreign.res";
    // The name in the shared server's folder is fixed, so a copy left by an earlier run has to be
    // replaced.
    std::filesystem::copy_file(Room::Get().resFile, path, std::filesystem::copy_options::overwrite_existing);
    const std::string database = server->prefix() + path;
    {
        // This connection opens before the trigger exists and so adds no row to dm_connects.
        test::SideDb db(database, server->password());
        db.c.executeImmediate("CREATE TABLE dm_connects (n INTEGER)");
        db.c.executeImmediate(
            "CREATE TRIGGER DM_COUNT ON CONNECT AS BEGIN INSERT INTO dm_connects VALUES (1); END");
        // The body is empty: the trigger is refused for being there, not for what it does.
        db.c.executeImmediate("CREATE TRIGGER DM_STAMPED FOR versions BEFORE UPDATE AS BEGIN END");
    }
    // This connection fires the trigger too, so before is 1 and the last count must be 2; a
    // command connecting with triggers on would make it 3.
    const int before = test::SideDb(database, server->password()).Count("dm_connects");
    const CommandRun run = RunCommand({"--password", server->password(), database});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "dalmirot-results: " + database + kAnotherSchema +
                           "trigger DM_COUNT, trigger DM_STAMPED); not read\n");
    // The test's own connections run it, one each; the command's did not.
    EXPECT_EQ(test::SideDb(database, server->password()).Count("dm_connects"), before + 1);
}

}  // namespace
}  // namespace dm::resultstool_test
