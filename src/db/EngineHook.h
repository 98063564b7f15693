// Routes the embedded engine's file access to the task database through the exported routines.
#pragma once

#include <string>

namespace dm {

// Loads the engine plugin and redirects its imports of open64, pread64, pwrite64 and close (and
// their short names when imported) to the exports of content/APIinterception, leaving the bound
// routines in OrigCreateFile, OrigReadFile, OrigWriteFile, OrigCloseHandle. Once per process, before
// the first attach; later calls return the first result. False with a reason.
bool InstallKamFileHook(std::string* error = nullptr);
bool KamFileHookInstalled();

}  // namespace dm
