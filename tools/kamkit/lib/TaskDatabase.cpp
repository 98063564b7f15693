/*
 * Creates the task database and fills it from a Materials value. WriteTaskDatabase makes the file
 * and its tables, lets a Loader insert the rows, runs the extra SQL and returns the ids of the
 * correct answers. Loader::Run works in one transaction and in a fixed order: each task set draws
 * a key, which encrypts its contents in control mode, and at the end each student's record
 * receives the keys of the sets in that student's test, sealed with the password. Filler for
 * benchmarks follows in transactions of its own. Errors leave as exceptions.
 */
#include "TaskDatabase.h"

#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>

#include "PictureContainer.h"
#include "RandomBytes.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"
#include "db/Database.h"
#include "db/Schema.h"

namespace kamkit {
namespace {

using dm::db::Connection;
using dm::db::Statement;
using dm::db::Transaction;
using Fail = std::runtime_error;

// Holds references to the connection, materials and options, so these must outlive it. The id
// counters and the key map live as long as the object, which is why the filler can go on numbering
// where the materials stopped.
class Loader {
  public:
    Loader(Connection& c, const Materials& m, const KitOptions& o)
        : conn_(c), m_(m), o_(o), control_(m.pimDbType == "c"), tx_(c) {}

    // The order matters. SealKeys comes last because it needs the reference tables for the
    // student's test structure, the keys drawn in TaskSet and the p_fios row it updates. It reads
    // through the same transaction, so it sees the rows that are not yet committed.
    void Run() {
        tx_.begin();
        Header();
        Tables();
        for (const TaskSetSource& s : m_.taskSets) TaskSet(s);
        for (const PreambleSource& p : m_.preambles) Preamble(p);
        for (const StudentSource& s : m_.students) Student(s);
        if (o_.writeQuestionnaireTable)
            for (const QuestionnaireSource& q : m_.questionnaires) Questionnaire(q);
        for (const StudentSource& s : m_.students) SealKeys(s);
        tx_.commit();
        // Runs after the commit because Grow opens its own transactions and measures the file on
        // disk.
        if (o_.growToBytes > 0) Grow();
    }

    // The options the materials (or the filler) mark correct, whatever the station's rows say.
    const std::vector<int>& CorrectAnswers() const { return correct_; }

  private:
    // Text as the client reads it back: the stored bytes run through its recoder give the source.
    std::string Plain(const std::string& text, bool pad) {
        // Unrecode is applied before storing because the client's recoder is applied on reading. A
        // result ending in a zero byte is refused: it could not be told apart from the zero
        // filling below.
        std::string plain = dm::Unrecode(text);
        if (!plain.empty() && plain.back() == '\0')
            throw Fail("a text ends in a character that cannot be stored: " + text.substr(0, 40));
        // Zero filling after the text is allowed; half of the blobs carry some.
        if (pad) plain.append((8 - plain.size() % 8) % 8, '\0');
        // Fills up to a multiple of 8 bytes: 13 bytes get (8 - 5) % 8 = 3 zeros, while 16 bytes
        // get (8 - 0) % 8 = 0, not a whole extra block.
        return plain;
    }

    // Draws the key of a set on first use and returns the same one afterwards. The texts of a set
    // and the copy sealed for the students must agree, so a key is not drawn twice.
    std::string SetKey(int tsetId) {
        auto it = keys_.find(tsetId);
        if (it != keys_.end()) return it->second;
        const std::string key = RandomBytes(8);
        keys_[tsetId] = key;
        return key;
    }

    // Control materials (pimdbtype "c") are encrypted with the key of their task set; for any
    // other type the recoded text is stored as it is.
    std::string Content(const std::string& text, int tsetId, bool pad) {
        const std::string plain = Plain(text, pad);
        return control_ ? dm::EncryptWithSetKey(SetKey(tsetId), plain) : plain;
    }

    // The flag a station's row gets: 0 unless the answer key is kept on the station.
    int StationFlag(int answerId, bool correct) {
        // The id is noted even when the station's row gets 0, so the caller still learns the full
        // answer key.
        if (correct) correct_.push_back(answerId);
        return correct && o_.keepAnswerKey ? 1 : 0;
    }

