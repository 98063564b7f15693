// The floors the benchmarks set the product against, shared by them: the save of a task and the
// statements of a task display issued alone through the database layer, with the values the product
// uses. The product builds these statement texts inline (screen/AnswerSave.cpp, screen/TaskDisplay.cpp);
// they must follow it.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "Station.h"
#include "assembly/TestModel.h"
#include "content/TaskContent.h"
#include "db/Database.h"

namespace dm {
class RecordingSink;
class TestingScreen;
struct TSessionContext;
namespace db {
class Connection;
class Statement;
class Transaction;
}  // namespace db
}  // namespace dm

namespace dm::bench {

// The start of the model's test by a minimal client. On the task file three reads and one commit:
// the structure joined with its sets' kinds, the sets' tasks, the drawn tasks' options. On the
// results file the group, both generators in one read, the session row written open with its check
// value, the rows in blocks of the product's shape (a block's text is near the engine's limit), one
// commit. Returns the session's id.
// resultIds: the r_results id of each slot (as the product keeps them in the model). reserveGroups
// (the sign-in found no group row): first a short transaction with the groups' table reserved that
// creates the group's row unless a peer's is there by then, as the product's start does.
std::int64_t FloorStart(const TSessionContext& ctx, const TTestModel& m, db::Connection& taskDb,
                        db::Connection& resDb, std::vector<std::int32_t>* resultIds = nullptr,
                        bool reserveGroups = false);

// The rows a start and the saves since left for a session, as text, without what legitimately
// differs between two sessions: the ids (results rows by their shown position), the dates, the
// session check value.
std::string SessionRows(db::Connection& resDb, std::int64_t fioId);

// What one save writes, taken from the model before the save.
struct SavePlan {
    std::int32_t taskId = 0;
    std::int64_t resultId = 0;  // the task's r_results row, as the start gave it
    std::uint8_t type = 0;
    std::int32_t single = 0;
    std::vector<std::int32_t> numbered;  // check boxes or ranks
    std::string typed;
    std::int32_t solTime = 0;
    bool answered = false;
    std::int64_t remaining = 0;
    std::string nowText;
    std::int32_t renewTo = 0;  // non-zero: the session's check value renewed to it in the save
};

// Runs a floor's block whose one output row tells whether the session was held ("held"), then
// commits; throws when it was not.
void CommitHeld(db::Transaction& tx, db::Statement& st);

SavePlan PlanSave(const TSessionContext& ctx, const TTestModel& m, const QDateTime& now);
// The save in one statement and one commit: an EXECUTE BLOCK writing the session row only while it
// is held (renewing its check value when the plan says so), then the task's rows.
void FloorSave(const TSessionContext& ctx, const SavePlan& p, db::Connection& resDb);
using station::SetAnswer;

// The end of a test by a minimal client: one EXECUTE BLOCK and one commit, with the groups' table
// reserved as the product reserves it (every end changes the group's one row). The session row is
// closed only while it is held and open; then the group counts one more student and takes the end's
// date when it is later than its own. shown: the time of the task on screen written as well (the
// product's end saves it before the close; its answer unchanged, the answer rows are not written).
// Throws when the session is not held.
void FloorEnd(const TSessionContext& ctx, db::Connection& resDb, const QDateTime& now,
              const SavePlan* shown = nullptr);

// The display's guard alone: the session check and a check value written back (the one held, so
// that the product's next check still holds). Throws when the session is not held.
void FloorGuard(const TSessionContext& ctx, db::Connection& resDb);

// A decoded document of a display and the text width its view laid it out at.
struct Piece {
    QString html;
    double width = 0;
};

// What one display shows and reads, taken from the product's own display.
struct DisplayPlan {
    std::int32_t taskId = 0;
    bool grouped = false;
    std::vector<std::int32_t> answerIds;  // in display order
    std::vector<Piece> pieces;            // task text, instruction line, options
    TImageCache pictures;
};

// The display's statements alone in one read transaction.
void FloorDisplaySql(db::Connection& taskDb, const DisplayPlan& d);
// The decoded HTML of the task on screen, as the display composes it, and the widths its views got.
DisplayPlan PlanDisplay(TestingScreen& screen, const TSessionContext& ctx, RecordingSink& sink);

}  // namespace dm::bench
