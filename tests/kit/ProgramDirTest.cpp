// The program directory the kit writes: its files, the configuration, the key file and the blank
// results database inside it.
#include <set>

#include "KitTestUtil.h"
#include "content/KamFile.h"
#include "db/Schema.h"

using namespace kittest;
namespace fs = std::filesystem;

// Asserts the exact layout a fresh directory has: three files, two empty folders, and no further
// name at the top level.
TEST(ProgramDir, HasEveryFileAndEmptyWorkFolders) {
    const std::string dir = MakeProgramDir("control", Plain());
    for (const char* f : {"DMconfig.ini", "dalmirot.bin", "KamBase/base.kam"})
        EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / f)) << f;
    for (const char* d : {"ResBase", "Logs"}) {
        // ASSERT rather than EXPECT, because is_empty throws on a missing path and would hide
        // which folder is absent.
        ASSERT_TRUE(fs::is_directory(fs::path(dir) / d)) << d;
        EXPECT_TRUE(fs::is_empty(fs::path(dir) / d)) << d;
    }
    // Nothing else is left behind (no scratch database).
    std::set<std::string> names;
    // Only the top level is walked, so KamBase counts as one name here and its content is covered
    // by the base.kam check above.
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"DMconfig.ini", "dalmirot.bin", "KamBase", "ResBase", "Logs"}));
}

// The whole text is compared byte for byte, so CRLF line ends, section order and empty values all
// count. A parser reading the file back would not notice a bare LF.
TEST(ProgramDir, ConfigurationIsWindowsTextWithTheEnginePassword) {
    const std::string text = ReadBytes(MakeProgramDir("control", Plain()) + "/DMconfig.ini");
    EXPECT_EQ(
        text,
        "[SERVER]\r\nhost=\r\npassword=masterkey\r\n\r\n[KAMDATABASE]\r\n\r\n[RESDATABASE]\r\nname=\r\n\r\n"
        "[OPTIONS]\r\nneedlog=yes\r\n");
    kamkit::KitOptions o = Plain();
    o.enginePassword = "s3cret";
    // The CRLF on both sides ties the match to a full line: password=s3cret2 or a key that merely
    // ends in "password" would not pass.
    EXPECT_NE(ReadBytes(MakeProgramDir("control", o) + "/DMconfig.ini").find("\r\npassword=s3cret\r\n"),
              std::string::npos);
}

// Reads the key file twice over: raw, for its leading version text, and through dm::ReadKeyFile,
// for the key it carries.
TEST(ProgramDir, KeyFileCarriesThePageKey) {
    const std::string dir = MakeProgramDir("control", Plain());
    const std::string bin = ReadBytes(dir + "/dalmirot.bin");
    // The file must be longer than its header, otherwise nothing would follow it to hold a key or
    // a database.
    ASSERT_GT(bin.size(), dm::kKeyFileHeaderSize);
    // The same six characters must come back as dalmirotversion in the blank results database
    // below, so the two change together.
    EXPECT_EQ(bin.substr(0, 6), "t5.3.0");
    std::string key;
    ASSERT_TRUE(dm::ReadKeyFile(dir + "/dalmirot.bin", key, nullptr, nullptr));
    EXPECT_EQ(key, kamkit::DemoPageKey());

    kamkit::KitOptions o = Plain();
    // A key other than the default proves that the option reaches the file and that the default is
    // not simply written each time.
    o.pageKey = "another page key of 29 bytes.";
    const std::string other = MakeProgramDir("control", o);
    // The variable still holds the default key from the first read, so the comparison passes only
    // if ReadKeyFile replaces the old content instead of adding to it.
    ASSERT_TRUE(dm::ReadKeyFile(other + "/dalmirot.bin", key, nullptr, nullptr));
    EXPECT_EQ(key, o.pageKey);
}

// Unpacks the results database out of the key file into a separate temporary folder, then checks
// tables, rows and generators in turn.
TEST(ProgramDir, BlankResultsDatabaseHasTheSchemaAndOnlyTheVersionRow) {
    const std::string dir = MakeProgramDir("control", Plain());
    const std::string res = MakeTempDir("res") + "/blank.res";
    ASSERT_TRUE(dm::CreateBlankResBase(dir + "/dalmirot.bin", res));
    Db db(res);
    for (const std::string& t : dm::db::ResultsDatabaseTables())
        EXPECT_TRUE(dm::db::ExistsFBTable(db.conn, t)) << t;
    const auto v = db.q("select resversion, dalmirotversion from versions");
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].bytes("resversion"), "res1.7");
    EXPECT_EQ(v[0].bytes("dalmirotversion"), "t5.3.0");
    for (const std::string& t : dm::db::ResultsDatabaseTables()) {
        // VERSIONS is the one table that may hold rows; its single row was checked above.
        if (t == "VERSIONS") continue;
        EXPECT_EQ(db.q("select count(*) as n from " + t)[0].int32("n"), 0) << t;
    }
    std::set<std::string> gens;
    // The engine keeps generators of its own in the same system table, marked by a non-zero system
    // flag. The coalesce counts a NULL flag as a user generator, and trim removes the padding of
    // the fixed-width name.
    for (const auto& r : db.q("select trim(rdb$generator_name) as g from rdb$generators where "
                              "coalesce(rdb$system_flag, 0) = 0"))
        gens.insert(r.bytes("g"));
    EXPECT_EQ(gens, (std::set<std::string>{"GEN_R_RESGRPS_ID", "GEN_R_FIOS_ID", "GEN_R_RESULTS_ID",
                                           "GEN_A_QUESTS_ID", "GEN_A_ANSWS_ID"}));
    // A step of 0 reads a generator without moving it. The value 0 means that the first id drawn
    // with a step of 1 is 1.
    for (const std::string& g : gens) EXPECT_EQ(dm::db::GenId(*db.tx, g, 0), 0) << g;
}

