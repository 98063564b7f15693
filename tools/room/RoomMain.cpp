// dalmirot-room: the live view of a testing room's results database, in a window or on a terminal.
#include <unistd.h>

#include <QApplication>
#include <QDateTime>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "ReportFormat.h"
#include "ResultsChange.h"
#include "RoomModel.h"
#include "RoomWindow.h"
#include "app/Config.h"
#include "common/Version.h"
#include "db/Database.h"

namespace {

const char kUsage[] =
    "usage: dalmirot-room [--text [--once]] [--interval SECONDS] [--stale MINUTES] [--user NAME]\n"
    "                     [--password PASS] [--config DMconfig.ini] [--names TASKDB] [DB...]\n"
    "  DB               the room's results database on a Firebird server (host:path, host/port:path):\n"
    "                   a live view; or results files and folders of collected copies (not live)\n"
    "  --text           the view on the terminal, again every interval; --once: one view and the end\n"
    "  --interval SECONDS  between two readings (default 5)\n"
    "  --stale MINUTES  a session with no save for longer is stale (default 5)\n"
    "  --user, --password  the administrator's engine login (default ISC_USER/ISC_PASSWORD, else SYSDBA\n"
    "                   and the [SERVER] password of --config)\n"
    "  --config FILE    a station's DMconfig.ini: the server database it names, its [SERVER] password\n"
    "  --names TASKDB   the students' names from a task database with plain pages\n"
    "Each reading attaches, reads in one transaction and detaches; nothing is written, except the time\n"
    "added from the window (as dalmirot-results --add-time does).\n"
    "--help prints this text, --version the version.\n"
    "exit status: 0 read, 1 a database could not be read (--once), 2 usage error\n";

// The interval is in seconds and stale in minutes. passwordGiven records that --password was used,
// so that ApplyConfig leaves that password alone.
struct Options {
    bool text = false, once = false;
    int interval = 5, stale = 5;
    std::string config;
    dm::room::RoomSource source;
    bool userGiven = false, passwordGiven = false;
};

// Returns -1 for anything but one to four digits, which also keeps stoi from throwing or
// overflowing: "0042" gives 42, while "", "-3" and "12345" give -1.
int Number(const std::string& s) {
    if (s.empty() || s.size() > 4 || s.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(s);
}

// Fills o from left to right: a repeated option replaces its earlier value, while database names
// add up. On false, problem holds the reason and o may be half filled, so the caller must not use
// it.
bool Parse(const std::vector<std::string>& args, Options& o, std::string& problem) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--text") {
            o.text = true;
        } else if (a == "--once") {
            o.once = true;
        } else if (a == "--interval" || a == "--stale" || a == "--user" || a == "--password" ||
                   a == "--config" || a == "--names") {
            if (i + 1 >= args.size()) {
                problem = "missing value of " + a;
                return false;
            }
            // The next word is taken as the value whatever it looks like, so a password that
            // begins with a dash works.
            const std::string& v = args[++i];
            if (a == "--interval" || a == "--stale") {
                const int n = Number(v);
                // One test refuses both 0 and the -1 that Number returns for malformed text.
                if (n < 1) {
                    problem = a + " must be a whole number from 1";
                    return false;
                }
                (a == "--interval" ? o.interval : o.stale) = n;
            } else if (a == "--user") {
                o.source.login.user = v;
                o.userGiven = true;
            } else if (a == "--password") {
                o.source.login.password = v;
                o.passwordGiven = true;
            } else {
                (a == "--config" ? o.config : o.source.names) = v;
            }
        } else if (a.size() > 1 && a.front() == '-') {
            problem = "unknown option " + a;
            return false;
        } else {
            // A lone "-" also arrives here as a database name, because the option test asks for
            // more than one character.
            o.source.databases.push_back(a);
        }
    }
    // A configuration file alone is enough at this point, since ApplyConfig can take the database
    // from it.
    if (o.source.databases.empty() && o.config.empty()) {
        problem = "no database named";
        return false;
    }
    return true;
}

