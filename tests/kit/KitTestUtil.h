// Helpers of the kit tests: an open task or results database, and an index of the source materials
// read straight from the manifest (independently of the kit's own reader).
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ProgramDir.h"
#include "common/Cp1251.h"
#include "content/ContentDecrypt.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"
#include "db/Database.h"

namespace kittest {

// A file that cannot be opened gives an empty string and records no failure.
inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// An attachment with one open transaction.
struct Db {
    dm::db::Connection conn;
    std::unique_ptr<dm::db::Transaction> tx;
    explicit Db(const std::string& path) {
        PrepareTestEngine();
        dm::db::ConnectParams p;
        p.database = path;
        p.password = "masterkey";
        conn.attach(p);
        tx = std::make_unique<dm::db::Transaction>(conn);
        tx->begin();
    }
    // The transaction must end while its attachment still exists. As a plain member it would
    // outlive the detach() in this body, hence the pointer that reset() can destroy first. Nothing
    // is committed here.
    ~Db() {
        tx.reset();
        conn.detach();
    }
    std::vector<dm::db::Row> q(const std::string& sql) { return dm::db::Query(*tx, sql); }
};

// Text after the last non-zero byte is filling.
inline std::string TrimZeros(std::string s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
    // Zeros inside stay: the bytes 'a', 0, 'b', 0, 0 come back as the first three. Data of nothing
    // but zeros becomes empty, and data that itself ends in zeros loses them.
    return s;
}

// The output buffer is as long as the stored blob, and the filling is cut off afterwards. A failed
// decryption marks the test as failed but does not stop it: the caller still gets whatever the
// buffer holds.
inline std::string DecryptSet(const std::string& blob, const std::string& key) {
    std::string out(blob.size(), '\0');
    EXPECT_TRUE(dm::DecryptWithSetKey(blob.data(), out.data(), key, blob.size(), nullptr));
    return TrimZeros(out);
}

// The key is given as the id in decimal text, so id 17 is passed as "17". The size stands before
// the key here, the reverse of DecryptWithSetKey.
inline std::string DecryptRecord(const std::string& blob, int id) {
    std::string out(blob.size(), '\0');
    EXPECT_TRUE(dm::DecryptWithRecordKey(blob.data(), out.data(), blob.size(), std::to_string(id), nullptr));
    return TrimZeros(out);
}

inline std::string Cp(const QString& s) { return dm::ToCp1251(s); }

// What the manifest says, in Windows-1251 bytes.
struct SourceIndex {
    struct Pic {
        std::string folder, name, data;
    };
    struct Item {
        std::string html;                  // task or preamble: the file's text
        std::vector<std::string> answers;  // each answer's "text" or "html" value
        // Runs parallel to answers: correct[i] belongs to answers[i]. Both stay empty for a
        // preamble.
        std::vector<bool> correct;         // each answer's "true"
        std::vector<Pic> pics;
        // Set from the variant's "container"; a preamble keeps false whatever its manifest entry
        // says.
        bool iv2 = false;
    };
    std::map<std::pair<int, int>, Item> variants;   // (tsetid, taskno)
    std::map<std::pair<int, int>, Item> preambles;  // (tsetgroupid, taskno)
    std::map<int, int> taskTypes;

