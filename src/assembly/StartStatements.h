// The SQL text of every statement a session start issues, built in one place so that whatever
// issues the same statements (the start itself, a measurement of the engine's share) cannot drift
// apart. Numbers are written as decimal text; '?' marks are bound by the Bind* helpers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "assembly/TestModel.h"

namespace dm {

struct TSessionContext;
struct TStudentRecord;
namespace db {
class Statement;
}

// ---- task database ----

// The task positions of the student's test: by task groups across subjects (TestMode "mmt"), by the
// task groups of the student's group (PartTgrps "y"), or the whole programme.
std::string TestStructureSql(const TStudentRecord& s);
// TaskType, LinkNo, TSetGroupId of one task set.
std::string TaskKindSql(std::int32_t tsetId);
// The task numbers of one set, ascending.
std::string TaskNumbersSql(std::int32_t tsetId);
// Id and NTrueAnsw of the task drawn from a set.
std::string DrawnTaskSql(std::int32_t tsetId, std::int32_t taskNo);
// Id and TrueFlg of a task's answer options, in the engine's order.
std::string AnswerOptionsSql(std::int32_t taskId);

// ---- results database: the start records ----

// The results group of the student's test; binds SpecKod, GroupName (BindFindResultsGroup).
std::string FindResultsGroupSql(const TStudentRecord& s);
void BindFindResultsGroup(db::Statement& st, const TStudentRecord& s);
// A new results group; binds SpecKod, GroupName, the dates, TestMode, VuzLogin, SubjName.
std::string InsertResultsGroupSql(const TSessionContext& ctx, std::int64_t groupId);
void BindInsertResultsGroup(db::Statement& st, const TSessionContext& ctx, const std::string& now);
// The session row with the full time left; binds UserLogin, the dates, ComputerName.
std::string InsertSessionSql(const TSessionContext& ctx, std::int64_t fioId, std::int64_t groupId,
                             std::int32_t seed);
void BindInsertSession(db::Statement& st, const TSessionContext& ctx, const std::string& now);
// The rows written for every task of a start are prepared once per results connection, with their
// numbers bound: a room of stations starting together then makes the server compile three
// statements per station instead of one per row.
// The result row of the task shown at position shownTaskNo - 1 (BindInsertTaskResult).
inline constexpr char kInsertTaskResultSql[] =
    "insert into r_results (id,fioid, resgrpid, ttaskid,taskno,showntaskno,tpimtaskid,soltime,result) "
    "values (?,?,?,?,?,?,?,0,null)";
void BindInsertTaskResult(db::Statement& st, std::int64_t resultId, std::int64_t fioId, std::int64_t groupId,
                          const TTaskVariant& v, std::int64_t shownTaskNo, std::int32_t pimTaskId);
// One empty answer row, tanswid -1 (BindInsertAnswerRow).
inline constexpr char kInsertAnswerRowSql[] =
    "insert into r_answs (resultid, tanswid, answno) values (?, -1, ?)";
void BindInsertAnswerRow(db::Statement& st, std::int64_t resultId, std::int64_t answNo);
// The empty typed answer of a TaskType 6 task (BindInsertTypedAnswer).
inline constexpr char kInsertTypedAnswerSql[] = "insert into r_inputansws (resultid, answer) values (?, '')";
void BindInsertTypedAnswer(db::Statement& st, std::int64_t resultId);
// The session marked unfinished and unprocessed, control mode and rehearsal (their texts differ).
std::string OpenSessionSql(std::int64_t fioId);
std::string OpenRehearsalSessionSql(std::int64_t fioId);
// The session check value: prepared once per results connection, binds the value and the session's
// id (BindSetSessionCheckValue).
inline constexpr char kSetSessionCheckValueSql[] = "UPDATE r_fios SET session_id=? WHERE id=?";
void BindSetSessionCheckValue(db::Statement& st, std::int64_t fioId, std::int32_t value);

// The answno values of a task's empty answer rows: first..last, none when last < first. Ranking
// tasks get 1..NTrueAnsw, multiple choice 1..options, single choice and typed answers the one row 0.
struct TAnswerRowSpan {
    std::int64_t first = 1;
    std::int64_t last = 0;
};
TAnswerRowSpan AnswerRowSpan(std::uint8_t taskType, std::int32_t nTrueAnsw, std::size_t optionCount);

}  // namespace dm
