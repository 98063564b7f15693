// The desktop launcher of the "shortcut" run: a freedesktop .desktop file that starts the program
// without arguments in its own folder. An existing launcher is never overwritten.
#pragma once

#include <string>

namespace dm {

// The first free name: linkPath with its extension replaced by ".desktop", else base + "(n).desktop"
// for n = 1, 2, ...
std::string FreeLauncherPath(const std::string& linkPath);

// The launcher's text for an executable.
std::string LauncherText(const std::string& targetPath);

// Writes a launcher for targetPath at the first free name derived from linkPath (created new,
// never replacing a file). Returns the path written; throws std::runtime_error with a readable
// text when the file cannot be written.
std::string CreateShortcutFile(const std::string& targetPath, const std::string& linkPath);

// A launcher of the running executable in the user's desktop folder.
std::string CreateDesktopShortcut();

}  // namespace dm
