/*
 * Judges the writes recorded in a results database and words the verdict. FindAuditEvents walks
 * the rows once, keeping for each session the station, the recovery count and whether it has
 * ended, and compares each row with what earlier rows left there; the rows must therefore come in
 * the order they were written. FormatAudit takes the resulting events, adds the database name and
 * logins, and closes with a count. Texts from the database pass through Visible before they reach
 * the output.
 */
#include "AuditReport.h"

#include <map>

#include "ReportFormat.h"
#include "ResultsReport.h"
#include "common/Cp1251.h"

namespace dm::resultstool {
namespace {

// A session's place: the station it writes from, and whether it has ended.
struct SessionState {
    std::string station;
    // Tells a session not yet seen from one whose station is the empty string, which is what a
    // local attachment leaves.
    bool known = false;
    bool ended = false;
    std::int32_t recoveries = 0;
};

// The engine reports a remote address with the client's port after a "/": the port changes with every
// attachment, the host is the station.
std::string Host(const std::string& address) { return address.substr(0, address.rfind('/')); }

std::string AddressText(const std::string& a) { return a.empty() ? "a local attachment" : Visible(Host(a)); }

// Both separators count, so "C:\app\client.exe" and "/opt/client.exe" both give "client.exe". A
// path without either is returned whole.
std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// R_FIOS is included, so a change to the session row itself after the end is flagged like a change
// to an answer.
bool IsAnswerTable(const std::string& t) {
    return t == "R_FIOS" || t == "R_RESULTS" || t == "R_ANSWS" || t == "R_INPUTANSWS";
}

std::string WriteText(const AuditRow& r) {
    std::string s = std::string(r.action == 'I' ? "insert into " : "update of ") + Visible(r.table);
    // Appended piece by piece: GCC 12 misreads a literal prepended to a string at -O3 (-Wrestrict).
    if (r.rowId) s.append(" row ").append(std::to_string(*r.rowId));
    if (r.rowNo) s.append("/").append(std::to_string(*r.rowNo));
    if (r.at) s += " at " + r.at->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    s += " from " + AddressText(r.address) + " by " +
         (r.process.empty() ? "an unnamed process" : Visible(r.process));
    if (!r.user.empty()) s += " as " + Visible(r.user);
    return s;
}

}  // namespace

std::vector<AuditEvent> FindAuditEvents(const std::vector<AuditRow>& rows,
                                        const std::vector<std::string>& clientNames) {
    std::vector<AuditEvent> events;
    std::map<std::int32_t, SessionState> sessions;
    // One row may be flagged several times, once for each rule it breaks.
    const auto flag = [&](std::int32_t fio, const std::string& why, const AuditRow& r) {
        events.push_back({fio, true, why + ": " + WriteText(r)});
    };
    for (const AuditRow& r : rows) {
        const std::int32_t fio = r.fioId.value_or(0);
        bool client = false;
        // The comparison is exact, including case. With an empty clientNames no row matches, and
        // each is flagged.
        for (const std::string& n : clientNames) client = client || FileName(r.process) == n;
        if (!client) flag(fio, "another process", r);
        // Rows without a session get only the process check, since they have no station or end to
        // compare with.
        if (fio == 0) continue;
        SessionState& s = sessions[fio];
        // The session's station: where its row was made (or first written, for a session older than
        // the audit); a recovery moves it to the station that recovered it.
        const bool recovery =
            r.table == "R_FIOS" && r.action == 'U' && r.recoveries && *r.recoveries > s.recoveries;
        // The stored count changes only after recovery is worked out from it. Going from 0 to 1 is
        // a recovery; a later update that still carries 1 is not.
        if (r.table == "R_FIOS" && r.recoveries) s.recoveries = *r.recoveries;
        const std::string host = Host(r.address);
        if (!s.known) {
            s.station = host;
            s.known = true;
        } else if (recovery) {
            // A recovery on the same station yields no event. One on another station is reported
            // as not suspicious, and the move below makes later rows compare with the new station.
            if (host != s.station)
                events.push_back({fio, false,
                                  "recovered on " + AddressText(r.address) + " (the session was on " +
                                      AddressText(s.station) + "): " + WriteText(r)});
            s.station = host;
        } else if (host != s.station) {
            flag(fio, "another address than the session's station " + AddressText(s.station), r);
        }
        // Tested before ended is set, so the write that finishes the session is not flagged
        // itself, while the next one to these tables is.
        if (s.ended && IsAnswerTable(r.table)) flag(fio, "after the end", r);
        if (r.table == "R_FIOS" && r.finished == "y") s.ended = true;
    }
    return events;
}

std::string FormatAudit(const FileReport& r, const std::vector<AuditEvent>& events) {
    const std::string db = Visible(r.database);
    std::map<std::int32_t, std::string> logins;
    for (const SessionLine& s : r.sessions)
        logins[s.id] = Visible(FromCp1251(s.login).toUtf8().toStdString());
    std::string out;
    int suspicious = 0;
    for (const AuditEvent& e : events) {
        // Recoveries are printed but not counted, so an audit that lists some can still close with
        // "none from another address or process".
        suspicious += e.suspicious ? 1 : 0;
        out += db + ": ";
        if (e.fioId == 0) {
            out += "group rows";
        } else {
            out += "session " + std::to_string(e.fioId);
            if (auto l = logins.find(e.fioId); l != logins.end()) out += " (" + l->second + ")";
        }
        out += (e.suspicious ? ": SUSPICIOUS write, " : ": ") + e.text + "\n";
    }
    out += db + ": audit of " + std::to_string(r.audit.size()) + " writes of " +
           std::to_string(r.sessions.size()) + " sessions: ";
    out += suspicious == 0 ? "none from another address or process, none to the answers after the end\n"
                           : std::to_string(suspicious) + " suspicious\n";
    return out;
}

}  // namespace dm::resultstool
