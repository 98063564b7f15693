/*
 * Reads the results databases of a room and turns them into one view, which can then be printed as
 * text. ReadRoom expands the source into single databases, reads each into a report and hands the
 * reports to BuildView, which makes the rows, totals and group counts. Failed readings become
 * problem lines beside the data instead of ending the refresh. One `now` is passed down through
 * every step, so all ages and remaining times in a view refer to the same moment. Texts stay in
 * Windows-1251 in the rows and are converted only for output.
 */
#include "RoomModel.h"

#include <QStringList>
#include <algorithm>
#include <filesystem>
#include <map>

#include "ReportFormat.h"
#include "common/Cp1251.h"

namespace dm::room {

using resultstool::FileReport;
using resultstool::SessionLine;

namespace {

QString Q(const std::string& cp1251) { return FromCp1251(cp1251); }
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }
std::string N(std::int64_t v) { return std::to_string(v); }

// The order of the tests is the rule: a re-sit outranks finished, finished outranks stale, and
// stale outranks recovered. With staleMinutes 5 the limit is 300 seconds: a save 300 seconds old
// still counts as active, one 301 seconds old is stale. A session without a last save never
// becomes stale.
SessionState StateOf(const SessionLine& s, const QDateTime& now, int staleMinutes, bool live) {
    if (s.Resit()) return SessionState::Resit;
    if (s.finished) return SessionState::Finished;
    if (live && s.last && s.last->secsTo(now) > std::int64_t{staleMinutes} * 60) return SessionState::Stale;
    if (s.recoveries > 0) return SessionState::Recovered;
    return SessionState::InProgress;
}

// With 1200 seconds left at a save made 90 seconds ago, a running session in a live view shows
// 1110; a stale one, or one in a collected copy, shows 1200.
std::optional<std::int64_t> LeftOf(const SessionLine& s, SessionState state, const QDateTime& now,
                                   bool live) {
    if (state == SessionState::Finished || state == SessionState::Resit || !s.leftSeconds)
        return std::nullopt;
    std::int64_t left = std::max<std::int64_t>(*s.leftSeconds, 0);
    // A last save later than `now`, as when two clocks differ, counts as zero elapsed seconds;
    // otherwise it would add time.
    if (live && state != SessionState::Stale && s.last)
        left -= std::max<std::int64_t>(s.last->secsTo(now), 0);
    return std::max<std::int64_t>(left, 0);
}

RoomRow RowOf(const FileReport& r, const SessionLine& s, const QDateTime& now, int staleMinutes, bool live) {
    RoomRow row;
    row.database = r.database;
    row.fioId = s.id;
    row.station = s.station;
    row.login = s.login;
    row.name = s.fullName;
    row.group = s.groupName.empty() ? "id " + N(s.groupId) : s.groupName;
    row.state = StateOf(s, now, staleMinutes, live);
    row.answered = s.answered;
    row.tasks = s.tasks;
    // Needs row.state, so the state has to be set first.
    row.leftSeconds = LeftOf(s, row.state, now, live);
    row.lastActivity = s.last;
    row.recoveries = s.recoveries;
    row.addedSeconds = s.extraSeconds;
    return row;
}

// Re-sits are kept out of started, so started equals inProgress + finished + stale. Recovered
// sessions count as in progress.
void Count(RoomView& v, SessionState s) {
    if (s == SessionState::Resit) {
        ++v.resits;
        return;
    }
    ++v.started;
    if (s == SessionState::Finished) ++v.finished;
    if (s == SessionState::Stale) ++v.stale;
    if (s == SessionState::InProgress || s == SessionState::Recovered) ++v.inProgress;
}

// The databases a source names: a folder stands for its *.res files.
std::vector<std::string> Expand(const std::string& name) {
    std::error_code ec;
    // The server test comes first, so a server name is never looked up as a local path. A name
    // that is no folder, even a missing one, is passed on unchanged, and the later reading reports
    // what is wrong with it.
    if (resultstool::IsServerDatabase(name) || !std::filesystem::is_directory(name, ec)) return {name};
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(name, ec))
        if (e.path().extension() == ".res" && !e.is_directory()) files.push_back(e.path().string());
    // Directory order is unspecified; sorting keeps the databases in the same order at every
    // refresh.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

const char* StateName(SessionState s) {
    switch (s) {
        case SessionState::InProgress:
            return "in progress";
        case SessionState::Recovered:
            return "recovered";
        case SessionState::Stale:
            return "stale";
        case SessionState::Finished:
            return "finished";
        case SessionState::Resit:
            return "re-sit";
    }
    return "";
}

RoomView BuildView(const std::vector<FileReport>& reports, const QDateTime& now, int staleMinutes,
                   bool live) {
    RoomView v;
    v.live = live;
    v.readAt = now;
    v.staleMinutes = staleMinutes;
    for (const FileReport& r : reports) {
        for (const SessionLine& s : r.sessions) {
            v.rows.push_back(RowOf(r, s, now, staleMinutes, live));
            Count(v, v.rows.back().state);
        }
        for (const resultstool::GroupLine& g : r.groups) {
            GroupCount c;
            c.name = g.missing || g.name.empty() ? "id " + N(g.id) : g.name;
            c.nfios = g.nfios;
            c.missing = g.missing;
            // Leaves out re-sits, so that the number can be compared with nfios in Agrees. Only
            // sessions of the same report are counted: a group found in two databases gets two
            // entries.
            for (const SessionLine& s : r.sessions)
                if (s.groupId == g.id && s.finished && !s.Resit()) ++c.finished;
            v.groups.push_back(c);
        }
    }
    // Rows with equal station and login keep the order in which they were read, so they do not
    // swap places between refreshes.
    std::stable_sort(v.rows.begin(), v.rows.end(), [](const RoomRow& a, const RoomRow& b) {
        if (a.station != b.station) return a.station < b.station;
        return a.login < b.login;
    });
    return v;
}

RoomView ReadRoom(const RoomSource& source, const QDateTime& now, int staleMinutes) {
    std::vector<FileReport> reports;
    std::vector<std::string> problems;
    bool live = !source.databases.empty();
    for (const std::string& name : source.databases) {
        // A single folder or local file among the sources makes the whole view not live, which
        // turns off staleness and the running countdown for all rows.
        live = live && resultstool::IsServerDatabase(name);
        const std::vector<std::string> files = Expand(name);
        if (files.empty()) problems.push_back(name + ": no *.res file in this folder");
        for (const std::string& db : files) {
            FileReport r;
            std::string reason;
            // A database that fails costs only its own rows; the others are still read and shown.
            if (resultstool::ReadResultsDatabase(db, source.login, &r, &reason))
                reports.push_back(std::move(r));
            else
                problems.push_back(db + ": " + reason);
        }
    }
    // Names go into the reports before BuildView copies them into the rows. If they cannot be
    // read, the view is still built and the reason is added to the problems.
    if (!source.names.empty()) {
        std::map<std::string, std::string> names;
        std::string reason;
        if (resultstool::ReadStudentNames(source.names, source.login, &names, &reason))
            resultstool::ApplyNames(names, reports);
        else
            problems.push_back(source.names + ": " + reason);
    }
    RoomView v = BuildView(reports, now, staleMinutes, live);
    v.problems = std::move(problems);
    return v;
}

std::string LeftText(const std::optional<std::int64_t>& seconds) {
    return seconds ? resultstool::Duration(*seconds) : "-";
}

std::string TotalsText(const RoomView& v) {
    std::string t = "started " + N(v.started) + ", in progress " + N(v.inProgress) + ", finished " +
                    N(v.finished) + ", stale " + N(v.stale) + " (no save for more than " + N(v.staleMinutes) +
                    " min)";
    if (v.resits > 0) t += ", re-sits " + N(v.resits);
    return t;
}

std::string GroupsText(const RoomView& v) {
    std::string t;
    for (const GroupCount& g : v.groups) {
        t += (t.empty() ? "" : "; ") + std::string("group ") + Utf8(Q(g.name)) + ": nfios " + N(g.nfios) +
             ", finished " + N(g.finished);
        // Checked first because Agrees is also false for a missing group, which would then be
        // marked DISAGREE. A group with a row, nfios 12 and finished 11 does get that mark.
        if (g.missing)
            t += " (no group row)";
        else if (!g.Agrees())
            t += " (DISAGREE)";
    }
    return resultstool::Visible(t);
}

std::string FormatRoomText(const RoomView& v) {
    std::string out =
        v.live ? "live view, read " + Utf8(v.readAt.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
               : "collected copies, not a live view: a live view needs the room's results "
                 "database on a server";
    // Appended piece by piece: GCC 12 misreads a literal prepended to a string at -O3 (-Wrestrict).
    out.append("\n").append(TotalsText(v)).append("\n");
    if (!v.groups.empty()) out += GroupsText(v) + "\n";
    for (const std::string& p : v.problems) out += "cannot be read: " + resultstool::Visible(p) + "\n";
    std::vector<QStringList> rows{{"station", "login", "name", "group", "state", "answered", "left", "added",
                                   "last activity", "recoveries"}};
    for (const RoomRow& r : v.rows)
        rows.push_back({Q(r.station), Q(r.login), r.name.empty() ? QStringLiteral("-") : Q(r.name),
                        Q(r.group), QString::fromLatin1(StateName(r.state)),
                        QStringLiteral("%1/%2").arg(r.answered).arg(r.tasks),
                        QString::fromStdString(LeftText(r.leftSeconds)),
                        QString::fromStdString(resultstool::AddedTime(r.addedSeconds)),
                        r.lastActivity ? r.lastActivity->toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                       : QStringLiteral("-"),
                        QString::number(r.recoveries)});
    // The heading is already in rows, so the test looks at v.rows; a view without sessions prints
    // no empty table.
    if (!v.rows.empty()) out += resultstool::TextTable(rows, QString());
    return out;
}

}  // namespace dm::room