    // PackPictures gives an empty string for a task or answer without pictures, and the column
    // then holds NULL instead of an empty blob.
    static void BindBlobOrNull(Statement& st, unsigned i, const std::string& v) {
        if (v.empty())
            st.bindNull(i);
        else
            st.bindBlob(i, v);
    }

    void Header() {
        Statement st(tx_, "INSERT INTO pimfile (version, pimdbtype, pimdbdate) VALUES (?, ?, ?)");
        st.bindBytes(0, m_.version);
        st.bindBytes(1, m_.pimDbType);
        st.bindBytes(2, m_.pimDbDate);
        st.execute();
    }

    void Tables() {
        bool hasActs = false;
        for (const PlainTable& t : m_.tables) {
            if (t.name == "pr_acts" || t.name == "PR_ACTS") hasActs = hasActs || !t.rows.empty();
            for (const PlainRow& r : t.rows) {
                // A row without cells would give an INSERT with an empty column list, which is not
                // valid SQL.
                if (r.cells.empty()) continue;
                std::string cols, marks;
                for (const auto& [name, v] : r.cells) {
                    // Builds both lists in step: cells id and mode give "id, mode" and "?, ?". The
                    // statement is made anew for each row because rows of one table may name
                    // different columns.
                    cols += (cols.empty() ? "" : ", ") + name;
                    marks += marks.empty() ? "?" : ", ?";
                }
                Statement st(tx_, "INSERT INTO " + t.name + " (" + cols + ") VALUES (" + marks + ")");
                unsigned i = 0;
                // Walks the cells in the same order as the loop above, so parameter i belongs to
                // column i.
                for (const auto& [name, v] : r.cells) {
                    if (const auto* n = std::get_if<std::int64_t>(&v))
                        st.bindInt(i, *n);
                    else if (const auto* s = std::get_if<std::string>(&v))
                        st.bindBytes(i, *s);
                    else
                        st.bindNull(i);
                    ++i;
                }
                st.execute();
            }
        }
        // The override comes after the tables are loaded, so that it wins over the materials. With
        // no pr_acts rows it inserts one with id 1; otherwise it sets the mode of all rows, since
        // the UPDATE has no WHERE.
        if (!o_.actMode.empty()) {
            if (!hasActs) {
                Statement ins(tx_, "INSERT INTO pr_acts (id, mode) VALUES (1, ?)");
                ins.bindBytes(0, o_.actMode);
                ins.execute();
            } else {
                Statement up(tx_, "UPDATE pr_acts SET mode = ?");
                up.bindBytes(0, o_.actMode);
                up.execute();
            }
        }
    }

    void TaskSet(const TaskSetSource& s) {
        Statement st(tx_, "INSERT INTO t_tsets (id, TaskType, LinkNo, TSetGroupId) VALUES (?, ?, ?, ?)");
        st.bindInt(0, s.id);
        st.bindInt(1, s.taskType);
        st.bindInt(2, s.linkNo);
        st.bindInt(3, s.tsetGroupId);
        st.execute();
        // Draws the key even when Content will not use it: SealKeys looks up each set of a
        // student's test in keys_ in both modes and throws when one is missing.
        SetKey(s.id);
        for (const VariantSource& v : s.variants) {
            // Task ids run from 1 across all sets, not per set, and answer ids do the same; the
            // materials give neither.
            const int taskId = ++taskIds_;
            Statement t(tx_,
                        "INSERT INTO t_tasks (id, tsetid, taskno, NTrueAnsw, HtmlContCmpr, HtmlImgCont) "
                        "VALUES (?, ?, ?, ?, ?, ?)");
            t.bindInt(0, taskId);
            t.bindInt(1, s.id);
            t.bindInt(2, v.taskNo);
            t.bindInt(3, v.nTrueAnsw);
            // Texts with an even id are zero-filled and those with an odd id are not, so the
            // database holds both forms of blob.
            t.bindBlob(4, Content(v.content.html, s.id, taskId % 2 == 0));
            BindBlobOrNull(t, 5, PackPictures(v.content.pictures, v.content.iv2));
            t.execute();
            for (const AnswerSource& a : v.answers) {
                const int answerId = ++answerIds_;
                Statement an(tx_,
                             "INSERT INTO t_answers (id, taskid, TrueFlg, HtmlContCmpr, HtmlImgCont) "
                             "VALUES (?, ?, ?, ?, ?)");
                an.bindInt(0, answerId);
                an.bindInt(1, taskId);
                an.bindInt(2, StationFlag(answerId, a.trueFlg));
                an.bindBlob(3, Content(a.content.html, s.id, answerId % 2 == 0));
                BindBlobOrNull(an, 4, PackPictures(a.content.pictures, a.content.iv2));
                an.execute();
            }
        }
    }

