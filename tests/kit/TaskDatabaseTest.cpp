// The task database the kit writes: header tables, schema, read-only mark, options and both modes.
#include <set>

#include "KitTestUtil.h"
#include "db/Schema.h"

using namespace kittest;
namespace fs = std::filesystem;

// Goes through the tables in turn: the single header row, the acts, the institutions, and the
// questionnaire with its questions and answers.
TEST(TaskDatabase, HeaderTablesPassTheStartupReads) {
    Db db(KamPath(MakeProgramDir("control", Plain())));
    for (const std::string& t : dm::db::TaskDatabaseTables())
        EXPECT_TRUE(dm::db::ExistsFBTable(db.conn, t)) << t;
    const auto pim = db.q("select * from pimfile");
    ASSERT_EQ(pim.size(), 1u);
    EXPECT_EQ(pim[0].bytes("version"), "pim2.1");
    EXPECT_EQ(pim[0].bytes("pimdbtype"), "c");
    EXPECT_FALSE(pim[0].isNull("pimdbdate"));
    // Only the first act row is looked at, and its id must not be zero.
    const auto acts = db.q("select id, mode from pr_acts;");
    ASSERT_FALSE(acts.empty());
    EXPECT_NE(acts[0].int32("id"), 0);
    EXPECT_EQ(acts[0].bytes("mode"), "lumo");
    const auto vuz = db.q("select login from p_vuzes");
    ASSERT_FALSE(vuz.empty());
    EXPECT_FALSE(vuz[0].bytes("login").empty());
    // Firebird treats a quoted name as case-sensitive, so this query works only if the column is
    // stored in capitals. The next test checks that in the system tables.
    const auto ank = db.q("select * from q_Anks where \"TYPE\" = 's'");
    ASSERT_EQ(ank.size(), 1u);
    const std::string ankId = std::to_string(ank[0].int32("id"));
    const auto quests = db.q("select * from q_AnkQuests where ankid=" + ankId);
    // The loop below relies on these rows: each question is looked up again by its id to count its
    // answers.
    ASSERT_EQ(quests.size(), 5u);
    int single = 0;
    for (const auto& q : quests) {
        const bool oneOnly = q.int32("questtype") == 3;
        // The bool adds 0 or 1, so the total is the number of one-option questions; at least one
        // is required after the loop.
        single += oneOnly;
        // A one-option question offers a choice; any other may be a single box to tick.
        EXPECT_GE(db.q("select * from q_AnkAnsws where ankquestid=" + std::to_string(q.int32("id"))).size(),
                  oneOnly ? 2u : 1u);
    }
    EXPECT_GE(single, 1);
}

TEST(TaskDatabase, QuestionnaireTypeColumnIsUpperCase) {
    Db db(KamPath(MakeProgramDir("control", Plain())));
    // System tables store names padded, hence the trim. The prefix match is case-sensitive, so a
    // column created as "Type" would give no row, and a second column starting with TYPE would
    // give two.
    const auto f = db.q(
        "select trim(rdb$field_name) as f from rdb$relation_fields where rdb$relation_name='Q_ANKS' and "
        "rdb$field_name starting with 'TYPE'");
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].bytes("f"), "TYPE");
}

// Checks the mark the engine reports as well as its effect, a refused insert.
TEST(TaskDatabase, IsReadOnly) {
    Db db(KamPath(MakeProgramDir("control", Plain())));
    EXPECT_EQ(db.q("select mon$read_only as ro from mon$database")[0].int32("ro"), 1);
    // Built outside the EXPECT_THROW on purpose of scope: only a refusal at execute counts, while
    // an error in preparing the statement would fail the test.
    dm::db::Statement ins(*db.tx, "insert into pr_acts (id, mode) values (99, 'x')");
    EXPECT_THROW(ins.execute(), dm::db::DbError);
}

