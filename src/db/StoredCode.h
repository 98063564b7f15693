// Code a results database would run by itself on the program's reads and writes: its triggers, and on
// the program's tables the checks, computed columns and index expressions that can call its
// procedures. Such code could rewrite other databases (execute statement on external) or never end.
#pragma once

#include <string>
#include <vector>

#include "db/Database.h"

namespace dm::db {

// The triggers the room's set-up puts on a server's results database (dalmirot-station-setup
// --server-results): one per results table, "DM_AUDIT_" and the table's name, each writing a row of the
// audit table kAuditTable on every insert and update.
inline constexpr char kAuditTriggerPrefix[] = "DM_AUDIT_";
inline constexpr char kAuditTable[] = "DM_AUDIT_LOG";
const std::vector<std::string>& ServerAuditTriggers();

// What of the open database runs by itself, other than the engine's own triggers and the names in
// allowedTriggers (compared as stored, upper case for unquoted names): "trigger NAME" (any kind,
// constraint checks included), and on the tables of a results database "check of TABLE.COLUMN" (a
// domain's check), "computed column TABLE.COLUMN", "index expression NAME", "view TABLE" and
// "external table TABLE" in a table's place. Empty when there is none. Reads only the system tables.
std::vector<std::string> SelfRunningCode(Connection& c, const std::vector<std::string>& allowedTriggers = {});
// The same in one statement on an open transaction; with it, *tableFound tells whether the user table
// named table (in any letter case; no view) is there.
std::vector<std::string> SelfRunningCode(Transaction& tx, const std::vector<std::string>& allowedTriggers,
                                         const std::string& table, bool* tableFound);

}  // namespace dm::db