    // Group preambles are sealed with the record key of their own id in both modes.
    void Preamble(const PreambleSource& p) {
        Statement st(tx_,
                     "INSERT INTO t_tsetgrptasks (id, tsetgroupid, taskno, htmlcontcmpr, htmlimgcont) "
                     "VALUES (?, ?, ?, ?, ?)");
        st.bindInt(0, p.id);
        st.bindInt(1, p.tsetGroupId);
        st.bindInt(2, p.taskNo);
        st.bindBlob(3, dm::EncryptWithRecordKey(std::to_string(p.id), Plain(p.content.html, p.id % 2 == 0)));
        BindBlobOrNull(st, 4, PackPictures(p.content.pictures, p.content.iv2));
        st.execute();
    }

    void Student(const StudentSource& s) {
        Statement st(tx_, "INSERT INTO p_fios (id, name, fio, pgroupid) VALUES (?, ?, ?, ?)");
        st.bindInt(0, s.id);
        st.bindBytes(1, s.login);
        // The full name goes through Unrecode like the contents, whereas the login is stored as it
        // stands. The tsetskeys column is not set here; SealKeys fills it later.
        st.bindBytes(2, dm::Unrecode(s.fio));
        st.bindInt(3, s.groupId);
        st.execute();
        for (const auto& [cycleSubj, taskGroup] : s.taskGroups) {
            Statement g(tx_, "INSERT INTO p_tgrps (pfioid, pcyclesubjid, ttgrpid) VALUES (?, ?, ?)");
            g.bindInt(0, s.id);
            g.bindInt(1, cycleSubj);
            g.bindInt(2, taskGroup);
            g.execute();
        }
    }

    void Questionnaire(const QuestionnaireSource& q) {
        Statement st(tx_, "INSERT INTO q_Anks (id, \"TYPE\", name) VALUES (?, ?, ?)");
        st.bindInt(0, q.id);
        st.bindBytes(1, q.type);
        st.bindBytes(2, q.name);
        st.execute();
        for (const QuestionSource& qs : q.questions) {
            Statement qst(
                tx_, "INSERT INTO q_AnkQuests (id, ankid, questno, questtype, text) VALUES (?, ?, ?, ?, ?)");
            qst.bindInt(0, qs.id);
            qst.bindInt(1, q.id);
            qst.bindInt(2, qs.questNo);
            qst.bindInt(3, qs.questType);
            qst.bindBytes(4, qs.text);
            qst.execute();
            for (const std::string& a : qs.answers) {
                Statement ast(tx_, "INSERT INTO q_AnkAnsws (id, ankquestid, text) VALUES (?, ?, ?)");
                // The materials give answers as bare texts, so their ids come from one counter
                // that runs on across all questionnaires.
                ast.bindInt(0, ++questAnswerIds_);
                ast.bindInt(1, qs.id);
                ast.bindBytes(2, a);
                ast.execute();
            }
        }
    }

