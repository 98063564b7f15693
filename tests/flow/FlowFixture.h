// One testing station over a kit-made program directory: start-up, sign-in (or rehearsal entry) and the
// test start, as the main window runs them, without the windows. Several stations may run one after
// the other on the same directory, as the program does after a crash.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "DbTestEnv.h"
#include "Materials.h"
#include "ProgramDir.h"
#include "app/Startup.h"
#include "assembly/TestAssembly.h"
#include "assembly/TestModel.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "content/TaskContent.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "signin/InfoScreen.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace dm::flow {

inline QString U(const char* s) { return QString::fromUtf8(s); }
inline std::string W(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }
inline std::string N(std::int64_t v) { return std::to_string(v); }

inline const char kRecover[] = "Ранее ваш сеанс тестирования был прерван! Восстановить?";
inline const char kAlready[] = "Вы уже проходили тестирование.\rПовторное тестирование невозможно.";

using NoSleep = test::RecordingSleeper;

// The source materials as the kit read them, indexed for the checks.
struct Source {
    kamkit::Materials m;
    std::map<int, const kamkit::TaskSetSource*> sets;
    std::map<std::pair<int, int>, const kamkit::VariantSource*> variants;  // (tsetid, taskno)

    explicit Source(const std::string& materials) {
        std::string error;
        if (!kamkit::LoadMaterials(MaterialsDir(materials), &m, &error))
            throw std::runtime_error("materials: " + error);
        for (const auto& s : m.taskSets) {
            sets[s.id] = &s;
            for (const auto& v : s.variants) variants[{s.id, v.taskNo}] = &v;
        }
    }
    static const Source& Control() {
        static const Source s("control");
        return s;
    }
    static const Source& Rehearsal() {
        static const Source s("rehearsal");
        return s;
    }
};

using DbFile = test::SideDb;

// Everything the main window holds for one run of the program.
struct Station {
    std::string dir;
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection taskDb;
    db::Connection resDb;
    NoSleep sleeper;
    TTestModel model;
    bool started = false;
    std::vector<std::int32_t> seedsDrawn;  // TestSeed at every GenerateLabels of an attempt
    int timerEnabled = 0;

    explicit Station(std::string programDir) : dir(std::move(programDir)) {
        started = RunStartup(dir, {}, ctx, log, sink, taskDb);
        if (!started)
            for (const auto& e : sink.entries) ADD_FAILURE() << "start-up: " << e.text.toStdString();
        sink.entries.clear();
    }
    // As a crash leaves it: the attachments go, nothing is written.
    ~Station() {
        if (resDb.isAlive()) resDb.detach();
        if (taskDb.isAlive()) taskDb.detach();
    }

    SignInEnv Env() {
        SignInEnv e{ctx, log, sink, taskDb, resDb, &sleeper};
        e.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(0, 0)); };
        return e;
    }
    TEnterOutcome SignIn(const char* login, const char* password) {
        TSignIn s(Env());
        return s.EnterNext(U(login), U(password));
    }
    // What the information screen reads before «Начать тестирование»: the subject of every task of a
    // multi-subject test.
    void ReadTestInfo() { model.TaskSubjectNames = PrepareTestInfo(taskDb, ctx).TaskSubjectNames; }

    TAssemblyEnv AssemblyEnv() {
        TAssemblyEnv env{{ctx, taskDb, resDb, &log, &sink, &sleeper, {}}, model, {}};
        env.clock = [] { return QDateTime(QDate(2025, 3, 7), QTime(10, 15, 30)); };
        env.hooks.generateLabels = [this] { seedsDrawn.push_back(model.TestSeed); };
        env.hooks.enableTimer = [this] { ++timerEnabled; };
        return env;
    }
    StartOutcome Start() {
        ReadTestInfo();
        TAssemblyEnv env = AssemblyEnv();
        return ctx.ControlMode() ? BeginTestStart(env) : BeginTestDemoStart(env);
    }

    QStringList Texts() const {
        QStringList t;
        for (const auto& e : sink.entries) t << e.text;
        return t;
    }
    QString LogText() const {
        QFile f(QString::fromStdString(log.path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        return FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    }
    std::vector<db::Row> TaskRows(const std::string& sql) {
        db::Transaction tx(taskDb);
        tx.begin();
        auto r = db::Query(tx, sql);
        tx.commit();
        return r;
    }
    // Releases the results file so that a separate attachment can read and change it.
    void ReleaseResults() {
        if (resDb.isAlive()) resDb.detach();
    }
};

// The one results file of a program directory.
inline std::string OnlyResFile(const std::string& dir) {
    const QStringList files =
        QDir(QString::fromStdString(dir + "/ResBase")).entryList({"*.res"}, QDir::Files, QDir::Name);
    EXPECT_EQ(files.size(), 1) << files.join(",").toStdString();
    return files.isEmpty() ? std::string() : dir + "/ResBase/" + files.first().toStdString();
}

inline std::vector<int> Ints(const std::vector<db::Row>& rows, const char* column) {
    std::vector<int> v;
    for (const auto& r : rows) v.push_back(r.int32(column));
    return v;
}

}  // namespace dm::flow

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join("|").toStdString() << ']';
}
QT_END_NAMESPACE