// Has to run after Parse, because it looks at what the command line left open. Without --config it
// succeeds and changes nothing.
bool ApplyConfig(Options& o, std::string& problem) {
    if (o.config.empty()) return true;
    dm::IniFile ini;
    if (!ini.load(o.config)) {
        problem = o.config + ": cannot be read";
        return false;
    }
    if (!o.passwordGiven)
        if (auto pw = ini.value("SERVER", "password")) o.source.login.password = *pw;
    // Databases named on the command line win; the station's own database is used only when there
    // are none.
    if (o.source.databases.empty()) {
        const dm::AppConfig c = dm::ReadAppConfig(ini, "");
        if (c.serverPrefix.empty()) {
            problem = o.config +
                      ": a station of local results files; a live view needs the server (name the "
                      "folder of collected copies instead)";
            return false;
        }
        // The two parts are joined as they stand, so any separator must already be in the prefix.
        o.source.databases.push_back(c.serverPrefix + c.resName);
    }
    return true;
}

// Without --once this loop has no exit and runs until the process is stopped. The pause starts
// after the output, so the time between two views is the interval plus the reading time. With
// --once, any problem line gives 1, including one about the names database.
int RunText(const Options& o) {
    for (;;) {
        const dm::room::RoomView v = dm::room::ReadRoom(o.source, QDateTime::currentDateTime(), o.stale);
        std::cout << dm::room::FormatRoomText(v) << std::flush;
        if (o.once) return v.problems.empty() ? 0 : 1;
        std::cout << "\n";
        std::this_thread::sleep_for(std::chrono::seconds(o.interval));
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help and version are recognised only as the first argument; in a later place Parse refuses
    // them as unknown options.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << kUsage;
        return 0;
    }
    if (!args.empty() && args[0] == "--version") {
        std::cout << "dalmirot-room " << dm::kProgramVersion << "\n";
        return 0;
    }
    Options o;
    // The environment is read before Parse so that --user and --password can overwrite it. An
    // empty ISC_USER is ignored, but an empty ISC_PASSWORD is taken as the password.
    if (const char* u = std::getenv("ISC_USER"); u && *u) o.source.login.user = u;
    if (const char* p = std::getenv("ISC_PASSWORD")) o.source.login.password = p;
    std::string problem;
    if (!Parse(args, o, problem) || !ApplyConfig(o, problem)) {
        std::cerr << "dalmirot-room: " << dm::resultstool::Visible(problem) << "\n" << kUsage;
        return 2;
    }
    const char* lock = std::getenv("FIREBIRD_LOCK");
    // The user id in the path gives each account its own lock directory unless FIREBIRD_LOCK
    // already names one. This comes before the first reading, which both modes below start.
    if (!lock || !*lock) dm::db::PrepareEngineEnvironment("/tmp/dalmirot-lock-" + std::to_string(::getuid()));
    // Text mode leaves before QApplication is created, so it runs on a terminal with no display.
    if (o.text) return RunText(o);

    QApplication app(argc, argv);
    // Both callbacks hold o by reference, so o must outlive the window; it does, being declared
    // earlier in main. Number allows at most 9999 seconds, so the product in milliseconds fits an
    // int.
    dm::room::RoomWindow w(
        [&o] { return dm::room::ReadRoom(o.source, QDateTime::currentDateTime(), o.stale); },
        o.interval * 1000);
    // Writes to the database the row was read from, with the same login as the readings. The
    // caller finds the outcome in text either way: the summary on success, the reason from AddTime
    // on failure.
    w.addTime = [&o](const dm::room::RoomRow& row, int minutes, std::string& text) {
        dm::resultstool::ChangeRequest rq{row.database, o.source.login, row.login,
                                          dm::resultstool::ChangeAuthor(o.source.login)};
        std::string done;
        const bool ok = dm::resultstool::AddTime(rq, minutes, &done, &text);
        if (ok) text = done;
        return ok;
    };
    w.show();
    return app.exec();
}
