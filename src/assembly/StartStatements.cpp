/*
 * Builds the SQL text of a session start and binds its marks, keeping no state between calls.
 * Numbers are written into most texts, while strings such as the login or group name go through
 * '?' marks, so each bind function must follow the mark order of its text. Set-wise reads pass
 * through QueryByIds, and GroupRowsById then indexes their rows by id. For the start rows,
 * AnswerRowSpan gives the answer numbers, BindStartRowsBlock packs each task into fixed-width
 * text, and the block from StartRowsBlockSql cuts that text apart again. Packing and cutting agree
 * only through StartRowField and the width constants.
 */
#include "assembly/StartStatements.h"

#include <algorithm>
#include <cstdio>

#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

// A count of 3 gives "?,?,?"; a count of 0 still gives one mark.
std::string IdMarks(std::size_t count = kIdsPerRead) {
    std::string marks = "?";
    for (std::size_t i = 1; i < count; ++i) marks += ",?";
    return marks;
}

// The marks a read of this many distinct ids binds: the least power of two from kFewestIdMarks that
// holds them, at most kIdsPerRead (the server's preparation grows with the marks).
constexpr std::size_t kFewestIdMarks = 8;
// Doubles from 8: 9 ids give 16 marks, and 65 or more stop at 64, leaving the rest to further
// runs.
std::size_t IdMarksFor(std::size_t ids) {
    std::size_t marks = kFewestIdMarks;
    while (marks < ids && marks < kIdsPerRead) marks *= 2;
    return std::min(marks, kIdsPerRead);
}

// The numbers of one task in the text of a block of start rows, each kRowFieldWidth characters wide.
enum StartRowField : unsigned {
    kRowResult,
    kRowTask,
    kRowTaskNo,
    kRowShown,
    kRowPimTask,
    kRowFirstAnsw,
    kRowLastAnsw,
    kRowTyped,
    // Stays last: its value is the number of fields, and the value of each one before it is its
    // column position in the row text.
    kRowFields
};
constexpr std::size_t kRowFieldWidth = 11;  // "-2147483648"
// 8 fields of 11 characters make 88 per task, so a full block of 256 tasks is 22528 characters,
// which fits a Firebird varchar.
constexpr std::size_t kRowWidth = kRowFields * kRowFieldWidth;

// The number at field of row k of the block's text (an expression of the block's own variables).
std::string FieldOf(StartRowField field) {
    // The variable o is the 1-based start of the row, so kRowTaskNo (2) reads 11 characters from o
    // + 22. The cast accepts the padding spaces on the left.
    return "cast(substring(v from o + " + N(static_cast<std::int64_t>(field * kRowFieldWidth)) + " for " +
           N(static_cast<std::int64_t>(kRowFieldWidth)) + ") as integer)";
}

}  // namespace

// "mmt" is tested first, so PartTgrps has no effect in that mode. The three texts return the same
// four columns but not in the same order, so rows should be read by column name.
std::string TestStructureSql(const TStudentRecord& s) {
    if (s.TestMode == "mmt")
        return "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM   ((((p_fios "
               "pf "
               "INNER JOIN p_tgrps pt ON pt.pfioid = pf.id) INNER JOIN p_cyclesubjs pc ON pc.id = "
               "pt.pcyclesubjid) INNER JOIN t_pimtasks tpt ON tpt.tgrpid = pt.ttgrpid) INNER JOIN t_tsets "
               "tts "
               "ON tpt.tsetid = tts.id) where pf.id=" +
               N(s.UserId) + " order by pc.pimno, tpt.taskno";
    if (s.PartTgrps == "y")
        return "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM p_fios pf "
               "INNER "
               "JOIN p_groups pg ON pg.id=pf.pgroupid INNER JOIN p_grouptgrps pgt ON pg.id=pgt.pgroupid "
               "INNER "
               "JOIN t_pimtasks tpt ON tpt.tgrpid = pgt.ttgrpid INNER JOIN t_tsets tts ON tpt.tsetid = "
               "tts.id "
               "where pf.id=" +
               N(s.UserId) + " order by tpt.taskno";
    return "select id,taskno,tsetid,tgrpid from t_pimtasks where pimid=" + N(s.PimId) + " order by taskno";
}

