/*
 * Turns the collected results of the databases into a text report for the terminal and a CSV file.
 * Both start from SessionCells, which fixes the order of a session's basic cells; the text side
 * widens that list and lays it out in padded columns, the CSV side picks cells from it by index.
 * Database texts arrive as CP1251 bytes, become QString through Q and leave as UTF-8. On the way
 * out they are made harmless to the medium: Visible escapes control characters for the terminal,
 * CsvText and CsvField quote for CSV.
 */
#include "ReportFormat.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <string_view>

#include "common/Cp1251.h"

namespace dm::resultstool {

namespace {

QString Q(const std::string& cp1251) { return FromCp1251(cp1251); }
std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }
std::string N(std::int64_t v) { return std::to_string(v); }

// Bytes of the well-formed UTF-8 sequence that begins at i (lead byte 0x80 or above); 0 when none does.
std::size_t SequenceLength(const std::string& s, std::size_t i) {
    // Reading past the end gives 0, which lies below every continuation range, so a sequence cut
    // off by the end of the string fails the tests below instead of being read beyond its bounds.
    const auto at = [&s](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    const unsigned c = at(i);
    std::size_t n = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    // Lead bytes 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII
    // characters.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // up to U+10FFFF
    } else {
        return 0;
    }
    // Only the second byte has a range that depends on the lead byte. E2 82 AC passes and gives 3,
    // while E0 80 80 fails here because 80 is below A0.
    if (at(i + 1) < low || at(i + 1) > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return n;
}

// A text for the terminal.
QString Shown(const QString& s) { return QString::fromUtf8(Visible(Utf8(s))); }

std::string Plural(std::int64_t n, const char* one, const char* many) {
    return N(n) + " " + (n == 1 ? one : many);
}

// An absent time becomes "-". FormatCsv wants an empty field instead, so it tests the time itself
// before calling this.
QString When(const std::optional<QDateTime>& t, const char* format) {
    return t ? t->toString(QString::fromLatin1(format)) : QStringLiteral("-");
}

// The title is not escaped here; GroupText passes it through Shown and FormatCsv through CsvText.
QString GroupTitle(const GroupLine& g) {
    if (g.missing) return QStringLiteral("id %1 (no r_resgrps row)").arg(g.id);
    return Q(g.name).isEmpty() ? QStringLiteral("id %1").arg(g.id) : Q(g.name);
}

QString Logins(const std::vector<std::string>& logins) {
    QStringList l;
    for (const auto& s : logins) l << Q(s);
    return l.join(QStringLiteral(", "));
}

// Columns padded to their widest cell (as shown), two blanks apart; the last column is not padded.
std::string Table(std::vector<QStringList> rows, const QString& indent) {
    // Cells are escaped before the widths are measured, because escaping lengthens them: a tab
    // turns into the two characters \t. The rows are a copy, so the caller's cells stay as they
    // were.
    for (auto& r : rows)
        for (QString& cell : r) cell = Shown(cell);
    std::vector<qsizetype> width;
    for (const auto& r : rows)
        for (qsizetype i = 0; i < r.size(); ++i) {
            // The list of widths grows as longer rows turn up, so rows need not have the same
            // number of cells.
            if (static_cast<qsizetype>(width.size()) <= i) width.push_back(0);
            width[static_cast<std::size_t>(i)] = std::max(width[static_cast<std::size_t>(i)], r[i].size());
        }
    std::string out;
    for (const auto& r : rows) {
        QString line = indent;
        // A column whose widest cell has 4 characters is padded to 6. The last cell of a row gets
        // no padding, which avoids trailing blanks.
        for (qsizetype i = 0; i < r.size(); ++i)
            line += i + 1 < r.size() ? r[i].leftJustified(width[static_cast<std::size_t>(i)] + 2) : r[i];
        out += Utf8(line) + "\n";
    }
    return out;
}

// The order is relied on elsewhere: TextCells inserts at fixed positions and FormatCsv reads cells
// 0, 1, 2, 4, 5 and 6. A cell added or moved here means changing both, along with the header in
// FormatText.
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

// The text report's row: the summary's cells with the name and the station after the login, the time
// added after the time left.
QStringList TextCells(const SessionLine& s) {
    QStringList c = SessionCells(s);
    // Each position counts the cells inserted before it. Name and station push "finished" from 2
    // to 4 and "recoveries" from 6 to 8, so the added time at 8 lands between "left" and
    // "recoveries", and c[4] is still "finished" when the re-sit mark is appended.
    c.insert(1, s.fullName.empty() ? QStringLiteral("-") : Q(s.fullName));
    c.insert(2, s.station.empty() ? QStringLiteral("-") : Q(s.station));
    c.insert(8, QString::fromStdString(AddedTime(s.extraSeconds)));
    if (s.Resit()) c[4] += QStringLiteral(" (re-sit)");
    return c;
}

// An action other than the two known ones is printed as stored, after escaping. An "add-time" of
// 600 seconds reads "added 0:10:00 to" followed by the login.
std::string ChangeText(const ChangeLine& ch) {
    const std::string what = ch.action == "add-time" ? "added " + Duration(ch.seconds) + " to"
                             : ch.action == "reset"  ? "re-sit of"
                                                     : Utf8(Shown(Q(ch.action)));
    std::string line = "  change " + Utf8(Shown(When(ch.at, "dd.MM.yyyy HH:mm:ss"))) + ": " + what + " " +
                       Utf8(Shown(Q(ch.login))) + " by " + Utf8(Shown(Q(ch.who)));
    if (!ch.note.empty()) line += " (" + Utf8(Shown(Q(ch.note))) + ")";
    return line + "\n";
}

std::string GroupText(const GroupLine& g) {
    std::string line = "  group " + Utf8(Shown(GroupTitle(g))) +
                       (g.subject.empty() ? std::string() : " (" + Utf8(Shown(Q(g.subject))) + ")") + ": " +
                       N(g.finished) + " of " + Plural(g.sessions, "session", "sessions") + " finished";
    if (!g.unfinishedLogins.empty())
        line += " (not finished: " + Utf8(Shown(Logins(g.unfinishedLogins))) + ")";
    if (!g.resitLogins.empty()) line += " (re-sits set aside: " + Utf8(Shown(Logins(g.resitLogins))) + ")";
    // Handled before the comparison of counts, because without a group row there is no stored
    // nfios to set against the sessions.
    if (g.missing)
        return line + "; NO GROUP ROW: these sessions belong to a group the database does not hold\n";
    if (g.Agrees()) return line + "; nfios " + N(g.nfios) + " agrees\n";
    return line + "; nfios " + N(g.nfios) + " DISAGREES: the group row counts " + N(g.nfios) +
           " finished, the sessions show " + N(g.finished) + "\n";
}

}  // namespace

std::string TextTable(const std::vector<QStringList>& rows, const QString& indent) {
    return Table(rows, indent);
}

// Zero is shown as "-" so that sessions with extra time stand out; 300 gives "+0:05:00".
std::string AddedTime(std::int64_t seconds) {
    if (seconds == 0) return "-";
    std::string out = "+";
    out += Duration(seconds);
    return out;
}

// The sign is taken off first, since division and remainder of a negative number would put a minus
// into each part. 3725 gives "1:02:05" and -65 gives "-0:01:05"; hours are not wrapped into days.
std::string Duration(std::int64_t seconds) {
    const bool negative = seconds < 0;
    const std::int64_t s = negative ? -seconds : seconds;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%lld:%02lld:%02lld", negative ? "-" : "",
                  static_cast<long long>(s / 3600), static_cast<long long>(s / 60 % 60),
                  static_cast<long long>(s % 60));
    return buf;
}

