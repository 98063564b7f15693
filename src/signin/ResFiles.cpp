// Results databases: the ResBase scan, new files from the blank copy, the version check and stamp,
// and the earlier-session check with the recovery question.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/Version.h"
#include "content/CryptUnit.h"
#include "db/AttachWatchdog.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "db/StoredCode.h"
#include "signin/SignIn.h"

namespace dm {
namespace {

const char kCode16[] = "Код 16. Ошибка подключения к базе результатов (*.res).";
const char kCode13[] = "Код 13. Старая версия базы результатов (*.res).";

void EndProgram(SignInEnv& env, const QString& message) {
    EndFatally(env.log, env.sink, PlainFatal(message));
}

// The engine's own text after a coded line.
QString WithCause(const char* code, const std::exception& e) {
    return U8(code) + " " + QString::fromLocal8Bit(e.what());
}

// Leftovers of copies of the blank that a killed run never renamed into place.
void RemovePartialFiles(const QString& base) {
    QDir dir(base);
    for (const QString& e : dir.entryList({"*.res.part"}, QDir::Files | QDir::Hidden)) dir.remove(e);
}

struct VersionsRow {
    std::string version;
    bool stamped = false;
};

// What the open results database would run of its own on this program's reads and writes: a local
// file runs nothing, a server database only the room's audit triggers. Empty when it is clean.
// *hasVersions: the versions table is there.
QString SelfRunningCode(SignInEnv& env, db::Transaction& tx, bool* hasVersions) {
    const bool server = !env.ctx.ServerPrefix.empty();
    const std::vector<std::string> found = db::SelfRunningCode(
        tx, server ? db::ServerAuditTriggers() : std::vector<std::string>{}, "versions", hasVersions);
    QStringList names;
    for (const std::string& f : found) names << QString::fromStdString(f);
    return names.join(", ");
}

void BeginOrThrow(db::Transaction& tx) {
    if (tx.active()) tx.rollback();
    tx.begin();
    if (!tx.active()) throw std::runtime_error("Не запустилась транзакция");
}

// The versions table in one read: the schema version of the last row, and whether every row of that
// version already carries this program's stamp.
VersionsRow ReadVersions(db::Transaction& tx) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const db::Row& r : db::Query(tx, "select resversion, dalmirotversion from versions"))
        rows.emplace_back(r.bytes("resversion"), r.bytes("dalmirotversion"));
    VersionsRow v;
    if (!rows.empty()) v.version = rows.back().first;
    v.stamped = std::all_of(rows.begin(), rows.end(), [&](const auto& r) {
        return r.first != v.version || r.second == kProgramVersionStamp;
    });
    return v;
}

VersionsRow ReadVersions(db::Connection& c) {
    db::Transaction tx(c);
    tx.begin();
    const VersionsRow v = ReadVersions(tx);
    tx.commit();
    return v;
}

// Every station that signs in stamps the same row, and stations sign in together: a station that
// meets another's uncommitted stamp waits for it and then gets an update conflict. The conflict is
// not an error of this station: after a short pause the row is read again, and when it carries the
// stamp by now (the other station wrote the same value) nothing is left to do; otherwise the stamp
// is tried again. Errors of the last attempt go to the caller, whose failure is code 16 (so this is
// not a guarded write: that one has a fatal path of its own).
void StampVersion(SignInEnv& env, const std::string& version) {
    constexpr int kStampAttempts = 5;
    constexpr int kStampPauseMs = 100;
    const std::string sql = std::string("update versions set dalmirotversion='") + kProgramVersionStamp +
                            "' where  resversion='" + version + "'";
    db::Sleeper& sleeper = env.sleeper ? *env.sleeper : db::RealSleeper();
    for (int attempt = 1;; ++attempt) {
        try {
            db::Transaction tx(env.resultsDb);
            BeginOrThrow(tx);
            db::Statement(tx, sql).execute();
            tx.commit();
            return;
        } catch (const db::DbError&) {
            if (attempt == kStampAttempts) throw;
        }
        sleeper.sleepMs(kStampPauseMs);
        if (ReadVersions(env.resultsDb).stamped) return;
    }
}

}  // namespace

std::string ResFileNameFor(const QDate& date, const std::string& guidText) {
    std::string hex;
    for (char c : guidText)
        if (c != '{' && c != '}' && c != '-') hex += c;
    return QString::asprintf("%d_%02d_%02d_", date.year(), date.month(), date.day()).toStdString() + hex +
           ".res";
}

void TSignIn::OpenResults(const std::string& path) {
    env_.resultsDb.detach();
    resPath_ = path;
    db::ConnectParams p;
    p.database = path;
    p.user = env_.ctx.EngineUser;
    p.password = env_.ctx.EnginePassword;
    // A file in ResBase: every write confirms it is still the file there.
    p.localFile = db::IsLocalDatabaseName(path);
    p.noDbTriggers = db::IsSysdba(p.user);
    const QString code16 = U8(kCode16);
    db::AttachWithWatchdog(
        env_.resultsDb, p,
        {env_.ctx.AttachWaitSeconds,
         env_.log,
         env_.sink,
         {code16 + " " + QString::fromStdString(path), code16, MsgKind::Error, U8("Ошибка")},
         env_.ctx.DbWaitSeconds});
}

