/*
 * Builds a program directory whose programme 1 has the asked number of tasks, by rewriting the
 * demo manifest and handing the result to the kit. Relative paths are made absolute first, since
 * the new manifest lies in another folder; then the programme's own sets are copied in turn under
 * new ids, and the copies' texts are written out with a picture in each. LargeProgramme owns the
 * temp folder that holds all this and prepares the engine's environment before the kit runs. The
 * remaining functions sign the demo student in on such a directory and wrap the main of a
 * benchmark with windows.
 */
#include "BenchMaterials.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Kit.h"
#include "app/Startup.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace dm::bench {

namespace {

constexpr int kProgramme = 1;
// Copy i becomes set 10001 + i, placed by t_pimtasks row 5001 + i. Both ranges must stay clear of
// the demo's own ids, because the original sets and the other programmes' rows are kept beside the
// copies.
constexpr int kFirstSetId = 10001;
constexpr int kFirstPimTaskId = 5001;

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

// A write of fewer bytes than given counts as a failure, like a file that does not open.
void WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Picture sources made absolute, so that the copy resolves them from its own folder.
QJsonArray AbsolutePictures(const QJsonArray& pictures, const QDir& demo) {
    QJsonArray out;
    for (const QJsonValue& v : pictures) {
        QJsonObject p = v.toObject();
        // absoluteFilePath leaves an already absolute path as it is; cleanPath folds the "..", so
        // "../pictures/a.png" seen from demo/control ends in demo/pictures/a.png.
        p["src"] = QDir::cleanPath(demo.absoluteFilePath(p["src"].toString()));
        out.append(p);
    }
    return out;
}

// Both keys are optional: an answer with neither passes through unchanged.
QJsonArray AbsoluteAnswers(const QJsonArray& answers, const QDir& demo) {
    QJsonArray out;
    for (const QJsonValue& v : answers) {
        QJsonObject a = v.toObject();
        if (a.contains("pictures")) a["pictures"] = AbsolutePictures(a["pictures"].toArray(), demo);
        if (a.contains("file")) a["file"] = demo.absoluteFilePath(a["file"].toString());
        out.append(a);
    }
    return out;
}

// The picture a copied variant without one gets, placed at the end of its text.
QByteArray WithPicture(QByteArray html, const QByteArray& ref) {
    const QByteArray img = "<br><img src=\"" + ref + "\">";
    // Placed before the last closing font tag, the picture stays inside the text's formatting; the
    // body's end is the second choice, and a text with neither tag gets it appended.
    qsizetype at = html.lastIndexOf("</font>");
    if (at < 0) at = html.lastIndexOf("</body>");
    if (at < 0) return html + img;
    html.insert(at, img);
    return html;
}

// A drawing of its own for picture k, of a size like the demo's (260..320 by 150..250): axes, a
// curve, shapes and a caption that differ with k. Every second one has transparent corners.
void WriteDistinctPicture(const QString& path, int k) {
    // The remainders bound the size: k = 1 gives 297 by 203, k = 2 gives 273 by 155.
    const int w = 260 + (k * 37) % 61, h = 150 + (k * 53) % 101;
    QImage img(w, h, k % 2 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(k % 2 ? Qt::transparent : Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (k % 2) {
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, w, h), 18, 18);
    }
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(30, h - 25, w - 15, h - 25);
    p.drawLine(30, h - 25, 30, 12);
    QPainterPath curve;
    // The curve swings around (h - 25) / 2 by at most (h - 60) / 2 and fades to the right, so it
    // stays above the axis: at h = 150 it lies between 17.5 and 107.5, the axis at 125.
    const double a = 0.02 + (k % 17) * 0.004, phase = k * 0.7;
    for (int x = 30; x < w - 15; x += 3) {
        const double y =
            (h - 25) / 2.0 + (h - 60) / 2.0 * std::sin(a * x + phase) * std::exp(-x / (80.0 + k % 90));
        if (x == 30)
            curve.moveTo(x, y);
        else
            curve.lineTo(x, y);
    }
    p.setPen(QPen(QColor::fromHsv((k * 47) % 360, 200, 180), 2));
    p.drawPath(curve);
    p.setBrush(QColor::fromHsv((k * 89) % 360, 120, 230));
    p.setPen(QPen(Qt::darkGray, 1));
    for (int j = 0; j < 3 + k % 4; ++j) {
        // The remainders keep each shape inside the picture: x is at most w - 51 and the widest
        // shape, the ellipse at j = 5, is 38 wide.
        const int x = 40 + (k * 13 + j * 71) % (w - 90), y = 15 + (k * 29 + j * 43) % (h - 70);
        if ((k + j) % 2)
            p.drawEllipse(x, y, 18 + j * 4, 14 + j * 3);
        else
            p.drawRect(x, y, 22 + j * 3, 12 + j * 4);
    }
    p.setPen(Qt::black);
    // The caption carries k itself, so two drawings differ in it even where their remainders
    // agree.
    p.drawText(QRect(36, h - 22, w - 50, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Рис. %1, t = %2 с").arg(k).arg(k % 9 + 1));
    p.end();
    if (!img.save(path, "PNG")) throw std::runtime_error("cannot write " + path.toStdString());
}

// Every picture of the variant made its own (a new drawing under the same name), or one drawing of
// its own placed at the end of its text when it has none.
void GiveDistinctPictures(QJsonObject& var, QByteArray& html, const QDir& out, int& picture) {
    // The number is the caller's, passed by reference through all variants of all copies, so no
    // two calls write the same file.
    const auto next = [&] {
        const QString file = out.filePath(QStringLiteral("pictures/%1.png").arg(picture));
        WriteDistinctPicture(file, picture++);
        return file;
    };
    QJsonArray pictures = var["pictures"].toArray();
    if (pictures.isEmpty()) {
        const bool iv2 = var["container"].toString() == "iv2";
        // Taken before next() advances the number: at 7 the text refers to t7.png and the source
        // is pictures/7.png.
        const QString name = QStringLiteral("t%1.png").arg(picture);
        QJsonObject pic;
        // An iv2 container has no folder level, so the manifest entry and the reference in the
        // text must change together: PIC/t7.png there, PIC/fig/t7.png otherwise.
        if (!iv2) pic["folder"] = "fig";
        pic["name"] = name;
        pic["src"] = next();
        pictures.append(pic);
        html = WithPicture(html, (iv2 ? "PIC/" + name : "PIC/fig/" + name).toUtf8());
    } else {
        for (qsizetype j = 0; j < pictures.size(); ++j) {
            QJsonObject pic = pictures[j].toObject();
            // Only the source changes; name and folder stay, because the text already refers to
            // them.
            pic["src"] = next();
            pictures[j] = pic;
        }
    }
    var["pictures"] = pictures;
}

}  // namespace

void WriteLargeMaterials(const std::string& outDir, int taskCount, TaskPictures pictures) {
    const QDir demo(QStringLiteral(DM_SOURCE_DIR "/demo/control"));
    const QDir out(QString::fromStdString(outDir));
    if (!out.mkpath(QStringLiteral("tasks")) || !out.mkpath(QStringLiteral("pictures")))
        throw std::runtime_error("cannot create " + outDir);
    int picture = 1;  // the next distinct picture's number
    QJsonObject m = QJsonDocument::fromJson(ReadFile(demo.filePath("manifest.json"))).object();

    static const char* const kFigures[] = {"graph_vt.png",   "mirror.png",    "lens.png",
                                           "isoprocess.png", "flowchart.png", "circuit_series.png"};
    QJsonArray sources;  // the sets of the programme
    QJsonArray sets;
    for (const QJsonValue& v : m["tsets"].toArray()) {
        QJsonObject s = v.toObject();
        QJsonArray vars;
        for (const QJsonValue& vv : s["variants"].toArray()) {
            QJsonObject var = vv.toObject();
            var["html"] = demo.absoluteFilePath(var["html"].toString());
            if (var.contains("pictures")) var["pictures"] = AbsolutePictures(var["pictures"].toArray(), demo);
            var["answers"] = AbsoluteAnswers(var["answers"].toArray(), demo);
            vars.append(var);
        }
        s["variants"] = vars;
        sets.append(s);
        // Integer division picks the ids 1000 to 1999. The sets are taken after their paths were
        // made absolute, so the copies can be read from anywhere; at least one is needed, as the
        // loop below takes a remainder by their number.
        if (s["id"].toInt() / 1000 == 1) sources.append(s);
    }

    QJsonObject tables = m["tables"].toObject();
    QJsonArray pimTasks;
    // The programme's old rows are left out, since the copies take their task numbers from 1 up;
    // the other programmes keep theirs.
    for (const QJsonValue& v : tables["t_pimtasks"].toArray())
        if (v.toObject()["pimid"].toInt() != kProgramme) pimTasks.append(v);

    for (int i = 0; i < taskCount; ++i) {
        // A copy of the JSON object, so changing it leaves the source intact for its next turn:
        // with four sources, i = 5 takes the second.
        QJsonObject s = sources[i % sources.size()].toObject();
        const int id = kFirstSetId + i;
        s["id"] = id;
        QJsonArray vars;
        for (const QJsonValue& vv : s["variants"].toArray()) {
            QJsonObject var = vv.toObject();
            const int taskNo = var["taskno"].toInt();
            QByteArray html = ReadFile(var["html"].toString());
            if (pictures == TaskPictures::Distinct) {
                GiveDistinctPictures(var, html, out, picture);
            } else if (var["pictures"].toArray().isEmpty()) {
                const bool iv2 = var["container"].toString() == "iv2";
                // Set and variant both shift the choice: i = 4 with task number 3 gives 7 % 6 = 1,
                // mirror.png.
                const QString name = kFigures[(i + taskNo) % 6];
                const QString ref = iv2 ? "PIC/" + name : "PIC/fig/" + name;
                QJsonObject pic;
                if (!iv2) pic["folder"] = "fig";
                pic["name"] = name;
                pic["src"] = QDir::cleanPath(demo.absoluteFilePath("../pictures/" + name));
                var["pictures"] = QJsonArray{pic};
                html = WithPicture(html, ref.toUtf8());
            }
            // Set id and task number together name the file, as in tasks/10001_2.html, so the task
            // numbers within a set must differ.
            const QString file = out.filePath(QStringLiteral("tasks/%1_%2.html").arg(id).arg(taskNo));
            WriteFile(file, html);
            var["html"] = file;
            vars.append(var);
        }
        s["variants"] = vars;
        sets.append(s);
        QJsonObject pt;
        pt["id"] = kFirstPimTaskId + i;
        pt["pimid"] = kProgramme;
        pt["taskno"] = i + 1;
        pt["tsetid"] = id;
        // Splits the tasks in order into four groups, 11 to 14: of 40 tasks the first ten get 11
        // and the last ten 14. As i stays below taskCount, the quotient never reaches 4.
        pt["tgrpid"] = 11 + (i * 4) / taskCount;
        pimTasks.append(pt);
    }
    m["tsets"] = sets;
    tables["t_pimtasks"] = pimTasks;
    m["tables"] = tables;

    QJsonArray groups;
    for (const QJsonValue& gv : m["tsetgroups"].toArray()) {
        QJsonObject g = gv.toObject();
        QJsonArray pres;
        for (const QJsonValue& pv : g["preambles"].toArray()) {
            QJsonObject p = pv.toObject();
            p["html"] = demo.absoluteFilePath(p["html"].toString());
            if (p.contains("pictures")) p["pictures"] = AbsolutePictures(p["pictures"].toArray(), demo);
            pres.append(p);
        }
        g["preambles"] = pres;
        groups.append(g);
    }
    m["tsetgroups"] = groups;
    m.remove("import");
    WriteFile(out.filePath("manifest.json"), QJsonDocument(m).toJson(QJsonDocument::Compact));
}

LargeProgramme::LargeProgramme(const char* name, int taskCount, TaskPictures pictures) {
    std::string templ = std::string("/tmp/") + name + "-XXXXXX";
    // mkdtemp writes the chosen name over the X's in the string's own buffer, so templ is the real
    // path only after the call.
    if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create a temp folder");
    root_ = templ;
    // Set before the kit is called, so that the build already runs with the lock folder inside
    // root_.
    db::PrepareEngineEnvironment((root_ / "lock").string());
    std::fprintf(stderr, "building a programme of %d tasks%s...\n", taskCount,
                 pictures == TaskPictures::Distinct ? ", a picture of its own in every variant" : "");
    WriteLargeMaterials((root_ / "materials").string(), taskCount, pictures);
    kamkit::KitOptions o;
    o.sourceDir = (root_ / "materials").string();
    o.outDir = (root_ / "prog").string();
    std::string error;
    if (!kamkit::BuildProgramDir(o, &error)) throw std::runtime_error("kit: " + error);
    dir_ = o.outDir;
}

LargeProgramme::~LargeProgramme() {
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

// The sign-in works on the context and connection that RunStartup was given, so the start-up must
// succeed first. Every outcome other than Accepted is treated as a failure.
void StartAndSignIn(const std::string& dir, TSessionContext& ctx, EventLog& log, MessageSink& sink,
                    db::Connection& startupDb, db::Connection& resDb, db::Sleeper* sleeper) {
    if (!RunStartup(dir, {}, ctx, log, sink, startupDb)) throw std::runtime_error("start-up failed");
    SignInEnv se(ctx, log, sink, startupDb, resDb, sleeper);
    TSignIn signIn(se);
    if (signIn.EnterNext(QStringLiteral("student1"), QStringLiteral("alpha1")) != TEnterOutcome::Accepted)
        throw std::runtime_error("sign-in refused");
}

int WindowBenchMain(int argc, char** argv, const char* name, int (*run)()) {
    // Must come before the application is constructed, which is when Qt chooses its platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
}

}  // namespace dm::bench