// The field is quoted whatever it holds, so commas and line breaks inside it need no special case.
// A quote is doubled: a"b becomes "a""b".
std::string CsvField(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// Spreadsheets may run a cell that begins with one of these characters as a formula, so an
// apostrophe is put in front; "=1+1" is written as "'=1+1". Only the first character matters.
// Values the report makes go straight to CsvField, which keeps a negative duration such as
// "-0:01:05" unchanged.
std::string CsvText(const std::string& utf8) {
    const bool formula =
        !utf8.empty() && std::string_view("=+-@\t\r").find(utf8.front()) != std::string_view::npos;
    return CsvField(formula ? "'" + utf8 : utf8);
}

// Copies printable text and replaces control characters with visible escapes. The backslash is
// doubled too, so a typed \n cannot be mistaken for an escaped line break. For that reason a text
// must pass through only once: a second pass would double the backslashes again.
std::string Visible(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    const auto hex = [&out](unsigned v) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02x", v);
        out += buf;
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            // An ill-formed byte is written as hex and only that byte is skipped, so reading picks
            // up again at the very next one. A C1 control is well formed but shown by its code:
            // the bytes C2 85 give \x85.
            const std::size_t n = SequenceLength(utf8, i);
            if (n == 0)
                hex(c);  // not UTF-8
            else if (c == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) < 0xA0)
                hex(static_cast<unsigned char>(utf8[i + 1]));  // U+0080..U+009F, the C1 controls
            else
                out.append(utf8, i, n);
            i += n == 0 ? 1 : n;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F)
            hex(c);
        else
            out += static_cast<char>(c);
        ++i;
    }
    return out;
}

