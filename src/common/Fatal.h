// The one fatal ending of the program: the coded line to the event log, the log closed, the box
// shown, the program ended (exit code 1). Every coded failure that stops the program comes here.
#pragma once

#include <QString>

#include "common/MessageSink.h"

namespace dm {

class EventLog;

struct FatalMessage {
    QString logLine;  // written to the log as it stands (may be empty: nothing is written)
    QString boxText;  // shown as it stands
    MsgKind kind = MsgKind::Plain;
    QString caption;  // empty = the application's title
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

}  // namespace dm
