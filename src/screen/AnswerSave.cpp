#include "screen/AnswerSave.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "assembly/Seed.h"
#include "assembly/StartStatements.h"
#include "assembly/TestAssembly.h"
#include "assembly/TestModel.h"
#include "common/ResultsMessages.h"
#include "common/RunClock.h"
#include "common/SessionContext.h"
#include "db/Batch.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "screen/SessionGuard.h"

namespace dm {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

// The task's r_results row of this session; every row is created at the start, so none is an error.
std::int32_t ResultRowId(const TTestModel& m, std::size_t slot) {
    const std::int32_t r = slot < m.ResultIds.size() ? m.ResultIds[slot] : -1;
    if (r < 0) throw db::DbError("no r_results row for task " + N(m.TaskVariants.at(slot).TaskId));
    return r;
}

// Row answno k + 1 holds element k: a check box's answer id, or the id given rank k + 1 (-1 none).
void AddNumberedRows(db::Batch& b, std::int32_t r, const std::vector<std::int32_t>& ids) {
    for (std::size_t k = 0; k < ids.size(); ++k)
        b.addBound(kSetNumberedAnswerSql, {ids[k], r, static_cast<std::int64_t>(k) + 1});
}

void AddAnswerRows(const TTestModel& m, std::size_t slot, db::Batch& b, std::int32_t r) {
    switch (m.TaskTypes.at(slot)) {
        case kTaskSingleChoice:
            b.addBound(kSetSingleAnswerSql, {m.SingleChoice.at(slot), r});
            break;
        case kTaskMultiChoice:
            AddNumberedRows(b, r, m.MultiChoice.at(slot));
            break;
        case kTaskOrdering:
        case kTaskMatching:
            AddNumberedRows(b, r, m.RankChoice.at(slot));
            break;
        case kTaskTypedAnswer:
            b.addBound(kSetTypedAnswerRowSql, {r});
            // The blob parameter answerparam; the stored text keeps every apostrophe doubled.
            b.add(kSetTypedAnswerSql);
            b.bindBlob(db::EscapeQuotes(m.InputAnswers.at(slot)));
            b.bindInt(r);
            break;
        default:  // type 1 records no answer
            break;
    }
}

// The answers' pauses; attempts 0: the guarded write's own number of them.
db::WritePolicy SavePolicyOf(int attempts) {
    db::WritePolicy p = db::WritePolicy::Answers();
    if (attempts > 0) p.attempts = attempts;
    return p;
}

}  // namespace

SaveOutcome SaveResultsQuestions(TSaveEnv& env) {
    TSessionContext& ctx = env.ctx;
    TTestModel& m = env.model;
    // An invalid position fails every attempt through at(): the state cannot be saved.
    const auto slot = static_cast<std::size_t>(m.CurrentSlot());
    GuardState guard = GuardState::Held;
    std::int32_t solTime = 0;  // the task's new SolTime, kept only once committed

    const bool renew = env.renewCheck && ctx.ControlMode();
    RenewalAttempts renewals(ctx);
    const db::GuardedWriteEnv writeEnv = db::WriteEnvOf(env);
    const db::FatalTexts fatal{msg::Code4SaveLog(), msg::Code4Box()};
    const auto outcome =
        db::GuardedWrite(writeEnv, SavePolicyOf(env.attempts), fatal, [&](db::Transaction& tx) {
            renewals.beginAttempt();
            if (ctx.ControlMode()) {
                guard = ReadSessionGuard(ctx, tx, renewals.tried());
                if (guard != GuardState::Held) throw db::WriteAborted("session taken over or gone");
            }
            // The writes in their order as one statement to the engine.
            db::Batch writes;
            if (env.taskOnScreen) {
                const TTaskVariant& v = m.TaskVariants.at(slot);
                const std::int32_t r = ResultRowId(m, slot);
                if (ctx.Run.AnswerChanged) AddAnswerRows(m, slot, writes, r);

                solTime = v.SolTime + ctx.Run.ElapsedTicks;
                writes.addBound(v.Answered == 1 ? kSetSolTimeAnsweredSql : kSetSolTimeUnansweredSql,
                                {solTime, r});
            }

            // The date as the same text the literal held; the engine converts it to the column's type.
            writes.add(kSetSessionRemainingSql);
            writes.bindInt(
                std::min<std::int64_t>(SecondsLeft(ctx), std::numeric_limits<std::int32_t>::max()));
            writes.bindBytes(ResultsDateTimeText(env.Now()));
            writes.bindInt(ctx.ResFioId);
            // Last: the value written last is the one held (see RegenSessionID).
            const std::int32_t renewed = renew ? GenerateSeed(ctx) : 0;
            if (renew) writes.addBound(kSetSessionCheckValueSql, {renewed, ctx.ResFioId});
            writes.execute(tx);
            if (renew) ctx.SessionCheckValue = renewed;
        });
    renewals.finish(outcome == db::WriteOutcome::Committed);

    switch (outcome) {
        case db::WriteOutcome::Committed:
            if (env.taskOnScreen) m.TaskVariants[slot].SolTime = solTime;
            ctx.Run.AnswerChanged = false;
            ctx.Run.ElapsedTicks = 0;
            return SaveOutcome::Saved;
        case db::WriteOutcome::Aborted:
            ReportGuardFailure(guard, env.log, env.sink);
            return SaveOutcome::GuardFailed;
        case db::WriteOutcome::Fatal:
            break;
    }
    return SaveOutcome::Fatal;
}

}  // namespace dm
