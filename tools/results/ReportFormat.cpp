#include "ReportFormat.h"

#include <QString>
#include <QStringList>

#include "common/Cp1251.h"

namespace dm::resultstool {

namespace {

QString Q(const std::string& cp1251) { return FromCp1251(cp1251); }
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }
std::string N(std::int64_t v) { return std::to_string(v); }

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return N(n) + " " + (n == 1 ? one : many);
}

QString When(const std::optional<QDateTime>& t, const char* format) {
    return t ? t->toString(QString::fromLatin1(format)) : QStringLiteral("-");
}

QString GroupTitle(const GroupLine& g) {
    if (g.missing) return QStringLiteral("id %1 (no r_resgrps row)").arg(g.id);
    return Q(g.name).isEmpty() ? QStringLiteral("id %1").arg(g.id) : Q(g.name);
}

QString Logins(const std::vector<std::string>& logins) {
    QStringList l;
    for (const auto& s : logins) l << Q(s);
    return l.join(QStringLiteral(", "));
}

// Columns padded to their widest cell, two blanks apart; the last column is not padded.
std::string Table(const std::vector<QStringList>& rows, const QString& indent) {
    std::vector<qsizetype> width;
    for (const auto& r : rows)
        for (qsizetype i = 0; i < r.size(); ++i) {
            if (static_cast<qsizetype>(width.size()) <= i) width.push_back(0);
            width[static_cast<std::size_t>(i)] = std::max(width[static_cast<std::size_t>(i)], r[i].size());
        }
    std::string out;
    for (const auto& r : rows) {
        QString line = indent;
        for (qsizetype i = 0; i < r.size(); ++i)
            line += i + 1 < r.size() ? r[i].leftJustified(width[static_cast<std::size_t>(i)] + 2) : r[i];
        out += Utf8(line) + "\n";
    }
    return out;
}

QStringList SessionCells(const SessionLine& s) {
    return {Q(s.login),
            s.groupName.empty() ? QStringLiteral("id %1").arg(s.groupId) : Q(s.groupName),
            s.finished ? QStringLiteral("yes") : QStringLiteral("no"),
            QStringLiteral("%1/%2").arg(s.answered).arg(s.tasks),
            QString::fromStdString(Duration(s.usedSeconds)),
            s.leftSeconds ? QString::fromStdString(Duration(*s.leftSeconds)) : QStringLiteral("-"),
            QString::number(s.recoveries),
            When(s.first, "dd.MM.yyyy HH:mm:ss"),
            When(s.last, "dd.MM.yyyy HH:mm:ss")};
}

std::string GroupText(const GroupLine& g) {
    std::string line = "  group " + Utf8(GroupTitle(g)) +
                       (g.subject.empty() ? std::string() : " (" + Utf8(Q(g.subject)) + ")") + ": " +
                       N(g.finished) + " of " + Plural(g.sessions, "session", "sessions") + " finished";
    if (!g.unfinishedLogins.empty()) line += " (not finished: " + Utf8(Logins(g.unfinishedLogins)) + ")";
    if (g.missing)
        return line + "; NO GROUP ROW: these sessions belong to a group the database does not hold\n";
    if (g.Agrees()) return line + "; nfios " + N(g.nfios) + " agrees\n";
    return line + "; nfios " + N(g.nfios) + " DISAGREES: the group row counts " + N(g.nfios) +
           " finished, the sessions show " + N(g.finished) + "\n";
}

}  // namespace

std::string Duration(std::int64_t seconds) {
    const bool negative = seconds < 0;
    const std::int64_t s = negative ? -seconds : seconds;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", negative ? "-" : "",
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return buf;
}

std::string CsvField(const std::string& utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string FormatText(const std::vector<FileReport>& reports, int failed) {
    std::string out;
    int sessions = 0, finished = 0, disagreeing = 0;
    for (const FileReport& r : reports) {
        out += r.database + ": results " + r.resVersion + " (last opened by " +
               (r.programVersion.empty() ? std::string("-") : r.programVersion) + "), " +
               Plural(static_cast<std::int64_t>(r.sessions.size()), "session", "sessions") + " in " +
               Plural(static_cast<std::int64_t>(r.groups.size()), "group", "groups") + "\n";
        std::vector<QStringList> rows{{"login", "group", "finished", "answered", "used", "left", "recoveries",
                                       "first activity", "last activity"}};
        for (const SessionLine& s : r.sessions) {
            rows.push_back(SessionCells(s));
            ++sessions;
            finished += s.finished ? 1 : 0;
        }
        if (!r.sessions.empty()) out += Table(rows, QStringLiteral("  "));
        for (const GroupLine& g : r.groups) {
            out += GroupText(g);
            disagreeing += g.Agrees() ? 0 : 1;
        }
    }
    out += "total: " + Plural(sessions, "session", "sessions") + " in " +
           Plural(static_cast<std::int64_t>(reports.size()), "database", "databases") + ", " + N(finished) +
           " finished, " + N(sessions - finished) + " not finished";
    if (disagreeing > 0)
        out += "; " +
               (disagreeing == 1 ? std::string("1 group disagrees with its")
                                 : N(disagreeing) + " groups disagree with their") +
               " finished sessions";
    if (failed > 0) out += "; " + Plural(failed, "database", "databases") + " could not be read";
    return out + "\n";
}

std::string FormatCsv(const std::vector<FileReport>& reports) {
    std::string out =
        "database,record,group,subject,login,finished,answered,tasks,used,left,recoveries,first_activity,"
        "last_activity,nfios,finished_sessions,sessions,nfios_agrees,not_finished\n";
    auto line = [&out](const QStringList& fields) {
        std::string l;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (i) l += ',';
            l += CsvField(Utf8(fields[i]));
        }
        out += l + "\n";
    };
    const char* iso = "yyyy-MM-dd HH:mm:ss";
    for (const FileReport& r : reports) {
        const QString db = QString::fromUtf8(r.database.c_str());
        for (const SessionLine& s : r.sessions) {
            QStringList f = SessionCells(s);
            f[3] = QString::number(s.answered);
            line({db,
                  "session",
                  f[1],
                  Q(s.subject),
                  f[0],
                  f[2],
                  f[3],
                  QString::number(s.tasks),
                  f[4],
                  s.leftSeconds ? f[5] : QString(),
                  f[6],
                  s.first ? When(s.first, iso) : QString(),
                  s.last ? When(s.last, iso) : QString(),
                  {},
                  {},
                  {},
                  {},
                  {}});
        }
        for (const GroupLine& g : r.groups)
            line({db,
                  "group",
                  GroupTitle(g),
                  Q(g.subject),
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  {},
                  g.missing ? QString() : QString::number(g.nfios),
                  QString::number(g.finished),
                  QString::number(g.sessions),
                  g.Agrees() ? "yes" : "no",
                  Logins(g.unfinishedLogins)});
    }
    return out;
}

}  // namespace dm::resultstool
