// What the core's routines work with: the session record, both connections, the event log, the
// message boxes, the pauses of the guarded write, the one clock of every date the program writes or
// compares, the source of new GUIDs and the countdown's beat. The main window builds the one value of the
// program and hands it to every part; a routine takes it, or the part of it that it needs.
#pragma once

#include <QDateTime>
#include <functional>
#include <string>

namespace dm {

class EventLog;
class MessageSink;
class TTickSource;
struct TSessionContext;
namespace db {
class Connection;
class Sleeper;
}  // namespace db

// "Now"; empty = the system clock.
using TClock = std::function<QDateTime()>;
inline QDateTime NowOf(const TClock& clock) { return clock ? clock() : QDateTime::currentDateTime(); }

struct TServices {
    TSessionContext& ctx;
    db::Connection& taskDb;
    db::Connection& resultsDb;
    EventLog* log = nullptr;
    MessageSink* sink = nullptr;
    db::Sleeper* sleeper = nullptr;  // the real sleep when null
    TClock clock;
    std::function<std::string()> newGuid = {};  // 38-character GUID text; the platform's when empty
    TTickSource* ticks = nullptr;  // the countdown's beat; none when null (ticks come by direct calls)

    QDateTime Now() const { return NowOf(clock); }
};

}  // namespace dm
