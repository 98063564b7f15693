// The desktop launcher of the "shortcut" run: a freedesktop .desktop file that starts the program
// without arguments in its own folder. An existing launcher is never overwritten.
#pragma once

#include <string>

namespace dm {

// The first free name: linkPath with its extension replaced by ".desktop", else base + "(n).desktop"
// for n = 1, 2, ...
std::string FreeLauncherPath(const std::string& linkPath);

// The launcher's text for an executable: its name (and the program's name in Russian), the
// program's icon by name, the menu's Education category.
std::string LauncherText(const std::string& targetPath);

// Writes a launcher for targetPath at the first free name derived from linkPath (created new,
// never replacing a file). Returns the path written; throws std::runtime_error with a readable
// text when the file cannot be written.
std::string CreateShortcutFile(const std::string& targetPath, const std::string& linkPath);

// A folder and the folders above it that are missing; throws std::runtime_error when one cannot be made.
void MakeFolders(const std::string& dir);

// A launcher of the running executable in the user's desktop folder, made when it is missing.
std::string CreateDesktopShortcut();

}  // namespace dm
