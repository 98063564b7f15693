// The room's console without a window: every session of the room's results database as one row of
// the live view, the totals above it, and its text for a terminal.
#pragma once

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ResultsReport.h"

namespace dm::room {

enum class SessionState { InProgress, Recovered, Stale, Finished, Resit };

// "in progress", "recovered", "stale", "finished", "re-sit".
const char* StateName(SessionState s);

struct RoomRow {
    std::string database;
    std::int32_t fioId = 0;
    std::string station;  // r_fios.compname: where the session started (Windows-1251, as the rest)
    std::string login, name, group;
    SessionState state = SessionState::InProgress;
    int answered = 0, tasks = 0;
    // In progress: the time left at the last save less the time since; stale: as saved (what a
    // recovery resumes with); finished: none.
    std::optional<std::int64_t> leftSeconds;
    std::optional<QDateTime> lastActivity;
    int recoveries = 0;
    std::int64_t addedSeconds = 0;
};

struct GroupCount {
    std::string name;
    int nfios = 0, finished = 0;
    bool missing = false;
    bool Agrees() const { return !missing && nfios == finished; }
};

struct RoomView {
    bool live = false;  // read from a server database; otherwise collected copies
    QDateTime readAt;
    int staleMinutes = 0;
    int started = 0, inProgress = 0, finished = 0, stale = 0, resits = 0;
    std::vector<RoomRow> rows;  // by station, then login
    std::vector<GroupCount> groups;
    std::vector<std::string> problems;  // one line per database that could not be read
};

// The view of what the databases hold at `now`. A session with no save for more than staleMinutes is
// stale (only in a live view: copies are not compared with the clock).
RoomView BuildView(const std::vector<resultstool::FileReport>& reports, const QDateTime& now,
                   int staleMinutes, bool live);

// Where the console reads: one server database, or local files and folders of collected copies.
struct RoomSource {
    std::vector<std::string> databases;
    resultstool::EngineLogin login;
    std::string names;  // a task database for the students' names; empty for none
};

// One refresh: every database attached, read in one transaction and detached again.
RoomView ReadRoom(const RoomSource& source, const QDateTime& now, int staleMinutes);

// Time as h:mm:ss; "-" for none.
std::string LeftText(const std::optional<std::int64_t>& seconds);

// The totals line and the groups line above the table.
std::string TotalsText(const RoomView& v);
std::string GroupsText(const RoomView& v);

// The view for a terminal: the source, the totals, the groups and the table (texts made Visible).
std::string FormatRoomText(const RoomView& v);

}  // namespace dm::room
