// Blowfish-CBC with the stream-style tail, the content-key wrappers and MD5.
// The block function and MD5 come from libgcrypt; the chaining, the tail rule and the key-size rule are ours.
#include "content/CryptUnit.h"

#include <gcrypt.h>

#include <QString>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "content/BuildSettings.h"

namespace dm {

namespace {

constexpr std::size_t kBlock = 8;
constexpr std::size_t kMaxKeyBytes = 56;

static_assert(sizeof(dm::build::kContentIv) == kBlock + 1, "the content vector has 8 bytes");
static_assert(sizeof(dm::build::kBaseKey) == 32 + 1, "the base key has 32 bytes");

// Once per process; also safe when another component initialised libgcrypt first.
void EnsureGcrypt() {
    static const bool ready = [] {
        if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
            if (!gcry_check_version("1.8.0")) throw CipherError("libgcrypt 1.8.0 or later is required");
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        }
        return true;
    }();
    (void)ready;
}

gcry_cipher_hd_t Hd(void* h) { return static_cast<gcry_cipher_hd_t>(h); }

void XorBlock(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = a[i] ^ b[i];
}

void Wipe(void* p, std::size_t n) {
    volatile std::uint8_t* v = static_cast<volatile std::uint8_t*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

std::string_view BaseKey() { return {dm::build::kBaseKey, sizeof(dm::build::kBaseKey) - 1}; }

std::string_view SetKeyPart(std::string_view setKey) { return setKey.substr(0, kBlock); }

bool IsUsableBlowfishKey(std::size_t keyBytes) { return keyBytes >= 1 && keyBytes <= kMaxKeyBytes; }

BlowfishCbc::BlowfishCbc() = default;

BlowfishCbc::~BlowfishCbc() { BurnCipher(); }

void BlowfishCbc::InitCipher(const void* key, std::size_t keyBits, const void* iv8) {
    if (initialized_) BurnCipher();
    if (keyBits == 0 || keyBits % 4 != 0 || keyBits > kMaxKeyBytes * 8) throw CipherError("Invalid key size");
    EnsureGcrypt();
    if (!handle_) {
        gcry_cipher_hd_t h = nullptr;
        if (gcry_cipher_open(&h, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_ECB, 0) != 0)
            throw CipherError("Blowfish is not available");
        // Every key the schedule can take must work: stored data was made without a weak-key check.
        gcry_cipher_ctl(h, GCRYCTL_SET_ALLOW_WEAK_KEY, nullptr, 1);
        handle_ = h;
    }
    // A bit count that is a multiple of 4 but not of 8 uses the whole bytes only.
    const std::size_t keyBytes = keyBits / 8;
    if (keyBytes == 0) {
        BurnCipher();
        throw CipherError("Invalid key size");
    }
    const gcry_error_t rc = gcry_cipher_setkey(Hd(handle_), key, keyBytes);
    if (rc != 0 && gcry_err_code(rc) != GPG_ERR_WEAK_KEY) {
        BurnCipher();
        throw CipherError("Invalid key size");
    }
    initialized_ = true;
    std::memcpy(iv_, iv8, kBlock);
    std::memcpy(cv_, iv_, kBlock);
}

void BlowfishCbc::EncryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    if (!initialized_) throw CipherError("Cipher not initialized");
    if (gcry_cipher_encrypt(Hd(handle_), out, kBlock, in, kBlock) != 0) throw CipherError("Cipher failure");
}

void BlowfishCbc::DecryptBlock(const std::uint8_t in[8], std::uint8_t out[8]) const {
    if (!initialized_) throw CipherError("Cipher not initialized");
    if (gcry_cipher_decrypt(Hd(handle_), out, kBlock, in, kBlock) != 0) throw CipherError("Cipher failure");
}

void BlowfishCbc::DecryptCbc(const void* in, void* out, std::size_t size) {
    if (!initialized_) throw CipherError("Cipher not initialized");
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    const std::size_t whole = size / kBlock * kBlock;
    // The block decryptions are independent, so each chunk goes through the library's ECB in one call;
    // the chunk's cipher text is kept aside first, as in and out may be the same buffer.
    std::uint8_t chunk[4096];
    for (std::size_t off = 0; off < whole; off += sizeof chunk) {
        const std::size_t n = std::min(sizeof chunk, whole - off);
        std::memcpy(chunk, src + off, n);
        if (gcry_cipher_decrypt(Hd(handle_), dst + off, n, chunk, n) != 0)
            throw CipherError("Cipher failure");
        for (std::size_t b = 0; b < n; b += kBlock) {
            XorBlock(dst + off + b, dst + off + b, cv_, kBlock);
            std::memcpy(cv_, chunk + b, kBlock);
        }
    }
    if (const std::size_t r = size - whole) {
        std::uint8_t e[kBlock];
        EncryptBlock(cv_, e);
        std::memcpy(cv_, e, kBlock);
        XorBlock(dst + whole, src + whole, cv_, r);
    }
}

void BlowfishCbc::EncryptCbc(const void* in, void* out, std::size_t size) {
    if (!initialized_) throw CipherError("Cipher not initialized");
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    std::uint8_t x[kBlock];
    const std::size_t whole = size / kBlock * kBlock;
    for (std::size_t off = 0; off < whole; off += kBlock) {
        XorBlock(x, src + off, cv_, kBlock);
        EncryptBlock(x, cv_);
        std::memcpy(dst + off, cv_, kBlock);
    }
    if (const std::size_t r = size - whole) {
        EncryptBlock(cv_, x);
        std::memcpy(cv_, x, kBlock);
        XorBlock(dst + whole, src + whole, cv_, r);
    }
    Wipe(x, sizeof x);
}

void BlowfishCbc::ResetCipher() { std::memcpy(cv_, iv_, kBlock); }

void BlowfishCbc::BurnCipher() {
    if (handle_) gcry_cipher_close(Hd(handle_));  // libgcrypt wipes the expanded key on close
    handle_ = nullptr;
    Wipe(iv_, sizeof iv_);
    Wipe(cv_, sizeof cv_);
    initialized_ = false;
}

namespace {

// The key schedules of the content keys used on this thread. A display decrypts the task and each
// of its options with the task's key, and a key schedule costs more than a page of text: it is made
// once per key here, for as many keys as a long test has. The schedules are burnt by
// ForgetContentKeys, when the thread ends, and all at once should a thread use very many keys.
class ContentCiphers {
  public:
    ~ContentCiphers() { forget(); }

