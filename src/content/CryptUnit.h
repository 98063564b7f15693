// Blowfish-CBC with the stream-style tail, the key file, and the content keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/Version.h"

namespace dm {

class MessageSink;
class EventLog;

// Raised by the cipher: "Invalid key size", "Cipher not initialized".
class CipherError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One cipher object: Blowfish (ECB block function from libgcrypt), chaining and tail rule our own.
// DecryptCbc/EncryptCbc keep the chaining value between calls until ResetCipher.
class BlowfishCbc {
  public:
    BlowfishCbc();
    ~BlowfishCbc();
    BlowfishCbc(const BlowfishCbc&) = delete;
    BlowfishCbc& operator=(const BlowfishCbc&) = delete;

    // keyBits = 8 * key length; 0, not a multiple of 4 or above 448 raises "Invalid key size".
    void InitCipher(const void* key, std::size_t keyBits, const void* iv8);
    void DecryptCbc(const void* in, void* out, std::size_t size);
    void EncryptCbc(const void* in, void* out, std::size_t size);
    void ResetCipher();
    void BurnCipher();
    bool Initialized() const { return initialized_; }

    // Single-block primitives (big-endian halves), for chaining done by callers.
    void EncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;
    void DecryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const;

  private:
    void* handle_ = nullptr;  // gcry_cipher_hd_t
    bool initialized_ = false;
    std::uint8_t iv_[8] = {};
    std::uint8_t cv_[8] = {};
};

// True for a key length (bytes) the cipher accepts: 1..56.
bool IsUsableBlowfishKey(std::size_t keyBytes);

// Decrypts with the key and ContentIv, the chaining started afresh. False with the cipher's error
// text in *error (may be null) when the key is unusable. The message-box forms are in ContentDecrypt.h.
// The schedules of the last few keys are kept for the thread until ForgetContentKeys.
bool TryDecryptWithKey(std::string_view key, const void* src, void* dst, std::size_t size,
                       std::string* error);
bool TryDecryptWithRecordKey(const void* src, void* dst, std::size_t size, std::string_view recordId,
                             std::string* error);
// Burns the key schedules TryDecryptWithKey keeps for this thread.
void ForgetContentKeys();
// The key of the key-file blob and the prefix of record keys.
std::string_view BaseKey();
// The part of a test-set key the cipher uses: its first 8 bytes.
std::string_view SetKeyPart(std::string_view setKey);

// Encryption side (the kit): exact inverses of the above, throwing CipherError.
std::string EncryptWithKey(std::string_view key, std::string_view plain);
std::string EncryptWithBaseKey(std::string_view plain);
std::string EncryptWithRecordKey(std::string_view recordId, std::string_view plain);
std::string EncryptWithSetKey(std::string_view setKey, std::string_view plain);

// MD5 over bytes, as 32 lower-case hex characters.
std::string Md5Hex(std::string_view data);
// MD5(BaseKey + recordId) in lower-case hex; the 32 characters are the key.
std::string RecordKey(std::string_view recordId);

// Key file dalmirot.bin.
inline constexpr const auto& kKeyFileMagic = kProgramVersionStamp;  // six bytes, no terminator in the file
static_assert(sizeof kKeyFileMagic == 7, "the key file's magic is six bytes");
inline constexpr std::size_t kKeyFileHeaderSize = 14;

struct KeyFileHeader {
    char magic[6];
    std::int32_t blankDbLength;
    std::int32_t keyBlobLength;
};

// Reads the header and decrypts the page key. Errors of reading go to the log (may be null);
// a wrong magic returns false silently; cipher errors are shown through the sink.
bool ReadKeyFile(const std::string& path, std::string& pageKey, EventLog* log, MessageSink* sink);
// Copies the blank results database image out of the key file. False on any error, no message.
bool CreateBlankResBase(const std::string& keyFilePath, const std::string& targetPath);
// Writes a key file (the kit): header, blank image, page key encrypted under BaseKey.
bool WriteKeyFile(const std::string& path, std::string_view blankDb, std::string_view pageKey);

}  // namespace dm