    // A file that is missing or is not valid JSON yields an empty object, so Add finds nothing in
    // it. Only a failed open is reported; broken JSON shows up as absent entries.
    static QJsonObject Load(const QString& dir) {
        QFile f(QDir(dir).filePath("manifest.json"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << dir.toStdString();
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    static std::vector<Pic> Pics(const QJsonObject& o, const QString& dir) {
        std::vector<Pic> out;
        for (const QJsonValue& v : o.value("pictures").toArray()) {
            const QJsonObject p = v.toObject();
            out.push_back({Cp(p.value("folder").toString()), Cp(p.value("name").toString()),
                           ReadBytes(QDir(dir).filePath(p.value("src").toString()).toStdString())});
        }
        return out;
    }
    static std::string FileText(const QString& dir, const QString& rel) {
        QFile f(QDir(dir).filePath(rel));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
        return Cp(QString::fromUtf8(f.readAll()));
    }
    // Fills the index from one manifest and then, by recursion, from those it imports. With
    // onlySets null all its tsets are taken, otherwise only the listed ones; preambles are not
    // filtered. An entry replaces an earlier one with the same key, and imports are read last, so
    // they win.
    void Add(const QString& dir, const std::vector<int>* onlySets) {
        const QJsonObject root = Load(dir);
        for (const QJsonValue& sv : root.value("tsets").toArray()) {
            const QJsonObject s = sv.toObject();
            const int id = s.value("id").toInt();
            if (onlySets && std::find(onlySets->begin(), onlySets->end(), id) == onlySets->end()) continue;
            taskTypes[id] = s.value("tasktype").toInt();
            for (const QJsonValue& vv : s.value("variants").toArray()) {
                const QJsonObject v = vv.toObject();
                Item it;
                it.html = FileText(dir, v.value("html").toString());
                it.pics = Pics(v, dir);
                it.iv2 = v.value("container").toString() == "iv2";
                for (const QJsonValue& av : v.value("answers").toArray()) {
                    const QJsonObject a = av.toObject();
                    // The presence of "text" decides, not its content: an empty "text" still wins
                    // over "html".
                    it.answers.push_back(
                        Cp(a.contains("text") ? a.value("text").toString() : a.value("html").toString()));
                    it.correct.push_back(a.value("true").toBool(false));
                }
                variants[{id, v.value("taskno").toInt()}] = it;
            }
        }
        for (const QJsonValue& gv : root.value("tsetgroups").toArray()) {
            const QJsonObject g = gv.toObject();
            for (const QJsonValue& pv : g.value("preambles").toArray()) {
                const QJsonObject p = pv.toObject();
                Item it;
                it.html = FileText(dir, p.value("html").toString());
                it.pics = Pics(p, dir);
                preambles[{g.value("id").toInt(), p.value("taskno").toInt()}] = it;
            }
        }
        for (const QJsonValue& iv : root.value("import").toArray()) {
            const QJsonObject imp = iv.toObject();
            // Each import has its own list: [3, 5] takes sets 3 and 5 from the imported manifest.
            // An empty or absent list takes none, because the pointer passed on is not null.
            std::vector<int> ids;
            for (const QJsonValue& x : imp.value("tsets").toArray()) ids.push_back(x.toInt());
            // Only the folder of the imported path is passed on: Load appends manifest.json
            // itself, and the html and picture paths of that manifest are relative to its own
            // folder.
            Add(QFileInfo(QDir(dir).filePath(imp.value("manifest").toString())).absolutePath(), &ids);
        }
    }
    static SourceIndex Of(const std::string& materials) {
        SourceIndex s;
        s.Add(QString::fromStdString(MaterialsDir(materials)), nullptr);
        return s;
    }
};

// The demo students: login, password as typed, the key text the client derives from it.
struct DemoStudent {
    std::string login;
    QString password;
    std::string keyText;
    std::size_t slotCount;
};

inline std::vector<DemoStudent> DemoStudents() {
    // The key text doubles a quote, so o'neil becomes o''neil, and is in Windows-1251: the third
    // password takes 4 bytes there against 7 in UTF-8.
    return {{"student1", "alpha1", "alpha1", 14},
            {"student2", "o'neil", "o''neil", 8},
            {"student3", QString::fromUtf8("ммт2"), Cp(QString::fromUtf8("ммт2")), 6}};
}

// The structure statements of the client, given the student's test mode, group switch and programme.
inline std::vector<dm::db::Row> StructureRows(Db& db, int userId) {
    const auto who = db.q(
        "SELECT psp.testmode, pg.part_tgrps, psp.pimid FROM p_fios pf INNER JOIN p_groups pg ON "
        "pg.id=pf.pgroupid INNER JOIN p_specpims psp ON psp.id=pg.pspecpimid WHERE pf.id=" +
        std::to_string(userId));
    EXPECT_EQ(who.size(), 1u);
    const std::string id = std::to_string(userId);
    // The test mode is asked first, so "mmt" wins even when part_tgrps is "y". This branch goes
    // through the student's own p_tgrps rows and sorts by pimno before taskno, so the task numbers
    // need not rise through the whole result.
    if (who[0].bytes("testmode") == "mmt")
        return db.q(
            "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM   ((((p_fios pf "
            "INNER "
            "JOIN p_tgrps pt ON pt.pfioid = pf.id) INNER JOIN p_cyclesubjs pc ON pc.id = pt.pcyclesubjid) "
            "INNER "
            "JOIN t_pimtasks tpt ON tpt.tgrpid = pt.ttgrpid) INNER JOIN t_tsets tts ON tpt.tsetid = tts.id) "
            "where "
            "pf.id=" +
            id + " order by pc.pimno, tpt.taskno");
    if (who[0].bytes("part_tgrps") == "y")
        return db.q(
            "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM p_fios pf INNER "
            "JOIN "
            "p_groups pg ON pg.id=pf.pgroupid INNER JOIN p_grouptgrps pgt ON pg.id=pgt.pgroupid INNER JOIN "
            "t_pimtasks tpt ON tpt.tgrpid = pgt.ttgrpid INNER JOIN t_tsets tts ON tpt.tsetid = tts.id where "
            "pf.id=" +
            id + " order by tpt.taskno");
    // Neither case holds: the tasks are found by pimid alone. The id comes before taskno here, so
    // rows have to be read by column name to suit all three statements.
    return db.q("select id,taskno,tsetid,tgrpid from t_pimtasks where pimid=" +
                std::to_string(who[0].int32("pimid")) + " order by taskno");
}

inline kamkit::KitOptions Plain() {
    kamkit::KitOptions o;
    o.encryptBase = false;
    return o;
}

inline std::string KamPath(const std::string& dir) { return dir + "/KamBase/base.kam"; }

}  // namespace kittest
