// The start of a session: the checks made before anything is written, the start records in one
// guarded write, the session check value.
#include <QString>
#include <exception>
#include <string>

#include "common/Fatal.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "assembly/Seed.h"
#include "common/RandomUnit.h"
#include "assembly/TestAssembly.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

void Execute(db::Transaction& tx, const std::string& sql) {
    db::Statement st(tx, sql);
    st.execute();
}

QDateTime Now(const TAssemblyEnv& env) {
    return env.hooks.now ? env.hooks.now() : QDateTime::currentDateTime();
}

// Log, close the log, show the text, end the program.
void CodedFatal(TAssemblyEnv& env, const QString& text, const QString& logText) {
    EndFatally(env.log, env.sink, {logText, text, MsgKind::Plain, QString()});
}

const char kCode11[] = "Код 11. Ошибка инициализации сеанса тестирования.";

db::FatalTexts StartFatalTexts() {
    return {QString::fromUtf8(kCode11) + " ", QString::fromUtf8(kCode11) + "\r"};
}

db::GuardedWriteEnv WriteEnv(TAssemblyEnv& env) {
    return db::GuardedWriteEnv{env.resultsDb, &env.taskDb, env.log, env.sink, env.sleeper};
}

// The structure must have 1..256 tasks and, in control mode, a test-set key per slot.
StartOutcome CheckBeforeStart(TAssemblyEnv& env) {
    std::size_t n = 0;
    try {
        db::Transaction tx(env.taskDb);
        tx.begin();
        FormTestStructure(env.model, env.ctx.Student, tx);
        tx.commit();
        n = env.model.TaskCount();
    } catch (const std::exception&) {
        // The start's own retries report a failing task database.
        return StartOutcome::Started;
    }
    if (n == 0 || n > kMaxTasks) {
        const char* text = n == 0
                               ? "Тест не содержит заданий. Обратитесь к организатору тестирования."
                               : "Тест содержит более 256 заданий. Обратитесь к организатору тестирования.";
        if (env.sink)
            env.sink->show(MsgKind::Error, QString::fromUtf8("Ошибка"), QString::fromUtf8(text),
                           MsgButtons::Ok);
        return StartOutcome::Refused;
    }
    if (env.ctx.ControlMode()) {
        const auto& keys = env.ctx.Student.TestSetKeys;
        bool ok = keys.size() >= n;
        for (std::size_t i = 0; ok && i < n; ++i) ok = keys[i].size() >= 8;
        if (!ok) {
            const QString text = QString::fromUtf8("Код 14.1. База тестовых заданий (base.kam) повреждена.");
            CodedFatal(env, text, text);
            return StartOutcome::Fatal;
        }
    }
    return StartOutcome::Started;
}

}  // namespace

std::string ResultsDateTimeText(const QDateTime& t) {
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdString();
}