std::string TaskKindSql(std::int32_t tsetId) {
    return "select TaskType,LinkNo,TSetGroupId from t_tsets where id=" + N(tsetId);
}

std::string TaskNumbersSql(std::int32_t tsetId) {
    return "select TaskNo from t_tasks where tsetid=" + N(tsetId) + " order by tsetid, taskno";
}

std::string DrawnTaskSql(std::int32_t tsetId, std::int32_t taskNo) {
    return "select id,NTrueAnsw from t_tasks where tsetid=" + N(tsetId) + " and taskno=" + N(taskNo);
}

std::string AnswerOptionsSql(std::int32_t taskId) {
    return "select id,TrueFlg from t_answers where taskid=" + N(taskId);
}

std::string TaskKindsSql() {
    // Written with the full 64 marks; QueryByIds looks for exactly this bracketed list when it
    // shortens the text.
    return "select id,TaskType,LinkNo,TSetGroupId from t_tsets where id in (" + IdMarks() + ")";
}

std::string SetTasksSql() {
    return "select tsetid,taskno,id,NTrueAnsw from t_tasks where tsetid in (" + IdMarks() + ")";
}

std::string TaskAnswersSql() {
    return "select taskid,id,TrueFlg from t_answers where taskid in (" + IdMarks() + ")";
}

// With 20 distinct ids this prepares 32 marks and runs once with 12 nulls. With 100 it keeps 64
// marks and runs twice, the second time with 36 ids and 28 nulls.
std::vector<db::Row> QueryByIds(db::Transaction& tx, const std::string& sql,
                                const std::vector<std::int32_t>& ids) {
    std::vector<std::int32_t> distinct;
    for (std::int32_t id : ids)
        if (std::find(distinct.begin(), distinct.end(), id) == distinct.end()) distinct.push_back(id);
    std::vector<db::Row> rows;
    // An empty id list returns before any statement is prepared.
    if (distinct.empty()) return rows;
    const std::size_t marks = IdMarksFor(distinct.size());
    std::string text = sql;
    // The list must stand in the text exactly as IdMarks writes it. Only its first occurrence is
    // shortened, and a text without it is refused even when all 64 marks are needed.
    const std::string all = std::string(1, '(').append(IdMarks()).append(1, ')');
    if (const std::size_t at = text.find(all); at != std::string::npos && marks < kIdsPerRead)
        text.replace(at, all.size(), std::string(1, '(').append(IdMarks(marks)).append(1, ')'));
    else if (at == std::string::npos)
        throw db::DbError("a set-wise read without its id marks");
    db::Statement st(tx, text);
    for (std::size_t from = 0; from < distinct.size(); from += marks) {
        // Every mark is bound again on each run, so no id of the previous run stays in a short
        // last one. A null inside "in (...)" matches no row.
        for (std::size_t k = 0; k < marks; ++k) {
            const auto u = static_cast<unsigned>(k);
            if (from + k < distinct.size())
                st.bindInt(u, distinct[from + k]);
            else
                st.bindNull(u);
        }
        for (db::Row& r : st.query()) rows.push_back(std::move(r));
    }
    return rows;
}

// The map holds pointers into rows, so that vector must outlive it and must not be resized or
// reassigned meanwhile. An id without rows has no entry.
TRowsById GroupRowsById(const std::vector<db::Row>& rows, const std::string& column) {
    TRowsById byId;
    for (const db::Row& r : rows)
        if (!r.isNull(column)) byId[r.int32(column)].push_back(&r);
    return byId;
}

std::string FindResultsGroupSql(const TStudentRecord& s) {
    return "select id from r_resgrps where cycleid=" + N(s.CycleId) + " and subjid=" + N(s.SubjId) +
           " and pimid=" + N(s.PimId) + " and vuzkod=" + N(s.VuzKod) +
           " and speckod=? and pspecpimid=" + N(s.SpecPimId) + " and groupname=?";
}

