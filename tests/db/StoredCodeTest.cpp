// Code a results database runs by itself, as the check finds it, and the attach that keeps the
// database's own triggers off.
#include <gtest/gtest.h>

#include "DbTestEnv.h"
#include "HostileDb.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/StoredCode.h"

namespace dm::test {
namespace {

using Names = std::vector<std::string>;

// A results database as the blank carries it.
std::string MakeResults(const TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    db::Connection c;
    c.create(LocalDb(path));
    for (const std::string& sql : db::ResultsDatabaseDdl()) c.executeImmediate(sql);
    db::Transaction tx(c);
    tx.begin();
    for (const std::string& sql : db::BlankResultsDatabaseRows()) db::Statement(tx, sql).execute();
    tx.commit();
    return path;
}

Names Found(const std::string& path, const Names& allowed = {}) {
    db::Connection c;
    db::ConnectParams p = LocalDb(path);
    p.noDbTriggers = true;
    c.attach(p);
    return db::SelfRunningCode(c, allowed);
}

TEST(StoredCode, ABlankResultsDatabaseRunsNothing) {
    TempDir dir("code");
    EXPECT_EQ(Found(MakeResults(dir, "blank.res")), Names{});
}

TEST(StoredCode, EveryPlantIsFoundAndNamed) {
    for (const HostilePlant& plant : HostilePlants()) {
        SCOPED_TRACE(plant.name);
        TempDir dir("code");
        const std::string file = MakeResults(dir, "a.res");
        plant.plant(file, MakeResults(dir, "b.res"));
        const Names found = Found(file);
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[0].rfind(plant.found, 0), 0u) << found[0];
    }
}

TEST(StoredCode, ExtraTablesAndProceduresAreNotCodeThatRunsByItself) {
    TempDir dir("code");
    const std::string file = MakeResults(dir, "a.res");
    PlantIdleProcedure(file, MakeResults(dir, "b.res"));
    SideDb db(file);
    // On a table of the database's own the program never reads or writes, checks and computed columns
    // do not run; a trigger is found wherever it is.
    db.c.executeImmediate("CREATE DOMAIN DM_POSITIVE AS INTEGER CHECK (VALUE > 0)");
    db.c.executeImmediate(
        "CREATE TABLE dm_extra (a DM_POSITIVE, b COMPUTED BY ((SELECT R FROM DM_PROBE)), c INTEGER)");
    db.c.executeImmediate("CREATE INDEX dm_extra_ix ON dm_extra COMPUTED BY (DM_PROBE_F(c))");
    db.c.executeImmediate("CREATE VIEW dm_view (r) AS SELECT R FROM DM_PROBE");
    db.c.detach();
    EXPECT_EQ(Found(file), Names{});
    SideDb(file).c.executeImmediate("CREATE TRIGGER DM_EXTRA_BI FOR dm_extra BEFORE INSERT AS BEGIN END");
    EXPECT_EQ(Found(file), Names{"trigger DM_EXTRA_BI"});
}

TEST(StoredCode, OnlyTheAllowedTriggersPass) {
    TempDir dir("code");
    const std::string file = MakeResults(dir, "a.res");
    {
        SideDb db(file);
        db.c.executeImmediate("CREATE TRIGGER DM_AUDIT_R_FIOS FOR r_fios AFTER UPDATE AS BEGIN END");
        db.c.executeImmediate("CREATE TRIGGER R_FIOS_AU FOR r_fios AFTER UPDATE AS BEGIN END");
    }
    EXPECT_EQ(Found(file), (Names{"trigger DM_AUDIT_R_FIOS", "trigger R_FIOS_AU"}));
    EXPECT_EQ(Found(file, {"DM_AUDIT_R_FIOS"}), Names{"trigger R_FIOS_AU"});
}

// The option reaches the engine: its ON CONNECT trigger does not run for SYSDBA, and the engine
// refuses the option to anyone else.
TEST(StoredCode, TheAttachOptionKeepsTheOnConnectTriggerOff) {
    TempDir dir("code");
    const std::string file = MakeResults(dir, "a.res");
    {
        SideDb db(file);
        db.c.executeImmediate("CREATE TABLE dm_connects (n INTEGER)");
        db.c.executeImmediate(
            "CREATE TRIGGER DM_COUNT ON CONNECT AS BEGIN INSERT INTO dm_connects VALUES (1); END");
    }
    const auto connects = [&] {
        db::Connection c;
        db::ConnectParams p = LocalDb(file);
        p.noDbTriggers = true;
        c.attach(p);
        db::Transaction tx(c);
        tx.begin();
        return db::Query(tx, "select count(*) as n from dm_connects").at(0).int32("n");
    };
    EXPECT_EQ(connects(), 0);
    for (const char* user : {"SYSDBA", "sysdba"}) {
        db::Connection c;
        db::ConnectParams p = LocalDb(file);
        p.user = user;
        p.noDbTriggers = db::IsSysdba(p.user);
        ASSERT_TRUE(p.noDbTriggers) << user;
        c.attach(p);
    }
    EXPECT_EQ(connects(), 0);
    {
        db::Connection c;
        db::ConnectParams p = LocalDb(file);
        p.user = "STUDENT";
        EXPECT_FALSE(db::IsSysdba(p.user));
        p.noDbTriggers = true;
        EXPECT_THROW(c.attach(p), db::DbError);
    }
    SideDb plain(file);  // without the option
    EXPECT_EQ(connects(), 1);
}

}  // namespace
}  // namespace dm::test
