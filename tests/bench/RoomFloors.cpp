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

// The versions row stamped unless it carries the stamp (a peer's stamp under way is the same value),
// the earlier session of the login, and whether the student's group row is there.
constexpr char kFloorResultsSignInSql[] =
    "execute block (stamp varchar(16) = ?, v varchar(16) = ?, login varchar(250) = ?, c integer = ?, "
    "s integer = ?, p integer = ?, vk integer = ?, k varchar(16) = ?, sp integer = ?, g varchar(250) = ?) "
    "returns (ver integer, fid integer, fin varchar(1), grp integer) as begin "
    "ver = 0; if (exists(select 1 from versions where resversion = :v)) then ver = 1; "
    "if (ver = 1 and exists(select 1 from versions where resversion = :v and dalmirotversion is distinct "
    "from :stamp)) then begin update versions set dalmirotversion = :stamp where resversion = :v; "
    "when any do ver = 1; end "
    "fid = null; fin = null; select first 1 id, finished from r_fios where name = :login into :fid, :fin; "
    "grp = 0; if (exists(select 1 from r_resgrps where cycleid = :c and subjid = :s and pimid = :p and "
    "vuzkod = :vk and speckod = :k and pspecpimid = :sp and groupname = :g)) then grp = 1; "
    "suspend; end";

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
    st.bindBytes(0, kProgramVersionStamp);
    st.bindBytes(1, kResVersion);
    st.bindBytes(2, login);
    st.bindInt(3, s.CycleId);
    st.bindInt(4, s.SubjId);
    st.bindInt(5, s.PimId);
    st.bindInt(6, s.VuzKod);
    st.bindBytes(7, s.SpecKod);
    st.bindInt(8, s.SpecPimId);
    st.bindBytes(9, s.GroupName);
    const db::Row row = st.first().value();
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
    static const std::string kPlain =
        "select 0 as k, 0 as id, HtmlImgCont, HtmlContCmpr from t_tasks where id = ? union all "
        "select 2, id, HtmlImgCont, HtmlContCmpr from t_answers where taskid = ?";
    static const std::string kGrouped =
        kPlain +
        " union all select 1, tts.id, tts.htmlimgcont, tts.htmlcontcmpr from ((t_tasks tt left join "
        "t_tsets ts on ts.id = tt.tsetid) left join t_tsetgrptasks tts on tts.tsetgroupid = ts.tsetgroupid) "
        "where tts.taskno = tt.taskno and tt.id = ?";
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
