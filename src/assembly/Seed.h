// The per-session seed and check value: CRC-32 of a fresh GUID followed by the login.
#pragma once

#include <cstdint>

namespace dm {

struct TSessionContext;
// A fresh GUID (kept in SessionGuid, registry form) followed by Student.UserLogin, CRC-32 of those
// bytes, read as signed.
std::int32_t GenerateSeed(TSessionContext& ctx);

}  // namespace dm
