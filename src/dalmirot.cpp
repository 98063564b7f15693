// Program entry: the testing window is created first; its creation runs every start-up check.
// Exit codes: 0 after a normal end and after the "shortcut" run; 1 when start-up failed with a message,
// after every coded failure and after a shutdown signal (SIGTERM, SIGINT, SIGHUP).
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/MainForm.h"
#include "common/Version.h"
#include "db/Database.h"
#include "platform/Platform.h"

namespace {

const char kUsage[] =
    "usage: dalmirot [shortcut]\n"
    "       dalmirot --help | --version\n"
    "The exam client of a testing room's station: run from its program directory (the folder that\n"
    "holds DMconfig.ini, dalmirot.bin, KamBase/, ResBase/ and Logs/ beside the executable).\n"
    "  shortcut   offer a desktop shortcut to this program directory's client, then end\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "exit status: 0 after a normal end and after the shortcut run, 1 when the start failed with a\n"
    "message, after every coded failure and after a shutdown signal (SIGTERM, SIGINT, SIGHUP)\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window system is looked for.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("dalmirot %s\n", dm::kProgramVersion);
        return 0;
    }
    // Dialogs are centred on the desktop, which a Wayland compositor does not allow a client to do.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("dalmirot"));
    QApplication::setQuitOnLastWindowClosed(true);

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    auto window = std::make_unique<dm::TMainForm>(dm::platform::ExecutableDir(), args);
    if (!window->ctx().StartupOk) {
        const bool failed = window->sink().reportsShown() > 0;
        window.reset();
        dm::db::ShutdownEngine();
        return failed ? 1 : 0;
    }
    window->showMaximized();
    const int code = app.exec();
    window.reset();
    dm::db::ShutdownEngine();
    return code;
}
