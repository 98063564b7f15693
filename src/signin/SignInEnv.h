// What the sign-in routines work on: the session record, the log, the message boxes and both connections.
#pragma once

#include <QDate>
#include <functional>
#include <string>

#include "common/Services.h"
#include "common/SessionContext.h"

namespace dm {

class EventLog;
class MessageSink;
namespace db {
class Connection;
class Sleeper;
}  // namespace db

// The services of the sign-in, always with a log and a message sink.
struct SignInEnv : TServices {
    SignInEnv(TSessionContext& c, EventLog& l, MessageSink& s, db::Connection& task, db::Connection& results,
              db::Sleeper* pauses = nullptr)
        : TServices{c, task, results, &l, &s, pauses, {}} {}
    explicit SignInEnv(const TServices& s) : TServices(s) {}

    std::string NewGuid() const;
    QDate Today() const;
    // True once a fatal message has been shown and the application told to end.
    bool Ending() const;
};

}  // namespace dm
