#include "screen/SessionGuard.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "assembly/TestAssembly.h"
#include "common/Fatal.h"
#include "common/ResultsMessages.h"
#include "common/SessionContext.h"
#include "db/Database.h"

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

bool GuardTaskDisplay(TSessionContext& ctx, db::Connection& results, EventLog* log, MessageSink* sink) {
    // Transactions are scoped, so none of an earlier step is still open here; this one is rolled
    // back by its destructor when the check fails or an engine error leaves it open.
    // A new value that is not committed must not be remembered, or the next display would take the
    // old one in the row for another station's.
    const std::int32_t previous = ctx.SessionCheckValue;
    try {
        db::Transaction tx(results);
        tx.begin();
        if (ctx.ControlMode()) {
            if (!CheckSessionID(ctx, tx, log, sink)) return false;
            RegenSessionID(ctx, tx);
        }
        tx.commit();
    } catch (...) {
        if (ctx.SessionCheckValue != previous) ctx.SessionCheckPending = ctx.SessionCheckValue;
        ctx.SessionCheckValue = previous;
        throw;
    }
    ctx.SessionCheckPending.reset();
    return true;
}

}  // namespace dm
