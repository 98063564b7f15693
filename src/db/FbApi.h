// Internal to the database layer: the engine's master interfaces and status handling.
#pragma once

#include <firebird/Interface.h>

#include <optional>
#include <string>
#include <type_traits>

#include "db/Database.h"

namespace dm::db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// One status object per engine call sequence; errors throw Firebird::FbException.
class Status {
  public:
    Status() : raw_(Master()->getStatus()), wrap_(raw_) {}
    ~Status() { raw_->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* get() { return &wrap_; }

  private:
    Firebird::IStatus* raw_;
    Firebird::ThrowStatusWrapper wrap_;
};

// The engine's formatted error text.
std::string FormatStatus(const Firebird::IStatus* status);
[[noreturn]] void Rethrow(const Firebird::FbException& e);

inline Firebird::IAttachment* Att(const Connection& c) {
    return static_cast<Firebird::IAttachment*>(c.handle());
}
inline Firebird::ITransaction* Tra(const Transaction& t) {
    return static_cast<Firebird::ITransaction*>(t.handle());
}

// Runs f; turns engine exceptions into DbError with the engine's text.
template <class F>
auto Guard(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const Firebird::FbException& e) {
        Rethrow(e);
    }
}

// Guard(f) where the connection's engine calls run: on its lane for a bounded server connection,
// here otherwise (local files: no thread, no wait).
template <class F>
auto Call(const Connection& c, F&& f) -> decltype(f()) {
    if (!c.onLane()) return Guard(f);
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        c.runOnLane([&] { Guard(f); });
    } else {
        std::optional<R> r;
        c.runOnLane([&] { r.emplace(Guard(f)); });
        return std::move(*r);
    }
}

}  // namespace dm::db::fb
