// The audit of a room's server results database: the rows its audit triggers wrote, and what of them
// a supervisor should look at.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dm::resultstool {

// One row of the audit table: one insert or update of a results table, with what the engine reported
// of the writer.
struct AuditRow {
    std::int64_t id = 0;
    std::string table;  // "R_FIOS", "R_ANSWS", ...
    char action = 'I';  // 'I' insert, 'U' update
    std::optional<std::int32_t> rowId, rowNo, fioId;
    std::string finished;                    // r_fios rows: the row's finished after the write
    std::optional<std::int32_t> recoveries;  // r_fios rows: its nrecoveries after the write
    std::optional<QDateTime> at;
    std::string address;  // the engine's CLIENT_ADDRESS; empty for a local attachment
    std::string process;  // CLIENT_PROCESS as the client named it
    std::string user;
};

// What the audit says of one session (fioId 0: the group rows).
struct AuditEvent {
    std::int32_t fioId = 0;
    bool suspicious = false;  // false: a recovery, shown for what it is
    std::string text;         // UTF-8, texts of the database already Visible
};

// The accepted client: a process whose file name (the last part of its path) is one of these.
std::vector<AuditEvent> FindAuditEvents(const std::vector<AuditRow>& rows,
                                        const std::vector<std::string>& clientNames);

struct FileReport;

// The events of a database's audit, one line each ("<database>: session <id> (<login>): ..."), then one
// line of the count of its writes and of the suspicious ones; a clean room's audit is that line alone.
std::string FormatAudit(const FileReport& r, const std::vector<AuditEvent>& events);

}  // namespace dm::resultstool
