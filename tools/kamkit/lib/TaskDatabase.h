// Writes the task database of a program directory from loaded materials.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Kit.h"
#include "Materials.h"

namespace kamkit {

// Creates `path` (must not exist), loads the materials, seals every student's key block, runs the extra
// statements of the options. Every TrueFlg is written 0 unless the options keep the answer key; the
// result lists the t_answers ids the materials mark correct. Throws std::exception with a reason.
std::vector<int> WriteTaskDatabase(const std::string& path, const Materials& m, const KitOptions& o);

// Copies the finished task database `taskDb` (not yet read-only) to dir/kAnswerKeyDatabase, sets TrueFlg
// 1 on the `correct` options there, marks the copy read-only and lists its options in dir/kAnswerKeyCsv.
// Both files are the owner's only (0600; a new dir 0700). Throws std::exception with a reason.
void WriteAnswerKey(const std::string& taskDb, const std::vector<int>& correct, const std::string& dir,
                    const std::string& password);

// The key text of a password: every apostrophe doubled.
std::string KeyTextOf(const std::string& password);

// Marks a database file read-only (attach with the read-only switch, then detach). Throws on error.
void MarkReadOnly(const std::string& path, const std::string& password);

}  // namespace kamkit
