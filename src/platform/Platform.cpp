/*
 * Answers questions about the machine and the running process through system calls, Qt and the
 * xdg-user-dir tool. Failures come back as an empty string or a fallback path, not as an
 * exception.
 */
#include "platform/Platform.h"

#include <limits.h>
#include <unistd.h>

#include <QUuid>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace dm::platform {

std::string ReadComputerName() {
    char buf[256] = {};
    // gethostname may leave a cut name unterminated; the spare zero byte ends it.
    if (gethostname(buf, sizeof buf - 1) != 0) return {};
    std::string s(buf);
    auto dot = s.find('.');
    if (dot != std::string::npos) s.resize(dot);
    if (s.size() > 15) s.resize(15);
    return s;
}

std::string NewGuidText() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper().toStdString(); }

std::string DesktopFolder() {
    std::string out;
    if (std::unique_ptr<FILE, int (*)(FILE*)> p{popen("xdg-user-dir DESKTOP 2>/dev/null", "r"), pclose}) {
        char buf[4096];
        while (fgets(buf, sizeof buf, p.get())) out += buf;
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    if (!out.empty()) return out;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/Desktop";
}

std::string ExecutablePath() {
    char buf[PATH_MAX + 1] = {};
    // readlink adds no terminator, so the length comes from n.
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string ExecutableDir() {
    std::string p = ExecutablePath();
    auto slash = p.rfind('/');
    // An unreadable link gives an empty path without a slash, and the current folder is returned.
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

}  // namespace dm::platform
