// A started program over a kit-made program directory: context, log, sink and both connections,
// as the main window holds them after a successful start-up.
#pragma once

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "ProgramDir.h"
#include "app/Startup.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "signin/SignInEnv.h"

namespace dm::test {

// The sources are UTF-8, so literals must be decoded explicitly before they are compared with text
// from the windows or the log.
inline QString U(const char* s) { return QString::fromUtf8(s); }
// Gives the CP1251 bytes that the std::string fields of the context and the database columns hold,
// for use on the std::string side of a comparison.
inline std::string W(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }

using NoSleep = RecordingSleeper;

// The loop variable is unsigned so that bytes from 0x80 up give an index of 0 to 15; byte 0xC8
// becomes "C8".
inline std::string Hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : bytes) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

// Statement that gives a student a key blob: the plain text encrypted under the key text.
inline std::string SetKeysSql(int fioId, const std::string& keyText, const std::string& plain) {
    // The ciphertext can contain quotes and zero bytes, so it goes in as a hexadecimal blob
    // literal that needs no escaping.
    return "UPDATE p_fios SET tsetskeys = x'" + Hex(EncryptWithKey(keyText, plain)) +
           "' WHERE id = " + std::to_string(fioId);
}

struct Program {
    std::string dir;
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection taskDb;
    db::Connection resDb;
    NoSleep sleeper;
    std::string guid = "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}";
    QDate date{2025, 3, 7};
    bool started = false;

    explicit Program(const std::string& materials, kamkit::KitOptions o = {}) {
        dir = MakeProgramDir(materials, std::move(o));
        started = RunStartup(dir, {}, ctx, log, sink, taskDb);
        // ADD_FAILURE does not stop the test, so a test that cannot go on without a started
        // program asserts the started flag itself.
        if (!started)
            for (const auto& e : sink.entries) ADD_FAILURE() << "start-up: " << e.text.toStdString();
        sink.entries.clear();
        logAtStart = LogText();
    }
    ~Program() {
        resDb.detach();
        taskDb.detach();
    }

    // The fixed GUID and date make the results file name predictable. Both closures capture this,
    // so the Program must outlive whatever uses the returned environment.
    SignInEnv Env() {
        SignInEnv e{ctx, log, sink, taskDb, resDb, &sleeper};
        e.newGuid = [this] { return guid; };
        e.clock = [this] { return QDateTime(date, QTime(0, 0)); };
        return e;
    }

    std::string ResBase() const { return dir + "/ResBase"; }
    QStringList ResFiles() const {
        return QDir(QString::fromStdString(ResBase())).entryList({"*.res"}, QDir::Files, QDir::Name);
    }
    QString LogText() const {
        QFile f(QString::fromStdString(log.path()));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        return FromCp1251(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
    }
    // What the log received since start-up.
    QString NewLog() const { return LogText().mid(logAtStart.size()); }

    QStringList Texts() const {
        QStringList t;
        for (const auto& e : sink.entries) t << e.text;
        return t;
    }

    // NewLog cuts this many characters off the front of the log, which works because the log only
    // grows and CP1251 gives one character per byte.
    QString logAtStart;
};

using ResFile = SideDb;

// A results file made from the program's blank copy.
inline std::string MakeBlankRes(Program& p, const std::string& name) {
    const std::string path = p.ResBase() + "/" + name;
    if (!CreateBlankResBase(p.dir + "/dalmirot.bin", path)) ADD_FAILURE() << "blank copy failed";
    return path;
}

}  // namespace dm::test

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must stand in the
// namespace of the Qt types.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join("|").toStdString() << ']';
}
QT_END_NAMESPACE