int SaveResultsFirst(TAssemblyEnv& env, db::Transaction& tx) {
    TSessionContext& ctx = env.ctx;
    const TStudentRecord& s = ctx.Student;
    const TTestModel& m = env.model;
    const std::string now = ResultsDateTimeText(Now(env));
    int step = 12;
    try {
        std::int64_t groupId = 0;
        {
            db::Statement st(tx, "select id from r_resgrps where cycleid=" + N(s.CycleId) + " and subjid=" +
                                     N(s.SubjId) + " and pimid=" + N(s.PimId) + " and vuzkod=" + N(s.VuzKod) +
                                     " and speckod=? and pspecpimid=" + N(s.SpecPimId) + " and groupname=?");
            st.bindBytes(0, s.SpecKod);
            st.bindBytes(1, s.GroupName);
            if (auto row = st.first()) {
                groupId = row->int32("id");
            } else {
                step = 1;
                groupId = db::GenId(tx, "GEN_R_RESGRPS_ID", 1);
                db::Statement ins(
                    tx,
                    "insert into r_resgrps (id, actid, cycleid, subjid, pimid, vuzkod, speckod, groupname, "
                    "nfios, contingent, startdate, enddate, pspecpimid, testmode, vuzlogin, subjname) "
                    "values (" +
                        N(groupId) + ", " + N(ctx.ActId) + ", " + N(s.CycleId) + ", " + N(s.SubjId) + ", " +
                        N(s.PimId) + ", " + N(s.VuzKod) + ", ?, ?, 0, " + N(s.Contingent) + ", ?, ?, " +
                        N(s.SpecPimId) + ", ?, ?, ?)");
                ins.bindBytes(0, s.SpecKod);
                ins.bindBlob(1, s.GroupName);
                ins.bindBytes(2, now);
                ins.bindBytes(3, now);
                ins.bindBytes(4, s.TestMode);
                ins.bindBytes(5, ctx.VuzLogin);
                ins.bindBytes(6, s.SubjName);
                ins.execute();
            }
        }
        ctx.ResFioId = static_cast<std::int32_t>(db::GenId(tx, "GEN_R_FIOS_ID", 1));
        const std::int64_t count = static_cast<std::int64_t>(m.ShowOrder.size());
        const std::int64_t g = db::GenId(tx, "GEN_R_RESULTS_ID", count);

        step = 2;
        {
            db::Statement ins(
                tx,
                "insert into r_fios (id, resgrpid, name, finished, startdate, enddate, testtype, "
                "SecRemained, nrecoveries, seed, compname) values (" +
                    N(ctx.ResFioId) + ", " + N(groupId) + ", ?, 'n', ?, ?, 'of', " +
                    N(static_cast<std::int64_t>(s.SolTime) * 60) + ", 0, " + N(m.TestSeed) + ", ?)");
            ins.bindBytes(0, s.UserLogin);
            ins.bindBytes(1, now);
            ins.bindBytes(2, now);
            ins.bindBlob(3, ctx.ComputerName);
            ins.execute();
        }

        for (std::int64_t p = 0; p < count; ++p) {
            const std::size_t slot = m.ShowOrder[static_cast<std::size_t>(p)];
            const TTaskVariant& v = m.TaskVariants.at(slot);
            const std::string resultId = N(g - count + p);
            step = 3;
            Execute(
                tx,
                "insert into r_results (id,fioid, resgrpid, ttaskid,taskno,showntaskno,tpimtaskid,soltime,"
                "result) values (" +
                    resultId + "," + N(ctx.ResFioId) + "," + N(groupId) + "," + N(v.TaskId) + "," +
                    N(v.TaskNo) + "," + N(p + 1) + "," + N(m.PimTaskIds.at(slot)) + ",0,null)");
            step = 4;
            const std::uint8_t type = m.TaskTypes.at(slot);
            std::int64_t first = 1, last = 0;
            if (type == kTaskOrdering || type == kTaskMatching) {
                last = v.NTrueAnsw;
            } else if (type == kTaskMultiChoice) {
                last = static_cast<std::int64_t>(m.TaskAnswers.at(slot).size());
            } else if (type == kTaskSingleChoice || type == kTaskTypedAnswer) {
                first = last = 0;
            }
            for (std::int64_t a = first; a <= last; ++a)
                Execute(tx, "insert into r_answs (resultid, tanswid, answno) values (" + resultId + ", -1, " +
                                N(a) + ")");
            if (type == kTaskTypedAnswer) {
                step = 5;
                Execute(tx, "insert into r_inputansws (resultid, answer) values (" + resultId + ", '')");
            }
        }
    } catch (const std::exception& e) {
        if (env.log) {
            try {
                env.log->WriteLog(QString::fromUtf8("Код 20: ") + QString::fromUtf8(e.what()));
            } catch (const std::exception&) {
            }
        }
        return step;
    }
    return 0;
}

void RegenSessionID(TSessionContext& ctx, db::Transaction& tx) {
    const std::int32_t v = GenerateSeed(ctx);
    Execute(tx, "UPDATE r_fios SET session_id=" + N(v) + " WHERE id=" + N(ctx.ResFioId));
    ctx.SessionCheckValue = v;
}

StartOutcome BeginTestStart(TAssemblyEnv& env) {
    const StartOutcome checked = CheckBeforeStart(env);
    if (checked != StartOutcome::Started) return checked;
    const bool resume = env.ctx.PrevFinished == "n";
    const auto outcome = db::GuardedWrite(
        WriteEnv(env), db::WritePolicy::Answers(), StartFatalTexts(), [&](db::Transaction& tx) {
            if (!resume) {
                StartTestFirst(env);
                const int code = SaveResultsFirst(env, tx);
                if (code != 0) throw db::DbError(std::to_string(code));
                Execute(tx, "update r_fios set finished='n', processed = 'n' where r_fios.id=" +
                                N(env.ctx.ResFioId));
            } else if (!StartTest(env, tx)) {
                throw db::DbError("Сбой при восстановлении сеанса тестирования");
            }
            RegenSessionID(env.ctx, tx);
        });
    if (outcome != db::WriteOutcome::Committed) return StartOutcome::Fatal;
    if (env.hooks.enableTimer) env.hooks.enableTimer();
    return StartOutcome::Started;
}

StartOutcome BeginTestDemoStart(TAssemblyEnv& env) {
    const StartOutcome checked = CheckBeforeStart(env);
    if (checked != StartOutcome::Started) return checked;
    try {
        StartTestFirst(env);
    } catch (const std::exception& e) {
        // Same ending as a fifth failed write.
        if (env.taskDb.isAlive()) env.taskDb.detach();
        if (env.resultsDb.isAlive()) env.resultsDb.detach();
        const db::FatalTexts texts = StartFatalTexts();
        EndFatally(env.log, env.sink, WarningFatal(texts.logMessage + QString::fromUtf8(e.what()), texts.boxMessage));
        return StartOutcome::Fatal;
    }
    const auto outcome = db::GuardedWrite(
        WriteEnv(env), db::WritePolicy::Answers(), StartFatalTexts(), [&](db::Transaction& tx) {
            const int code = SaveResultsFirst(env, tx);
            if (code != 0) throw db::DbError(std::to_string(code));
            Execute(tx, "update r_fios set finished='n', processed = 'n' where id=" + N(env.ctx.ResFioId));
        });
    if (outcome != db::WriteOutcome::Committed) return StartOutcome::Fatal;
    if (env.hooks.enableTimer) env.hooks.enableTimer();
    return StartOutcome::Started;
}

}  // namespace dm
