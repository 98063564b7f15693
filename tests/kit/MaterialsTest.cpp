// Materials the kit refuses, and a minimal fixture it accepts.
#include <functional>

#include "KitTestUtil.h"

using namespace kittest;

namespace {

// Runs the kit on small materials written to a temporary folder and checks whether it accepts
// them. One minimal manifest is the common starting point: the first test shows that it builds,
// and the refusal cases each alter the manifest or its html and expect an error text naming the
// cause. A manifest passes through the editing helpers, then WriteFixture, then Build, whose empty
// result means refusal. The last test calls the kit directly with unsuitable options.
QJsonObject Minimal() {
    return QJsonDocument::fromJson(R"({
      "pimfile": {"version": "pim2.1", "pimdbtype": "c", "pimdbdate": "2024-01-10 08:00:00"},
      "tables": {
        "pr_acts": [{"id": 1, "mode": "lumo"}],
        "p_vuzes": [{"id": 1, "login": "v", "vuzkod": 5}],
        "s_specs": [{"kod": "01", "n_spec": "S", "oopkodes": "okso", "ootype": "vuz"}],
        "p_specs": [{"id": 1, "speckod": "01", "pvuzid": 1}],
        "t_pims": [{"id": 1, "cycleid": 1, "subjid": 1, "soltime": 10}],
        "p_specpims": [{"id": 1, "pimid": 1, "testmode": "total", "pspecid": 1, "subjid": 1}],
        "p_groups": [{"id": 1, "name": "G", "contingent": 1, "part_tgrps": "n", "soltime": 0, "pspecpimid": 1}],
        "t_pimtasks": [{"id": 1, "pimid": 1, "taskno": 1, "tsetid": 10, "tgrpid": 1}]
      },
      "students": [{"id": 1, "login": " Student ", "password": "pw", "fio": "Ф И О", "pgroupid": 1}],
      "tsets": [{"id": 10, "tasktype": 2, "variants": [
        {"taskno": 1, "html": "t.html", "pictures": [{"folder": "f", "name": "p.png", "src": "p.png"}],
         "answers": [{"text": "да", "true": true}, {"text": "нет"}]}]}]
    })")
        .object();
}

// The file names and the default html match the minimal manifest: t.html shows PIC/f/p.png, built
// from the picture's folder and name. The three files are closed, and so flushed, when the
// function returns, which is before Build reads them.
std::string WriteFixture(const QJsonObject& manifest,
                         const QString& html = "<p><img src=\"PIC/f/p.png\"></p>") {
    const std::string dir = MakeTempDir("fixture");
    QFile m(QString::fromStdString(dir + "/manifest.json"));
    EXPECT_TRUE(m.open(QIODevice::WriteOnly));
    m.write(QJsonDocument(manifest).toJson());
    QFile t(QString::fromStdString(dir + "/t.html"));
    EXPECT_TRUE(t.open(QIODevice::WriteOnly));
    t.write(html.toUtf8());
    QFile p(QString::fromStdString(dir + "/p.png"));
    EXPECT_TRUE(p.open(QIODevice::WriteOnly));
    p.write("\x89PNG fake");
    return dir;
}

// The root is taken by value, so the caller's object stays as it was.
QJsonObject Edit(QJsonObject root, const std::function<void(QJsonObject&)>& f) {
    f(root);
    return root;
}

QJsonObject EditVariant(const std::function<void(QJsonObject&)>& f) {
    return Edit(Minimal(), [&](QJsonObject& r) {
        QJsonArray sets = r["tsets"].toArray();
        QJsonObject s = sets[0].toObject();
        QJsonArray vars = s["variants"].toArray();
        QJsonObject v = vars[0].toObject();
        f(v);
        // Qt's toArray and toObject return copies, so the edited variant has to be stored back at
        // every level, from the innermost outwards. Leave out one of these assignments and the
        // edit is lost without any error.
        vars[0] = v;
        s["variants"] = vars;
        sets[0] = s;
        r["tsets"] = sets;
    });
}

// Returns the output folder, or an empty string when the kit refuses, with the reason in error.
// The base is left unencrypted so that a test can attach it.
std::string Build(const std::string& dir, std::string* error) {
    kamkit::KitOptions o;
    o.sourceDir = dir;
    o.outDir = MakeTempDir("out");
    o.encryptBase = false;
    PrepareTestEngine();
    return kamkit::BuildProgramDir(o, error) ? o.outDir : std::string();
}

}  // namespace

TEST(Materials, MinimalFixtureBuilds) {
    std::string error;
    const std::string out = Build(WriteFixture(Minimal()), &error);
    ASSERT_FALSE(out.empty()) << error;
    Db db(KamPath(out));
    const auto s = db.q("select name, tsetskeys from p_fios");
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].bytes("name"), "student");  // trimmed, lower case
    EXPECT_EQ(s[0].blob("tsetskeys").size(), 2u + 8u);
}

