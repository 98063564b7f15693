/*
 * Takes the program from its folder to a ready task database, filling TSessionContext step by
 * step. The order matters: the settings decide the log and the database names, the key file gives
 * the page key, and that key must be in place before base.kam is attached. run then tries the
 * blank results database and ends with readHeaderTables, which checks the base's version and loads
 * the campaign, the organisation and the questionnaire. A false result goes with StartupOk
 * cleared; the shortcut run ends that way too, though nothing has failed.
 */
#include "app/Startup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "app/BlankCheck.h"
#include "app/Config.h"
#include "common/Cp1251.h"
#include "common/DayCount.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/LocaleText.h"
#include "common/MessageSink.h"
#include "common/RandomUnit.h"
#include "content/APIinterception.h"
#include "content/CryptUnit.h"
#include "db/AttachWatchdog.h"
#include "db/Database.h"
#include "db/EngineHook.h"
#include "platform/Platform.h"

namespace dm {
namespace {

// stat follows links, so a link to a regular file passes while a folder of that name does not.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

class Startup {
  public:
    Startup(const std::string& dir, const std::vector<std::string>& args, TSessionContext& ctx, EventLog& log,
            MessageSink& sink, db::Connection& taskDb, const StartupHooks& hooks)
        : dir_(dir), args_(args), ctx_(ctx), log_(log), sink_(sink), db_(taskDb), hooks_(hooks) {}

    bool run();

  private:
    // Writes the message to the log, closes it, shows it in a plain box.
    bool fail(const QString& message, const QString& logExtra = QString()) {
        // logExtra joins only the first text; the second stays the bare coded message.
        EndFatally(
            &log_, &sink_,
            {logExtra.isEmpty() ? message : message + " " + logExtra, message, MsgKind::Plain, QString()});
        ctx_.StartupOk = false;
        return false;
    }
    bool readHeaderTables();

