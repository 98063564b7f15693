// The blank results database of the key file, tried once at start-up: a copy the engine cannot open,
// or one of another schema version, would fail only at the sign-in of the first student.
#pragma once

#include <string>

namespace dm {

// Copies the blank out of the key file into a temporary folder, attaches the copy with the embedded
// engine and reads its schema version; the copy is removed. False with the cause in *error (the
// engine's text, or what else failed).
bool CheckBlankResBase(const std::string& keyFilePath, const std::string& enginePassword, std::string* error);

}  // namespace dm
