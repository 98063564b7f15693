// The answer key of an exam, for the evaluation and never for a station: the full task database and a
// CSV of its options.
//
// The station's task database is written with every TrueFlg 0 and the key is made from a copy of it,
// not the other way round: clearing the flags afterwards would leave their earlier values in the
// station file's record versions.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TaskDatabase.h"
#include "db/Database.h"

namespace fs = std::filesystem;

namespace kamkit {
namespace {

constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;

void SetCorrectFlags(const fs::path& db, const std::vector<int>& correct, const std::string& password) {
    dm::db::Connection c;
    dm::db::ConnectParams p;
    p.database = db.string();
    p.password = password;
    c.attach(p);
    dm::db::Transaction tx(c);
    tx.begin();
    for (int id : correct) dm::db::ExecuteBound(tx, "UPDATE t_answers SET TrueFlg = 1 WHERE id = ?", {id});
    tx.commit();
    c.detach();
}

std::string OptionsCsv(const fs::path& db, const std::string& password) {
    dm::db::Connection c;
    dm::db::ConnectParams p;
    p.database = db.string();
    p.password = password;
    c.attach(p);
    std::string csv = "taskid,answerid,trueflg\n";
    {
        dm::db::Transaction tx(c);
        tx.begin();
        for (const dm::db::Row& r :
             dm::db::Query(tx, "SELECT taskid, id, TrueFlg FROM t_answers ORDER BY taskid, id"))
            csv += std::to_string(r.int32("taskid")) + "," + std::to_string(r.int32("id")) + "," +
                   std::to_string(r.int32("TrueFlg")) + "\n";
        tx.commit();
    }
    c.detach();
    return csv;
}

// A new file of the owner only, its mode set before anything is written into it.
template <typename Fill>
void WriteOwnerOnly(const fs::path& p, Fill fill) {
    fs::remove(p);
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + p.string());
    fs::permissions(p, kOwnerOnly);
    fill(out);
    out.close();
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

void WriteAnswerKey(const std::string& taskDb, const std::vector<int>& correct, const std::string& dir,
                    const std::string& password) {
    const fs::path folder(dir);
    if (fs::create_directories(folder)) fs::permissions(folder, fs::perms::owner_all);
    const fs::path db = folder / kAnswerKeyDatabase, csv = folder / kAnswerKeyCsv;
    const fs::path work = folder / (std::string(kAnswerKeyDatabase) + ".part");
    for (const fs::path& p : {db, csv, work}) fs::remove(p);
    WriteOwnerOnly(work, [&](std::ofstream& out) {
        std::ifstream in(taskDb, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read " + taskDb);
        out << in.rdbuf();
    });
    SetCorrectFlags(work, correct, password);
    MarkReadOnly(work.string(), password);
    const std::string options = OptionsCsv(work, password);
    WriteOwnerOnly(csv.string() + ".part", [&](std::ofstream& out) { out << options; });
    fs::rename(csv.string() + ".part", csv);
    fs::rename(work, db);
}

}  // namespace kamkit
