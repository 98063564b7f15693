// Program entry: the testing window is created first; its creation runs every start-up check.
// Exit codes: 0 after a normal end and after the "shortcut" run; 1 when start-up failed with a message,
// after every coded failure and after a shutdown signal (SIGTERM, SIGINT, SIGHUP).
#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/MainForm.h"
#include "db/Database.h"
#include "platform/Platform.h"

int main(int argc, char** argv) {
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
