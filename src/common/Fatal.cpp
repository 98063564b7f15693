/*
 * Reports an error to the log first and then to the user, either ending the run or letting it go
 * on; log and sink may each be null.
 */
#include "common/Fatal.h"

#include "common/EventLog.h"

namespace dm {

void EndFatally(EventLog* log, MessageSink* sink, const FatalMessage& m) {
    if (sink) sink->programEnding();
    if (log) {
        if (!m.logLine.isEmpty()) log->WriteLog(m.logLine);
        if (!m.logNext.isEmpty()) log->WriteLog(m.logNext);
        log->CloseLog();
    }
    if (!sink) return;
    sink->setBusy(false);
    sink->show(m.kind, m.caption, m.boxText, MsgButtons::Ok);
    sink->requestTerminate();
}

void ReportError(EventLog* log, MessageSink* sink, MsgKind kind, const QString& caption,
                 const QString& text) {
    if (log) {
        // A std::exception from the log is swallowed so that the message is still shown.
        try {
            log->WriteLog(text);
        } catch (const std::exception&) {
        }
    }
    if (sink) sink->show(kind, caption, text, MsgButtons::Ok);
}

}  // namespace dm
