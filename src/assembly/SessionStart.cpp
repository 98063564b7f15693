// The start of a session: the checks made before anything is written, the start records in one
// guarded write, the session check value.
#include <QString>
#include <exception>
#include <string>
#include <vector>

#include "assembly/Seed.h"
#include "assembly/StartStatements.h"
#include "assembly/TestAssembly.h"
#include "common/EventLog.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/RandomUnit.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"

namespace dm {

namespace {

void Execute(db::Transaction& tx, const std::string& sql) {
    db::Statement st(tx, sql);
    st.execute();
}

// Log, close the log, show the text, end the program.
void CodedFatal(TAssemblyEnv& env, const QString& text, const QString& logText) {
    EndFatally(env.log, env.sink, {logText, text, MsgKind::Plain, QString()});
}

// The failure codes of SaveResultsFirst: the record being written.
enum StartRecordStep : int {
    kStepFindGroup = 12,
    kStepInsertGroup = 1,
    kStepInsertSession = 2,
    kStepInsertResult = 3,
    kStepInsertAnswers = 4,
    kStepInsertTypedAnswer = 5,
};

const char kCode11[] = "Код 11. Ошибка инициализации сеанса тестирования.";

db::FatalTexts StartFatalTexts() {
    return {QString::fromUtf8(kCode11) + " ", QString::fromUtf8(kCode11) + "\r"};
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
        // A test too long to run is the task database's fault: logged; an empty one is not.
        if (n > kMaxTasks && env.log) env.log->WriteLog(QString::fromUtf8(text));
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

bool ResultsGroupExistsIn(TAssemblyEnv& env, db::Transaction& tx) {
    db::Statement st(tx, FindResultsGroupSql(env.ctx.Student), db::Prep::Cached);
    BindFindResultsGroup(st, env.ctx.Student);
    return st.first().has_value();
}

// Whether the student's results group has its row already; an engine error reads as no row.
bool ResultsGroupExists(TAssemblyEnv& env) {
    try {
        db::Transaction tx(env.resultsDb);
        tx.begin();
        const bool found = ResultsGroupExistsIn(env, tx);
        tx.commit();
        return found;
    } catch (const std::exception&) {
        return false;
    }
}

// A new session's start committed although its reply was lost: its row is there under the id an
// earlier attempt of this write took (fioBefore: the id before the write). A resume is taken up again
// instead: it adds nothing that a second run would double.
bool StartCommitted(const TSessionContext& ctx, db::Transaction& tx, std::int32_t fioBefore) {
    if (ctx.ResFioId == fioBefore) return false;
    return db::Statement(tx, "select id from r_fios where id=" + std::to_string(ctx.ResFioId))
        .first()
        .has_value();
}

// The kind of row a failed block of start rows was writing; the task rows when that cannot be read.
int FailedRowsStep(db::Transaction& tx) {
    if (!tx.connection().connected()) return kStepInsertResult;
    try {
        const auto row = db::Statement(tx, StartRowsStepSql()).first();
        const int step = row ? row->int32("step") : 0;
        return step >= kStepInsertResult && step <= kStepInsertTypedAnswer ? step : kStepInsertResult;
    } catch (const std::exception&) {
        return kStepInsertResult;
    }
}

}  // namespace

std::string ResultsDateTimeText(const QDateTime& t) {
    return t.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")).toStdString();
}

int SaveResultsFirst(TAssemblyEnv& env, db::Transaction& tx) {
    TSessionContext& ctx = env.ctx;
    const TTestModel& m = env.model;
    const std::string now = ResultsDateTimeText(env.Now());
    // The code returned for a failure names the record that was being written.
    int step = kStepFindGroup;
    try {
        std::int64_t groupId = 0;
        {
            db::Statement st(tx, FindResultsGroupSql(ctx.Student), db::Prep::Cached);
            BindFindResultsGroup(st, ctx.Student);
            if (auto row = st.first()) {
                groupId = row->int32("id");
            } else {
                step = kStepInsertGroup;
                groupId = db::GenId(tx, "GEN_R_RESGRPS_ID", 1);
                db::Statement ins(tx, InsertResultsGroupSql(ctx, groupId));
                BindInsertResultsGroup(ins, ctx, now);
                ins.execute();
            }
        }
        // The session's id and the block of result ids in one read.
        const std::int64_t count = static_cast<std::int64_t>(m.ShowOrder.size());
        std::int64_t g = 0;
        {
            db::Statement ids(tx, "select gen_id(GEN_R_FIOS_ID, 1) as f, gen_id(GEN_R_RESULTS_ID, " +
                                      std::to_string(count) + ") as r from RDB$DATABASE");
            const auto row = ids.first();
            if (!row) throw db::DbError("gen_id returned no row");
            ctx.ResFioId = static_cast<std::int32_t>(row->int64("f"));
            g = row->int64("r");
        }

        step = kStepInsertSession;
        {
            db::Statement ins(tx, InsertSessionSql(ctx, ctx.ResFioId, groupId, m.TestSeed));
            BindInsertSession(ins, ctx, now);
            ins.execute();
        }

        // The block of result ids ends just below g; position p gets g - count + p.
        std::vector<TStartRow> rows(static_cast<std::size_t>(count));
        env.model.ResultIds.assign(m.TaskCount(), -1);
        for (std::size_t p = 0; p < rows.size(); ++p) {
            const std::size_t slot = m.ShowOrder[p];
            TStartRow& r = rows[p];
            r.variant = m.TaskVariants.at(slot);
            r.resultId = g - count + static_cast<std::int64_t>(p);
            env.model.ResultIds.at(slot) = static_cast<std::int32_t>(r.resultId);
            r.shownTaskNo = static_cast<std::int64_t>(p) + 1;
            r.pimTaskId = m.PimTaskIds.at(slot);
            const std::uint8_t type = m.TaskTypes.at(slot);
            r.answers = AnswerRowSpan(type, r.variant.NTrueAnsw, m.TaskAnswers.at(slot).size());
            r.typed = type == kTaskTypedAnswer;
        }
        step = kStepInsertResult;
        static const std::string blockSql = StartRowsBlockSql();
        for (std::size_t from = 0; from < rows.size(); from += kTasksPerBlock) {
            db::Statement ins(tx, blockSql, db::Prep::Cached);
            BindStartRowsBlock(ins, ctx.ResFioId, groupId, rows, from);
            try {
                ins.execute();
            } catch (const std::exception&) {
                step = FailedRowsStep(tx);
                throw;
            }
        }
    } catch (const std::exception& e) {
        if (env.log) env.log->WriteLog(QString::fromUtf8("Код 20: ") + QString::fromUtf8(e.what()));
        return step;
    }
    return 0;
}

void RegenSessionID(TSessionContext& ctx, db::Transaction& tx) {
    const std::int32_t v = GenerateSeed(ctx);
    db::Statement st(tx, kSetSessionCheckValueSql, db::Prep::Cached);
    BindSetSessionCheckValue(st, ctx.ResFioId, v);
    st.execute();
    ctx.SessionCheckValue = v;
}

StartOutcome BeginTestStart(TAssemblyEnv& env) {
    const StartOutcome checked = CheckBeforeStart(env);
    if (checked != StartOutcome::Started) return checked;
    const bool resume = env.ctx.PrevFinished == "n";
    // The students of a new room start together and none finds the group's row: as snapshots each
    // would create a row of its own. A start that finds none reserves the groups' table and waits its
    // turn, so the first creates the row. The others, once their turn comes, find it committed, give
    // the table up at once and start as every later student does, side by side.
    db::WritePolicy policy = db::WritePolicy::Answers();
    if (!resume && !ResultsGroupExists(env)) policy.reserveTable = "R_RESGRPS";
    bool appeared = false;
    const std::int32_t fioBefore = env.ctx.ResFioId;
    auto body = [&](db::Transaction& tx) {
        if (!resume && tx.afterReattach() && StartCommitted(env.ctx, tx, fioBefore)) return;
        if (!policy.reserveTable.empty() && ResultsGroupExistsIn(env, tx)) {
            appeared = true;
            throw db::WriteAborted("group row committed by another station");
        }
        if (!resume) {
            StartTestFirst(env);
            const int code = SaveResultsFirst(env, tx);
            if (code != 0) throw db::DbError(std::to_string(code));
            Execute(tx, OpenSessionSql(env.ctx.ResFioId));
        } else if (!StartTest(env, tx)) {
            throw db::DbError("Сбой при восстановлении сеанса тестирования");
        }
        RegenSessionID(env.ctx, tx);
    };
    auto outcome = db::GuardedWrite(db::WriteEnvOf(env), policy, StartFatalTexts(), body);
    if (outcome == db::WriteOutcome::Aborted && appeared) {
        policy.reserveTable.clear();
        outcome = db::GuardedWrite(db::WriteEnvOf(env), policy, StartFatalTexts(), body);
    }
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
        EndFatally(env.log, env.sink,
                   WarningFatal(texts.logMessage + QString::fromUtf8(e.what()), texts.boxMessage));
        return StartOutcome::Fatal;
    }
    const std::int32_t fioBefore = env.ctx.ResFioId;
    const auto outcome = db::GuardedWrite(
        db::WriteEnvOf(env), db::WritePolicy::Answers(), StartFatalTexts(), [&](db::Transaction& tx) {
            if (tx.afterReattach() && StartCommitted(env.ctx, tx, fioBefore)) return;
            const int code = SaveResultsFirst(env, tx);
            if (code != 0) throw db::DbError(std::to_string(code));
            Execute(tx, OpenRehearsalSessionSql(env.ctx.ResFioId));
        });
    if (outcome != db::WriteOutcome::Committed) return StartOutcome::Fatal;
    if (env.hooks.enableTimer) env.hooks.enableTimer();
    return StartOutcome::Started;
}

}  // namespace dm
