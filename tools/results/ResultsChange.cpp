/*
 * Changes the last session of one login in a results database: more time, or setting it aside so
 * that the login starts again. Both ways go through Open, which attaches, checks the schema and
 * creates the changes table; then the session row is updated and the change recorded in one
 * transaction. The re-sit makes its backup between finding the session and updating it, so a
 * failed backup leaves the session rows alone. The login is handled as Windows-1251 bytes while
 * messages are UTF-8, so it passes through Shown before it enters a message.
 */
#include "ResultsChange.h"

#include <unistd.h>

#include <QDateTime>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>
#include <optional>

#include "ReportFormat.h"
#include "assembly/Seed.h"
#include "common/Cp1251.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "platform/Platform.h"

namespace dm::resultstool {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

// A login (Windows-1251) as the terminal may show it.
std::string Shown(const std::string& cp1251) { return Visible(FromCp1251(cp1251).toUtf8().toStdString()); }

std::string Now(const char* format) {
    return QDateTime::currentDateTime().toString(QString::fromLatin1(format)).toStdString();
}

// The student's last session row (the one the client's sign-in finds).
struct SessionRow {
    std::int32_t id = 0, groupId = 0;
    bool finished = false;
    std::int64_t left = 0;
};

// Reads the login's rows in id order and keeps overwriting `last`, so the highest id wins; no row
// gives nullopt. A session renamed by ResetSession no longer matches the name and is not found
// again.
std::optional<SessionRow> LastSession(db::Transaction& tx, const std::string& student) {
    db::Statement st(tx, "select id, resgrpid, finished, SecRemained from r_fios where name = ? order by id");
    st.bindBytes(0, student);
    std::optional<SessionRow> last;
    for (const db::Row& r : st.query()) {
        SessionRow s;
        s.id = r.int32("id");
        s.groupId = r.int32("resgrpid");
        // Exactly "y" counts as finished; another value leaves the session open to AddTime.
        s.finished = r.bytes("finished") == "y";
        s.left = r.int64("SecRemained");
        last = s;
    }
    return last;
}

// A fresh session value, as the client makes its own.
std::int32_t NewSessionValue(const std::string& student) {
    // Only the login is filled in before the seed is made. The callers write the result to
    // session_id, which takes the place of the value a running client holds.
    TSessionContext ctx;
    ctx.Student.UserLogin = student;
    return GenerateSeed(ctx);
}

// Called after the schema check has been committed and before the change's own transaction begins.
// A change refused later can therefore leave the new table behind without a row.
void EnsureChangesTable(db::Connection& c) {
    if (db::ExistsFBTable(c, kChangesTable)) return;
    c.executeImmediate(std::string("create table ") + kChangesTable +
                       " (fioid integer, login varchar(250), action varchar(20), seconds integer, "
                       "who varchar(250), changed timestamp, note varchar(1000))");
}

// Works in the caller's transaction, so the record and the change it describes are committed or
// undone together. Values are bound, not joined into the SQL, because login, author and note are
// free text.
void Record(db::Transaction& tx, const ChangeRequest& rq, std::int32_t fioId, const char* action,
            std::int64_t seconds, const std::string& note) {
    db::Statement st(tx,
                     std::string("insert into ") + kChangesTable +
                         " (fioid, login, action, seconds, who, changed, note) values (?, ?, ?, ?, ?, ?, ?)");
    st.bindInt(0, fioId);
    st.bindBytes(1, rq.student);
    st.bindBytes(2, action);
    st.bindInt(3, seconds);
    st.bindBytes(4, rq.who);
    // The time goes in as text that the engine converts to a timestamp; with dots Firebird reads
    // it as day, month, year. It is the clock of this computer, not the server's.
    st.bindBytes(5, Now("dd.MM.yyyy HH:mm:ss"));
    st.bindBytes(6, note);
    st.execute();
}

// Attached, checked and with the changes table: the connection to change. False with the reason.
bool Open(const ChangeRequest& rq, db::Connection& c, std::string* reason) {
    if (!OpenResultsDatabase(rq.database, rq.login, c, reason)) {
        // Relies on AttachProblem beginning its message for an open database with "locked";
        // changing that word there loses this advice. A server database keeps the plain reason.
        if (!IsServerDatabase(rq.database) && reason->rfind("locked", 0) == 0)
            *reason =
                "a client holds this file (a station still running?): end that client first, then "
                "run the command again (" +
                *reason + ")";
        return false;
    }
    try {
        // The check has a transaction of its own, finished before the table is created on the same
        // connection.
        db::Transaction tx(c);
        tx.begin();
        std::string problem = ResultsSchemaProblem(c, tx);
        tx.commit();
        if (!problem.empty()) {
            *reason = problem;
            c.detach();
            return false;
        }
        EnsureChangesTable(c);
    } catch (const std::exception& e) {
        *reason = std::string("cannot be changed (") + e.what() + ")";
        c.detach();
        return false;
    }
    return true;
}

// "host[/port]:path" as its service manager and the path on the server.
bool SplitServerName(const std::string& name, std::string& service, std::string& path) {
    if (name.rfind("inet://", 0) == 0) return false;
    // The first colon divides the name: "host/3050:/srv/room.fdb" gives the service
    // "host/3050:service_mgr" and the path "/srv/room.fdb". Later colons stay in the path.
    const std::size_t colon = name.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    service = name.substr(0, colon) + ":service_mgr";
    path = name.substr(colon + 1);
    return !path.empty();
}

// The backup beside the database; its name does not end in ".res", so no client takes it for a
// results file. False with the reason.
bool Backup(const ChangeRequest& rq, std::string* made, std::string* reason) {
    // One stamp to the second names the backup of either kind.
    const std::string stamp = Now("yyyyMMdd-HHmmss");
    if (!IsServerDatabase(rq.database)) {
        const std::string target = rq.database + ".before-resit-" + stamp;
        std::error_code ec;
        // Without an overwrite option copy_file fails when the target exists, so a second run
        // within the same second is refused and does not replace the earlier backup.
        std::filesystem::copy_file(rq.database, target, ec);
        if (ec) {
            *reason = "no backup copy could be made (" + target + ": " + ec.message() + "); nothing changed";
            return false;
        }
        *made = target;
        return true;
    }
    std::string service, path;
    if (!SplitServerName(rq.database, service, path)) {
        *reason =
            "the database is not named as host:path or host/port:path, so no backup can be made by gbak; "
            "nothing changed";
        return false;
    }
    const QString gbak = QStandardPaths::findExecutable(QStringLiteral("gbak"));
    if (gbak.isEmpty()) {
        *reason =
            "no gbak on this computer (package firebird3.0-utils): make a backup of the database on the "
            "server first; nothing changed";
        return false;
    }
    // This path is on the server, since gbak works there through the service manager; the file is
    // not visible from here.
    const std::string target = path + ".before-resit-" + stamp + ".fbk";
    QProcess p;
    // Error output is merged into the normal output, so that readAll below can put gbak's own
    // words into the reason.
    p.setProcessChannelMode(QProcess::MergedChannels);
    const auto q = [](const std::string& s) { return QString::fromStdString(s); };
    p.start(gbak,
            {QStringLiteral("-b"), QStringLiteral("-se"), q(service), q(path), q(target),
             QStringLiteral("-user"), q(rq.login.user), QStringLiteral("-password"), q(rq.login.password)});
    // Waits at most ten minutes (600000 ms). A gbak that did not start, ran too long, crashed or
    // returned a code other than 0 counts as no backup.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *reason = "gbak made no backup (" + p.readAll().trimmed().toStdString() + "); nothing changed";
        p.kill();
        return false;
    }
    *made = target + " on the server";
    return true;
}

}  // namespace