    // The task sets of the student's slots, in the order the client builds the test structure.
    std::vector<int> StructureTaskSets(int userId) {
        // Inner joins give no row when the student's group or its programme is absent, and the
        // call then throws. These rows come from the manifest's "tables", so Tables must have run
        // before.
        Statement who(tx_,
                      "SELECT psp.testmode, pg.part_tgrps, psp.pimid FROM p_fios pf "
                      "INNER JOIN p_groups pg ON pg.id=pf.pgroupid "
                      "INNER JOIN p_specpims psp ON psp.id=pg.pspecpimid WHERE pf.id=?");
        who.bindInt(0, userId);
        const std::optional<dm::db::Row> r = who.first();
        if (!r) throw Fail("student " + std::to_string(userId) + " has no group or programme");
        const std::string id = std::to_string(userId);
        std::string sql;
        if (r->bytes("testmode") == "mmt") {
            // In "mmt" mode the student's own p_tgrps rows choose the task groups, ordered by the
            // subject's pimno and then by taskno.
            sql =
                "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM   ((((p_fios "
                "pf "
                "INNER JOIN p_tgrps pt ON pt.pfioid = pf.id) INNER JOIN p_cyclesubjs pc ON pc.id = "
                "pt.pcyclesubjid) INNER JOIN t_pimtasks tpt ON tpt.tgrpid = pt.ttgrpid) INNER JOIN t_tsets "
                "tts "
                "ON tpt.tsetid = tts.id) where pf.id=" +
                id + " order by pc.pimno, tpt.taskno";
        } else if (r->bytes("part_tgrps") == "y") {
            // With part_tgrps "y" the task groups are those assigned to the student's whole group.
            sql =
                "SELECT  tpt.taskno as taskno, tpt.id as id, tts.id as tsetid, tpt.tgrpid FROM p_fios pf "
                "INNER JOIN p_groups pg ON pg.id=pf.pgroupid INNER JOIN p_grouptgrps pgt ON "
                "pg.id=pgt.pgroupid INNER JOIN t_pimtasks tpt ON tpt.tgrpid = pgt.ttgrpid INNER JOIN t_tsets "
                "tts ON tpt.tsetid = tts.id where pf.id=" +
                id + " order by tpt.taskno";
        } else {
            // Otherwise the test takes all slots of the programme, whatever their task group.
            sql = "select id,taskno,tsetid,tgrpid from t_pimtasks where pimid=" +
                  std::to_string(r->int32("pimid")) + " order by taskno";
        }
        std::vector<int> sets;
        for (const dm::db::Row& row : dm::db::Query(tx_, sql)) sets.push_back(row.int32("tsetid"));
        return sets;
    }

    void SealKeys(const StudentSource& s) {
        const std::string keyText = KeyTextOf(s.password);
        // The length is tested on the key text, after EscapeQuotes, because that is the form used
        // as the key. Blowfish takes at most 56 bytes.
        if (!dm::IsUsableBlowfishKey(keyText.size()))
            throw Fail("student " + s.login + ": the password must give a key of 1 to 56 bytes");
        // The sealed record is the key text followed by one 8-byte key per slot, in test order. A
        // key text of 6 bytes and 3 slots give 6 + 3 * 8 = 30 bytes before encryption. The order
        // from StructureTaskSets must be kept, since nothing in the record says which set a key
        // belongs to.
        std::string plain = keyText;
        for (int tset : StructureTaskSets(s.id)) {
            auto it = keys_.find(tset);
            if (it == keys_.end())
                throw Fail("student " + s.login + ": task set " + std::to_string(tset) +
                           " is not in the materials");
            plain += it->second;
        }
        Statement st(tx_, "UPDATE p_fios SET tsetskeys = ? WHERE id = ?");
        st.bindBlob(0, dm::EncryptWithKey(keyText, plain));
        st.bindInt(1, s.id);
        st.execute();
    }

