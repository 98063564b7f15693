/*
 * Turns a materials folder into one Materials value, with its texts already in Windows-1251.
 * LoadMaterials parses manifest.json, takes the chosen task sets and preambles of imported
 * folders, then the folder's own, then the reference tables, students and questionnaires. The
 * small readers at the top throw on bad input, and Html and Pictures build on them for tasks,
 * answers and preambles alike. The exceptions travel up to LoadMaterials, which turns them into
 * false and a reason. File names are resolved against the folder of the manifest that holds them,
 * so that folder is passed down as base.
 */
#include "Materials.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTime>
#include <set>
#include <stdexcept>

#include "common/Cp1251.h"
#include "db/Schema.h"

namespace kamkit {
namespace {

using Fail = std::runtime_error;

std::string Cp(const QString& s) { return dm::ToCp1251(s); }

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw Fail("cannot read " + path.toStdString());
    return f.readAll();
}

QJsonObject ReadManifest(const QString& dir) {
    const QString path = QDir(dir).filePath("manifest.json");
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(ReadAll(path), &pe);
    if (pe.error != QJsonParseError::NoError)
        throw Fail(path.toStdString() + ": " + pe.errorString().toStdString() + " at offset " +
                   std::to_string(pe.offset));
    if (!doc.isObject()) throw Fail(path.toStdString() + ": not an object");
    return doc.object();
}

// An absent key and an explicit null count the same: def is returned, or the call throws when the
// number is required.
int Int(const QJsonObject& o, const char* key, int def = 0, bool required = false) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        if (required) throw Fail(std::string("missing number \"") + key + "\"");
        return def;
    }
    // toInt() gives 0 for a number with a fraction or outside int, so comparing it with the double
    // refuses both: 2.5 reads as 0, and 0 is not 2.5. A real 0 still passes.
    if (!v.isDouble() || v.toDouble() != static_cast<double>(v.toInt()))
        throw Fail(std::string("\"") + key + "\" is not an integer");
    return v.toInt();
}

// Required means present and not null; an empty string still passes, so callers that need content
// test for it themselves.
QString Str(const QJsonObject& o, const char* key, bool required = false) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        if (required) throw Fail(std::string("missing text \"") + key + "\"");
        return {};
    }
    if (!v.isString()) throw Fail(std::string("\"") + key + "\" is not a text");
    return v.toString();
}

// Turns the UTF-8 source text into the Windows-1251 bytes the databases hold; refuses what has
// no Windows-1251 form instead of storing question marks.
std::string Cp1251Strict(const QString& s, const std::string& where) {
    const std::string bytes = Cp(s);
    // Converting back shows any loss: a Greek letter does not return as itself, so the two strings
    // differ and the text is refused.
    if (dm::FromCp1251(bytes) != s) throw Fail(where + ": text has characters outside Windows-1251");
    return bytes;
}

// Reads the optional "pictures" list of a task, answer or preamble; without the key the loop does
// not run and the list is empty. The manifest order is kept, and PackPictures writes its directory
// in that order.
std::vector<PictureSource> Pictures(const QJsonObject& o, const QString& base, bool iv2) {
    std::vector<PictureSource> out;
    for (const QJsonValue& pv : o.value("pictures").toArray()) {
        const QJsonObject p = pv.toObject();
        PictureSource pic;
        pic.folder = Cp1251Strict(Str(p, "folder"), "picture folder");
        pic.name = Cp1251Strict(Str(p, "name", true), "picture name");
        const QByteArray data = ReadAll(QDir(base).filePath(Str(p, "src", true)));
        pic.data.assign(data.constData(), static_cast<std::size_t>(data.size()));
        if (iv2 && !pic.folder.empty())
            throw Fail("a picture of an _iv2_ container has no folder: " + pic.name);
        if (!iv2 && pic.folder.empty())
            throw Fail("a picture of an _iv3_ container needs a folder: " + pic.name);
        // The sizes are Windows-1251 bytes, one per character. A name of 30 characters fits an iv3
        // container (36) but is refused for iv2 (25).
        if (pic.name.size() > (iv2 ? 25u : 36u) || pic.folder.size() > 16u)
            throw Fail("picture name too long for its container: " + pic.name);
        out.push_back(std::move(pic));
    }
    return out;
}