TEST(Materials, FaultsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        QJsonObject manifest;
        QString html;
        // A fragment that must occur somewhere in the error text, not the whole message.
        const char* reason;
    };
    const QString ok = "<p><img src=\"PIC/f/p.png\"></p>";
    // Each case differs from the accepted fixture in one respect, so a refusal can be put down to
    // that change.
    const std::vector<Case> cases = {
        {"missing html file", EditVariant([](QJsonObject& v) { v["html"] = "none.html"; }), ok, "none.html"},
        {"picture not shown", Minimal(), "<p>no picture</p>", "PIC/f/p.png"},
        {"task type out of range",
         Edit(Minimal(),
              [](QJsonObject& r) {
                  QJsonArray a = r["tsets"].toArray();
                  QJsonObject s = a[0].toObject();
                  s["tasktype"] = 7;
                  a[0] = s;
                  r["tsets"] = a;
              }),
         ok, "tasktype"},
        {"no answers", EditVariant([](QJsonObject& v) { v["answers"] = QJsonArray(); }), ok, "no answer"},
        {"iv2 picture with folder", EditVariant([](QJsonObject& v) { v["container"] = "iv2"; }), ok, "_iv2_"},
        {"text outside Windows-1251", Minimal(), QString::fromUtf8("<p>中<img src=\"PIC/f/p.png\"></p>"),
         "Windows-1251"},
        {"unknown table",
         Edit(Minimal(),
              [](QJsonObject& r) {
                  QJsonObject t = r["tables"].toObject();
                  // This is a system table of the Firebird engine and exists in each database, so
                  // checking only that the table exists would let it through.
                  t["rdb$database"] = QJsonArray{QJsonObject{{"x", 1}}};
                  r["tables"] = t;
              }),
         ok, "not a table"},
        {"bad column name",
         Edit(Minimal(),
              [](QJsonObject& r) {
                  QJsonObject t = r["tables"].toObject();
                  // Pasted into an insert statement, this name would close the column list early
                  // and turn the rest of the line into an SQL comment. The refusal has to come
                  // from the spelling of the name.
                  t["p_vuzes"] = QJsonArray{QJsonObject{{"id) values (1); --", 1}}};
                  r["tables"] = t;
              }),
         ok, "bad column name"},
        {"bad date",
         Edit(Minimal(),
              [](QJsonObject& r) {
                  QJsonObject p = r["pimfile"].toObject();
                  // Day first and without a time, whereas the minimal manifest writes year, month,
                  // day and then the time.
                  p["pimdbdate"] = "10.01.2024";
                  r["pimfile"] = p;
              }),
         ok, "pimdbdate"},
        {"password too long for a key",
         Edit(Minimal(),
              [](QJsonObject& r) {
                  QJsonArray a = r["students"].toArray();
                  QJsonObject s = a[0].toObject();
                  // As typed, 29 characters would fit within the limit of 56, so this case shows
                  // that the length is measured after doubling. With 28 apostrophes the key would
                  // be exactly 56 bytes.
                  s["password"] = QString(29, '\'');  // 58 bytes once doubled
                  a[0] = s;
                  r["students"] = a;
              }),
         ok, "1 to 56"},
        {"slot without its set",
         Edit(Minimal(),
              [](QJsonObject& r) {
                  QJsonObject t = r["tables"].toObject();
                  QJsonArray pt = t["t_pimtasks"].toArray();
                  pt.append(
                      QJsonObject{{"id", 2}, {"pimid", 1}, {"taskno", 2}, {"tsetid", 99}, {"tgrpid", 1}});
                  t["t_pimtasks"] = pt;
                  // The set has a row in t_tsets, so the slot's reference does resolve there, but
                  // "tsets" holds no content for it. The error must therefore name set 99.
                  t["t_tsets"] = QJsonArray{QJsonObject{{"id", 99}, {"TaskType", 2}}};
                  r["tables"] = t;
              }),
         ok, "task set 99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_TRUE(Build(WriteFixture(c.manifest, c.html), &error).empty());
        // Checking the reason as well keeps a case from passing because the build failed over
        // something else.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Materials, OptionsAreChecked) {
    kamkit::KitOptions o;
    std::string error;
    // Neither a source nor an output folder is set at this point.
    EXPECT_FALSE(kamkit::BuildProgramDir(o, &error));
    o.sourceDir = MaterialsDir("control");
    o.outDir = MakeTempDir("out");
    // One byte more than the 56 that the password case gives as the upper limit. Both folders are
    // set by now, so the key is what remains to be refused.
    o.pageKey = std::string(57, 'k');
    EXPECT_FALSE(kamkit::BuildProgramDir(o, &error));
    EXPECT_NE(error.find("page key"), std::string::npos);
}
