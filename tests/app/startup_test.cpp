// The start-up checks against real program directories made by the kit, one fault each.
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <fstream>
#include <functional>
#include <sstream>

#include "ProgramDir.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "db/Database.h"

namespace {

// Literals here are narrow UTF-8, so Cyrillic text has to be decoded before it can equal the
// QString texts of the sink and the log.
QString U(const char* s) { return QString::fromUtf8(s); }

// Binary mode keeps CRLF pairs and key file bytes as they are on disk. A file that cannot be
// opened yields an empty string, not an error, so a caller that indexes into the result relies on
// the file being there.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces the whole file. Binary mode again, so the "\r\n" in the ini texts below is written
// unchanged.
void WriteAll(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// The single log file of a run, as Unicode text.
QString LogText(const std::string& prog) {
    // An empty result means no log file, more than one, or one with nothing in it. A test that
    // finds text here has therefore also shown that the run left exactly one log.
    const QStringList logs = QDir(QString::fromStdString(prog + "/Logs")).entryList({"*.log"}, QDir::Files);
    if (logs.size() != 1) return QString();
    return dm::FromCp1251(ReadAll(prog + "/Logs/" + logs[0].toStdString()));
}

// Everything a start-up works on, held by one object so that each test begins with an empty
// context, sink and connection. Sink answers and the log's file opener must be set before start(),
// because the whole start-up runs inside that call.
struct StartupRun {
    dm::TSessionContext ctx;
    dm::EventLog log;
    dm::RecordingSink sink;
    dm::db::Connection db;
    bool ok = false;

    void start(const std::string& prog, std::vector<std::string> args = {}, dm::StartupHooks hooks = {}) {
        // The return value is kept apart from ctx.StartupOk, so tests can check that the two
        // agree.
        ok = dm::RunStartup(prog, args, ctx, log, sink, db, hooks);
    }
};

// One row of the fault table. The kit options shape the directory while it is made and the damage
// runs afterwards, so a row normally uses just one of the two.
struct FaultCase {
    const char* name;
    std::function<void(const std::string& prog)> damage;  // applied to a good program directory
    kamkit::KitOptions kit;                               // or: made so by the kit
    const char* message;                                  // exact box text
    bool withPath = false;                                // message is followed by the key file's path
    // False means that LogText must come back empty; the checks on log lines are then skipped.
    bool logged = true;
    // Only its being non-null counts: the test then expects a further log line holding the path of
    // base.kam, which it builds from the program directory. The text given here is not compared.
    const char* secondLogLine = nullptr;  // "db" = the task database name
};

// For faults inside a database that still opens: the statements travel with the kit options, so
// these rows need no damage step.
kamkit::KitOptions WithSql(std::vector<std::string> sql) {
    kamkit::KitOptions o;
    o.extraSql = std::move(sql);
    return o;
}

// Rows are filled in field order, and fields left out at the end keep their defaults: no path
// after the message, logged, no second log line. The messages are compared whole, so punctuation
// and trailing spaces matter.
std::vector<FaultCase> Cases() {
    std::vector<FaultCase> c;
    // The only row with logged set to false: without the configuration file the box is shown but
    // no log text is left behind.
    c.push_back({"NoConfig",
                 [](const std::string& p) { QFile::remove(QString::fromStdString(p + "/DMconfig.ini")); },
                 {},
                 "Ошибка 23. Не найден файл DMconfig.ini",
                 false,
                 false});
    // The trailing space in the message is needed, since the test appends the key file's path
    // directly to it.
    c.push_back({"NoKeyFile",
                 [](const std::string& p) { QFile::remove(QString::fromStdString(p + "/dalmirot.bin")); },
                 {},
                 "Код 20. Отсутствует файл ",
                 true});
    c.push_back({"BadMagic",
                 [](const std::string& p) {
                     std::string k = ReadAll(p + "/dalmirot.bin");
                     // One header byte changes and the length stays the same, so the refusal has
                     // to come from the content and not from the size.
                     k[5] = '1';
                     WriteAll(p + "/dalmirot.bin", k);
                 },
                 {},
                 "Код 12. Неверный формат bin-файла."});
    c.push_back({"TruncatedKeyFile",
                 [](const std::string& p) {
                     std::string k = ReadAll(p + "/dalmirot.bin");
                     // The reverse of the previous row: the start of the file is intact and only
                     // the last 3 bytes are gone, so a check of the header alone would let it
                     // through.
                     WriteAll(p + "/dalmirot.bin", k.substr(0, k.size() - 3));
                 },
                 {},
                 "Код 12. Неверный формат bin-файла."});
    // The blank results database inside the key file (after its 14-byte header), its first page garbage:
    // refused at start-up, not at the first sign-in.
    c.push_back({"DamagedBlankResultsDatabase",
                 [](const std::string& p) {
                     std::string k = ReadAll(p + "/dalmirot.bin");
                     // As many bytes go in as come out, so bytes 14 to 1037 change while the
                     // file's length and everything after them stay in place.
                     k.replace(14, 1024, std::string(1024, 'z'));
                     WriteAll(p + "/dalmirot.bin", k);
                 },
                 {},
                 "Код 12. Неверный формат bin-файла."});
    c.push_back({"ShortHeader",
                 [](const std::string& p) { WriteAll(p + "/dalmirot.bin", "t5.3.0\x01"); },
                 {},
                 "Код 12. Неверный формат bin-файла."});
    // The box names only base.kam; the full path is expected in the log line that follows the
    // message.
    c.push_back({"NoTaskDatabase",
                 [](const std::string& p) { QFile::remove(QString::fromStdString(p + "/KamBase/base.kam")); },
                 {},
                 "Код 2. Ошибка подключения к базе тестовых заданий (base.kam).",
                 false,
                 true,
                 "db"});
    c.push_back({"TruncatedTaskDatabase",
                 [](const std::string& p) {
                     std::string k = ReadAll(p + "/KamBase/base.kam");
                     // The file exists but holds just its first 1000 bytes. A test for existence
                     // would pass, yet the outcome must be the same as for a missing file.
                     WriteAll(p + "/KamBase/base.kam", k.substr(0, 1000));
                 },
                 {},
                 "Код 2. Ошибка подключения к базе тестовых заданий (base.kam).",
                 false,
                 true,
                 "db"});
    // From here on the database itself opens, so damage is null and no second log line is
    // expected; the faults lie in what the tables hold.
    c.push_back({"WrongVersion", nullptr, WithSql({"update pimfile set version = 'pim2.0'"}),
                 "Код 3. Старая версия базы тестовых заданий (base.kam)."});
    // The good row stays and an old one is added after it. Code that read the first row would
    // start normally, so the refusal shows that the last row decides.
    c.push_back({"LastPimfileRowWins", nullptr,
                 WithSql({"insert into pimfile (version, pimdbtype, pimdbdate) values ('pim1.9', 'c', "
                          "'2024-01-01 00:00:00')"}),
                 "Код 3. Старая версия базы тестовых заданий (base.kam)."});
    // A missing table is reported in the same words as an outdated version, not as a connection
    // error.
    c.push_back({"NoPimfile", nullptr, WithSql({"drop table pimfile"}),
                 "Код 3. Старая версия базы тестовых заданий (base.kam)."});
    // No rows, an id of zero and no table at all must end in the same 3.1 message; the next two
    // rows cover the other two.
    c.push_back({"EmptyActs", nullptr, WithSql({"delete from pr_acts"}),
                 "Код 3.1. Старая версия базы тестовых заданий."});
    c.push_back({"ZeroActId", nullptr, WithSql({"update pr_acts set id = 0"}),
                 "Код 3.1. Старая версия базы тестовых заданий."});
    c.push_back({"NoActs", nullptr, WithSql({"drop table pr_acts"}),
                 "Код 3.1. Старая версия базы тестовых заданий."});
    // An empty login and, in the next row, a null one are both refused with 3.2.
    c.push_back({"EmptyVuzLogin", nullptr, WithSql({"update p_vuzes set login = ''"}),
                 "Код 3.2. Старая версия базы тестовых заданий."});
    c.push_back({"NullVuzLogin", nullptr, WithSql({"update p_vuzes set login = null"}),
                 "Код 3.2. Старая версия базы тестовых заданий."});
    return c;
}

class StartupFaults : public ::testing::TestWithParam<FaultCase> {};

// Runs one row: make the directory, damage it, start, then compare the single box and the log with
// the expected text.
TEST_P(StartupFaults, ExactMessageAndLog) {
    const FaultCase& fc = GetParam();
    const std::string prog = MakeProgramDir("control", fc.kit);
    // Kit-made faults leave the function empty, and calling an empty std::function would throw.
    if (fc.damage) fc.damage(prog);
    StartupRun r;
    r.start(prog);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.ctx.StartupOk);
    QString expected = U(fc.message);
    if (fc.withPath) expected += QString::fromStdString(prog + "/dalmirot.bin");
    // Fatal, because the next line reads entries[0]. It also requires that a failure shows one box
    // and no follow-up.
    ASSERT_EQ(r.sink.entries.size(), 1u) << fc.name;
    EXPECT_EQ(r.sink.entries[0].text, expected);
    const QString log = LogText(prog);
    if (!fc.logged) {
        EXPECT_TRUE(log.isEmpty());
        return;
    }
    EXPECT_FALSE(r.log.isOpen()) << "the log is closed on a start-up failure";
    const QStringList lines = log.split("\r\n");
    // Stays -1 when no line matches, which the assertion after the loop turns into a failure that
    // prints the log.
    int at = -1;
    // The message must follow a space and either end the line or be followed by another space, so
    // a longer word cannot match by accident. If several lines match, the last one is kept.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].endsWith(" " + expected) || lines[i].contains(" " + expected + " ")) at = i;
    ASSERT_GE(at, 0) << log.toStdString();
    if (fc.secondLogLine) {
        // Guards the index below. A log ending in CRLF splits into a final empty string, so this
        // bound alone does not prove that another line was written; the text check does.
        ASSERT_LT(at + 1, lines.size());
        // The database name, then the engine's own text.
        EXPECT_TRUE(lines[at + 1].contains(" " + QString::fromStdString(prog + "/KamBase/base.kam") + " "))
            << lines[at + 1].toStdString();
    }
}

// The row name becomes part of the test name, so it must be unique and consist of letters, digits
// or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, StartupFaults, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, ControlDemoStartsAndReadsTheHeaderTables) {
    const std::string prog = MakeProgramDir("control");
    StartupRun r;
    r.start(prog);
    // On failure the first box text is printed, as it names the reason. The values below mean
    // little after a failed start, hence the fatal check.
    ASSERT_TRUE(r.ok) << (r.sink.entries.empty() ? "" : r.sink.entries[0].text.toStdString());
    EXPECT_TRUE(r.ctx.StartupOk);
    EXPECT_TRUE(r.sink.entries.empty());
    EXPECT_EQ(r.ctx.PimDbType, "c");
    EXPECT_EQ(r.ctx.ActMode, "lumo");
    EXPECT_NE(r.ctx.ActId, 0);
    EXPECT_EQ(r.ctx.TopOffset, 0);
    EXPECT_FALSE(r.ctx.VuzLogin.empty());
    EXPECT_TRUE(r.ctx.HasQuestionnaire);
    EXPECT_NE(r.ctx.QuestionnaireId, 0);
    EXPECT_EQ(r.ctx.ServerPrefix, "");
    EXPECT_FALSE(r.ctx.PageKey.empty());
    // Dates are day counts from 1899-12-30, so 40000 falls in July 2009.
    EXPECT_GT(r.ctx.PimDbDate, 40000.0) << "a date after 2009";
    EXPECT_TRUE(r.log.isOpen());
    EXPECT_TRUE(dm::db::IsConnectionAlive(r.db));
    // Read while the log is still open, so the lines must already have reached the file and not
    // sit in a buffer.
    const QString log = LogText(prog);
    EXPECT_TRUE(log.contains(
        U(" Далмирот версии 5.3.0 запущен (режим тестирования: без использования локальной сети)\r\n\r\n")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(U(" Контрольная база заданий от ")));
}

TEST(Startup, RehearsalDatabaseSelectsRehearsalMode) {
    const std::string prog = MakeProgramDir("rehearsal");
    StartupRun r;
    r.start(prog);
    ASSERT_TRUE(r.ok);
    // Only the difference from "c" matters here; the log line below shows which mode was chosen.
    EXPECT_NE(r.ctx.PimDbType, "c");
    EXPECT_TRUE(LogText(prog).contains(U(" Демонстрационная база заданий от ")));
}

TEST(Startup, ProgrammeKoMovesTheScreenDown) {
    kamkit::KitOptions o;
    o.actMode = "ko";
    const std::string prog = MakeProgramDir("control", o);
    StartupRun r;
    r.start(prog);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.ctx.ActMode, "ko");
    EXPECT_EQ(r.ctx.TopOffset, 50);
}

