// The running test's clock in seconds: the limit, the time counted and the time left.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/SessionContext.h"

namespace dm {

// The limit: the student's minutes, and a resumed session's time left beyond them.
inline std::int64_t LimitSeconds(const TSessionContext& ctx) {
    return std::int64_t{ctx.Student.SolTime} * 60 + ctx.Run.ExtraSeconds;
}

inline std::int64_t CountedSeconds(const TRunState& r) {
    return std::int64_t{r.ElapsedMinutes} * 60 + r.ElapsedSeconds;
}

// Never below 0: a count that reached the limit has no time left.
inline std::int64_t SecondsLeft(const TSessionContext& ctx) {
    return std::max<std::int64_t>(0, LimitSeconds(ctx) - CountedSeconds(ctx.Run));
}

}  // namespace dm
