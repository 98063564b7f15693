// Helpers shared by the content tests: hex, random bytes, key-file images, a real event log.
#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "common/EventLog.h"
#include "content/CryptUnit.h"

namespace dmtest {

inline std::string FromHex(std::string_view hex) {
    auto nib = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return c - 'A' + 10;
    };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(nib(hex[i]) * 16 + nib(hex[i + 1])));
    return out;
}

inline std::string ToHex(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

inline std::string RandomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
    return s;
}

inline std::string Le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}

// A key-file image with explicit header values (they need not match the parts that follow).
inline std::string KeyFileImage(std::string_view magic, std::uint32_t blankLen, std::uint32_t blobLen,
                                std::string_view blank, std::string_view blob) {
    std::string s(magic);
    s += Le32(blankLen);
    s += Le32(blobLen);
    s += blank;
    s += blob;
    return s;
}

inline bool WriteBytes(const std::string& path, std::string_view bytes) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

inline std::string ReadBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray a = f.readAll();
    return std::string(a.constData(), static_cast<std::size_t>(a.size()));
}

// A program directory with Logs/ and a real event log opened in it.
struct LoggedDir {
    QTemporaryDir dir;
    dm::EventLog log;
    bool open() {
        if (!dir.isValid() || !QDir(dir.path()).mkdir("Logs")) return false;
        return log.OpenLogFile(path(), "PC1", true, false, nullptr);
    }
    std::string path() const { return dir.path().toStdString(); }
    std::string file(const char* name) const { return path() + "/" + name; }
    // Number of CR LF lines in the log so far (the start lines are two).
    int logLines() const {
        const std::string text = ReadBytes(log.path());
        int n = 0;
        for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) ++n;
        return n;
    }
};

inline constexpr int kLogStartLines = 2;

}  // namespace dmtest
