// Block layout of the encrypted task database file: 65,536-byte blocks, bytes 0-3583 and 4096-65535
// Blowfish-CBC under the page key (one chain per block), 3584-4095 and a trailing partial block in clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dm {

inline constexpr std::size_t kKamBlockSize = 65536;
inline constexpr std::size_t kKamFirstRegion = 3584;
inline constexpr std::size_t kKamClearEnd = 4096;

// Encrypts a plain database file in place (the kit). False with error text on failure.
bool EncryptKamFile(const std::string& path, std::string_view pageKey, std::string* error = nullptr);
// Decrypts a whole file in memory the simple way (whole blocks); used to check the span decryption.
std::string DecryptKamImage(std::string_view encrypted, std::string_view pageKey);

}  // namespace dm