// Serves ResultsGroupExistsIn and SaveResultsFirst alike, so both look for the group by the same
// values.
void BindFindResultsGroup(db::Statement& st, const TStudentRecord& s) {
    st.bindBytes(0, s.SpecKod);
    st.bindBytes(1, s.GroupName);
}

std::string InsertResultsGroupSql(const TSessionContext& ctx, std::int64_t groupId) {
    const TStudentRecord& s = ctx.Student;
    return "insert into r_resgrps (id, actid, cycleid, subjid, pimid, vuzkod, speckod, groupname, "
           "nfios, contingent, startdate, enddate, pspecpimid, testmode, vuzlogin, subjname) "
           "values (" +
           N(groupId) + ", " + N(ctx.ActId) + ", " + N(s.CycleId) + ", " + N(s.SubjId) + ", " + N(s.PimId) +
           ", " + N(s.VuzKod) + ", ?, ?, 0, " + N(s.Contingent) + ", ?, ?, " + N(s.SpecPimId) + ", ?, ?, ?)";
}

// The marks skip the numeric columns: speckod, groupname, startdate, enddate, testmode, vuzlogin,
// subjname. Both dates start out as the same moment.
void BindInsertResultsGroup(db::Statement& st, const TSessionContext& ctx, const std::string& now) {
    const TStudentRecord& s = ctx.Student;
    st.bindBytes(0, s.SpecKod);
    st.bindBlob(1, s.GroupName);
    st.bindBytes(2, now);
    st.bindBytes(3, now);
    st.bindBytes(4, s.TestMode);
    st.bindBytes(5, ctx.VuzLogin);
    st.bindBytes(6, s.SubjName);
}

std::string InsertSessionSql(const TSessionContext& ctx, std::int64_t fioId, std::int64_t groupId,
                             std::int32_t seed) {
    return "insert into r_fios (id, resgrpid, name, finished, startdate, enddate, testtype, "
           "SecRemained, nrecoveries, seed, compname) values (" +
           N(fioId) + ", " + N(groupId) + ", ?, 'n', ?, ?, 'of', " +
           N(static_cast<std::int64_t>(ctx.Student.SolTime) * 60) + ", 0, " + N(seed) + ", ?)";
}

void BindInsertSession(db::Statement& st, const TSessionContext& ctx, const std::string& now) {
    st.bindBytes(0, ctx.Student.UserLogin);
    st.bindBytes(1, now);
    st.bindBytes(2, now);
    st.bindBlob(3, ctx.ComputerName);
}

// Row k starts at k * 88 + 1, so the second task is read from character 89. The variable w is set
// just before each kind of insert, and the answer loop runs from a to b, adding nothing when b is
// below a.
std::string StartRowsBlockSql() {
    // One loop over the rows given as text: a block of one insert of each kind, whatever the count.
    std::string sql =
        "execute block (f integer = ?, g integer = ?, c integer = ?, v varchar(" +
        N(static_cast<std::int64_t>(kTasksPerBlock * kRowWidth)) +
        ") character set none = ?) as declare variable k integer = 0; declare variable o "
        "integer; declare variable r integer; declare variable t integer; declare variable n "
        "integer; declare variable s integer; declare variable p integer; declare variable a "
        "integer; declare variable b integer; declare variable y integer; declare variable w "
        "integer = 0; declare variable x integer; begin while (k < c) do begin o = k * " +
        N(static_cast<std::int64_t>(kRowWidth)) + " + 1; r = " + FieldOf(kRowResult) +
        "; t = " + FieldOf(kRowTask) + "; n = " + FieldOf(kRowTaskNo) + "; s = " + FieldOf(kRowShown) +
        "; p = " + FieldOf(kRowPimTask) + "; a = " + FieldOf(kRowFirstAnsw) +
        "; b = " + FieldOf(kRowLastAnsw) + "; y = " + FieldOf(kRowTyped) +
        "; w=3; insert into r_results (id,fioid,resgrpid,ttaskid,taskno,showntaskno,tpimtaskid,"
        "soltime,result) values (:r,:f,:g,:t,:n,:s,:p,0,null); w=4; while (a<=:b) do begin "
        "insert into r_answs (resultid,tanswid,answno) values (:r,-1,:a); a=a+1; end w=5; if "
        "(:y=1) then insert into r_inputansws (resultid,answer) values (:r,''); k = k + 1; end ";
    // The handler stores w and raises the error again, so the statement still fails in the caller.
    // If the very first row's fields cannot be read, w is still 0, which FailedRowsStep turns into
    // the result-row step.
    return sql + "when any do begin x = rdb$set_context('USER_TRANSACTION', '" + kStartRowsStepContext +
           "', w); exception; end end";
}