// Inserts one row into each session table, with every id set to 1, so that later rows can refer to
// earlier ones: the student to the group, the result to both, the answers to the result.
TEST(ProgramDir, ResultsSchemaTakesTheSessionRows) {
    const std::string res = MakeTempDir("res") + "/rows.res";
    ASSERT_TRUE(dm::CreateBlankResBase(MakeProgramDir("control", Plain()) + "/dalmirot.bin", res));
    Db db(res);
    // Every column of the session rows is there with a usable type; result takes NULL.
    db.q("select 1 from rdb$database");
    // Dates written with dots are read by Firebird as day first, so 20.05.2024 is 20 May.
    dm::db::Statement g(
        *db.tx,
        "insert into r_resgrps (id, actid, cycleid, subjid, pimid, vuzkod, pspecpimid, contingent, "
        "speckod, testmode, vuzlogin, subjname, groupname, nfios, startdate, enddate) values "
        "(1, 7, 2, 1, 1, 1001, 1, 1, '010400', 'total', 'demovuz', 'x', ?, 0, "
        "'20.05.2024 10:00:00', '20.05.2024 10:00:00')");
    // Two bytes above 0x7F are bound as a blob and must come back unchanged below, which shows
    // that no character set conversion touches them on the way.
    g.bindBlob(0, "\xCF\xCC-101");
    g.execute();
    // The negative seed checks that its column is signed.
    dm::db::Statement f(
        *db.tx,
        "insert into r_fios (id, resgrpid, name, finished, processed, startdate, enddate, testtype, "
        "SecRemained, nrecoveries, seed, compname, session_id) values (1, 1, 'student1', 'n', 'n', "
        "'20.05.2024 10:00:00', '20.05.2024 10:00:00', 'of', 3600, 0, -12345, ?, 77)");
    f.bindBlob(0, "PC-01");
    f.execute();
    dm::db::Statement r(
        *db.tx,
        "insert into r_results (id, fioid, resgrpid, ttaskid, taskno, showntaskno, tpimtaskid, "
        "soltime, result) values (1, 1, 1, 5, 1, 3, 1, 0, NULL)");
    r.execute();
    dm::db::Statement a(*db.tx, "insert into r_answs (resultid, answno, tanswid) values (1, 0, -1)");
    a.execute();
    dm::db::Statement i(*db.tx, "insert into r_inputansws (resultid, answer) values (1, ?)");
    i.bindBlob(0, "49,0");
    i.execute();
    dm::db::Statement q(*db.tx,
                        "insert into a_quests (id, fioid, vuzfioid, ankquestid) values (1, 1, 1001, 1)");
    q.execute();
    dm::db::Statement qa(*db.tx, "insert into a_answs (id, questid, qankanswid) values (1, 1, 2)");
    qa.execute();
    // The join has no condition, so it yields the product of both tables: one result times one
    // group gives one row, and a stray row in either table would raise the count.
    const auto back = db.q("select result, groupname from r_results, r_resgrps");
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0].isNull("result"));
    EXPECT_EQ(back[0].blob("groupname"), "\xCF\xCC-101");
    EXPECT_EQ(db.q("select answer from r_inputansws")[0].blob("answer"), "49,0");
}

TEST(ProgramDir, EachCallGivesAFreshCopy) {
    const std::string a = MakeProgramDir("control", Plain());
    const std::string b = MakeProgramDir("control", Plain());
    EXPECT_NE(a, b);
    // Damaging one directory must leave the other whole, since other tests change or rely on their
    // own copy.
    fs::remove(fs::path(a) / "dalmirot.bin");
    EXPECT_TRUE(fs::exists(fs::path(b) / "dalmirot.bin"));
    // A third directory, made after the damage, must still receive the same base bytes as the
    // second.
    EXPECT_EQ(ReadBytes(KamPath(b)), ReadBytes(KamPath(MakeProgramDir("control", Plain()))));
}

// Takes the encrypted image apart in memory, then lets the database engine open the decrypted
// copy, which no byte comparison could replace.
TEST(ProgramDir, EncryptedBaseDecryptsToAWorkingDatabase) {
    const std::string dir = MakeProgramDir("control");  // page-encrypted, as shipped
    const std::string enc = ReadBytes(KamPath(dir));
    ASSERT_GT(enc.size(), dm::kKamBlockSize);
    const std::string plain = dm::DecryptKamImage(enc, kamkit::DemoPageKey());
    ASSERT_EQ(plain.size(), enc.size());
    EXPECT_NE(plain.substr(0, dm::kKamFirstRegion), enc.substr(0, dm::kKamFirstRegion));
    // The 512 bytes right behind the first region are equal in both images, so encryption stops
    // exactly at the region's end there. An offset mistake of one byte either way would show in
    // this pair of checks.
    EXPECT_EQ(plain.substr(dm::kKamFirstRegion, 512), enc.substr(dm::kKamFirstRegion, 512));

    const std::string copy = MakeTempDir("dec") + "/base.kam";
    {
        // The inner block closes the stream, and so flushes it, before the engine opens the file.
        std::ofstream out(copy, std::ios::binary);
        out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    }
    Db db(copy);
    const auto r = db.q("select version, pimdbtype from pimfile");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].bytes("version"), "pim2.1");
}