TEST(TaskDatabase, StudentRowsJoinLikeTheSignInQuery) {
    Db db(KamPath(MakeProgramDir("control", Plain())));
    // The inner joins drop a student who lacks a group, speciality or institution, while the left
    // joins keep one without a subject or programme. Three rows therefore mean that each student's
    // required links are complete. Sorting by name fixes which row belongs to whom.
    const auto rows = db.q(
        "select pf.name, pg.part_tgrps, pg.soltime as part_tgrps_soltime, psp.testmode, tp.soltime, ss.name "
        "as "
        "users_pimid_name, s.n_spec from p_fios pf inner join p_groups pg on pg.id=pf.pgroupid inner join "
        "p_specpims psp on psp.id=pg.pspecpimid inner join p_specs ps on ps.id=psp.pspecid inner join "
        "p_vuzes pv "
        "on pv.id=ps.pvuzid left join s_subjs ss on ss.id=psp.subjid left join t_pims tp on tp.id=psp.pimid "
        "inner join s_specs s on s.kod=ps.speckod order by pf.name");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].bytes("name"), "student1");
    EXPECT_EQ(rows[1].bytes("part_tgrps"), "y");
    EXPECT_GT(rows[1].int32("part_tgrps_soltime"), 0);
    // The time for the group's own part must differ from the programme's time, or a reader that
    // took the wrong column would go unnoticed.
    EXPECT_NE(rows[1].int32("part_tgrps_soltime"), rows[1].int32("soltime"));
    EXPECT_EQ(rows[2].bytes("testmode"), "mmt");
    // The "mmt" student's task groups sit in one cycle and each subject has its state-standard row.
    const auto cycles = db.q(
        "SELECT ss.cycleid FROM p_fios pf INNER JOIN p_tgrps pt ON pt.pfioid = pf.id INNER JOIN p_cyclesubjs "
        "pc "
        "ON pc.id = pt.pcyclesubjid INNER JOIN s_subjs ss ON ss.id = pc.subjid WHERE pf.id=3 GROUP BY "
        "ss.cycleid");
    EXPECT_EQ(cycles.size(), 1u);
    const auto labels = db.q(
        "SELECT ss.id as subjid,sg.subjname as subjname,ss.name as ss_subjname FROM   (((((p_fios pf INNER "
        "JOIN "
        "p_tgrps pt ON pt.pfioid = pf.id) INNER JOIN p_cyclesubjs pc ON pc.id = pt.pcyclesubjid) INNER JOIN "
        "t_pimtasks tpt ON tpt.tgrpid = pt.ttgrpid) INNER JOIN s_subjs ss ON ss.id = pc.subjid) INNER JOIN "
        "s_goscontents sg ON sg.subjid=ss.id) where pf.id=3 and sg.speckod='010400' order by pc.pimno, "
        "tpt.taskno");
    // Six labels match the six sets that the third student's structure lists in the student key
    // tests. A second state-standard row for a subject would multiply its tasks and raise the
    // count.
    EXPECT_EQ(labels.size(), 6u);
}

// Changes one option at a time against the plain defaults. Each Db lives in a block of its own, so
// it is released before the next directory is made.
TEST(TaskDatabase, OptionsChangeWhatTheyName) {
    kamkit::KitOptions ko = Plain();
    ko.actMode = "ko";
    {
        Db db(KamPath(MakeProgramDir("control", ko)));
        EXPECT_EQ(db.q("select id, mode from pr_acts;")[0].bytes("mode"), "ko");
    }
    kamkit::KitOptions faults = Plain();
    // The statements have already taken effect when the database is opened, even though it refuses
    // changes from then on. This is how other tests can get a base with a wrong version or no
    // acts.
    faults.extraSql = {"UPDATE pimfile SET version='pim2.0'", "DELETE FROM pr_acts"};
    {
        Db db(KamPath(MakeProgramDir("control", faults)));
        EXPECT_EQ(db.q("select version from pimfile")[0].bytes("version"), "pim2.0");
        EXPECT_TRUE(db.q("select id from pr_acts").empty());
    }
    kamkit::KitOptions noAnk = Plain();
    // Leaves out only the questionnaire table itself; the table of its questions must stay.
    noAnk.writeQuestionnaireTable = false;
    {
        Db db(KamPath(MakeProgramDir("control", noAnk)));
        EXPECT_FALSE(dm::db::ExistsFBTable(db.conn, "q_Anks"));
        // Finding this table by a mixed-case name also shows that the negative answer above is not
        // a matter of letter case.
        EXPECT_TRUE(dm::db::ExistsFBTable(db.conn, "q_AnkQuests"));
        EXPECT_THROW(db.q("select * from q_Anks where \"TYPE\" = 's'"), dm::db::DbError);
    }
}

TEST(TaskDatabase, GrowsToTheAskedSize) {
    kamkit::KitOptions o = Plain();
    // 6 MiB is 6,291,456 bytes; the suffix makes the product 64 bits wide.
    o.growToBytes = 6ull * 1024 * 1024;
    const std::string dir = MakeProgramDir("control", o);
    // A lower bound only, since a database file grows in whole pages and may end above the asked
    // size.
    EXPECT_GE(fs::file_size(KamPath(dir)), o.growToBytes);
    Db db(KamPath(dir));
    // The demo students still see their own tests.
    EXPECT_EQ(StructureRows(db, 1).size(), 14u);
}

