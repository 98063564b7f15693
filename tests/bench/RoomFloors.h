// The floors of a testing room's phases that the single-station benchmarks have not: the sign-in and
// a task display's reads by a minimal client.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/Database.h"

namespace dm {
struct TSessionContext;
}  // namespace dm

namespace dm::bench {

// The sign-in of a minimal client on an attached task file: one read of the student's row with its
// group, programme and subject's standard name; the results file attached as the product attaches it
// (ctx.ResDatabaseName), then one read of the versions row's stamp, the student's earlier session and
// whether the group's row is there, the stamp written only when it is not this program's yet (a
// peer's stamp under way counts as done); one commit. Fills ctx.Student as the product's sign-in does (not
// for TestMode "mmt"). accepted false: an unknown login or a wrong password. Throws on an earlier session and
// on engine errors.
struct FloorSignInResult {
    bool accepted = false;
    bool groupExists = false;
};
FloorSignInResult FloorSignIn(TSessionContext& ctx, const std::string& login, const std::string& password,
                              db::Connection& taskDb, db::Connection& resDb);

// The rows of one task's display in one statement and one read transaction: the task's text, its
// preamble when grouped, every option of the task (the product reads them by id in display order).
// The contents come as the display reads them (InlineContentColumns). Returns the rows.
std::vector<db::Row> FloorDisplayReads(db::Connection& taskDb, std::int32_t taskId, bool grouped);

}  // namespace dm::bench
