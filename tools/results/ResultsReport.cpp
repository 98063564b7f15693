/*
 * Reads one results database into a FileReport and explains in plain words why one cannot be read.
 * OpenResultsDatabase checks a local file's header, attaches, and refuses a database holding code
 * that runs by itself. ReadResultsDatabase then reads everything in one transaction: schema
 * version, changes, groups, sessions and, if asked, the audit. The order matters, because sessions
 * add up their extra time from the changes and are counted into the groups. The caller's report is
 * assigned only at the very end, so a failed read leaves it untouched.
 */
#include "ResultsReport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "common/Cp1251.h"
#include "common/DayCount.h"
#include "content/URecode.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "db/StoredCode.h"

namespace dm::resultstool {

namespace {

// Changes ASCII letters only, whatever the locale; other bytes of an engine message stay as they
// are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Both sides must already be lower case: the text by Lower, `part` as written in the call.
bool Has(const std::string& lowered, const char* part) { return lowered.find(part) != std::string::npos; }

// The engine's status text on one line: its lines joined, the leading dashes of the later ones dropped.
std::string OneLine(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    // Runs once more when pos equals the size, which handles an empty last line; pos then passes
    // the size and the loop ends. "Error\n-cause one\n-cause two" becomes "Error: cause one: cause
    // two".
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        while (!line.empty() && (line.front() == '-' || line.front() == ' ')) line.erase(0, 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out += (out.empty() ? "" : ": ") + line;
        pos = end + 1;
    }
    return out;
}

// What an engine error at the attach means for the room.
std::string AttachProblem(const std::string& engineText) {
    // The first match wins, so the precise phrases are tested before broad words such as
    // "connection" and "page", which occur in many messages. Tests are made on the lower-case
    // copy; the message quotes the original.
    const std::string e = OneLine(engineText);
    const std::string l = Lower(e);
    if (Has(l, "unsupported on-disk structure")) return "a database of another Firebird version (" + e + ")";
    if (Has(l, "not a valid database")) return "not a Firebird database";
    // The text returned here must begin with "locked": Open in the change code looks for that word
    // to add its advice.
    if (Has(l, "\"lock\"") || Has(l, "already opened") || Has(l, "in use"))
        return "locked: the database is open in another program (a station still running?) (" + e + ")";
    if (Has(l, "user name and password") || Has(l, "login"))
        return "login refused by the engine: give --user/--password or ISC_USER/ISC_PASSWORD (" + e + ")";
    if (Has(l, "no such file")) return "no such file";
    if (Has(l, "connection") || Has(l, "unavailable database") || Has(l, "network"))
        return "server not reachable or refused the connection (" + e + ")";
    if (Has(l, "corrupt") || Has(l, "page") || Has(l, "\"read\"")) return "damaged or truncated (" + e + ")";
    // An error matching none of the phrases still reaches the user in the engine's own words.
    return "cannot be opened (" + e + ")";
}

// Put together byte by byte, so the result does not depend on this computer's byte order: 0x00
// 0x20 gives 0x2000, which is 8192.
std::uint16_t Le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// What can be told of a local file before the engine sees it; empty when it looks like a database.
std::string LocalFileProblem(const std::string& path) {
    // Uses file calls alone, so a wrong file gets a clear reason without an attach. The tests go
    // from coarse to fine, and the later ones rely on a regular file that is not empty.
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0)
        return errno == ENOENT ? "no such file" : std::string("cannot be read: ") + std::strerror(errno);
    if (S_ISDIR(sb.st_mode)) return "a folder, not a database file";
    if (!S_ISREG(sb.st_mode)) return "not a regular file";
    if (sb.st_size == 0) return "an empty file, not a database";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    // Zero-filled, so that a file shorter than 32 bytes or a failed read leaves defined bytes; the
    // page size is then set to 0 and the file is refused below.
    unsigned char head[32] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    // The header page: page type 1, then at byte 16 the page size and at 18 the on-disk structure
    // version with the Firebird flag (0x8000).
    const unsigned pageSize = n == static_cast<ssize_t>(sizeof head) ? Le16(head + 16) : 0;
    // A power of two has a single bit set: 8192 & 8191 is 0, while 8200 & 8199 is not. The test
    // for 0 also guards the remainder taken further down.
    const bool powerOfTwo = pageSize != 0 && (pageSize & (pageSize - 1)) == 0;
    if (head[0] != 1 || pageSize < 1024 || !powerOfTwo || (Le16(head + 18) & 0x8000) == 0)
        return "not a Firebird database";
    const std::string size = std::to_string(sb.st_size) + " bytes";
    // With pages of 8192 bytes a file of 1000000 bytes leaves a remainder of 576 and is reported
    // as truncated; the later test wants at least 32768 bytes.
    if (sb.st_size % pageSize != 0)
        return "truncated: " + size + ", not a whole number of " + std::to_string(pageSize) + "-byte pages";
    // Header, page inventory, transaction inventory and the first pointer page at the least.
    if (sb.st_size < static_cast<off_t>(pageSize) * 4)
        return "truncated: " + size + " is too short for a database";
    return {};
}

// A database that would run code of its own on the reads (or could run it on a station's writes) is
// of another schema; checked before any of its tables is read.
std::string StoredCodeProblem(db::Connection& c, bool server) {
    // The room's audit triggers are expected in a server database and are let through by name; a
    // local file gets no exception.
    const std::vector<std::string> found =
        db::SelfRunningCode(c, server ? db::ServerAuditTriggers() : std::vector<std::string>{});
    if (found.empty()) return {};
    std::string names;
    for (const std::string& f : found) names += (names.empty() ? "" : ", ") + f;
    return "another schema: the database holds code that runs by itself (" + names + "); not read";
}

// The schema version as the client checks it: the last versions row counts.
std::string SchemaProblem(db::Connection& c, db::Transaction& tx, FileReport& r) {
    // Each table is looked for before it is queried, so a foreign database gets a reason instead
    // of an engine error. The versions are stored in the report on the way.
    if (!db::ExistsFBTable(c, "versions")) return "not a results database (no versions table)";
    for (const auto& row : db::Query(tx, "select resversion, dalmirotversion from versions")) {
        r.resVersion = row.bytes("resversion");
        r.programVersion = row.bytes("dalmirotversion");
    }
    if (r.resVersion != db::kResDbVersion)
        return "results database of another version (\"" + FromCp1251(r.resVersion).toUtf8().toStdString() +
               "\"; this command reads " + db::kResDbVersion + ")";
    for (const char* table : {"r_resgrps", "r_fios", "r_results"})
        if (!db::ExistsFBTable(c, table))
            return std::string("not a results database (no ") + table + " table)";
    return {};
}

// Keeps a missing date apart from a real one: null becomes nullopt, not day zero.
std::optional<QDateTime> DateOf(const db::Row& row, const char* column) {
    if (row.isNull(column)) return std::nullopt;
    return FromEngineDays(row.timestamp(column));
}

// Keyed by id, so that ReadSessions finds a session's group directly and the groups come out in id
// order.
void ReadGroups(db::Transaction& tx, std::map<std::int32_t, GroupLine>& groups) {
    for (const auto& row : db::Query(tx, "select id, groupname, subjname, nfios from r_resgrps")) {
        GroupLine g;
        g.id = row.int32("id");
        g.name = row.blob("groupname");
        g.subject = row.bytes("subjname");
        g.nfios = row.int32("nfios");
        groups[g.id] = g;
    }
}

struct TaskTotals {
    int tasks = 0, answered = 0;
    std::int64_t used = 0;
};

// One grouped query for all sessions instead of one per session. A session without rows in
// r_results has no entry in the map.
std::map<std::int32_t, TaskTotals> ReadTaskTotals(db::Transaction& tx) {
    std::map<std::int32_t, TaskTotals> totals;
    for (const auto& row :
         db::Query(tx,
                   "select fioid, count(*) as tasks, count(case when result = 0 then 1 end) as "
                   "answered, coalesce(sum(soltime), 0) as used from r_results group by fioid")) {
        // Three rows with results 0, 0 and 5 and times 30, 40 and 50 give tasks 3, answered 2 and
        // used 120: the case yields null for a result other than 0, and count skips nulls.
        TaskTotals& t = totals[row.int32("fioid")];
        t.tasks = row.int32("tasks");
        t.answered = row.int32("answered");
        t.used = row.int64("used");
    }
    return totals;
}

// Needs r.changes and the groups read beforehand. Besides filling r.sessions it counts each
// session into its group.
void ReadSessions(db::Transaction& tx, FileReport& r, std::map<std::int32_t, GroupLine>& groups) {
    const auto totals = ReadTaskTotals(tx);
    for (const auto& row : db::Query(tx,
                                     "select id, resgrpid, name, finished, startdate, enddate, SecRemained, "
                                     "nrecoveries, compname from r_fios")) {
        SessionLine s;
        s.id = row.int32("id");
        s.groupId = row.int32("resgrpid");
        s.login = row.bytes("name");
        s.station = row.blob("compname");
        s.finished = row.bytes("finished") == "y";
        // Without an entry the session keeps its default totals.
        if (auto t = totals.find(s.id); t != totals.end()) {
            s.tasks = t->second.tasks;
            s.answered = t->second.answered;
            s.usedSeconds = t->second.used;
        }
        if (!row.isNull("SecRemained")) s.leftSeconds = row.int64("SecRemained");
        s.recoveries = row.int32("nrecoveries");
        s.first = DateOf(row, "startdate");
        s.last = DateOf(row, "enddate");
        // Several additions to one session are summed: 600 and 300 seconds give 900. Records of
        // other actions, such as "reset", are passed over.
        for (const ChangeLine& ch : r.changes)
            if (ch.fioId == s.id && ch.action == "add-time") s.extraSeconds += ch.seconds;

        auto [it, added] = groups.try_emplace(s.groupId);
        GroupLine& g = it->second;
        if (added) {
            g.id = s.groupId;
            g.missing = true;
        }
        s.groupName = g.name;
        s.subject = g.subject;
        // The middle branch counts the session before it tests `finished`, so open sessions are
        // counted too. One finished, one open and one set-aside session give sessions 2 and
        // finished 1, with one login in each of the two lists.
        if (s.Resit())  // set aside: counted in neither nfios nor the group's sessions
            g.resitLogins.push_back(s.login);
        else if (++g.sessions; s.finished)
            ++g.finished;
        else
            g.unfinishedLogins.push_back(s.login);
        r.sessions.push_back(std::move(s));
    }
}

std::optional<std::int32_t> IntOf(const db::Row& row, const char* column) {
    if (row.isNull(column)) return std::nullopt;
    return row.int32(column);
}

// Columns of fixed length come back padded with blanks, which would spoil comparisons of names.
std::string Trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void ReadAudit(db::Connection& c, db::Transaction& tx, FileReport& r) {
    // A database without the audit table is no error: hasAudit stays false and the command prints
    // the ordinary summary for it.
    r.hasAudit = db::ExistsFBTable(c, db::kAuditTable);
    if (!r.hasAudit) return;
    for (const auto& row : db::Query(tx,
                                     "select id, table_name, action, row_id, row_no, fio_id, finished, "
                                     "recoveries, written_at, client_address, client_process, engine_user "
                                     "from dm_audit_log order by id")) {
        AuditRow a;
        a.id = row.int64("id");
        a.table = Trimmed(row.bytes("table_name"));
        // An action other than "U" is taken as an insert.
        a.action = row.bytes("action") == "U" ? 'U' : 'I';
        a.rowId = IntOf(row, "row_id");
        a.rowNo = IntOf(row, "row_no");
        a.fioId = IntOf(row, "fio_id");
        a.finished = row.isNull("finished") ? std::string() : row.bytes("finished");
        a.recoveries = IntOf(row, "recoveries");
        a.at = DateOf(row, "written_at");
        // The three text columns are treated alike: null becomes an empty string, and trailing
        // blanks are cut.
        for (auto [to, column] : {std::pair{&a.address, "client_address"},
                                  std::pair{&a.process, "client_process"}, std::pair{&a.user, "engine_user"}})
            *to = row.isNull(column) ? std::string() : Trimmed(row.bytes(column));
        r.audit.push_back(std::move(a));
    }
}

void ReadChanges(db::Connection& c, db::Transaction& tx, FileReport& r) {
    // The table exists only after a first change was attempted, so its absence simply means no
    // changes.
    if (!db::ExistsFBTable(c, kChangesTable)) return;
    for (const auto& row :
         db::Query(tx, std::string("select fioid, login, action, seconds, who, changed, note "
                                   "from ") +
                           kChangesTable + " order by changed, fioid")) {
        ChangeLine ch;
        ch.fioId = row.int32("fioid");
        ch.login = row.bytes("login");
        ch.action = row.bytes("action");
        ch.seconds = row.int64("seconds");
        ch.who = row.bytes("who");
        ch.at = DateOf(row, "changed");
        ch.note = row.bytes("note");
        r.changes.push_back(std::move(ch));
    }
}

}  // namespace