// Unlike the faults in the table, this one is not fatal: one error box appears, the questionnaire
// is marked absent and the start succeeds.
TEST(Startup, NoQuestionnaireTableShowsTheErrorAndGoesOn) {
    kamkit::KitOptions o;
    o.writeQuestionnaireTable = false;
    const std::string prog = MakeProgramDir("control", o);
    StartupRun r;
    r.start(prog);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.ctx.HasQuestionnaire);
    ASSERT_EQ(r.sink.entries.size(), 1u);
    EXPECT_EQ(r.sink.entries[0].kind, dm::MsgKind::Error);
    EXPECT_FALSE(r.sink.entries[0].text.isEmpty());
}

TEST(Startup, LocalHostInAnyCaseIsNoHostAndNeedlogNoNeedsNoLogsFolder) {
    const std::string prog = MakeProgramDir("control");
    // Replaces the whole configuration. It names a results database but no task database, so
    // KamDatabaseName must fall back to the path inside the program directory.
    WriteAll(prog + "/DMconfig.ini",
             "[SERVER]\r\nhost=LocalHost\r\n[RESDATABASE]\r\nname=/srv/r.res\r\n[OPTIONS]\r\nneedlog=no\r\n");
    // With logging on, a missing folder ends the start with code 17, so success here shows that
    // needlog=no is honoured before the log is created.
    QDir(QString::fromStdString(prog + "/Logs")).removeRecursively();
    StartupRun r;
    r.start(prog);
    ASSERT_TRUE(r.ok) << (r.sink.entries.empty() ? "" : r.sink.entries[0].text.toStdString());
    EXPECT_EQ(r.ctx.ServerPrefix, "");
    EXPECT_EQ(r.ctx.ResDatabaseName, "/srv/r.res");
    EXPECT_EQ(r.ctx.KamDatabaseName, prog + "/KamBase/base.kam");
    EXPECT_FALSE(r.ctx.NeedLog);
    EXPECT_FALSE(QDir(QString::fromStdString(prog + "/Logs")).exists());
}

