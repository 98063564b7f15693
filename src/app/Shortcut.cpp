/*
 * Writes a .desktop launcher for an executable under a name no other file holds.
 * CreateDesktopShortcut finds the executable and the desktop folder, makes the folder and calls
 * CreateShortcutFile, which composes the text with LauncherText, picks a name with
 * FreeLauncherPath and creates the file exclusively. Failures to make the folder or to create or
 * write the file are thrown as std::runtime_error with a Russian text.
 */
#include "app/Shortcut.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/Platform.h"

namespace dm {
namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling symlink still counts as a taken name, just as
    // open with O_EXCL treats it.
    return ::lstat(path.c_str(), &st) == 0;
}

std::string DirOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/app" the slash is at 0 and the folder is "/", not the empty text before the slash.
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Strips the extension of the last path component.
std::string WithoutExtension(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot in a folder name ("/a.b/app") or one that starts the file name (".app") begins no
    // extension. Without a slash npos + 1 wraps to 0, so the last test still works.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return path;
    return path.substr(0, dot);
}

// Exec value: quoted, with the characters the launcher format reserves escaped.
std::string ExecValue(const std::string& path) {
    // The path a$b%c comes out as "a\\$b%%c", the quotes included.
    std::string q = "\"";
    for (char c : path) {
        if (c == '\\')
            q += "\\\\\\\\";  // an escaped backslash, escaped again as a string value
        else if (c == '"' || c == '`' || c == '$')
            q += std::string("\\\\") + c;
        else
            q += c;
    }
    q += '"';
    // '%' introduces field codes in Exec.
    std::string out;
    for (char c : q) out += c == '%' ? std::string("%%") : std::string(1, c);
    return out;
}

// Plain string value: backslash and line breaks escaped.
std::string StringValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    return out;
}

}  // namespace

std::string FreeLauncherPath(const std::string& linkPath) {
    const std::string base = WithoutExtension(linkPath);
    std::string candidate = base + ".desktop";
    // For "/d/app.bin" the names tried are "/d/app.desktop", "/d/app(1).desktop" and so on. The
    // name found is not reserved, so the caller must still create the file exclusively.
    for (int n = 1; Exists(candidate); ++n) candidate = base + "(" + std::to_string(n) + ").desktop";
    return candidate;
}

std::string LauncherText(const std::string& targetPath) {
    const std::string name = WithoutExtension(FileNameOf(targetPath));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           StringValue(name) +
           "\n"
           "Name[ru]=Далмирот\n"
           "Exec=" +
           ExecValue(targetPath) +
           "\n"
           "Path=" +
           StringValue(DirOf(targetPath)) +
           "\n"
           "Terminal=false\n"
           "Icon=dalmirot\n"
           "Categories=Education;\n";
}

std::string CreateShortcutFile(const std::string& targetPath, const std::string& linkPath) {
    const std::string text = LauncherText(targetPath);
    // Each round looks for a free name again; only losing that name to another file leads to a
    // further round, up to 100 in all.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string path = FreeLauncherPath(linkPath);
        // O_EXCL: a launcher that appeared meanwhile is never replaced; the next name is tried.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            throw std::runtime_error("Не удалось создать ярлык " + path + ": " + std::strerror(errno));
        }
        std::size_t done = 0;
        // write may take only part of the text, so done marks where the next call carries on.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Kept before close and unlink, which may change errno.
                const int err = errno;
                ::close(fd);
                ::unlink(path.c_str());
                throw std::runtime_error("Не удалось записать ярлык " + path + ": " + std::strerror(err));
            }
            done += static_cast<std::size_t>(n);
        }
        ::fchmod(fd, 0755);  // launchers must be executable to be trusted by file managers
        if (::close(fd) != 0)
            throw std::runtime_error("Не удалось записать ярлык " + path + ": " + std::strerror(errno));
        return path;
    }
    throw std::runtime_error("Не удалось создать ярлык " + linkPath);
}

void MakeFolders(const std::string& dir) {
    std::error_code ec;
    // A folder that already exists sets no error, so repeated runs pass.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("Не удалось создать папку " + dir + ": " + ec.message());
}

std::string CreateDesktopShortcut() {
    const std::string target = platform::ExecutablePath();
    const std::string desktop = platform::DesktopFolder();
    MakeFolders(desktop);
    // The link path carries the executable's own file name; FreeLauncherPath swaps its extension
    // for ".desktop".
    return CreateShortcutFile(target, desktop + "/" + FileNameOf(target));
}

}  // namespace dm
