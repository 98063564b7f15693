// Redirection of a loaded shared library's own imports (its GOT slots) to other routines.
// Only calls made from inside that library change; every other library keeps its bindings.
#pragma once

#include <string>
#include <vector>

namespace dm::platform {

struct Redirect {
    std::string symbol;           // imported name, e.g. "pread64"
    void* replacement = nullptr;  // what the library's calls reach from now on
    void** original = nullptr;    // receives the routine the slot was bound to (may be null)
    bool required = true;         // false: a library that does not import the name is fine
};

// Patches every relocation slot (PLT and GLOB_DAT) of the listed symbols in the library behind
// dlHandle (a handle from dlopen). Read-only slots are made writable for the write and restored.
// Repeating a redirection is harmless: an original already replaced is not reported again.
bool RedirectImports(void* dlHandle, const std::vector<Redirect>& list, std::string* error = nullptr);

// Loads a shared library with RTLD_NOW | RTLD_GLOBAL and keeps it loaded for the life of the process,
// so a later dlopen of the same library gets this copy. Null with a reason.
void* LoadLibraryKept(const std::string& path, std::string* error = nullptr);

}  // namespace dm::platform