// Rehearsal is the counterpart of the control mode: type "v" instead of "c", tasks readable
// without a key, preambles still sealed by their row id.
TEST(TaskDatabase, RehearsalKeepsTasksInClearAndPreamblesSealed) {
    Db db(KamPath(MakeProgramDir("rehearsal", Plain())));
    EXPECT_EQ(db.q("select pimdbtype from pimfile")[0].bytes("pimdbtype"), "v");
    const SourceIndex src = SourceIndex::Of("rehearsal");
    const auto tasks = db.q("select id, tsetid, taskno, HtmlContCmpr from t_tasks");
    // With equal counts and a source lookup for each row, no variant can be missing unless another
    // appears twice.
    ASSERT_EQ(tasks.size(), src.variants.size());
    // No key is used here, only TrimZeros and Recode, so a match proves that the task text was not
    // encrypted.
    for (const auto& t : tasks)
        EXPECT_EQ(dm::Recode(TrimZeros(t.blob("HtmlContCmpr"))),
                  src.variants.at({t.int32("tsetid"), t.int32("taskno")}).html);
    const auto pre = db.q("select id, tsetgroupid, taskno, htmlcontcmpr from t_tsetgrptasks");
    ASSERT_FALSE(pre.empty());
    for (const auto& p : pre) {
        const std::string& expected = src.preambles.at({p.int32("tsetgroupid"), p.int32("taskno")}).html;
        // Reads the preamble the way the tasks were read above and must fail to get the text; the
        // next line succeeds with the row id as key.
        EXPECT_NE(dm::Recode(TrimZeros(p.blob("htmlcontcmpr"))), expected);
        EXPECT_EQ(dm::Recode(DecryptRecord(p.blob("htmlcontcmpr"), p.int32("id"))), expected);
    }
}

TEST(TaskDatabase, RehearsalListsAndStatusesServeTheEntryForm) {
    Db db(KamPath(MakeProgramDir("rehearsal", Plain())));
    // The join needs speciality code, code family and type to agree in both tables. DISTINCT is
    // needed because a speciality with several subjects would otherwise be listed once for each.
    const auto specs = db.q(
        "SELECT DISTINCT ssp.kod,ssp.n_spec FROM s_specs ssp INNER JOIN s_goscontents sgc ON "
        "sgc.speckod=ssp.kod AND sgc.oopkodes=ssp.oopkodes AND sgc.ootype=ssp.ootype WHERE ssp.ootype='vuz' "
        "AND "
        "ssp.oopkodes='okso' ORDER BY ssp.kod");
    EXPECT_GE(specs.size(), 3u);
    std::set<std::string> statuses;
    // The empty status is collected too and is required below, since it marks the pairs that do
    // have a programme.
    for (const auto& r : db.q("select status from s_goscontents")) statuses.insert(r.bytes("status"));
    for (const char* s : {"div", "specl", "nogos", "nopim", "lowde", ""}) EXPECT_TRUE(statuses.count(s)) << s;
    // Each status row names a pair without a programme; the pairs with a programme have tasks.
    const auto withStatus =
        db.q("select sgc.speckod, sgc.subjid from s_goscontents sgc where sgc.status<>''");
    // Looks for a programme with the same speciality and subject as each status row; any hit would
    // contradict the status.
    for (const auto& r : withStatus) {
        const auto pims = db.q(
            "SELECT tp.id as pimid,tp.soltime as soltime FROM t_pims tp INNER JOIN t_pimspecs tps ON "
            "tps.pimid=tp.id WHERE tps.oopkodes='okso' AND tps.speckod='" +
            r.bytes("speckod") + "' AND tp.subjid=" + std::to_string(r.int32("subjid")));
        EXPECT_TRUE(pims.empty()) << r.bytes("speckod");
    }
    const auto pims = db.q(
        "SELECT tp.id as pimid,tp.soltime as soltime FROM t_pims tp INNER JOIN t_pimspecs tps ON "
        "tps.pimid=tp.id "
        "WHERE tps.oopkodes='okso' AND tps.speckod='010400' AND tp.subjid=1");
    // Asserted because the next query takes the programme's id from the first row.
    ASSERT_EQ(pims.size(), 1u);
    EXPECT_EQ(db.q("select id,taskno,tsetid,tgrpid from t_pimtasks where pimid=" +
                   std::to_string(pims[0].int32("pimid")) + " order by taskno")
                  .size(),
              5u);
}