// "html": a file name (tasks, preambles) or the HTML itself (answers); "text": wrapped into a page.
HtmlSource Html(const QJsonObject& o, const QString& base, bool htmlIsFile, const std::string& where) {
    HtmlSource h;
    const QString container = Str(o, "container");
    if (!container.isEmpty() && container != "iv2" && container != "iv3")
        throw Fail(where + ": container must be iv2 or iv3");
    // A missing "container" leaves this false, so iv3 is the default and pictures then need a
    // folder.
    h.iv2 = container == "iv2";
    QString text;
    // The order of the tests decides when several keys are given: "text" wins over "file", and
    // "file" over "html". An answer normally holds its HTML inline, yet a "file" key makes it read
    // a file too.
    if (o.contains("text")) {
        // The text goes into the page unescaped, so markup inside it stays markup.
        text = "<html><body><font size=\"3\" face=\"Arial\">" + Str(o, "text") + "</font></body></html>";
    } else if (o.contains("file") || htmlIsFile) {
        const QByteArray raw =
            ReadAll(QDir(base).filePath(Str(o, o.contains("file") ? "file" : "html", true)));
        text = QString::fromUtf8(raw);
    } else {
        text = Str(o, "html", true);
    }
    h.html = Cp1251Strict(text, where);
    // Catches an empty file or an empty "html". A "text" entry cannot fail here, since its wrapper
    // is never empty.
    if (h.html.empty()) throw Fail(where + ": empty HTML");
    h.pictures = Pictures(o, base, h.iv2);
    // Each listed picture must be referred to in the HTML by its container path. Folder "a1" with
    // name "x.png" must appear as PIC/a1/x.png, and an iv2 picture, which has no folder, as
    // PIC/x.png. The search is exact, so a difference in case or slashes is refused.
    for (const PictureSource& p : h.pictures) {
        const std::string ref = p.folder.empty() ? "PIC/" + p.name : "PIC/" + p.folder + "/" + p.name;
        if (h.html.find(ref) == std::string::npos) throw Fail(where + ": the HTML does not show " + ref);
    }
    return h;
}

TaskSetSource TaskSet(const QJsonObject& o, const QString& base) {
    TaskSetSource s;
    // Read first because the messages below name the set by this id.
    s.id = Int(o, "id", 0, true);
    const std::string where = "task set " + std::to_string(s.id);
    s.taskType = Int(o, "tasktype", 0, true);
    if (s.taskType < 1 || s.taskType > 6) throw Fail(where + ": tasktype must be 1..6");
    s.linkNo = Int(o, "linkno");
    s.tsetGroupId = Int(o, "tsetgroupid");
    // Variant numbers must be unique within one set; another set may use the same numbers again.
    std::set<int> numbers;
    for (const QJsonValue& vv : o.value("variants").toArray()) {
        const QJsonObject v = vv.toObject();
        VariantSource var;
        var.taskNo = Int(v, "taskno", 0, true);
        if (!numbers.insert(var.taskNo).second) throw Fail(where + ": variant number repeated");
        const std::string vwhere = where + " variant " + std::to_string(var.taskNo);
        var.nTrueAnsw = Int(v, "ntrueansw");
        var.content = Html(v, base, true, vwhere);
        int k = 0;
        for (const QJsonValue& av : v.value("answers").toArray()) {
            const QJsonObject a = av.toObject();
            AnswerSource ans;
            // An option without "true" counts as wrong, and so does one whose "true" is not a JSON
            // boolean.
            ans.trueFlg = a.value("true").toBool(false);
            ans.content = Html(a, base, false, vwhere + " answer " + std::to_string(++k));
            var.answers.push_back(std::move(ans));
        }
        if (var.answers.empty()) throw Fail(vwhere + ": no answer options");
        // Only types 4 and 5 have the count checked: with 5 options, 1 to 5 pass and 0 or 6 throw.
        // For other types ntrueansw is kept as given, 0 when absent.
        if ((s.taskType == 4 || s.taskType == 5) &&
            (var.nTrueAnsw < 1 || var.nTrueAnsw > static_cast<int>(var.answers.size())))
            throw Fail(vwhere + ": ntrueansw must be 1..number of options");
        s.variants.push_back(std::move(var));
    }
    if (s.variants.empty()) throw Fail(where + ": no variants");
    return s;
}

// The preambles of a group carry the group's id, which is how they stay tied to it once
// ReadTaskContent puts them all into one flat list.
std::vector<PreambleSource> Preambles(const QJsonObject& g, const QString& base) {
    std::vector<PreambleSource> out;
    const int groupId = Int(g, "id", 0, true);
    for (const QJsonValue& pv : g.value("preambles").toArray()) {
        const QJsonObject p = pv.toObject();
        PreambleSource pre;
        pre.id = Int(p, "id", 0, true);
        pre.tsetGroupId = groupId;
        pre.taskNo = Int(p, "taskno", 0, true);
        pre.content = Html(p, base, true, "preamble " + std::to_string(pre.id));
        out.push_back(std::move(pre));
    }
    return out;
}

