/*
 * Turns the command line into either one change of a session or a report over many databases.
 * Parse fills Options and refuses combinations that make no sense; the engine login is then put
 * together from environment, configuration and options, and the engine is prepared before the
 * first attach. A change goes to RunChange and ends there. Otherwise folders are expanded, each
 * database is read by itself, names are added, and the reports are formatted as text, CSV or
 * audit. A failed read is written to the error stream and counted in `failed`, which decides the
 * exit status, while the run goes on with the rest.
 */
#include "ResultsCommand.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

#include "ReportFormat.h"
#include "ResultsChange.h"
#include "ResultsReport.h"
#include "app/Config.h"
#include "common/Cp1251.h"
#include "common/Version.h"
#include "db/Database.h"
#include "signin/SignIn.h"

namespace dm::resultstool {

// Printed to `out` for help and to `err` after a usage error. It repeats limits and defaults that
// the code below holds, such as 1 to 600 minutes and the client "dalmirot", so both must be
// changed together.
const char kResultsUsage[] =
    "usage: dalmirot-results [--csv | --audit [--client NAME]...] [--user NAME] [--password PASS]\n"
    "                        [--config DMconfig.ini] [--names TASKDB] [DB...]\n"
    "       dalmirot-results --add-time LOGIN MINUTES [--user NAME] [--password PASS] DB\n"
    "       dalmirot-results --reset LOGIN [--user NAME] [--password PASS] DB\n"
    "  DB              a results file (*.res), a folder of them (every *.res in it), or a database on a\n"
    "                  Firebird server as host:path or host/port:path\n"
    "  --csv           the same report as CSV (a record column tells session and group lines apart):\n"
    "                  every field quoted; a text of a database that begins with = + - @, a tab or a\n"
    "                  carriage return has an apostrophe before it, so a spreadsheet never runs it\n"
    "  --audit         for a server database with the room's audit (dalmirot-station-setup\n"
    "                  --server-results), its suspicious writes per session instead of the summary: from\n"
    "                  an address other than the session's station (a recovery moves the session and is\n"
    "                  shown as one), to the answers after the end, and from a process other than the\n"
    "                  client (as the client names itself: a client can lie); one line for a clean room.\n"
    "                  Run it with the administrator's login. A database without the audit is summarised as\n"
    "                  without --audit\n"
    "  --client NAME   a process file name taken as the client (default: dalmirot); may be repeated\n"
    "  --user NAME     engine user of a server database (default: ISC_USER, else SYSDBA)\n"
    "  --password PASS engine password (default: ISC_PASSWORD, else the [SERVER] password of --config);\n"
    "                  the embedded engine that reads local files needs none\n"
    "  --config FILE   a station's DMconfig.ini: its [SERVER] password, and when no DB is named the\n"
    "                  station's results: the server database it names, or the ResBase folder beside it\n"
    "  --names TASKDB  the students' names from a task database with plain pages (the server's, or the\n"
    "                  kit's answer key), shown beside the logins\n"
    "  --add-time LOGIN MINUTES  adds the minutes to the time left of the student's interrupted session\n"
    "                  and renews its session value: a client still running it stops at its next save\n"
    "                  (Код 18); the student signs in again, accepts the recovery and goes on with the new\n"
    "                  time. A local file must not be open in a client.\n"
    "  --reset LOGIN   a re-sit: a backup beside the database (a local file copied to\n"
    "                  NAME.before-resit-STAMP; a server database by gbak on the server, PATH.before-resit-\n"
    "                  STAMP.fbk), then the student's last session kept under LOGIN~resit (counted out of\n"
    "                  nfios when finished), so that LOGIN starts afresh\n"
    "The changes are recorded in the table dm_admin_changes (who, when, how much) and listed in the report.\n"
    "Local files are read as SYSDBA. A database's own triggers do not run (for a server database, when\n"
    "the user is SYSDBA); a database that holds triggers, or code its tables would run by themselves\n"
    "(checks, computed columns, index expressions), is of another schema and not read.\n"
    "In the text report a control character of a database's text or name is shown as \\n, \\r, \\t or\n"
    "\\x and its code in hexadecimal (\\x1b), a backslash as \\\\, and a byte that is not UTF-8 as \\x and\n"
    "its value.\n"
    "--help prints this text, --version the version.\n"
    "exit status: 0 every database read (the change made), 1 some database could not be read (the change\n"
    "refused), 2 usage error\n";

namespace {

// The optional fields tell an option that was not given from one given with an empty value: an
// empty --password is accepted and used, an empty --user is refused by Parse.
struct Options {
    bool csv = false;
    bool audit = false;
    std::vector<std::string> clients;
    std::optional<std::string> user, password, config, names;
    std::optional<std::string> addTime, reset;  // the student's login
    int minutes = 0;
    std::vector<std::string> databases;
};

// False with the problem for a usage error.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& problem) {
    // An option with a value moves `i` past it, so the value is never looked at as an option, even
    // when it begins with a dash.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--csv") {
            o.csv = true;
        } else if (a == "--audit") {
            o.audit = true;
        } else if (a == "--client") {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                problem = "missing value of --client";
                return false;
            }
            o.clients.push_back(args[++i]);
        } else if (a == "--add-time") {
            // Two values must follow, hence i + 2.
            if (i + 2 >= args.size()) {
                problem = "--add-time needs LOGIN and MINUTES";
                return false;
            }
            o.addTime = args[++i];
            const std::string& m = args[++i];
            // At most three digits reach std::stoi, so it can neither overflow nor throw. "060" is
            // taken as 60; "0", "601", "+5" and "1000" are refused.
            if (m.empty() || m.size() > 3 || m.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(m) < 1 || std::stoi(m) > 600) {
                problem = "MINUTES must be a whole number from 1 to 600";
                return false;
            }
            o.minutes = std::stoi(m);
        } else if (a == "--user" || a == "--password" || a == "--config" || a == "--names" ||
                   a == "--reset") {
            if (i + 1 >= args.size()) {
                problem = "missing value of " + a;
                return false;
            }
            (a == "--user"       ? o.user
             : a == "--password" ? o.password
             : a == "--config"   ? o.config
             : a == "--names"    ? o.names
                                 : o.reset) = args[++i];
        } else if (a.size() > 1 && a.front() == '-') {
            // A lone "-" does not come here, since the test asks for more than one character; it
            // is taken as a database name.
            problem = "unknown option " + a;
            return false;
        } else {
            o.databases.push_back(a);
        }
    }
    // With --config the list may stay empty; ApplyConfig then fills it from the station's
    // settings.
    if (o.databases.empty() && !o.config) {
        problem = "no database named";
        return false;
    }
    if (o.csv && o.audit) {
        problem = "--csv and --audit together";
        return false;
    }
    if (!o.clients.empty() && !o.audit) {
        problem = "--client without --audit";
        return false;
    }
    // The database must be written out for a change: with --config alone the list is empty here
    // and the change is refused, so an administrator never alters a database that was merely
    // implied. Two databases, both changes at once, or a report format are refused as well.
    if ((o.addTime || o.reset) && (o.databases.size() != 1 || (o.addTime && o.reset) || o.csv || o.audit)) {
        problem = "a change names one student and one database";
        return false;
    }
    if (o.user && o.user->empty()) {
        problem = "--user is empty";
        return false;
    }
    return true;
}

