// What the core's routines work with: the session record, both connections, the event log, the
// message boxes, the pauses of the guarded write and the one clock of every date the program writes or
// compares. A routine takes this, or the part of it that it needs.
#pragma once

#include <QDateTime>
#include <functional>

namespace dm {

class EventLog;
class MessageSink;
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

    QDateTime Now() const { return NowOf(clock); }
};

}  // namespace dm
