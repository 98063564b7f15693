/*
 * Gives the lower bound for a sign-in and for the reads of a task display, by doing their database
 * work in very few statements. The sign-in goes from the task file to the results file: the
 * student's row and the opened keys decide acceptance, and only then is the results file attached
 * and queried. What it learns is left in the session context. The display read needs none of that
 * state, only an attached task file and a task id.
 */
#include "RoomFloors.h"

#include <optional>
#include <stdexcept>

#include "common/SessionContext.h"
#include "common/Version.h"
#include "screen/TaskDisplay.h"
#include "signin/SignIn.h"

namespace dm::bench {

namespace {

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

}  // namespace

// The password is judged solely by whether it opens the test set keys. A refusal returns before
// resDb is attached, but after a wrong password ctx.Student already holds the row's fields, so
// callers must go by `accepted`.
FloorSignInResult FloorSignIn(TSessionContext& ctx, const std::string& login, const std::string& password,
                              db::Connection& taskDb, db::Connection& resDb) {
    FloorSignInResult out;
    TStudentRecord& s = ctx.Student;
    {
        db::Transaction tx(taskDb);
        tx.begin();
        db::Statement st(tx, kStudentQuery, db::Prep::Cached);
        st.bindBytes(0, login);
        const std::optional<db::Row> row = st.first();
        // Committed before the row is examined, so that no refusal or throw below leaves this read
        // open.
        tx.commit();
        if (!row) return out;
        const db::Row& r = *row;
        StudentFromRow(r, s);
        s.GosSubjName = r.bytes("gossubjname");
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
    // Positions count the question marks from zero: 0 serves ver, 1 and 2 stale, 3 fid, 4 to 10
    // grp.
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
    // rdb$database holds one row, so a row comes back even when nothing matches: the counts are
    // then 0 and fid is null.
    const db::Row row = st.first().value();
    // "Is distinct from" counts a null stamp as different: an unstamped row gives stale 1 and is
    // updated, a matching one gives 0 and costs no write.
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
    // The checks below throw after this commit, so a stamp just written stays even if an earlier
    // session is then found.
    tx.commit();
    if (row.int32("ver") != 1) throw std::runtime_error("the results file is of another version");
    if (!row.isNull("fid")) throw std::runtime_error("the floor takes no earlier session");
    s.UserLogin = login;
    ctx.PrevFinished.clear();
    out.accepted = true;
    out.groupExists = row.int32("grp") == 1;
    return out;
}

// Nothing orders the union, so rows must be told apart by k: 0 the task, 1 the preamble, 2 an
// option.
std::vector<db::Row> FloorDisplayReads(db::Connection& taskDb, std::int32_t taskId, bool grouped) {
    static const std::string kColumns = InlineContentColumns("HtmlImgCont", "HtmlImgCont") + ", " +
                                        InlineContentColumns("HtmlContCmpr", "HtmlContCmpr");
    static const std::string kPlain = "select 0 as k, 0 as id, " + kColumns +
                                      " from t_tasks where id = ? union all select 2, id, " + kColumns +
                                      " from t_answers where taskid = ?";
    // The condition on tts.taskno drops the null row of the left joins, so a task without a
    // preamble simply yields no k = 1 row.
    static const std::string kGrouped =
        kPlain + " union all select 1, tts.id, " + InlineContentColumns("tts.htmlimgcont", "HtmlImgCont") +
        ", " + InlineContentColumns("tts.htmlcontcmpr", "HtmlContCmpr") +
        " from ((t_tasks tt left join t_tsets ts on ts.id = tt.tsetid) left join t_tsetgrptasks tts on "
        "tts.tsetgroupid = ts.tsetgroupid) where tts.taskno = tt.taskno and tt.id = ?";
    db::Transaction tx(taskDb);
    tx.begin();
    db::Statement st(tx, grouped ? kGrouped : kPlain, db::Prep::Cached);
    st.bindInt(0, taskId);
    st.bindInt(1, taskId);
    // Only the grouped text has a third placeholder; task 7 is then bound as 7, 7, 7.
    if (grouped) st.bindInt(2, taskId);
    std::vector<db::Row> rows = st.query();
    tx.commit();
    return rows;
}

}  // namespace dm::bench