// An unset or empty USER appears as "?", for example "SYSDBA (?@room1)".
std::string ChangeAuthor(const EngineLogin& login) {
    const char* account = ::getenv("USER");
    return login.user + " (" + (account && *account ? account : "?") + "@" + platform::ReadComputerName() +
           ")";
}

bool AddTime(const ChangeRequest& rq, int minutes, std::string* done, std::string* reason) {
    // Checked before the database is opened, so minutes out of range do not even create the
    // changes table.
    if (minutes < 1 || minutes > 600) {
        *reason = "the minutes to add must be 1 to 600";
        return false;
    }
    db::Connection c;
    if (!Open(rq, c, reason)) return false;
    try {
        db::Transaction tx(c);
        tx.begin();
        const std::optional<SessionRow> s = LastSession(tx, rq.student);
        // Logins that begin with "demo_" are refused whether or not a session was found; nothing
        // has been written by then.
        if (rq.student.rfind("demo_", 0) == 0) {
            *reason = "a rehearsal session is never resumed: no time can be added";
            return false;
        }
        if (!s || s->finished) {
            *reason = !s ? "no session of " + Shown(rq.student) + " in this database"
                         : "the session of " + Shown(rq.student) + " is finished: no time can be added";
            return false;
        }
        // Computed in 64 bits. Ten minutes are 600 seconds: with 120 left the session gets 720,
        // with -5 left it gets 600, because a negative rest is first raised to 0.
        const std::int64_t added = std::int64_t{minutes} * 60;
        // A session whose time ran out (nothing left) gets the minutes from now on.
        const std::int64_t left = std::max<std::int64_t>(s->left, 0) + added;
        // Time and session value change in one statement, so neither can be stored without the
        // other. Only numbers are joined into the SQL here.
        db::Statement up(tx, "update r_fios set SecRemained = " + N(left) + ", session_id = " +
                                 N(NewSessionValue(rq.student)) + " where id = " + N(s->id));
        up.execute();
        // ReadSessions adds up the seconds of rows whose action is exactly "add-time"; the two
        // spellings must stay the same.
        Record(tx, rq, s->id, "add-time", added, {});
        tx.commit();
        *done = "added " + Duration(added) + " to the session of " + Shown(rq.student) + " (id " + N(s->id) +
                "): " + Duration(left) +
                " left from its next start; a client still running it stops at its next "
                "save, the student signs in again and accepts the recovery";
    } catch (const std::exception& e) {
        // A station saving the same row at that moment is the usual cause: the transaction was undone.
        *reason = std::string("not changed, run the command again (") + e.what() + ")";
        return false;
    }
    c.detach();
    return true;
}

