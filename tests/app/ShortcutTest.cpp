// The desktop launcher: names that never overwrite, its contents, and the error when it cannot be written.
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ProgramDir.h"
#include "app/Shortcut.h"
#include "app/Startup.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "db/Database.h"
#include "gtest/gtest.h"

namespace dm {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing launcher shows up as a
// failed comparison or search in the caller and not as an exception.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(Shortcut, SecondAndThirdLauncherGetNumbersAndNothingIsOverwritten) {
    const std::string desk = MakeTempDir("desk");
    const std::string target = "/opt/Dal Mirot/dalmirot";
    EXPECT_EQ(CreateShortcutFile(target, desk + "/dalmirot"), desk + "/dalmirot.desktop");
    {
        // The extra line is appended as if the user had edited the launcher. It is the evidence
        // for the search below: a later call that wrote this file again would lose it.
        std::ofstream mark(desk + "/dalmirot.desktop", std::ios::app);
        mark << "# mine\n";
    }
    EXPECT_EQ(CreateShortcutFile(target, desk + "/dalmirot"), desk + "/dalmirot(1).desktop");
    // The extension goes before the name is tested, so dalmirot.exe competes for the same names as
    // dalmirot. The plain name and (1) are taken by now, which leaves (2).
    EXPECT_EQ(CreateShortcutFile(target, desk + "/dalmirot.exe"), desk + "/dalmirot(2).desktop")
        << "the extension of the link name is replaced";
    EXPECT_NE(Read(desk + "/dalmirot.desktop").find("# mine"), std::string::npos)
        << "the first stays as it was";

    const std::string text = Read(desk + "/dalmirot(1).desktop");
    // The whole text is compared, so order and line ends count too. The folder holds a blank: the
    // Exec value is quoted for it, while Path takes the same folder without quotes.
    EXPECT_EQ(text,
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=dalmirot\nName[ru]=Далмирот\n"
              "Exec=\"/opt/Dal Mirot/dalmirot\"\nPath=/opt/Dal Mirot\nTerminal=false\nIcon=dalmirot\n"
              "Categories=Education;\n");
    EXPECT_TRUE(QFileInfo(QString::fromStdString(desk + "/dalmirot(1).desktop")).isExecutable());
}

TEST(Shortcut, ExecValueEscapesReservedCharacters) {
    // The target is /x/a"b$c%d\e/prog.bin once C++ has read the literal. Exec is escaped twice,
    // first as a quoted argument and then as a desktop entry string, which doubles each backslash:
    // the quote and the dollar end up behind two backslashes and the single backslash becomes
    // four. The percent sign is doubled, because a single one starts a field code.
    const std::string t = LauncherText("/x/a\"b$c%d\\e/prog.bin");
    EXPECT_NE(t.find("Exec=\"/x/a\\\\\"b\\\\$c%%d\\\\\\\\e/prog.bin\"\n"), std::string::npos) << t;
    EXPECT_NE(t.find("Name=prog\n"), std::string::npos);
}

TEST(Shortcut, FreeNameSkipsEveryExistingOne) {
    const std::string desk = MakeTempDir("desk");
    // Each stream is a temporary that closes its file at the end of the statement, so all three
    // names exist before the search for a free one.
    for (const char* n : {"p.desktop", "p(1).desktop", "p(2).desktop"}) std::ofstream(desk + "/" + n) << "x";
    EXPECT_EQ(FreeLauncherPath(desk + "/p"), desk + "/p(3).desktop");
}

