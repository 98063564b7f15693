/*
 * Composes the SQL of a session start as plain strings and fills the '?' marks of those
 * statements, without running anything or keeping state. The reads of the task database feed the
 * building of the test model, and the writes create the group, session, result and answer rows.
 * Each Bind function counts marks from 0, left to right, so it has to change together with its
 * statement's text. AnswerRowSpan is plain arithmetic that tells which answer rows a task needs.
 */
#include "assembly/StartStatements.h"

#include "common/SessionContext.h"
#include "db/Database.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

}  // namespace

// Each branch returns taskno, id, tsetid and tgrpid, the columns FormTestStructure reads by name.
// "mmt" is tested first, so it wins over PartTgrps "y".
std::string TestStructureSql(const TStudentRecord& s) {
    // Sorting by pimno first keeps its rows adjacent; BlockShuffleBySubject shuffles only runs of
    // neighbouring slots with equal labels.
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
    // No join here, so a row whose tsetid is absent from t_tsets is still returned, while the
    // inner joins above drop it.
    return "select id,taskno,tsetid,tgrpid from t_pimtasks where pimid=" + N(s.PimId) + " order by taskno";
}

std::string TaskKindSql(std::int32_t tsetId) {
    return "select TaskType,LinkNo,TSetGroupId from t_tsets where id=" + N(tsetId);
}

// The order matters: DrawVariants uses a random number as an index into this list, so with numbers
// 1, 2, 5 index 2 means task 5.
std::string TaskNumbersSql(std::int32_t tsetId) {
    return "select TaskNo from t_tasks where tsetid=" + N(tsetId) + " order by tsetid, taskno";
}

// For a linked set taskNo may have been drawn from another set of its group, so the result can be
// empty; DrawVariants then throws AssemblyError.
std::string DrawnTaskSql(std::int32_t tsetId, std::int32_t taskNo) {
    return "select id,NTrueAnsw from t_tasks where tsetid=" + N(tsetId) + " and taskno=" + N(taskNo);
}

std::string AnswerOptionsSql(std::int32_t taskId) {
    return "select id,TrueFlg from t_answers where taskid=" + N(taskId);
}

// Seven columns form the match. Contingent, testmode and vuzlogin are not among them, so groups
// differing only in those all match.
std::string FindResultsGroupSql(const TStudentRecord& s) {
    return "select id from r_resgrps where cycleid=" + N(s.CycleId) + " and subjid=" + N(s.SubjId) +
           " and pimid=" + N(s.PimId) + " and vuzkod=" + N(s.VuzKod) +
           " and speckod=? and pspecpimid=" + N(s.SpecPimId) + " and groupname=?";
}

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

void BindInsertResultsGroup(db::Statement& st, const TSessionContext& ctx, const std::string& now) {
    const TStudentRecord& s = ctx.Student;
    st.bindBytes(0, s.SpecKod);
    st.bindBlob(1, s.GroupName);
    st.bindBytes(2, now);
    // The start and end dates of a new group both get the same moment.
    st.bindBytes(3, now);
    st.bindBytes(4, s.TestMode);
    st.bindBytes(5, ctx.VuzLogin);
    st.bindBytes(6, s.SubjName);
}

std::string InsertSessionSql(const TSessionContext& ctx, std::int64_t fioId, std::int64_t groupId,
                             std::int32_t seed) {
    // The cast widens SolTime before the multiplication, so the product cannot overflow 32 bits; a
    // SolTime of 90 is written as SecRemained 5400.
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

void BindInsertTaskResult(db::Statement& st, std::int64_t resultId, std::int64_t fioId, std::int64_t groupId,
                          const TTaskVariant& v, std::int64_t shownTaskNo, std::int32_t pimTaskId) {
    st.bindInt(0, resultId);
    st.bindInt(1, fioId);
    st.bindInt(2, groupId);
    st.bindInt(3, v.TaskId);
    // DrawVariants copies this number from the slot, so it is the place in the test structure and
    // not the number drawn within the set.
    st.bindInt(4, v.TaskNo);
    st.bindInt(5, shownTaskNo);
    st.bindInt(6, pimTaskId);
}

void BindInsertAnswerRow(db::Statement& st, std::int64_t resultId, std::int64_t answNo) {
    st.bindInt(0, resultId);
    st.bindInt(1, answNo);
}

void BindInsertTypedAnswer(db::Statement& st, std::int64_t resultId) { st.bindInt(0, resultId); }

std::string OpenSessionSql(std::int64_t fioId) {
    return "update r_fios set finished='n', processed = 'n' where r_fios.id=" + N(fioId);
}

std::string OpenRehearsalSessionSql(std::int64_t fioId) {
    return "update r_fios set finished='n', processed = 'n' where id=" + N(fioId);
}

void BindSetSessionCheckValue(db::Statement& st, std::int64_t fioId, std::int32_t value) {
    // The marks run value first, then id, the reverse of this function's parameters.
    st.bindInt(0, value);
    st.bindInt(1, fioId);
}

TAnswerRowSpan AnswerRowSpan(std::uint8_t taskType, std::int32_t nTrueAnsw, std::size_t optionCount) {
    switch (taskType) {
        case kTaskOrdering:
        case kTaskMatching:
            // With nTrueAnsw 4 the rows are 1..4; with 0 the span is {1, 0}, which means no rows.
            return {1, nTrueAnsw};
        case kTaskMultiChoice:
            return {1, static_cast<std::int64_t>(optionCount)};
        case kTaskSingleChoice:
        case kTaskTypedAnswer:
            // Both ends are inclusive, so {0, 0} is one row and not an empty span.
            return {0, 0};
        default:
            // kTaskTypedUnrecorded and unknown types end here and get no answer rows.
            return {1, 0};
    }
}

}  // namespace dm