// One block for each database, then a total over all of them. The failed count comes from the
// caller and only feeds the last line, as unreadable databases have no report here.
std::string FormatText(const std::vector<FileReport>& reports, int failed) {
    std::string out;
    int sessions = 0, finished = 0, disagreeing = 0, resits = 0;
    for (const FileReport& r : reports) {
        out += Visible(r.database) + ": results " + Utf8(Shown(Q(r.resVersion))) + " (last opened by " +
               (r.programVersion.empty() ? std::string("-") : Utf8(Shown(Q(r.programVersion)))) + "), " +
               Plural(static_cast<std::int64_t>(r.sessions.size()), "session", "sessions") + " in " +
               Plural(static_cast<std::int64_t>(r.groups.size()), "group", "groups") + "\n";
        // The headings must match the cells of TextCells one for one, as Table aligns by position
        // alone.
        std::vector<QStringList> rows{{"login", "name", "station", "group", "finished", "answered", "used",
                                       "left", "added", "recoveries", "first activity", "last activity"}};
        for (const SessionLine& s : r.sessions) {
            rows.push_back(TextCells(s));
            // A re-sit keeps its row in the table but is left out of the session totals, and is
            // counted separately for the last line.
            if (s.Resit()) {
                ++resits;
                continue;
            }
            ++sessions;
            finished += s.finished ? 1 : 0;
        }
        // Without sessions the table would be a lone row of headings, so it is left out.
        if (!r.sessions.empty()) out += Table(rows, QStringLiteral("  "));
        for (const GroupLine& g : r.groups) {
            out += GroupText(g);
            disagreeing += g.Agrees() ? 0 : 1;
        }
        for (const ChangeLine& ch : r.changes) out += ChangeText(ch);
    }
    out += "total: " + Plural(sessions, "session", "sessions") + " in " +
           Plural(static_cast<std::int64_t>(reports.size()), "database", "databases") + ", " + N(finished) +
           " finished, " + N(sessions - finished) + " not finished";
    // This clause and the two after it appear only when their count is above zero, so an ordinary
    // run ends right after "not finished".
    if (disagreeing > 0)
        out += "; " +
               (disagreeing == 1 ? std::string("1 group disagrees with its")
                                 : N(disagreeing) + " groups disagree with their") +
               " finished sessions";
    if (resits > 0) out += "; " + Plural(resits, "re-sit", "re-sits") + " set aside";
    if (failed > 0) out += "; " + Plural(failed, "database", "databases") + " could not be read";
    return out + "\n";
}

// Sessions and groups share one table of 22 columns, told apart by "record". Each call of line
// must supply all 22 fields in header order, with none in the columns its kind does not use, or
// later values slide under the wrong heading.
std::string FormatCsv(const std::vector<FileReport>& reports) {
    std::string out;
    // Fields are joined as they come, so they must already be quoted by CsvField or CsvText.
    auto line = [&out](const std::vector<std::string>& fields) {
        std::string l;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i) l += ',';
            l += fields[i];
        }
        out += l + "\n";
    };
    std::vector<std::string> header;
    for (const char* name : {"database",   "record",         "group",         "subject", "login",
                             "finished",   "answered",       "tasks",         "used",    "left",
                             "recoveries", "first_activity", "last_activity", "nfios",   "finished_sessions",
                             "sessions",   "nfios_agrees",   "not_finished",  "station", "name",
                             "resit",      "added"})
        header.push_back(CsvField(name));
    line(header);
    // Texts of the databases (and their names) are CsvText, the values the report makes CsvField.
    const auto text = [](const QString& s) { return CsvText(Utf8(s)); };
    const auto value = [](const QString& s) { return CsvField(Utf8(s)); };
    // An unused column is written as a pair of quotes, so it looks like the other fields.
    const std::string none = CsvField({});
    // Year first, unlike the text report, so the times sort correctly as plain text.
    const char* iso = "yyyy-MM-dd HH:mm:ss";
    for (const FileReport& r : reports) {
        const std::string db = CsvText(r.database);
        for (const SessionLine& s : r.sessions) {
            // Cell 3 holds "answered/tasks" as one text, and cells 7 and 8 hold times in the text
            // report's format, so those columns are made afresh from s. Cell 5 would be "-"
            // without a time left, hence the test before it is used.
            const QStringList f = SessionCells(s);
            line({db,
                  value("session"),
                  text(f[1]),
                  text(Q(s.subject)),
                  text(f[0]),
                  value(f[2]),
                  value(QString::number(s.answered)),
                  value(QString::number(s.tasks)),
                  value(f[4]),
                  s.leftSeconds ? value(f[5]) : none,
                  value(f[6]),
                  s.first ? value(When(s.first, iso)) : none,
                  s.last ? value(When(s.last, iso)) : none,
                  none,
                  none,
                  none,
                  none,
                  none,
                  text(Q(s.station)),
                  text(Q(s.fullName)),
                  value(s.Resit() ? "yes" : "no"),
                  value(QString::fromStdString(Duration(s.extraSeconds)))});
        }
        // Group records follow the sessions of the same database. nfios stays empty for a missing
        // group, so that it is not read as a stored count.
        for (const GroupLine& g : r.groups)
            line({db,
                  value("group"),
                  text(GroupTitle(g)),
                  text(Q(g.subject)),
                  none,
                  none,
                  none,
                  none,
                  none,
                  none,
                  none,
                  none,
                  none,
                  g.missing ? none : value(QString::number(g.nfios)),
                  value(QString::number(g.finished)),
                  value(QString::number(g.sessions)),
                  value(g.Agrees() ? "yes" : "no"),
                  text(Logins(g.unfinishedLogins)),
                  none,
                  none,
                  none,
                  none});
    }
    return out;
}

}  // namespace dm::resultstool