// The value is matched by exact case, unlike the host name: "No" does not switch logging off.
TEST(Startup, NeedlogInOtherCaseKeepsTheLogOn) {
    const std::string prog = MakeProgramDir("control");
    WriteAll(prog + "/DMconfig.ini", "[OPTIONS]\r\nneedlog=No\r\n");
    StartupRun r;
    r.start(prog);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.ctx.NeedLog);
    EXPECT_FALSE(LogText(prog).isEmpty());
}

// Failing to create the log is fatal, whereas failing to write to one already open is not, as the
// last test shows.
TEST(Startup, MissingLogsFolderEndsWithCode17) {
    const std::string prog = MakeProgramDir("control");
    QDir(QString::fromStdString(prog + "/Logs")).removeRecursively();
    StartupRun r;
    r.start(prog);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.sink.entries.size(), 1u);
    EXPECT_EQ(r.sink.entries[0].text, U("Код 17. Ошибка создания лог-файла."));
}

TEST(Startup, ShortcutRunAsksAndOpensNothingWhateverTheAnswer) {
    // Each pass has its own StartupRun, so the box count and the connection state belong to one
    // answer only.
    for (dm::MsgAnswer answer : {dm::MsgAnswer::Yes, dm::MsgAnswer::No}) {
        const std::string prog = MakeProgramDir("control");
        StartupRun r;
        r.sink.answers = {answer};
        int created = 0;
        dm::StartupHooks hooks;
        // Called inside start(), so capturing the local counter by reference is enough.
        hooks.createDesktopShortcut = [&] { ++created; };
        r.start(prog, {"shortcut"}, hooks);
        // False for both answers: a shortcut run ends there and never becomes a session.
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.ctx.StartupOk);
        ASSERT_EQ(r.sink.entries.size(), 1u);
        EXPECT_EQ(r.sink.entries[0].text, U("Хотите создать ярлык для Далмирота на рабочем столе?"));
        EXPECT_EQ(r.sink.entries[0].buttons, dm::MsgButtons::YesNo);
        EXPECT_EQ(created, answer == dm::MsgAnswer::Yes ? 1 : 0);
        EXPECT_FALSE(LogText(prog).isEmpty()) << "the shortcut run still writes its log";
        EXPECT_FALSE(r.db.connected()) << "the task database is not opened";
    }
}