// Must run in the same transaction as the failed block, because USER_TRANSACTION variables belong
// to one transaction.
std::string StartRowsStepSql() {
    return std::string("select cast(rdb$get_context('USER_TRANSACTION', '") + kStartRowsStepContext +
           "') as integer) as step from rdb$database";
}

void BindStartRowsBlock(db::Statement& st, std::int64_t fioId, std::int64_t groupId,
                        const std::vector<TStartRow>& rows, std::size_t from) {
    // The last block may be short: 300 rows from 256 give 44 tasks, and that count, bound below,
    // ends the block's loop.
    const std::size_t to = std::min(rows.size(), from + kTasksPerBlock);
    std::string text;
    text.reserve((to - from) * kRowWidth);
    char field[kRowFieldWidth + 1];
    const auto put = [&](std::int64_t v) {
        // Right-aligns the number, so 42 becomes nine spaces and "42". Values must fit a 32-bit
        // integer: snprintf would cut a longer one at 11 characters, and the block casts each
        // field to integer.
        std::snprintf(field, sizeof field, "%11lld", static_cast<long long>(v));
        text.append(field, kRowFieldWidth);
    };
    for (std::size_t k = from; k < to; ++k) {
        const TStartRow& r = rows[k];
        // In the order of StartRowField.
        put(r.resultId);
        put(r.variant.TaskId);
        put(r.variant.TaskNo);
        put(r.shownTaskNo);
        put(r.pimTaskId);
        put(r.answers.first);
        put(r.answers.last);
        put(r.typed ? 1 : 0);
    }
    st.bindInt(0, fioId);
    st.bindInt(1, groupId);
    st.bindInt(2, static_cast<std::int64_t>(to > from ? to - from : 0));
    st.bindBytes(3, text);
}

// The inserted row already has finished 'n'; this statement also sets processed, which the insert
// leaves out.
std::string OpenSessionSql(std::int64_t fioId) {
    return "update r_fios set finished='n', processed = 'n' where r_fios.id=" + N(fioId);
}

std::string OpenRehearsalSessionSql(std::int64_t fioId) {
    return "update r_fios set finished='n', processed = 'n' where id=" + N(fioId);
}

// The marks run opposite to the parameters: the value comes first, then the session id of the
// WHERE clause.
void BindSetSessionCheckValue(db::Statement& st, std::int64_t fioId, std::int32_t value) {
    st.bindInt(0, value);
    st.bindInt(1, fioId);
}

// An ordering task with NTrueAnsw 4 gets rows 1 to 4, and a multiple choice task with 5 options
// gets 1 to 5. A count of 0 gives an empty span.
TAnswerRowSpan AnswerRowSpan(std::uint8_t taskType, std::int32_t nTrueAnsw, std::size_t optionCount) {
    switch (taskType) {
        case kTaskOrdering:
        case kTaskMatching:
            return {1, nTrueAnsw};
        case kTaskMultiChoice:
            return {1, static_cast<std::int64_t>(optionCount)};
        case kTaskSingleChoice:
        case kTaskTypedAnswer:
            // One row numbered 0, not an empty span.
            return {0, 0};
        default:
            // Last below first means no answer rows for other task types.
            return {1, 0};
    }
}

}  // namespace dm