// A folder stands for the *.res files directly in it, in name order (the names begin with the date).
std::vector<std::string> Expand(const std::string& name, std::ostream& err, int& failed) {
    std::error_code ec;
    // The test for a server name comes first, so "host:path" is not looked up on the local disk. A
    // name that is no folder is passed on as it stands, even if it does not exist; the reader then
    // gives the reason.
    if (IsServerDatabase(name) || !std::filesystem::is_directory(name, ec)) return {name};
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(name, ec))
        if (e.path().extension() == ".res" && !e.is_directory()) files.push_back(e.path().string());
    // The directory iterator promises no order, so the report's order comes from this sort.
    std::sort(files.begin(), files.end());
    // A folder that cannot be listed also ends up here, because the iterator then yields nothing.
    // It counts as a failure, so a wrong folder does not pass for a successful empty run.
    if (files.empty()) {
        err << "dalmirot-results: " << Visible(name) << ": no *.res file in this folder\n";
        ++failed;
    }
    return files;
}

// The station's login and results from its DMconfig.ini; false with the problem.
bool ApplyConfig(Options& o, EngineLogin& login, std::string& problem) {
    IniFile ini;
    if (!ini.load(*o.config)) {
        problem = *o.config + ": cannot be read";
        return false;
    }
    if (!o.password)
        if (auto pw = ini.value("SERVER", "password")) login.password = *pw;
    // Databases named on the command line replace the station's own. Otherwise a server prefix
    // leads to the server database, and without one ResBase beside the configuration is taken,
    // later expanded as a folder. For a bare "DMconfig.ini" the parent path is empty, which gives
    // "ResBase" in the current folder.
    if (o.databases.empty()) {
        const AppConfig c = ReadAppConfig(ini, "");
        const auto beside = std::filesystem::path(*o.config).parent_path() / "ResBase";
        o.databases.push_back(!c.serverPrefix.empty() ? c.serverPrefix + c.resName : beside.string());
    }
    return true;
}

// A lock folder per user, for example /tmp/dalmirot-lock-1000 for user id 1000, keeps users of one
// computer out of each other's lock files. A FIREBIRD_LOCK that is set and not empty is left in
// force.
void PrepareEngine(const EnvLookup& env) {
    const char* lock = env("FIREBIRD_LOCK");
    if (!lock || !*lock) db::PrepareEngineEnvironment("/tmp/dalmirot-lock-" + std::to_string(::getuid()));
}