// Appends to m, so it can run once per imported folder and once more for the folder itself. A null
// filter takes everything, while an empty set takes nothing.
void ReadTaskContent(const QJsonObject& root, const QString& base, const std::set<int>* onlySets,
                     const std::set<int>* onlyGroups, Materials* m) {
    for (const QJsonValue& v : root.value("tsets").toArray()) {
        const QJsonObject o = v.toObject();
        // The filter comes before TaskSet, so the files of sets that are not wanted are neither
        // read nor checked.
        if (onlySets && !onlySets->count(Int(o, "id"))) continue;
        m->taskSets.push_back(TaskSet(o, base));
    }
    for (const QJsonValue& v : root.value("tsetgroups").toArray()) {
        const QJsonObject o = v.toObject();
        if (onlyGroups && !onlyGroups->count(Int(o, "id"))) continue;
        for (PreambleSource& p : Preambles(o, base)) m->preambles.push_back(std::move(p));
    }
}

std::set<int> IdSet(const QJsonArray& a) {
    std::set<int> s;
    for (const QJsonValue& v : a) s.insert(v.toInt());
    return s;
}

// Table and column names end up inside the INSERT text that Loader::Tables builds, where
// parameters cannot stand for names. Hence the table must be a known one and the column a plain
// identifier; the values are bound later.
void ReadTables(const QJsonObject& tables, Materials* m) {
    static const QRegularExpression ident("^[A-Za-z_][A-Za-z0-9_]*$");
    std::set<std::string> known;
    for (const std::string& t : dm::db::TaskDatabaseTables()) known.insert(t);
    for (auto it = tables.begin(); it != tables.end(); ++it) {
        const std::string name = it.key().toUpper().toStdString();
        // Names are compared in upper case, but t.name keeps the manifest's spelling. PIMFILE is
        // refused because its row comes from the "pimfile" object and is written by
        // Loader::Header.
        if (!known.count(name) || name == "PIMFILE")
            throw Fail("\"tables\": " + it.key().toStdString() + " is not a table of the task database");
        PlainTable t;
        t.name = it.key().toStdString();
        for (const QJsonValue& rv : it.value().toArray()) {
            const QJsonObject r = rv.toObject();
            PlainRow row;
            for (auto c = r.begin(); c != r.end(); ++c) {
                if (!ident.match(c.key()).hasMatch())
                    throw Fail(t.name + ": bad column name " + c.key().toStdString());
                // Starts as std::monostate, which stands for SQL NULL. A JSON null matches none of
                // the branches that assign, so the cell stays that way.
                CellValue cell;
                if (c.value().isDouble()) {
                    // JSON numbers arrive as doubles. 2.5 is cut to 2 by the cast, differs from it
                    // and is refused, while 7.0 passes as 7.
                    const double d = c.value().toDouble();
                    // The range test comes first: converting a double beyond int64 is undefined.
                    if (!(d >= -0x1p63 && d < 0x1p63) ||
                        d != static_cast<double>(static_cast<std::int64_t>(d)))
                        throw Fail(t.name + "." + c.key().toStdString() + ": not an integer");
                    cell = static_cast<std::int64_t>(d);
                } else if (c.value().isString()) {
                    cell = Cp1251Strict(c.value().toString(), t.name + "." + c.key().toStdString());
                } else if (c.value().isBool()) {
                    cell = static_cast<std::int64_t>(c.value().toBool() ? 1 : 0);
                } else if (!c.value().isNull()) {
                    throw Fail(t.name + "." + c.key().toStdString() + ": unsupported value");
                }
                row.cells.emplace_back(c.key().toStdString(), std::move(cell));
            }
            t.rows.push_back(std::move(row));
        }
        m->tables.push_back(std::move(t));
    }
}

