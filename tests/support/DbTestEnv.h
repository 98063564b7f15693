// Temp folders for test databases; the engine's lock folder is prepared once per process.
#pragma once

#include <string>

#include "db/Database.h"

namespace dm::test {

// The per-process root under the system temp folder; the first call also points the
// embedded engine's lock files at a private folder inside it.
const std::string& DbTestRoot();

// A fresh folder under the root, removed with everything in it on destruction.
class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Embedded-engine parameters for a database file (SYSDBA, any password).
db::ConnectParams LocalDb(const std::string& file);

}  // namespace dm::test