bool TSignIn::CheckResVersion() {
    // A file that would run code of its own is of another schema; checked before any of it is read,
    // in the transaction of the versions read.
    VersionsRow row;
    QString code;
    {
        db::Transaction tx(env_.resultsDb);
        tx.begin();
        bool hasVersions = false;
        code = SelfRunningCode(env_, tx, &hasVersions);
        if (code.isEmpty() && hasVersions) row = ReadVersions(tx);
        tx.commit();
    }
    if (!code.isEmpty()) {
        env_.resultsDb.detach();
        EndFatally(env_.log, env_.sink,
                   {U8(kCode13) + " " + QString::fromStdString(resPath_) + ": " + code, U8(kCode13),
                    MsgKind::Plain, QString()});
        return false;
    }
    if (row.version != kResVersion) {
        env_.resultsDb.detach();
        EndFatally(
            env_.log, env_.sink,
            {U8(kCode13) + " " + QString::fromStdString(resPath_), U8(kCode13), MsgKind::Plain, QString()});
        return false;
    }
    if (!row.stamped) StampVersion(env_, row.version);
    return true;
}

TResOpenResult TSignIn::OpenResFile(const std::string& path, bool identify) {
    try {
        OpenResults(path);
        if (!CheckResVersion()) return rorFailed;
    } catch (const std::exception& e) {
        EndFatally(env_.log, env_.sink, {WithCause(kCode16, e), U8(kCode16), MsgKind::Error, U8("Ошибка")});
        return rorFailed;
    }
    if (!identify) return rorReady;
    switch (CheckUser(false)) {
        case cuOk:
            return rorStay;
        case cuRecovered:
            return rorRecovered;
        case cuNoEarlierSession:
            return rorReady;
        default:
            return rorRefused;
    }
}

std::string TSignIn::CreateResFile() {
    const std::string dir = env_.ctx.ProgramDir;
    const std::string target = dir + "/ResBase/" + ResFileNameFor(env_.Today(), env_.NewGuid());
    if (!CreateBlankResBase(dir + "/dalmirot.bin", target)) {
        EndProgram(env_, U8("Код 1. Ошибка создания файла результатов (*.res)."));
        return {};
    }
    // A file the engine cannot open, or of another version, holds nothing of a session: it is not
    // left behind for the next sign-in to meet.
    const auto drop = [&] {
        env_.resultsDb.detach();
        QFile::remove(QString::fromStdString(target));
    };
    try {
        OpenResults(target);
        if (!CheckResVersion()) {
            drop();
            return {};
        }
    } catch (const std::exception& e) {
        drop();
        EndFatally(env_.log, env_.sink, {WithCause(kCode16, e), U8(kCode16), MsgKind::Plain, QString()});
        return {};
    }
    return target;
}

TResOpenResult TSignIn::FindResFile(bool identify) {
    TSessionContext& ctx = env_.ctx;
    // Listed by name, which is by creation date for the files this program makes.
    const QString base = QString::fromStdString(ctx.ProgramDir) + "/ResBase";
    RemovePartialFiles(base);
    const QStringList entries = QDir(base).entryList(
        {"*.res"}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    if (!entries.isEmpty()) {
        TResOpenResult r = rorFailed;
        for (const QString& e : entries) {
            ctx.ResFileName = (base + "/" + e).toStdString();
            r = OpenResFile(ctx.ResFileName, identify);
            if (r != rorReady) break;
        }
        return r;
    }
    if (identify) {
        if (CheckUser(true) != cuOk) return rorStay;
        if (env_.Ending()) return rorFailed;
    }
    ctx.ResFileName = CreateResFile();
    return ctx.ResFileName.empty() ? rorFailed : rorReady;
}

TCheckUserResult TSignIn::CheckEarlierSession() {
    TSessionContext& ctx = env_.ctx;
    ctx.PrevFinished.clear();
    {
        db::Transaction tx(env_.resultsDb);
        BeginOrThrow(tx);
        db::Statement st(tx, "select id, finished, SecRemained from r_fios where name = ?");
        st.bindBytes(0, login_);
        for (const db::Row& r : st.query()) {
            ctx.PrevFinished = r.bytes("finished");
            ctx.SecRemained = r.int32("SecRemained");
            ctx.ResFioId = r.int32("id");
        }
        tx.commit();
    }
    if (ctx.PrevFinished == "y") {
        env_.sink->show(MsgKind::Error, U8("Ошибка"),
                        U8("Вы уже проходили тестирование.\rПовторное тестирование невозможно."),
                        MsgButtons::Ok);
        ctx.PrevFinished.clear();
        return cuAlreadyTested;
    }
    if (ctx.PrevFinished == "n") {
        if (env_.sink->show(MsgKind::Confirm, QString(),
                            U8("Ранее ваш сеанс тестирования был прерван! Восстановить?"),
                            MsgButtons::OkCancel) == MsgAnswer::Cancel)
            return cuRecoveryDeclined;
        const std::string sql = "update r_fios set nrecoveries=nrecoveries+1,processed='n' where id=" +
                                std::to_string(ctx.ResFioId);
        const db::GuardedWriteEnv genv = db::WriteEnvOf(env_);
        db::GuardedWrite(genv, db::WritePolicy::Answers(),
                         {U8("Код 22. Ошибка при проверке логина пароля. "),
                          U8("Код 22. Ошибка при проверке логина пароля.")},
                         [&](db::Transaction& tx) { db::Statement(tx, sql).execute(); });
        return cuRecovered;
    }
    return cuNoEarlierSession;
}

}  // namespace dm
