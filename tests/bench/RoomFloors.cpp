#include "RoomFloors.h"

#include <optional>
#include <stdexcept>

#include "common/SessionContext.h"
#include "common/Version.h"
#include "content/URecode.h"
#include "signin/SignIn.h"

namespace dm::bench {

namespace {

// The student's row as the product's sign-in reads it, with the standard's subject name joined.
constexpr char kFloorStudentSql[] =
    "SELECT pf.id AS users_id, pf.fio AS fio, pv.vuzkod AS users_vuzkod, ps.speckod AS users_speckod, "
    "sp.n_spec AS spec_name, pg.name AS groupsname, tp.subjid AS subjid, su.name AS users_pimid_name, "
    "tp.cycleid AS cycleid, psp.pimid AS pimid_users, psp.id AS specpimid, pg.contingent AS contingent, "
    "psp.testmode AS testmode, pg.part_tgrps AS part_tgrps, pg.soltime AS part_tgrps_soltime, "
    "tp.soltime AS soltime, pf.tsetskeys AS tsetskeys, (SELECT FIRST 1 sg.subjname FROM s_goscontents sg "
    "WHERE sg.subjid = tp.subjid AND sg.speckod = ps.speckod) AS gos "
    "FROM p_fios pf "
    "INNER JOIN p_groups pg ON pg.id = pf.pgroupid "
    "INNER JOIN p_specpims psp ON psp.id = pg.pspecpimid "
    "INNER JOIN p_specs ps ON ps.id = psp.pspecid "
    "INNER JOIN p_vuzes pv ON pv.id = ps.pvuzid "
    "LEFT JOIN s_subjs su ON su.id = psp.subjid "
    "LEFT JOIN t_pims tp ON tp.id = psp.pimid "
    "INNER JOIN s_specs sp ON sp.kod = ps.speckod "
    "WHERE pf.name = ?";

// In one plain read (no block, which the server would compile for every station): whether the
// versions row is there and whether it lacks this program's stamp, the login's earlier session, and
// whether the student's group row is there.
constexpr char kFloorResultsSignInSql[] =
    "select (select count(*) from versions where resversion = ?) as ver, (select count(*) from versions "
    "where resversion = ? and dalmirotversion is distinct from ?) as stale, (select first 1 id from r_fios "
    "where name = ?) as fid, (select count(*) from r_resgrps where cycleid = ? and subjid = ? and pimid = ? "
    "and vuzkod = ? and speckod = ? and pspecpimid = ? and groupname = ?) as grp from rdb$database";
// Only on the first sign-in of a room: the stamp written.
constexpr char kFloorStampSql[] =
    "update versions set dalmirotversion = ? where resversion = ? and dalmirotversion is distinct from ?";

// A content column as a minimal client reads it over the wire: in the row itself when it fits a
// row's text, as a blob only beyond that (each blob is further round trips).
std::string Content(const std::string& expr, const std::string& alias) {
    const std::string n = std::to_string(kFloorInlineBytes);
    return "iif(octet_length(" + expr + ") <= " + n + ", cast(" + expr + " as varchar(" + n +
           ") character set octets), null) as " + alias + "_i, iif(octet_length(" + expr + ") > " + n + ", " +
           expr + ", null) as " + alias + "_b";
}

}  // namespace

FloorSignInResult FloorSignIn(TSessionContext& ctx, const std::string& login, const std::string& password,
                              db::Connection& taskDb, db::Connection& resDb) {
    FloorSignInResult out;
    TStudentRecord& s = ctx.Student;
    {
        db::Transaction tx(taskDb);
        tx.begin();
        db::Statement st(tx, kFloorStudentSql, db::Prep::Cached);
        st.bindBytes(0, login);
        const std::optional<db::Row> row = st.first();
        tx.commit();
        if (!row) return out;
        const db::Row& r = *row;
        s.UserId = r.int32("users_id");
        s.VuzKod = r.int32("users_vuzkod");
        s.SpecKod = r.bytes("users_speckod");
        s.Contingent = r.int32("contingent");
        s.GroupName = r.bytes("groupsname");
        s.CycleId = r.int32("cycleid");
        s.SubjId = r.int32("subjid");
        s.PimId = r.int32("pimid_users");
        s.TestMode = r.bytes("testmode");
        s.PartTgrps = r.bytes("part_tgrps");
        s.SubjName = r.bytes("users_pimid_name");
        s.SolTime = s.PartTgrps == "y" ? r.int32("part_tgrps_soltime") : r.int32("soltime");
        s.SpecPimId = r.int32("specpimid");
        s.UserFio = Recode(r.bytes("fio"));
        s.SpecName = r.bytes("spec_name");
        s.GosSubjName = r.bytes("gos");
        if (s.GosSubjName.empty()) s.GosSubjName = s.SubjName;
        if (s.TestMode == "mmt")
            throw std::runtime_error("the floor's sign-in takes no programme of subjects");
        if (!OpenTestSetKeys(r.blob("tsetskeys"), db::EscapeQuotes(password), s.TestSetKeys)) return out;
    }
    db::ConnectParams p;
    p.database = ctx.ResDatabaseName;
    p.user = ctx.EngineUser;
    p.password = ctx.EnginePassword;
    p.noDbTriggers = db::IsSysdba(p.user);
    resDb.attach(p);
    db::Transaction tx(resDb);
    tx.begin();
    db::Statement st(tx, kFloorResultsSignInSql, db::Prep::Cached);
    st.bindBytes(0, kResVersion);
    st.bindBytes(1, kResVersion);
    st.bindBytes(2, kProgramVersionStamp);
    st.bindBytes(3, login);
    st.bindInt(4, s.CycleId);
    st.bindInt(5, s.SubjId);
    st.bindInt(6, s.PimId);
    st.bindInt(7, s.VuzKod);
    st.bindBytes(8, s.SpecKod);
    st.bindInt(9, s.SpecPimId);
    st.bindBytes(10, s.GroupName);
    const db::Row row = st.first().value();
    if (row.int32("ver") == 1 && row.int32("stale") > 0) {
        try {
            db::Statement up(tx, kFloorStampSql, db::Prep::Cached);
            up.bindBytes(0, kProgramVersionStamp);
            up.bindBytes(1, kResVersion);
            up.bindBytes(2, kProgramVersionStamp);
            up.execute();
        } catch (const db::DbError&) {
            // a peer writing the same stamp at the same moment: done either way
        }
    }
    tx.commit();
    if (row.int32("ver") != 1) throw std::runtime_error("the results file is of another version");
    if (!row.isNull("fid")) throw std::runtime_error("the floor takes no earlier session");
    s.UserLogin = login;
    ctx.PrevFinished.clear();
    out.accepted = true;
    out.groupExists = row.int32("grp") == 1;
    return out;
}

std::vector<db::Row> FloorDisplayReads(db::Connection& taskDb, std::int32_t taskId, bool grouped) {
    static const std::string kColumns =
        Content("HtmlImgCont", "HtmlImgCont") + ", " + Content("HtmlContCmpr", "HtmlContCmpr");
    static const std::string kPlain = "select 0 as k, 0 as id, " + kColumns +
                                      " from t_tasks where id = ? union all select 2, id, " + kColumns +
                                      " from t_answers where taskid = ?";
    static const std::string kGrouped =
        kPlain + " union all select 1, tts.id, " + Content("tts.htmlimgcont", "HtmlImgCont") + ", " +
        Content("tts.htmlcontcmpr", "HtmlContCmpr") +
        " from ((t_tasks tt left join t_tsets ts on ts.id = tt.tsetid) left join t_tsetgrptasks tts on "
        "tts.tsetgroupid = ts.tsetgroupid) where tts.taskno = tt.taskno and tt.id = ?";
    db::Transaction tx(taskDb);
    tx.begin();
    db::Statement st(tx, grouped ? kGrouped : kPlain, db::Prep::Cached);
    st.bindInt(0, taskId);
    st.bindInt(1, taskId);
    if (grouped) st.bindInt(2, taskId);
    std::vector<db::Row> rows = st.query();
    tx.commit();
    return rows;
}

}  // namespace dm::bench
