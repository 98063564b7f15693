// What one results database holds for the room: its sessions and groups, read without changing a row.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "AuditReport.h"
namespace dm::db {
class Connection;
class Transaction;
}  // namespace dm::db

namespace dm::resultstool {

// The engine login. The user is never empty; the password may be (the embedded engine ignores it).
struct EngineLogin {
    std::string user = "SYSDBA";
    std::string password;
};

// One r_fios row with what its r_results rows add up to. Texts are the stored Windows-1251 bytes.
struct SessionLine {
    std::int32_t id = 0;
    std::int32_t groupId = 0;
    std::string login;                        // r_fios.name: the login, with kResitSuffix after a re-sit
    std::string station;                      // r_fios.compname: where the session started
    std::string fullName;                     // the student's name from a task database; empty without
    std::string groupName, subject;           // of its r_resgrps row; empty when that row is missing
    bool finished = false;                    // r_fios.finished = "y"
    int answered = 0;                         // r_results rows with result 0
    int tasks = 0;                            // r_results rows of the session
    std::int64_t usedSeconds = 0;             // sum of r_results.soltime
    std::optional<std::int64_t> leftSeconds;  // r_fios.SecRemained
    int recoveries = 0;                       // r_fios.nrecoveries
    std::optional<QDateTime> first, last;     // r_fios.startdate, enddate
    std::int64_t extraSeconds = 0;            // time added by the administrator (kChangesTable)

    bool Resit() const;  // its login carries kResitSuffix
};

// One administrator's change of a session, as kChangesTable records it.
struct ChangeLine {
    std::int32_t fioId = 0;
    std::string login;   // the login at the time of the change
    std::string action;  // "add-time" or "reset"
    std::int64_t seconds = 0;
    std::string who;  // engine user and the account and computer it ran on
    std::optional<QDateTime> at;
    std::string note;  // the backup of a reset
};

// One r_resgrps row against the sessions that refer to it; a group id that sessions name but that has
// no row is listed as missing.
struct GroupLine {
    std::int32_t id = 0;
    bool missing = false;
    std::string name, subject;
    int nfios = 0;
    int sessions = 0;
    int finished = 0;
    std::vector<std::string> unfinishedLogins;
    std::vector<std::string> resitLogins;  // sessions set aside by a re-sit, not among `sessions`

    bool Agrees() const { return !missing && nfios == finished; }
};

struct FileReport {
    std::string database;  // as named on the command line
    std::string resVersion, programVersion;
    std::vector<SessionLine> sessions;  // by group, then login
    std::vector<GroupLine> groups;      // by id
    bool hasAudit = false;              // the database holds the audit table (read when asked for)
    std::vector<AuditRow> audit;        // its rows in the order they were written
    std::vector<ChangeLine> changes;    // in the order made
};

// The suffix a re-sit gives the login of the old session (r_fios.name), so that the login starts afresh.
inline constexpr char kResitSuffix[] = "~resit";
// The table of the administrator's changes, created by the first change; the client never reads it.
inline constexpr char kChangesTable[] = "dm_admin_changes";

// A local file path or a server database ("host:path", "host/port:path", "inet://host/path").
bool IsServerDatabase(const std::string& name);

// Attaches to a results database as the reading does (a local file as SYSDBA, the database's own
// triggers off) and refuses one that holds code of its own. False with the reason, detached.
bool OpenResultsDatabase(const std::string& database, const EngineLogin& login, db::Connection& c,
                         std::string* reason);

// What keeps an open database from being a results database of this schema; empty when it is one.
std::string ResultsSchemaProblem(db::Connection& c, db::Transaction& tx);

// Reads one results database. False with one line saying what is wrong with it (missing, not a
// database, another engine or schema version, locked, damaged, login refused). No row is changed.
// With withAudit, the rows of the audit table too, when the database has one.
bool ReadResultsDatabase(const std::string& database, const EngineLogin& login, FileReport* out,
                         std::string* reason, bool withAudit = false);

// The students' names of a task database (p_fios.name -> the full name, recoded as the client shows
// it), in Windows-1251. False with the reason.
bool ReadStudentNames(const std::string& database, const EngineLogin& login,
                      std::map<std::string, std::string>* names, std::string* reason);
// The names put into the sessions of the reports (a re-sit's login without its suffix).
void ApplyNames(const std::map<std::string, std::string>& names, std::vector<FileReport>& reports);

// Days since 1899-12-30 (the engine's date-time as a number) as a local date and time, to the second.
QDateTime FromEngineDays(double days);

}  // namespace dm::resultstool
