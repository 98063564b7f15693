#include "results/Completion.h"

#include <stdexcept>

#include "assembly/TestAssembly.h"
#include "common/Cp1251.h"
#include "common/DayCount.h"
#include "common/EventLog.h"
#include "common/ResultsMessages.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "screen/SessionGuard.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

void Execute(db::Transaction& tx, const std::string& sql) { db::Statement(tx, sql).execute(); }

void CloseSessionBody(const TCompletionEnv& env, db::Transaction& tx, GuardState& guard) {
    // In control mode the session must still be this station's and open, as for a save.
    if (env.ctx.ControlMode()) {
        guard = ReadSessionGuard(env.ctx, tx);
        if (guard != GuardState::Held) throw db::WriteAborted("session taken over or gone");
    }
    const std::string fio = N(env.ctx.ResFioId);
    // The session closed and its group's end date read back in one statement: n counts the group's
    // rows (null when the session's row is gone), enddate is the first one's.
    db::Statement close(
        tx, "update r_fios set finished='y', enddate='" + ResultsDateTimeText(env.Now()) +
                "' where id=" + fio +
                " returning (select count(*) from r_resgrps rg where rg.id = new.resgrpid) as n, "
                "(select first 1 rg.enddate from r_resgrps rg where rg.id = new.resgrpid) as enddate");
    const auto row = close.first();
    if (!row || row->isNull("n") || row->int32("n") == 0)
        throw std::runtime_error("Ошибка при простановке даты оканчания тестирования группы");
    const QDateTime groupEnd = GroupEndDate(*row);

    const QDateTime now = env.Now();
    const std::string where = "WHERE rg.id in (SELECT resgrpid FROM r_fios where id=" + fio + ")";
    if (now > groupEnd)
        Execute(tx, "UPDATE r_resgrps rg SET rg.nfios = rg.nfios+1, rg.enddate = '" +
                        ResultsDateTimeText(now) + "' " + where);
    else
        Execute(tx, "UPDATE r_resgrps rg SET rg.nfios = rg.nfios+1 " + where);
}

// An earlier attempt's end committed although its reply was lost: the session is closed, and the
// group counted it in the same transaction.
bool SessionClosed(const TCompletionEnv& env, db::Transaction& tx) {
    const auto row = db::Statement(tx, "select finished from r_fios where id=" + N(env.ctx.ResFioId)).first();
    return row && row->bytes("finished") == "y";
}

}  // namespace

QDateTime ZeroDate() { return LocalDateTimeOfDays(0); }

QDateTime GroupEndDate(const db::Row& row, const std::string& column) {
    if (row.isNull(column)) return ZeroDate();
    try {
        return LocalDateTimeOfDays(row.timestamp(column));
    } catch (const db::DbError&) {
        // A date-time held as text: empty reads as the zero date, otherwise the results format.
        const QString text = QString::fromStdString(row.bytes(column)).trimmed();
        if (text.isEmpty()) return ZeroDate();
        const QDateTime t = QDateTime::fromString(text, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        if (!t.isValid()) throw;
        return t;
    }
}

db::FatalTexts CloseSessionFatalTexts() { return {msg::Code4EndLog(), msg::Code4Box()}; }

bool CloseSession(TCompletionEnv& env) {
    // Every station of a group ends in the group's one row, often at the same moment: as snapshots
    // they would meet each other's count as update conflicts and spend their attempts on them. The
    // ends take the groups' table in turn instead, each counting on the last one's committed row.
    db::WritePolicy policy = db::WritePolicy::Answers();
    policy.reserveTable = "R_RESGRPS";
    GuardState guard = GuardState::Held;
    const auto outcome =
        db::GuardedWrite(db::WriteEnvOf(env), policy, CloseSessionFatalTexts(), [&](db::Transaction& tx) {
            // After a re-attach the end may have landed already although its reply was lost.
            if (tx.afterReattach() && SessionClosed(env, tx)) return;
            CloseSessionBody(env, tx, guard);
        });
    if (outcome == db::WriteOutcome::Aborted) ReportGuardFailure(guard, env.log, env.sink);
    return outcome == db::WriteOutcome::Committed;
}

void LogTestEnd(EventLog* log, const std::string& keptLogin) {
    if (!log) return;
    log->WriteLog(FromCp1251(keptLogin) + QString::fromUtf8(" завершил тестирование"));
    log->WriteLog(QString());
}

}  // namespace dm
