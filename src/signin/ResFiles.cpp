// Results databases: the ResBase scan, new files from the blank copy, the version check and stamp,
// and the earlier-session check with the recovery question.
#include <QDir>
#include <exception>
#include <stdexcept>

#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "content/CryptUnit.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "signin/SignIn.h"

namespace dm {
namespace {

const char kCode16[] = "Код 16. Ошибка подключения к базе результатов (*.res).";

void EndProgram(SignInEnv& env, const QString& message) {
    EndFatally(env.log, env.sink, PlainFatal(message));
}

void BeginOrThrow(db::Transaction& tx) {
    if (tx.active()) tx.rollback();
    tx.begin();
    if (!tx.active()) throw std::runtime_error("Не запустилась транзакция");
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
    db::ConnectParams p;
    p.database = path;
    p.password = env_.ctx.EnginePassword;
    env_.resultsDb.attach(p);
}

bool TSignIn::CheckResVersion() {
    std::string version;
    if (db::ExistsFBTable(env_.resultsDb, "versions")) {
        db::Transaction tx(env_.resultsDb);
        tx.begin();
        for (const db::Row& r : db::Query(tx, "select resversion from versions"))
            version = r.bytes("resversion");
        tx.commit();
    }
    if (version != kResVersion) {
        env_.resultsDb.detach();
        EndProgram(env_, U8("Код 13. Старая версия базы результатов (*.res)."));
        return false;
    }
    db::Transaction tx(env_.resultsDb);
    BeginOrThrow(tx);
    db::Statement st(tx, std::string("update versions set dalmirotversion='") + kProgramVersionStamp +
                             "' where  resversion='" + version + "'");
    st.execute();
    tx.commit();
    return true;
}

TResOpenResult TSignIn::OpenResFile(const std::string& path, bool identify) {
    try {
        OpenResults(path);
        if (!CheckResVersion()) return rorFailed;
    } catch (const std::exception&) {
        env_.sink->show(MsgKind::Error, U8("Ошибка"), U8(kCode16), MsgButtons::Ok);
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
    try {
        OpenResults(target);
        if (!CheckResVersion()) return {};
    } catch (const std::exception&) {
        EndProgram(env_, U8(kCode16));
        return {};
    }
    return target;
}

TResOpenResult TSignIn::FindResFile(bool identify) {
    TSessionContext& ctx = env_.ctx;
    // Listed by name, which is by creation date for the files this program makes.
    const QString base = QString::fromStdString(ctx.ProgramDir) + "/ResBase";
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