// The same check for the change code, which needs the reason but not the versions; the report
// filled on the way is thrown away.
std::string ResultsSchemaProblem(db::Connection& c, db::Transaction& tx) {
    FileReport r;
    return SchemaProblem(c, tx, r);
}

bool SessionLine::Resit() const {
    const std::string suffix = kResitSuffix;
    // The login must be longer than the suffix, so the bare suffix is not a re-sit. The size test
    // also keeps the subtraction from wrapping around.
    return login.size() > suffix.size() &&
           login.compare(login.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ReadStudentNames(const std::string& database, const EngineLogin& login,
                      std::map<std::string, std::string>* names, std::string* reason) {
    db::ConnectParams p;
    p.database = database;
    // As with results files, a local database is opened as SYSDBA whatever user was given.
    p.user = IsServerDatabase(database) ? login.user : "SYSDBA";
    p.password = login.password;
    p.noDbTriggers = db::IsSysdba(p.user);
    db::Connection c;
    try {
        c.attach(p);
        if (!db::ExistsFBTable(c, "p_fios")) {
            *reason = "not a task database (no p_fios table)";
            return false;
        }
        db::Transaction tx(c);
        tx.begin();
        // Entries go straight into the caller's map, keyed by the login as stored. An error midway
        // can leave part of them there, so the map is to be used only after true.
        for (const auto& row : db::Query(tx, "select name, fio from p_fios"))
            (*names)[row.bytes("name")] = Recode(row.bytes("fio"));
        tx.commit();
    } catch (const std::exception& e) {
        *reason = AttachProblem(e.what());
        return false;
    }
    c.detach();
    return true;
}

void ApplyNames(const std::map<std::string, std::string>& names, std::vector<FileReport>& reports) {
    // Length of the suffix, cut off before the look-up: a session kept as "ab12~resit" gets the
    // name of "ab12". A login without a match keeps its fullName unchanged.
    const std::size_t cut = std::string(kResitSuffix).size();
    for (FileReport& r : reports)
        for (SessionLine& s : r.sessions) {
            const std::string login = s.Resit() ? s.login.substr(0, s.login.size() - cut) : s.login;
            if (auto it = names.find(login); it != names.end()) s.fullName = it->second;
        }
}

bool IsServerDatabase(const std::string& name) {
    // A leading "/" or "." marks a local path, so "./a:b.res" is a file while "a:b.res" counts as
    // a server name. An empty name is local.
    if (name.empty() || name.front() == '/' || name.front() == '.') return false;
    return name.find(':') != std::string::npos;
}

QDateTime FromEngineDays(double days) {
    // Rounded to the second as a count, the date and time of day are then exact.
    return LocalDateTimeOfDays(std::round(days * 86400.0) / 86400.0);
}

// After true the connection is attached and the caller detaches it; after false `reason` is set.
// The change code opens through here too, so it keeps the same rules as the report.
bool OpenResultsDatabase(const std::string& database, const EngineLogin& login, db::Connection& c,
                         std::string* reason) {
    db::ConnectParams p;
    p.database = database;
    p.user = login.user;
    p.password = login.password;
    const bool server = IsServerDatabase(database);
    // The database's own triggers stay off where the engine allows it. The embedded engine checks no
    // password: a local file is read as SYSDBA, whatever login is given for the servers.
    if (!server) p.user = "SYSDBA";
    p.noDbTriggers = db::IsSysdba(p.user);
    if (!server) {
        if (std::string problem = LocalFileProblem(database); !problem.empty()) {
            *reason = problem;
            return false;
        }
        std::error_code ec;
        // A relative name is made absolute for the engine; if that fails, the name is used as
        // typed.
        const auto absolute = std::filesystem::absolute(database, ec);
        if (!ec) p.database = absolute.string();
    }
    try {
        c.attach(p);
    } catch (const db::DbError& e) {
        *reason = AttachProblem(e.what());
        return false;
    }
    try {
        if (std::string problem = StoredCodeProblem(c, server); !problem.empty()) {
            *reason = problem;
            c.detach();
            return false;
        }
    } catch (const std::exception& e) {
        *reason = "damaged or unreadable (" + OneLine(e.what()) + ")";
        // Detached here because the caller gets false and does not expect an open connection.
        c.detach();
        return false;
    }
    return true;
}

bool ReadResultsDatabase(const std::string& database, const EngineLogin& login, FileReport* out,
                         std::string* reason, bool withAudit) {
    FileReport r;
    r.database = database;
    db::Connection c;
    if (!OpenResultsDatabase(database, login, c, reason)) return false;
    try {
        db::Transaction tx(c);
        tx.begin();
        if (std::string problem = SchemaProblem(c, tx, r); !problem.empty()) {
            *reason = problem;
            return false;
        }
        // An ordered map, so the groups leave it sorted by id.
        std::map<std::int32_t, GroupLine> groups;
        ReadChanges(c, tx, r);
        ReadGroups(tx, groups);
        ReadSessions(tx, r, groups);
        if (withAudit) ReadAudit(c, tx, r);
        tx.commit();
        for (auto& [id, g] : groups) {
            // Rows come from the database in no stated order; sorting the logins makes repeated
            // runs print the same lists.
            std::sort(g.unfinishedLogins.begin(), g.unfinishedLogins.end());
            std::sort(g.resitLogins.begin(), g.resitLogins.end());
            r.groups.push_back(std::move(g));
        }
    } catch (const std::exception& e) {  // engine errors, and a column of another schema missing
        *reason = "damaged or unreadable (" + OneLine(e.what()) + ")";
        return false;
    }
    c.detach();
    // Sessions of a group stand together, by login and then by id, so several sessions of one
    // login appear oldest id first. Logins are compared as stored bytes.
    std::stable_sort(r.sessions.begin(), r.sessions.end(), [](const SessionLine& a, const SessionLine& b) {
        if (a.groupId != b.groupId) return a.groupId < b.groupId;
        if (a.login != b.login) return a.login < b.login;
        return a.id < b.id;
    });
    *out = std::move(r);
    return true;
}

}  // namespace dm::resultstool
