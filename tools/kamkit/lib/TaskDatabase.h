// Writes the task database of a program directory from loaded materials.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Kit.h"
#include "Materials.h"

namespace kamkit {

// Creates `path` (must not exist), loads the materials, seals every student's key block, runs the extra
// statements of the options. Throws std::exception with a reason.
void WriteTaskDatabase(const std::string& path, const Materials& m, const KitOptions& o);

// The key text of a password: every apostrophe doubled.
std::string KeyTextOf(const std::string& password);

// Marks a database file read-only (attach with the read-only switch, then detach). Throws on error.
void MarkReadOnly(const std::string& path, const std::string& password);

}  // namespace kamkit