void ReadPeople(const QJsonObject& root, Materials* m) {
    for (const QJsonValue& v : root.value("students").toArray()) {
        const QJsonObject o = v.toObject();
        StudentSource s;
        s.id = Int(o, "id", 0, true);
        const std::string where = "student " + std::to_string(s.id);
        // The login is trimmed and put into lower case, the password is taken exactly as given.
        // The password later becomes key text in SealKeys, so even a space in it counts.
        s.login = Cp1251Strict(Str(o, "login", true).trimmed().toLower(), where);
        s.password = Cp1251Strict(Str(o, "password", true), where);
        s.fio = Cp1251Strict(Str(o, "fio"), where);
        s.groupId = Int(o, "pgroupid", 0, true);
        for (const QJsonValue& tv : o.value("tgrps").toArray()) {
            const QJsonObject t = tv.toObject();
            s.taskGroups.emplace_back(Int(t, "pcyclesubjid", 0, true), Int(t, "ttgrpid", 0, true));
        }
        // Str accepts empty strings, and trimming can empty a login made of blanks, so both are
        // tested here after conversion.
        if (s.login.empty() || s.password.empty()) throw Fail(where + ": empty login or password");
        m->students.push_back(std::move(s));
    }
    for (const QJsonValue& v : root.value("questionnaires").toArray()) {
        const QJsonObject o = v.toObject();
        QuestionnaireSource q;
        q.id = Int(o, "id", 0, true);
        q.type = Cp1251Strict(Str(o, "type", true), "questionnaire");
        q.name = Cp1251Strict(Str(o, "name"), "questionnaire");
        for (const QJsonValue& qv : o.value("questions").toArray()) {
            const QJsonObject qo = qv.toObject();
            QuestionSource qs;
            qs.id = Int(qo, "id", 0, true);
            qs.questNo = Int(qo, "questno", 0, true);
            qs.questType = Int(qo, "questtype", 0, true);
            qs.text = Cp1251Strict(Str(qo, "text", true), "question");
            for (const QJsonValue& av : qo.value("answers").toArray())
                qs.answers.push_back(Cp1251Strict(av.toString(), "questionnaire answer"));
            q.questions.push_back(std::move(qs));
        }
        m->questionnaires.push_back(std::move(q));
    }
}

}  // namespace

bool LoadMaterials(const std::string& dir, Materials* out, std::string* error) {
    try {
        // Made absolute so that the paths joined to it do not depend on how dir was written.
        const QString base = QFileInfo(QString::fromStdString(dir)).absoluteFilePath();
        const QJsonObject root = ReadManifest(base);
        // Filled locally and moved to out at the very end, so a failure halfway leaves the
        // caller's value untouched.
        Materials m;
        const QJsonObject pim = root.value("pimfile").toObject();
        m.version = Cp1251Strict(Str(pim, "version", true), "pimfile");
        m.pimDbType = Cp1251Strict(Str(pim, "pimdbtype", true), "pimfile");
        const QString date = Str(pim, "pimdbdate", true);
        // A date and a time of day, in no zone: an hour the local clocks skip is still a stored value.
        const QDate day = QDate::fromString(date.left(10), "yyyy-MM-dd");
        const QTime time = QTime::fromString(date.mid(11), "HH:mm:ss");
        // The length is tested first, so at(10) is not reached on a short string. The fixed 19
        // characters together with the two parsers refuse shortened forms such as 2024-1-5 and
        // impossible days such as 2024-02-30.
        if (date.size() != 19 || date.at(10) != u' ' || !day.isValid() || !time.isValid())
            throw Fail("pimfile.pimdbdate must read yyyy-MM-dd HH:mm:ss");
        m.pimDbDate = (day.toString("yyyy-MM-dd") + " " + time.toString("HH:mm:ss")).toStdString();

        for (const QJsonValue& iv : root.value("import").toArray()) {
            const QJsonObject imp = iv.toObject();
            // Only the folder part of the named path is kept: ReadManifest adds manifest.json
            // itself, and the folder becomes the base for the imported HTML files and pictures.
            const QString other = QFileInfo(QDir(base).filePath(Str(imp, "manifest", true))).absolutePath();
            // These sets are passed by address even when empty, so an import without "tsets"
            // brings no task sets, and one without "tsetgroups" no preambles. Imports go one level
            // deep: the other manifest's own imports, tables and people are not read.
            const std::set<int> sets = IdSet(imp.value("tsets").toArray());
            const std::set<int> groups = IdSet(imp.value("tsetgroups").toArray());
            ReadTaskContent(ReadManifest(other), other, &sets, &groups, &m);
        }
        ReadTaskContent(root, base, nullptr, nullptr, &m);
        ReadTables(root.value("tables").toObject(), &m);
        ReadPeople(root, &m);

        // Checked after the merge, since an imported set can clash with one of the folder's own.
        // The id becomes the row id in t_tsets and selects the set's key, so it must be unique
        // across all sources.
        std::set<int> ids;
        for (const TaskSetSource& s : m.taskSets)
            if (!ids.insert(s.id).second) throw Fail("task set " + std::to_string(s.id) + " given twice");
        *out = std::move(m);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace kamkit