    BlowfishCbc& forKey(std::string_view key) {
        for (Entry& e : entries_)
            if (e.key == key) {
                e.cipher->ResetCipher();
                return *e.cipher;
            }
        auto c = std::make_unique<BlowfishCbc>();
        c->InitCipher(key.data(), key.size() * 8, dm::build::kContentIv);  // throws for an unusable key
        if (entries_.size() >= kMaxKeys) forget();
        entries_.reserve(kMaxKeys);  // never moved: no copy of a key is left behind unwiped
        entries_.push_back({std::string(key), std::move(c)});
        return *entries_.back().cipher;
    }

    void drop(std::string_view key) {
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].key == key) {
                burn(entries_[i]);
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
    }

    void forget() {
        for (Entry& e : entries_) burn(e);
        entries_.clear();
    }

  private:
    static constexpr std::size_t kMaxKeys = 1024;
    struct Entry {
        std::string key;
        std::unique_ptr<BlowfishCbc> cipher;
    };

    static void burn(Entry& e) {
        e.cipher.reset();  // the cipher burns itself
        Wipe(e.key.data(), e.key.size());
    }

    std::vector<Entry> entries_;
};

ContentCiphers& Ciphers() {
    thread_local ContentCiphers ciphers;
    return ciphers;
}

}  // namespace

void ForgetContentKeys() { Ciphers().forget(); }

bool TryDecryptWithKey(std::string_view key, const void* src, void* dst, std::size_t size,
                       std::string* error) {
    try {
        BlowfishCbc& c = Ciphers().forKey(key);
        try {
            c.DecryptCbc(src, dst, size);
        } catch (...) {
            Ciphers().drop(key);
            throw;
        }
        c.ResetCipher();
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

bool TryDecryptWithRecordKey(const void* src, void* dst, std::size_t size, std::string_view recordId,
                             std::string* error) {
    std::string key;
    try {
        key = RecordKey(recordId);
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
    const bool ok = TryDecryptWithKey(key, src, dst, size, error);
    Wipe(key.data(), key.size());
    return ok;
}

std::string EncryptWithKey(std::string_view key, std::string_view plain) {
    std::string out(plain.size(), '\0');
    BlowfishCbc c;
    c.InitCipher(key.data(), key.size() * 8, dm::build::kContentIv);
    c.EncryptCbc(plain.data(), out.data(), plain.size());
    c.BurnCipher();
    return out;
}

std::string EncryptWithBaseKey(std::string_view plain) { return EncryptWithKey(BaseKey(), plain); }

std::string EncryptWithRecordKey(std::string_view recordId, std::string_view plain) {
    std::string key = RecordKey(recordId);
    std::string out = EncryptWithKey(key, plain);
    Wipe(key.data(), key.size());
    return out;
}

std::string EncryptWithSetKey(std::string_view setKey, std::string_view plain) {
    return EncryptWithKey(SetKeyPart(setKey), plain);
}

std::string Md5Hex(std::string_view data) {
    EnsureGcrypt();
    unsigned char digest[16];
    gcry_md_hash_buffer(GCRY_MD_MD5, digest, data.data(), data.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (unsigned char b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

std::string RecordKey(std::string_view recordId) {
    std::string text;
    text.reserve(BaseKey().size() + recordId.size());
    text.append(BaseKey());
    text.append(recordId);
    std::string key = Md5Hex(text);
    Wipe(text.data(), text.size());
    return key;
}

}  // namespace dm