// --add-time or --reset on the one database named.
int RunChange(const Options& o, const EngineLogin& login, std::ostream& out, std::ostream& err) {
    ChangeRequest rq;
    // Parse has made sure that exactly one database is named, so front() is valid.
    rq.database = o.databases.front();
    rq.login = login;
    // Normalised and converted to Windows-1251 first, because LastSession compares the name with
    // the stored bytes.
    rq.student = ToCp1251(NormaliseLogin(QString::fromUtf8(o.addTime ? *o.addTime : *o.reset)));
    rq.who = ChangeAuthor(login);
    std::string done, reason;
    const bool ok = o.addTime ? AddTime(rq, o.minutes, &done, &reason) : ResetSession(rq, &done, &reason);
    if (!ok) {
        err << "dalmirot-results: " << Visible(rq.database) << ": " << Visible(reason) << "\n";
        return 1;
    }
    // `done` is printed as it is: the logins and the backup's name in it were made visible when it
    // was built, and a second pass would double their backslashes.
    out << Visible(rq.database) << ": " << done << "\n";
    return 0;
}

}  // namespace

int RunResultsCommand(const std::vector<std::string>& args, const EnvLookup& env, std::ostream& out,
                      std::ostream& err) {
    Options o;
    std::string problem;
    // Help and version are recognised as the first argument only, before Parse, so they need no
    // database.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out << kResultsUsage;
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        out << "dalmirot-results " << kProgramVersion << "\n";
        return 0;
    }
    if (!Parse(args, o, problem)) {
        err << "dalmirot-results: " << Visible(problem) << "\n" << kResultsUsage;
        return 2;
    }
    EngineLogin login;
    // An empty ISC_USER is ignored and the default user stays, while an empty ISC_PASSWORD is
    // taken as an empty password.
    if (const char* u = env("ISC_USER"); u && *u) login.user = u;
    if (const char* p = env("ISC_PASSWORD")) login.password = p;
    // Runs before the final options are applied and may add the database to read. A configuration
    // that cannot be read ends the run with status 2, like a usage error.
    if (o.config && !ApplyConfig(o, login, problem)) {
        err << "dalmirot-results: " << Visible(problem) << "\n";
        return 2;
    }
    // The command line is applied last, so its user and password win over whatever was set above.
    if (o.user) login.user = *o.user;
    if (o.password) login.password = *o.password;
    try {
        PrepareEngine(env);
    } catch (const std::exception& e) {
        err << "dalmirot-results: " << e.what() << "\n";
        return 1;
    }

    // A change prints no report, and --names has no effect on it.
    if (o.addTime || o.reset) return RunChange(o, login, out, err);

    // Counts unreadable databases, folders without results and a failed names database alike.
    int failed = 0;
    std::vector<FileReport> reports;
    for (const std::string& name : o.databases)
        for (const std::string& database : Expand(name, err, failed)) {
            // A fresh report for each database, kept only after a complete read, so no half-read
            // one reaches the output.
            FileReport r;
            std::string reason;
            if (ReadResultsDatabase(database, login, &r, &reason, o.audit)) {
                reports.push_back(std::move(r));
            } else {
                err << "dalmirot-results: " << Visible(database) << ": " << Visible(reason) << "\n";
                ++failed;
            }
        }
    // Names are filled in after all reads, because ApplyNames goes over the finished reports. When
    // it fails the report is still printed, with logins alone, but the exit status becomes 1.
    if (o.names) {
        std::map<std::string, std::string> names;
        std::string reason;
        if (ReadStudentNames(*o.names, login, &names, &reason)) {
            ApplyNames(names, reports);
        } else {
            err << "dalmirot-results: " << Visible(*o.names) << ": " << Visible(reason) << "\n";
            ++failed;
        }
    }
    if (o.audit) {
        // Audited databases by their audit, the others summarised.
        if (o.clients.empty()) o.clients.push_back("dalmirot");
        // Audited reports are printed at once in the order read; the others are collected, so that
        // they share one summary and one total line after them.
        std::vector<FileReport> plain;
        for (FileReport& r : reports) {
            if (r.hasAudit)
                out << FormatAudit(r, FindAuditEvents(r.audit, o.clients));
            else
                plain.push_back(std::move(r));
        }
        // Also printed with no plain report when something failed, so that the total line mentions
        // the failures.
        if (!plain.empty() || failed > 0) out << FormatText(plain, failed);
    } else {
        // The CSV carries no count of failures; there they show only on the error stream and in
        // the exit status.
        out << (o.csv ? FormatCsv(reports) : FormatText(reports, failed));
    }
    out.flush();
    // One failure is enough for status 1, however many databases were read.
    return failed > 0 ? 1 : 0;
}

}  // namespace dm::resultstool