TEST(Shortcut, UnwritableFolderRaisesAReadableError) {
    const std::string missing = MakeTempDir("desk") + "/no/such/folder";
    try {
        CreateShortcutFile("/opt/prog", missing + "/prog");
        // Reached only when the call did not throw; FAIL also leaves the test at once.
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    // The failed call must not have made the folders on its way. Only the route through
    // CreateDesktopShortcut, tested further down, makes a missing folder.
    EXPECT_FALSE(fs::exists(missing));
}

TEST(Shortcut, ShortcutRunAnsweredYesPutsALauncherOnTheDesktop) {
    // The start-up of the "shortcut" run with the launcher as its hook.
    const std::string prog = MakeProgramDir("control");
    const std::string desk = MakeTempDir("desk");
    // Both rounds share the program and desktop folders but start with fresh session objects, so
    // the second launcher gets its number from the files on disk alone.
    for (int run = 0; run < 2; ++run) {
        TSessionContext ctx;
        EventLog log;
        RecordingSink sink;
        db::Connection db;
        StartupHooks hooks;
        hooks.createDesktopShortcut = [&] { CreateShortcutFile(prog + "/dalmirot", desk + "/dalmirot"); };
        // False: a "shortcut" run does not go on into the program, whatever the answer to its
        // question.
        EXPECT_FALSE(RunStartup(prog, {"shortcut"}, ctx, log, sink, db, hooks));
        // An ASSERT, since entries[0] may be read only when there is an entry.
        ASSERT_EQ(sink.entries.size(), 1u);
        EXPECT_EQ(sink.entries[0].text,
                  QString::fromUtf8("Хотите создать ярлык для Далмирота на рабочем столе?"));
    }
    EXPECT_TRUE(fs::exists(desk + "/dalmirot.desktop"));
    EXPECT_TRUE(fs::exists(desk + "/dalmirot(1).desktop"));

    // Answered No: nothing.
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    sink.answers = {MsgAnswer::No};
    db::Connection db;
    StartupHooks hooks;
    hooks.createDesktopShortcut = [&] { CreateShortcutFile(prog + "/dalmirot", desk + "/dalmirot"); };
    EXPECT_FALSE(RunStartup(prog, {"shortcut"}, ctx, log, sink, db, hooks));
    // Two launchers are there from the rounds above, so (2) is the name a wrongly called hook
    // would have written.
    EXPECT_FALSE(fs::exists(desk + "/dalmirot(2).desktop"));
}

// The desktop folder of a fresh account does not exist yet: it is made, with the folders above it.
TEST(Shortcut, AMissingDesktopFolderIsMade) {
    const std::string home = MakeTempDir("home");
    // Both variables belong to the whole process and are kept here, to be put back before any
    // check can end the test.
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    const std::string config = home + "/.config";
    fs::create_directories(config);
    {
        // The inner scope closes the stream, so the file is complete before the folder is looked
        // up. The path has two missing levels, a blank and Cyrillic letters.
        std::ofstream dirs(config + "/user-dirs.dirs");
        dirs << "XDG_DESKTOP_DIR=\"$HOME/Рабочий стол/экзамен\"\n";
    }
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config));
    std::string written, error;
    try {
        written = CreateDesktopShortcut();
    } catch (const std::runtime_error& e) {
        // The error is only noted here and checked after the environment is restored; an exception
        // leaving the test would skip that.
        error = e.what();
    }
    qputenv("HOME", oldHome);
    // A null array means the variable was not set at all, which differs from set but empty, so it
    // is removed again.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    ASSERT_EQ(error, "");
    const std::string desk = home + "/Рабочий стол/экзамен";
    EXPECT_EQ(written.substr(0, desk.size() + 1), desk + "/") << written;
    EXPECT_TRUE(fs::is_regular_file(written)) << written;
    EXPECT_NE(Read(written).find("Categories=Education;\n"), std::string::npos);

    // A file where the folder should be: a readable error, nothing written.
    const std::string blocked = home + "/file";
    std::ofstream(blocked) << "x";
    try {
        // An ordinary file cannot hold a folder, so this fails whatever rights the test runs with.
        MakeFolders(blocked + "/Desktop");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(blocked + "/Desktop"), std::string::npos) << e.what();
    }
}

TEST(Shortcut, FailureIsShownInAnErrorBox) {
    const std::string prog = MakeProgramDir("control");
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection db;
    StartupHooks hooks;
    hooks.createDesktopShortcut = [&] { CreateShortcutFile(prog + "/dalmirot", prog + "/none/dalmirot"); };
    EXPECT_FALSE(RunStartup(prog, {"shortcut"}, ctx, log, sink, db, hooks));
    // The question comes first and the error second: the exception of the hook is caught inside
    // RunStartup and turned into a message.
    ASSERT_EQ(sink.entries.size(), 2u);
    EXPECT_EQ(sink.entries[1].kind, MsgKind::Error);
    EXPECT_TRUE(sink.entries[1].text.contains(QString::fromStdString(prog + "/none/dalmirot.desktop")))
        << sink.entries[1].text.toStdString();
}

}  // namespace
}  // namespace dm
