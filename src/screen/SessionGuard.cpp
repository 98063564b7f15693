/*
 * Decides whether this station still owns its session row and renews the row's check value before
 * a task is shown. GuardTaskDisplay drives the renewal: each attempt restores the known value
 * through RenewalAttempts, reads the row, writes a new value in the same transaction, and finish
 * settles the outcome. CheckSessionID only reads and compares. Both work on SessionCheckValue and
 * SessionCheckPending in the session context, so finish must run before anything else relies on
 * those two.
 */
#include "screen/SessionGuard.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "assembly/TestAssembly.h"
#include "common/Fatal.h"
#include "common/ResultsMessages.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"

namespace dm {

GuardState ReadSessionGuard(const TSessionContext& ctx, db::Transaction& tx,
                            const std::vector<std::int32_t>& alsoHeld) {
    db::Statement st(tx, kSessionGuardSql, db::Prep::Cached);
    st.bindInt(0, ctx.ResFioId);
    const auto row = st.first();
    if (!row) return GuardState::Missing;
    // A finished session is no longer this station's either: another one has ended it.
    const bool open = !row->isNull("finished") && row->bytes("finished") == "n";
    const std::int32_t value = row->int32("session_id");
    // Values this station may have written itself also count as its own. With 5 committed and a
    // renewal to 8 that reported failure, a row holding 8 is still Held.
    const bool pending = (ctx.SessionCheckPending && value == *ctx.SessionCheckPending) ||
                         std::find(alsoHeld.begin(), alsoHeld.end(), value) != alsoHeld.end();
    return open && (value == ctx.SessionCheckValue || pending) ? GuardState::Held : GuardState::Taken;
}

// The value is copied here, so the object must exist before the first attempt changes the context.
RenewalAttempts::RenewalAttempts(TSessionContext& ctx) : ctx_(ctx), value_(ctx.SessionCheckValue) {}

void RenewalAttempts::beginAttempt() {
    // Recorded before the reset below would lose it: with 5 known and 8 renewed by a failed
    // attempt, 8 joins tried_ and the context returns to 5. A first attempt finds no difference
    // and adds nothing.
    if (ctx_.SessionCheckValue != value_) tried_.push_back(ctx_.SessionCheckValue);
    ctx_.SessionCheckValue = value_;
}

void RenewalAttempts::finish(bool committed) {
    if (committed) {
        // A commit that renewed nothing, as in rehearsal, leaves the row as it was, so the pending
        // value must stay.
        if (ctx_.SessionCheckValue != value_) ctx_.SessionCheckPending.reset();
        return;
    }
    // Also serves to record the last attempt's value and restore the old one. If no attempt
    // renewed anything, an earlier pending value survives.
    beginAttempt();
    if (!tried_.empty()) ctx_.SessionCheckPending = tried_.back();
}

void ReportGuardFailure(GuardState s, EventLog* log, MessageSink* sink) {
    switch (s) {
        case GuardState::Held:
            return;
        case GuardState::Missing:
            EndFatally(log, sink, PlainFatal(msg::Code19()));
            return;
        case GuardState::Taken:
            EndFatally(log, sink, {msg::Code18Log(), msg::Code18Box(), MsgKind::Plain, QString()});
            return;
    }
}

bool CheckSessionID(const TSessionContext& ctx, db::Transaction& tx, EventLog* log, MessageSink* sink) {
    const GuardState s = ReadSessionGuard(ctx, tx);
    if (s == GuardState::Held) return true;
    ReportGuardFailure(s, log, sink);
    return false;
}

bool GuardTaskDisplay(TSessionContext& ctx, db::Connection& results, EventLog* log, MessageSink* sink,
                      db::Sleeper* sleeper) {
    // The renewal is a write to the results file, so a guarded one: a failed attempt is rolled back
    // and tried again; an attempt whose commit landed although it reported a failure left its value in
    // the row, which the next attempt takes as this station's own.
    RenewalAttempts renewals(ctx);
    GuardState failed = GuardState::Held;
    const db::GuardedWriteEnv env{results, nullptr, log, sink, sleeper};
    const db::WriteOutcome outcome = db::GuardedWrite(
        env, db::WritePolicy::Answers(), {msg::Code4SaveLog(), msg::Code4Box()}, [&](db::Transaction& tx) {
            renewals.beginAttempt();
            if (!ctx.ControlMode()) return;
            const GuardState s = ReadSessionGuard(ctx, tx, renewals.tried());
            if (s != GuardState::Held) {
                // Kept outside the lambda because the outcome tells only that the write was
                // aborted, not why.
                failed = s;
                throw db::WriteAborted("session guard");
            }
            RegenSessionID(ctx, tx);
        });
    renewals.finish(outcome == db::WriteOutcome::Committed);
    if (outcome == db::WriteOutcome::Committed) return true;
    if (outcome == db::WriteOutcome::Aborted) ReportGuardFailure(failed, log, sink);
    return false;
}

}  // namespace dm
