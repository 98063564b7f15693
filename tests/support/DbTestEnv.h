// Temp folders for test databases; the engine's lock folder is prepared once per process.
#pragma once

#include <string>
#include <vector>

#include "db/Database.h"
#include "db/GuardedWrite.h"

namespace dm::test {

// The folder all test files go under: DM_TEST_TMPDIR when set; else /dev/shm when it is a writable
// memory file system with room to spare (the engine writes every page synchronously, which on a disk
// is most of a test's time and grows with the machine's load); else TMPDIR or /tmp. The first call
// removes what test processes that did not end normally left there.
const std::string& TestTempBase();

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

// The guarded write's pauses, recorded instead of slept.
class RecordingSleeper : public db::Sleeper {
  public:
    void sleepMs(int ms) override { pauses.push_back(ms); }
    std::vector<int> pauses;
};

// A connection of the test's own to a database (a local file or "host/port:path"), for set-up and
// checks; each call runs in a transaction of its own.
struct SideDb {
    db::Connection c;
    explicit SideDb(const std::string& database, const std::string& password = "masterkey") {
        db::ConnectParams p;
        p.database = database;
        p.password = password;
        c.attach(p);
    }
    ~SideDb() { c.detach(); }
    void Exec(const std::string& sql) {
        db::Transaction tx(c);
        tx.begin();
        db::Statement(tx, sql).execute();
        tx.commit();
    }
    std::vector<db::Row> Rows(const std::string& sql) {
        db::Transaction tx(c);
        tx.begin();
        auto r = db::Query(tx, sql);
        tx.commit();
        return r;
    }
    int Count(const std::string& table) {
        return Rows("select count(*) as n from " + table).at(0).int32("n");
    }
};

}  // namespace dm::test
