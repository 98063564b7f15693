/*
 * Gives the sign-in its GUID text, date and ending flag; a set newGuid takes precedence over the
 * platform's generator.
 */
#include "signin/SignInEnv.h"

#include "common/MessageSink.h"
#include "platform/Platform.h"

namespace dm {

std::string SignInEnv::NewGuid() const { return newGuid ? newGuid() : platform::NewGuidText(); }

QDate SignInEnv::Today() const { return NowOf(clock).date(); }

bool SignInEnv::Ending() const { return sink->terminateRequested; }

}  // namespace dm