bool ResetSession(const ChangeRequest& rq, std::string* done, std::string* reason) {
    db::Connection c;
    if (!Open(rq, c, reason)) return false;
    try {
        {
            // A first look in a short transaction, so that a mistyped login does not cost a
            // backup. It is committed before the backup starts, and no transaction stays open
            // while that runs.
            db::Transaction look(c);
            look.begin();
            const bool found = LastSession(look, rq.student).has_value();
            look.commit();
            if (!found) {
                *reason = "no session of " + Shown(rq.student) + " in this database";
                return false;
            }
        }
        std::string backup;
        if (!Backup(rq, &backup, reason)) return false;
        db::Transaction tx(c);
        tx.begin();
        // Looked up again because stations may have written during the backup; the row found here,
        // not the earlier one, is changed.
        const std::optional<SessionRow> s = LastSession(tx, rq.student);
        if (!s) {
            *reason = "no session of " + Shown(rq.student) + " in this database";
            return false;
        }
        db::Statement up(tx, "update r_fios set name = ?, session_id = " + N(NewSessionValue(rq.student)) +
                                 " where id = " + N(s->id));
        // Bound as bytes because the name is Windows-1251. The row keeps its id, so its results
        // stay attached to it.
        up.bindBytes(0, rq.student + kResitSuffix);
        up.execute();
        // An unfinished session is not taken off nfios. For a finished one 12 becomes 11, and the
        // condition in the SQL keeps 0 from turning negative. ReadSessions leaves set-aside
        // sessions out of its count too, so both sides still agree.
        if (s->finished) {
            db::Statement g(
                tx, "update r_resgrps set nfios = nfios - 1 where id = " + N(s->groupId) + " and nfios > 0");
            g.execute();
        }
        // No seconds are added by a re-sit; the note tells where the backup is.
        Record(tx, rq, s->id, "reset", 0, "backup " + backup);
        tx.commit();
        *done = "the session of " + Shown(rq.student) + " (id " + N(s->id) + ", " +
                (s->finished ? "finished, counted out of its group's nfios" : "not finished") +
                ") is kept as " + Shown(rq.student + kResitSuffix) + "; " + Shown(rq.student) +
                " may start afresh. Backup: " + Visible(backup);
    } catch (const std::exception& e) {
        // A station saving the same row at that moment is the usual cause: the transaction was undone.
        *reason = std::string("not changed, run the command again (") + e.what() + ")";
        return false;
    }
    c.detach();
    return true;
}

}  // namespace dm::resultstool