    // References only: the object must not outlive the arguments of RunStartup, which uses it as a
    // temporary.
    const std::string& dir_;
    const std::vector<std::string>& args_;
    TSessionContext& ctx_;
    EventLog& log_;
    MessageSink& sink_;
    db::Connection& db_;
    const StartupHooks& hooks_;
};

bool Startup::run() {
    ctx_.StartupOk = true;
    ctx_.ProgramDir = dir_;
    // The configuration file must exist; nothing is logged before it is read.
    ctx_.NeedLog = true;
    const std::string defaultKam = dir_ + "/KamBase/base.kam";
    const std::string configPath = dir_ + "/DMconfig.ini";
    IniFile ini;
    // The log is not open yet, so this failure is told by a box alone.
    if (!FileExists(configPath) || !ini.load(configPath)) {
        sink_.show(MsgKind::Error, QString(), U8("Ошибка 23. Не найден файл DMconfig.ini"), MsgButtons::Ok);
        ctx_.StartupOk = false;
        return false;
    }
    // Server prefix, database names, engine login, log switch.
    const AppConfig cfg = ReadAppConfig(ini, defaultKam);
    ctx_.ServerPrefix = cfg.serverPrefix;
    // With host "srv" and name "/b/base.kam" this is "srv:/b/base.kam"; for a local host the name
    // stands alone.
    ctx_.KamDatabaseName = cfg.serverPrefix + cfg.kamName;
    ctx_.ResDatabaseName = cfg.serverPrefix + cfg.resName;
    ctx_.EngineUser = cfg.user;
    ctx_.EnginePassword = cfg.password;
    ctx_.NeedLog = cfg.needLog;
    ctx_.AutosaveSeconds = cfg.autosaveSeconds;
    ctx_.AttachWaitSeconds = cfg.attachWaitSeconds;
    ctx_.DbWaitSeconds = cfg.dbWaitSeconds;
    // The event log.
    ctx_.ComputerName = platform::ReadComputerName();
    // Needs the computer name and the settings read above, so it cannot move up. The sink is
    // handed over, and no box is added here on failure.
    if (!log_.OpenLogFile(dir_, ctx_.ComputerName, ctx_.NeedLog, !ctx_.ServerPrefix.empty(), &sink_)) {
        ctx_.StartupOk = false;
        return false;
    }
    // The shortcut run only offers the shortcut.
    if (!args_.empty() && args_[0] == "shortcut") {
        if (sink_.show(MsgKind::Confirm, QString(),
                       U8("Хотите создать ярлык для Далмирота на рабочем столе?"),
                       MsgButtons::YesNo) == MsgAnswer::Yes &&
            hooks_.createDesktopShortcut) {
            try {
                hooks_.createDesktopShortcut();
            } catch (const std::exception& e) {
                ReportError(&log_, &sink_, MsgKind::Error, QString(), QString::fromUtf8(e.what()));
            }
        }
        // False even when the shortcut was made, since this run must not go on to the databases.
        ctx_.StartupOk = false;
        return false;
    }
    // Today's date, the run-time generator, the flow flags.
    ctx_.TodayText = ToCp1251(SystemShortDate(QDate::currentDate()));
    RandomizeFromClock();
    ctx_.ExitRequested = false;
    ctx_.Run.Phase = RunPhase::Idle;
    // The decoration bitmaps.
    if (hooks_.copyBitmaps) hooks_.copyBitmaps();
    // The key file and the page key of the task database.
    const std::string keyPath = dir_ + "/dalmirot.bin";
    // Tested apart from the reading, so that a missing file gets Код 20 and an unreadable format
    // Код 12.
    if (!FileExists(keyPath)) return fail(U8("Код 20. Отсутствует файл ") + QString::fromStdString(keyPath));
    if (!ReadKeyFile(keyPath, ctx_.PageKey, &log_, &sink_))
        return fail(U8("Код 12. Неверный формат bin-файла."));
    // The task database; the engine's lock files go to a private folder unless one is configured,
    // and its reads of base.kam pass through the decrypting file routines. An attach that never
    // returns ends the program with the same message.
    const QString code2 = U8("Код 2. Ошибка подключения к базе тестовых заданий (base.kam).");
    const QString kamName = QString::fromStdString(ctx_.KamDatabaseName);
    // An empty FIREBIRD_LOCK counts as unset below. The user id in the folder name, as in
    // dalmirot-lock-1000, keeps the users of one computer apart.
    try {
        if (const char* lock = std::getenv("FIREBIRD_LOCK"); !lock || !*lock)
            db::PrepareEngineEnvironment("/tmp/dalmirot-lock-" + std::to_string(::getuid()));
        std::string hookError;
        // Key and hook must both be in place before the attach, which already reads base.kam. When
        // the key is refused the hook is not installed and hookError stays empty, so the exception
        // carries no text.
        if (!SetKamPageKey(ctx_.PageKey) || !InstallKamFileHook(&hookError))
            throw std::runtime_error(hookError);
        const db::ConnectParams p =
            db::PrepareTaskConnection(db_, ctx_.KamDatabaseName, ctx_.EnginePassword, ctx_.EngineUser);
        db::AttachWithWatchdog(db_, p,
                               {ctx_.AttachWaitSeconds,
                                &log_,
                                &sink_,
                                {code2, code2, MsgKind::Plain, QString(), kamName},
                                ctx_.DbWaitSeconds});
    } catch (const std::exception& e) {
        // The database name on a line of its own, the engine's text after it.
        EndFatally(
            &log_, &sink_,
            {code2, code2, MsgKind::Plain, QString(), kamName + " " + QString::fromLocal8Bit(e.what())});
        ctx_.StartupOk = false;
        return false;
    }
    // The blank results database of the key file, with the engine now ready.
    if (std::string error; !CheckBlankResBase(keyPath, ctx_.EnginePassword, &error))
        return fail(U8("Код 12. Неверный формат bin-файла."), QString::fromLocal8Bit(error.c_str()));
    return readHeaderTables();
}

// Reads the header tables of the attached task database, each in a short transaction of its own.
// For the three required tables a missing table, a failing query and an unfit value all end
// start-up with that table's code; only the questionnaire may be absent.
bool Startup::readHeaderTables() {
    // pimfile: the last row wins.
    std::string version;
    bool hasPimfile = db::ExistsFBTable(db_, "pimfile");
    if (hasPimfile) {
        try {
            db::Transaction tx(db_);
            tx.begin();
            for (const db::Row& r : db::Query(tx, "select * from pimfile")) {
                version = r.bytes("version");
                ctx_.PimDbType = r.bytes("pimdbtype");
                // A NULL date becomes 0 instead of being read as a timestamp.
                ctx_.PimDbDate = r.isNull("pimdbdate") ? 0 : r.timestamp("pimdbdate");
            }
            tx.commit();
        } catch (const std::exception& e) {
            return fail(U8("Код 3. Старая версия базы тестовых заданий (base.kam)."),
                        QString::fromUtf8(e.what()));
        }
    }
    // Written before the version check, so the log describes the base even when it is then
    // refused. Any type other than "c" is logged as a demonstration base. DateTimeText returns
    // cp1251 bytes, hence the conversion back.
    log_.WriteLog(
        U8(ctx_.PimDbType == "c" ? "Контрольная база заданий от " : "Демонстрационная база заданий от ") +
        FromCp1251(DateTimeText(ctx_.PimDbDate, true)));
    // A pimfile without rows leaves version empty and is refused like a wrong version.
    if (!hasPimfile || version != "pim2.1")
        return fail(U8("Код 3. Старая версия базы тестовых заданий (base.kam)."));

    // The campaign: the first pr_acts row.
    ctx_.ActMode.clear();
    // 0 stands for no campaign: it remains when pr_acts has no rows, and a row whose id is 0 is
    // refused as well.
    ctx_.ActId = 0;
    const bool hasActs = db::ExistsFBTable(db_, "pr_acts");
    if (hasActs) {
        try {
            db::Transaction tx(db_);
            tx.begin();
            if (auto r = db::Statement(tx, "select id, mode from pr_acts;").first()) {
                ctx_.ActMode = r->bytes("mode");
                ctx_.ActId = r->int32("id");
            }
            tx.commit();
        } catch (const std::exception& e) {
            return fail(U8("Код 3.1. Старая версия базы тестовых заданий."), QString::fromUtf8(e.what()));
        }
    }
    if (!hasActs || ctx_.ActId == 0) return fail(U8("Код 3.1. Старая версия базы тестовых заданий."));
    ctx_.TopOffset = ctx_.ActMode == "ko" ? 50 : 0;

    // The organisation: the first p_vuzes row.
    ctx_.VuzLogin.clear();
    const bool hasVuzes = db::ExistsFBTable(db_, "p_vuzes");
    if (hasVuzes) {
        try {
            db::Transaction tx(db_);
            tx.begin();
            if (auto r = db::Statement(tx, "select login from p_vuzes").first())
                ctx_.VuzLogin = r->bytes("login");
            tx.commit();
        } catch (const std::exception& e) {
            return fail(U8("Код 3.2. Старая версия базы тестовых заданий."), QString::fromUtf8(e.what()));
        }
    }
    // Covers a missing table, a table without rows and an empty login. VuzLogin was cleared above,
    // so a value from before cannot pass this test.
    if (!hasVuzes || ctx_.VuzLogin.empty()) return fail(U8("Код 3.2. Старая версия базы тестовых заданий."));

    // The questionnaire; a failing query is shown and start-up goes on without it
    ctx_.HasQuestionnaire = false;
    try {
        db::Transaction tx(db_);
        tx.begin();
        // Finding no row of type 's' is no error: HasQuestionnaire stays false and QuestionnaireId
        // keeps its earlier value.
        if (auto r = db::Statement(tx, "select * from q_Anks where \"TYPE\" = 's'").first()) {
            ctx_.QuestionnaireId = r->int32("id");
            ctx_.HasQuestionnaire = true;
        }
        tx.commit();
    } catch (const std::exception& e) {
        // Reported without fail(), so StartupOk stays true and the method still returns true.
        ReportError(&log_, &sink_, MsgKind::Error, QString(), QString::fromUtf8(e.what()));
    }
    return true;
}

}  // namespace

std::string DateTimeText(double days, bool withTime) {
    // One number holds both date and time, and DayPartsOf splits it. The text is returned in
    // cp1251, so a caller that needs a QString converts it with FromCp1251.
    const DayParts t = DayPartsOf(days);
    QString s = SystemShortDate(t.date);
    if (withTime) s += " " + SystemLongTime(t.time);
    return ToCp1251(s);
}

bool RunStartup(const std::string& programDir, const std::vector<std::string>& args, TSessionContext& ctx,
                EventLog& log, MessageSink& sink, db::Connection& taskDb, const StartupHooks& hooks) {
    return Startup(programDir, args, ctx, log, sink, taskDb, hooks).run();
}

}  // namespace dm
