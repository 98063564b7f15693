#include "common/Fatal.h"

#include "common/EventLog.h"

namespace dm {

void EndFatally(EventLog* log, MessageSink* sink, const FatalMessage& m) {
    if (sink) sink->programEnding();
    if (log) {
        if (!m.logLine.isEmpty()) log->WriteLog(m.logLine);
        log->CloseLog();
    }
    if (!sink) return;
    sink->setBusy(false);
    sink->show(m.kind, m.caption, m.boxText, MsgButtons::Ok);
    sink->requestTerminate();
}

}  // namespace dm