// No answer is scripted, yet the hook's own text arrives as the second box, so the sink's default
// answer leads to the Yes path. The exception is caught and shown, not passed on to the caller.
TEST(Startup, FailingShortcutIsShownAndTheRunEnds) {
    const std::string prog = MakeProgramDir("control");
    StartupRun r;
    dm::StartupHooks hooks;
    hooks.createDesktopShortcut = [] { throw std::runtime_error("Desktop folder is not writable"); };
    r.start(prog, {"shortcut"}, hooks);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.sink.entries.size(), 2u);
    EXPECT_EQ(r.sink.entries[1].text, U("Desktop folder is not writable"));
}

TEST(Startup, LogThatCannotBeWrittenDoesNotStopTheStart) {
    const std::string prog = MakeProgramDir("control");
    StartupRun r;
    // The log file opens but refuses every line, the start line first (a full disk).
    r.log.setFileOpener([](const std::string&) { return std::fopen("/dev/full", "ab"); });
    ASSERT_NO_THROW(r.start(prog));
    ASSERT_TRUE(r.ok) << (r.sink.entries.empty() ? "" : r.sink.entries[0].text.toStdString());
    EXPECT_TRUE(r.ctx.StartupOk);
    EXPECT_TRUE(r.sink.entries.empty());
    // The failure is remembered on the log object although no box reports it.
    EXPECT_TRUE(r.log.writeFailed());
    EXPECT_TRUE(dm::db::IsConnectionAlive(r.db));
}

}  // namespace
