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
    const bool pending = (ctx.SessionCheckPending && value == *ctx.SessionCheckPending) ||
                         std::find(alsoHeld.begin(), alsoHeld.end(), value) != alsoHeld.end();
    return open && (value == ctx.SessionCheckValue || pending) ? GuardState::Held : GuardState::Taken;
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
    // and tried again. A new value that is not committed must not be remembered, or the next display
    // would take the old one in the row for another station's; but an attempt whose commit landed
    // although it reported a failure left the new value in the row, so the next attempt takes it as
    // this station's own.
    const std::int32_t previous = ctx.SessionCheckValue;
    std::int32_t pending = previous;
    GuardState failed = GuardState::Held;
    const db::GuardedWriteEnv env{results, nullptr, log, sink, sleeper};
    const db::WriteOutcome outcome = db::GuardedWrite(
        env, db::WritePolicy::Answers(), {msg::Code4SaveLog(), msg::Code4Box()}, [&](db::Transaction& tx) {
            ctx.SessionCheckValue = previous;
            if (!ctx.ControlMode()) return;
            GuardState s = ReadSessionGuard(ctx, tx);
            if (s == GuardState::Taken && pending != previous) {
                ctx.SessionCheckValue = pending;
                s = ReadSessionGuard(ctx, tx);
                if (s == GuardState::Held) return;
            }
            if (s != GuardState::Held) {
                failed = s;
                throw db::WriteAborted("session guard");
            }
            RegenSessionID(ctx, tx);
            pending = ctx.SessionCheckValue;
        });
    if (outcome == db::WriteOutcome::Committed) {
        ctx.SessionCheckPending.reset();
        return true;
    }
    ctx.SessionCheckValue = previous;
    if (outcome == db::WriteOutcome::Aborted) ReportGuardFailure(failed, log, sink);
    return false;
}

}  // namespace dm
