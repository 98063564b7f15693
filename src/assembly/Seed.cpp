/*
 * Derives a session's check value from a new GUID and the login; each call replaces SessionGuid.
 */
#include "assembly/Seed.h"

#include "assembly/SZCRC32.h"
#include "common/SessionContext.h"
#include "platform/Platform.h"

namespace dm {

std::int32_t GenerateSeed(TSessionContext& ctx) {
    ctx.SessionGuid = platform::NewGuidText();
    const std::string text = ctx.SessionGuid + ctx.Student.UserLogin;
    return static_cast<std::int32_t>(Crc32Buffer(text));
}

}  // namespace dm
