// The SQL text of every statement a session start issues, built in one place so that whatever
// issues the same statements (the start itself, a measurement of the engine's share) cannot drift
// apart. Numbers are written as decimal text; '?' marks are bound by the Bind* helpers below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "assembly/TestModel.h"

namespace dm {

struct TSessionContext;
struct TStudentRecord;
namespace db {
class Row;
class Statement;
class Transaction;
}  // namespace db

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

// The set-wise reads of a start: each binds up to kIdsPerRead ids (unused marks bound null), is
// prepared once per start (the task connection's cache is kept for the shapes a display runs again
// and again) and runs once per kIdsPerRead distinct ids; a read of fewer ids binds fewer marks (the
// least power of two from 8 that holds them), since a server's preparation grows with the marks. Without an
// ORDER BY the engine returns the rows of one id in the same order as a read of that id alone (record order).
inline constexpr std::size_t kIdsPerRead = 64;
// Id, TaskType, LinkNo, TSetGroupId of task sets.
std::string TaskKindsSql();
// TSetId, TaskNo, Id, NTrueAnsw of the tasks of sets.
std::string SetTasksSql();
// TaskId, Id, TrueFlg of the answer options of tasks.
std::string TaskAnswersSql();
// Runs one of the reads above over the distinct ids given (in order of first appearance), its
// kIdsPerRead marks cut to those the count needs.
std::vector<db::Row> QueryByIds(db::Transaction& tx, const std::string& sql,
                                const std::vector<std::int32_t>& ids);
// The rows by their value in the column (rows where it is null left out), each id's in read order.
using TRowsById = std::unordered_map<std::int32_t, std::vector<const db::Row*>>;
TRowsById GroupRowsById(const std::vector<db::Row>& rows, const std::string& column);

// ---- results database: the start records ----

// The answno values of a task's empty answer rows: first..last, none when last < first. Ranking
// tasks get 1..NTrueAnsw, multiple choice 1..options, single choice and typed answers the one row 0.
struct TAnswerRowSpan {
    std::int64_t first = 1;
    std::int64_t last = 0;
};
TAnswerRowSpan AnswerRowSpan(std::uint8_t taskType, std::int32_t nTrueAnsw, std::size_t optionCount);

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
// The rows of a start written kTasksPerBlock tasks at a time, one statement per kTasksPerBlock tasks
// (a prepared insert per row would be a round trip per row to a server): each task's result row,
// its empty answer rows answno first..last and, for a typed answer, its empty typed answer, in that
// order. The tasks' numbers are bound as one text of fixed-width fields that the block loops over,
// so the block holds one insert of each kind (a block with a copy per task costs the server many
// times more to prepare). Prepared once per results connection (BindStartRowsBlock).
inline constexpr std::size_t kTasksPerBlock = 256;
struct TStartRow {
    std::int64_t resultId = 0;
    std::int64_t shownTaskNo = 0;
    std::int32_t pimTaskId = 0;
    TTaskVariant variant;
    TAnswerRowSpan answers;
    bool typed = false;
};
// A failed block leaves the kind of row it was writing (3 result, 4 answer rows, 5 typed answer) in
// this context variable of the transaction (StartRowsStepSql reads it).
inline constexpr char kStartRowsStepContext[] = "DM_START_ROWS_STEP";
std::string StartRowsBlockSql();
std::string StartRowsStepSql();
// Binds the session, the group, the count and the text of rows [from, from + kTasksPerBlock) of rows.
void BindStartRowsBlock(db::Statement& st, std::int64_t fioId, std::int64_t groupId,
                        const std::vector<TStartRow>& rows, std::size_t from);
// The session marked unfinished and unprocessed, control mode and rehearsal (their texts differ).
std::string OpenSessionSql(std::int64_t fioId);
std::string OpenRehearsalSessionSql(std::int64_t fioId);
// The session check value: prepared once per results connection, binds the value and the session's
// id (BindSetSessionCheckValue).
inline constexpr char kSetSessionCheckValueSql[] = "UPDATE r_fios SET session_id=? WHERE id=?";
void BindSetSessionCheckValue(db::Statement& st, std::int64_t fioId, std::int32_t value);

}  // namespace dm
