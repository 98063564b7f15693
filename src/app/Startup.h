// Start-up checks of the testing window's creation: configuration, log, key file, task database,
// header tables and the session mode. Widget-free; the main window calls it from its creation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/SessionContext.h"

namespace dm {

class EventLog;
class MessageSink;
namespace db {
class Connection;
}

struct StartupHooks {
    // Creates the desktop launcher: in a run with the argument "shortcut", after a Yes to its
    // question, and nothing else follows. Errors it throws are shown in a box.
    std::function<void()> createDesktopShortcut;
    // Copies the decoration bitmaps, after the log is open and before the key file is read; never
    // fails start-up.
    std::function<void()> copyBitmaps;
};

// Runs every start-up step in order against programDir. Sets ctx.StartupOk; every failure has shown
// its message through the sink and written the log as the step requires.
bool RunStartup(const std::string& programDir, const std::vector<std::string>& args, TSessionContext& ctx,
                EventLog& log, MessageSink& sink, db::Connection& taskDb, const StartupHooks& hooks = {});

// Date-time (days since 1899-12-30) as the system's short date and long time text.
std::string DateTimeText(double days, bool withTime);

}  // namespace dm
