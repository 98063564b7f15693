// What one results database holds for the room: its sessions and groups, read without changing a row.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AuditReport.h"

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
    std::string login;
    std::string groupName, subject;           // of its r_resgrps row; empty when that row is missing
    bool finished = false;                    // r_fios.finished = "y"
    int answered = 0;                         // r_results rows with result 0
    int tasks = 0;                            // r_results rows of the session
    std::int64_t usedSeconds = 0;             // sum of r_results.soltime
    std::optional<std::int64_t> leftSeconds;  // r_fios.SecRemained
    int recoveries = 0;                       // r_fios.nrecoveries
    std::optional<QDateTime> first, last;     // r_fios.startdate, enddate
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

    bool Agrees() const { return !missing && nfios == finished; }
};

struct FileReport {
    std::string database;  // as named on the command line
    std::string resVersion, programVersion;
    std::vector<SessionLine> sessions;  // by group, then login
    std::vector<GroupLine> groups;      // by id
    bool hasAudit = false;              // the database holds the audit table (read when asked for)
    std::vector<AuditRow> audit;        // its rows in the order they were written
};

// A local file path or a server database ("host:path", "host/port:path", "inet://host/path").
bool IsServerDatabase(const std::string& name);

// Reads one results database. False with one line saying what is wrong with it (missing, not a
// database, another engine or schema version, locked, damaged, login refused). No row is changed.
// With withAudit, the rows of the audit table too, when the database has one.
bool ReadResultsDatabase(const std::string& database, const EngineLogin& login, FileReport* out,
                         std::string* reason, bool withAudit = false);

// Days since 1899-12-30 (the engine's date-time as a number) as a local date and time, to the second.
QDateTime FromEngineDays(double days);

}  // namespace dm::resultstool
