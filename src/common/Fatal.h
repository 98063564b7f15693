// The one fatal ending of the program: the coded line to the event log, the log closed, the box
// shown, the program ended (exit code 1). Every coded failure that stops the program comes here.
#pragma once

#include <QString>
#include <utility>

#include "common/MessageSink.h"

namespace dm {

class EventLog;

struct FatalMessage {
    FatalMessage(QString log = {}, QString box = {}, MsgKind k = MsgKind::Plain, QString cap = {},
                 QString next = {})
        : logLine(std::move(log)),
          boxText(std::move(box)),
          kind(k),
          caption(std::move(cap)),
          logNext(std::move(next)) {}

    QString logLine;  // written to the log as it stands (may be empty: nothing is written)
    QString boxText;  // shown as it stands
    MsgKind kind = MsgKind::Plain;
    QString caption;  // empty = the application's title
    QString logNext;  // a second log line after logLine (empty: none)
};

// A coded message logged and shown with the same text in a plain box.
inline FatalMessage PlainFatal(const QString& text) { return {text, text, MsgKind::Plain, QString()}; }
// The ending of a failed results write: caption "Ошибка", warning icon.
inline FatalMessage WarningFatal(const QString& logLine, const QString& boxText) {
    return {logLine, boxText, MsgKind::Warning, QString::fromUtf8("Ошибка")};
}

// Tells the sink that the program is ending (the countdown stops), writes and closes the log (a log
// that cannot be written does not stop the rest), shows the box and asks the application to end.
// log and sink may be null.
void EndFatally(EventLog* log, MessageSink* sink, const FatalMessage& m);

// A box that reports an error of the engine or of the program (not a refusal the user can correct, not
// a question): its whole text is written to the log first, then it is shown and the run goes on.
// log and sink may be null.
void ReportError(EventLog* log, MessageSink* sink, MsgKind kind, const QString& caption, const QString& text);

}  // namespace dm