    // Benchmark filler: task sets of one programme (id 900) with bulky variants, until the file is big.
    void Grow() {
        const std::string path = dbPath_;
        int tset = 900000;
        int taskNo = 0;
        const std::string sentence =
            "\xC7\xE0\xE4\xE0\xED\xE8\xE5 \xE4\xEB\xFF \xE7\xE0\xEC\xE5\xF0\xE0 "
            "\xF1\xEA\xEE\xF0\xEE\xF1\xF2\xE8 ";
        // The size is looked at once per batch, so the file may end up larger than asked. One
        // round adds 20 task sets, 60 tasks and 240 answers; a file already big enough gets none.
        while (std::filesystem::file_size(path) < o_.growToBytes) {
            Transaction tx(conn_);
            tx.begin();
            for (int batch = 0; batch < 20; ++batch) {
                ++tset;
                Statement ts(tx,
                             "INSERT INTO t_tsets (id, TaskType, LinkNo, TSetGroupId) VALUES (?, 2, 0, 0)");
                ts.bindInt(0, tset);
                ts.execute();
                // Only the first 250 filler sets get a slot in the programme; later ones add bulk
                // without making the test longer.
                if (taskNo < 250) {
                    Statement pt(tx,
                                 "INSERT INTO t_pimtasks (id, pimid, taskno, tsetid, tgrpid) VALUES (?, 900, "
                                 "?, ?, ?)");
                    pt.bindInt(0, tset);
                    pt.bindInt(1, ++taskNo);
                    pt.bindInt(2, tset);
                    // taskNo was already raised above, so slots 1 to 24 fall into group 9000, 25
                    // to 49 into 9001, and slot 250 alone into 9010.
                    pt.bindInt(3, 9000 + taskNo / 25);
                    pt.execute();
                }
                for (int v = 1; v <= 3; ++v) {
                    std::string html = "<html><body><font size=\"3\">";
                    // The random numbers make the repeated sentence differ from one occurrence to
                    // the next.
                    for (int k = 0; k < 150; ++k) html += sentence + std::to_string(rng_() % 100000) + ". ";
                    html += "</font></body></html>";
                    const int taskId = ++taskIds_;
                    Statement t(tx,
                                "INSERT INTO t_tasks (id, tsetid, taskno, NTrueAnsw, HtmlContCmpr) "
                                "VALUES (?, ?, ?, 0, ?)");
                    t.bindInt(0, taskId);
                    t.bindInt(1, tset);
                    t.bindInt(2, v);
                    t.bindBlob(3, Content(html, tset, false));
                    t.execute();
                    for (int a = 0; a < 4; ++a) {
                        Statement an(
                            tx,
                            "INSERT INTO t_answers (id, taskid, TrueFlg, HtmlContCmpr) VALUES (?, ?, ?, ?)");
                        const int answerId = ++answerIds_;
                        an.bindInt(0, answerId);
                        an.bindInt(1, taskId);
                        // The first of the four options counts as correct, so filler answers
                        // appear in the returned list too.
                        an.bindInt(2, StationFlag(answerId, a == 0));
                        an.bindBlob(3, Content("<html><body>" + std::to_string(rng_()) + "</body></html>",
                                               tset, false));
                        an.execute();
                    }
                }
            }
            tx.commit();
        }
    }

  public:
    // Must be set before Run when growToBytes is not 0, because Grow measures this file.
    std::string dbPath_;

  private:
    Connection& conn_;
    const Materials& m_;
    const KitOptions& o_;
    const bool control_;
    Transaction tx_;
    // Task set id to its 8-byte key, filled by SetKey.
    std::map<int, std::string> keys_;
    std::vector<int> correct_;
    // Serves only the filler texts; the keys come from RandomBytes.
    std::mt19937_64 rng_{std::random_device{}()};
    int taskIds_ = 0;
    int answerIds_ = 0;
    int questAnswerIds_ = 0;
};

}  // namespace

std::string KeyTextOf(const std::string& password) { return dm::db::EscapeQuotes(password); }

// The path is both the database to create and the file Grow measures. Nothing is caught here, so a
// failure at any step reaches the caller as an exception.
std::vector<int> WriteTaskDatabase(const std::string& path, const Materials& m, const KitOptions& o) {
    Connection c;
    dm::db::ConnectParams p;
    p.database = path;
    p.password = o.enginePassword;
    c.create(p, "WIN1251");
    for (const std::string& sql : dm::db::TaskDatabaseDdl()) c.executeImmediate(sql);
    // Goes with the same test in Run, which then skips the questionnaires; otherwise their INSERT
    // would meet a missing table.
    if (!o.writeQuestionnaireTable) c.executeImmediate("DROP TABLE q_Anks");
    std::vector<int> correct;
    {
        // The block ends the Loader and its transaction before the extra SQL runs and the
        // connection is detached. The list of correct answers is copied out first because it
        // belongs to the Loader.
        Loader l(c, m, o);
        l.dbPath_ = path;
        l.Run();
        correct = l.CorrectAnswers();
    }
    // Works on committed rows. A change it makes to t_answers does not alter the list returned,
    // which was taken before.
    for (const std::string& sql : o.extraSql) c.executeImmediate(sql);
    c.detach();
    return correct;
}

}  // namespace kamkit
