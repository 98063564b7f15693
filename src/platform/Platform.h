// This platform's services: computer name, GUIDs, the user's desktop folder, the executable's folder.
#pragma once

#include <string>

namespace dm::platform {

// The computer's network name, at most 15 characters; empty if the system call fails.
std::string ReadComputerName();
// A fresh GUID in the 38-character upper-case registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string NewGuidText();
// xdg-user-dir DESKTOP, else ~/Desktop.
std::string DesktopFolder();
// Folder of the running executable, no trailing separator.
std::string ExecutableDir();
std::string ExecutablePath();

}  // namespace dm::platform
