/*
 * Provides the tests with the built Debian package, its unpacked tree and small helpers for shell
 * commands and files. The package is cached in the build tree and shared between processes under a
 * file lock, while each process unpacks its own copy once. UnpackedPackage calls BuiltPackage,
 * which reuses the cached file or runs cpack; both keep their result for the life of the process
 * and throw when a tool fails. External tools are run through Sh, with paths passed through
 * Quoted.
 */
#include "PackageKit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ProgramDir.h"

namespace fs = std::filesystem;

namespace dm::test {
namespace {

// A missing path yields the earliest possible time, so it never forces a new package. A
// directory's own time counts along with the files below it.
fs::file_time_type NewestOf(const fs::path& p) {
    std::error_code ec;
    fs::file_time_type newest = fs::last_write_time(p, ec);
    if (ec) return fs::file_time_type::min();
    if (fs::is_directory(p))
        for (const auto& e : fs::recursive_directory_iterator(p))
            if (e.is_regular_file()) newest = std::max(newest, e.last_write_time());
    return newest;
}

// Everything the package holds or is made by.
fs::file_time_type NewestInput() {
    // An input missing from this list would not cause repacking when it alone changes, so new
    // package contents from elsewhere must be added.
    const fs::path src = DM_SOURCE_DIR, bin = DM_BINARY_DIR;
    fs::file_time_type newest = fs::file_time_type::min();
    for (const fs::path& p : {bin / "src/dalmirot", bin / "tools/kamkit/kamkit", bin / "CPackConfig.cmake",
                              src / "tools/dalmirot-station-setup", src / "tools/dalmirot-station-kiosk",
                              src / "tools/dalmirot-kiosk-session", src / "cmake/Packaging.cmake",
                              src / "README.md", src / "docs", src / "demo", src / "packaging",
                              bin / "packaging", bin / "tools/results", bin / "tools/room"})
        newest = std::max(newest, NewestOf(p));
    return newest;
}

// A folder that does not exist yet gives an empty result, not an exception.
std::string FindDeb(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".deb") return e.path().string();
    return {};
}

// Several test processes of one build tree ask at once: the first makes it, the others wait and reuse.
std::string MakePackage() {
    const fs::path cache = fs::path(DM_BINARY_DIR) / "tests" / "package-cache";
    fs::create_directories(cache);
    // The lock file lies beside "out", which is deleted below. Close-on-exec matters because a
    // flock lasts until every inherited copy of the descriptor is closed.
    const int fd = ::open((cache / "lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + cache.string());
    // Closing the descriptor releases the lock on every way out, exceptions included.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{fd};
    const fs::path out = cache / "out";
    std::string deb = FindDeb(out);
    // This is checked with the lock held, so a process that waited finds the package just made.
    // Equal times count as outdated.
    if (!deb.empty() && fs::last_write_time(deb) > NewestInput()) return deb;
    // With the old package gone, FindDeb below can only find what this run produced.
    fs::remove_all(out);
    const CommandResult r = Sh(Quoted(DM_CPACK) + " --config " + Quoted(DM_BINARY_DIR "/CPackConfig.cmake") +
                               " -G DEB -B " + Quoted(out.string()));
    deb = FindDeb(out);
    if (r.exitCode != 0 || deb.empty()) throw std::runtime_error("cpack failed:\n" + r.output);
    fs::remove_all(out / "_CPack_Packages");
    return deb;
}

}  // namespace

CommandResult Sh(const std::string& command) {
    CommandResult r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = ::pclose(p);
    // A shell that exits with 2 gives 2; one killed by a signal gives -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string Quoted(const std::string& word) {
    std::string q = "'";
    // A quote inside closes the word, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

const std::string& BuiltPackage() {
    static const std::string deb = MakePackage();
    return deb;
}

const std::string& UnpackedPackage() {
    static const std::string root = [] {
        const std::string dir = MakeTempDir("pkgroot");
        const CommandResult r = Sh("dpkg-deb -x " + Quoted(BuiltPackage()) + " " + Quoted(dir));
        if (r.exitCode != 0) throw std::runtime_error("dpkg-deb -x failed:\n" + r.output);
        ::chmod(dir.c_str(), 0755);
        return dir;
    }();
    return root;
}

FileFacts Facts(const std::string& path) {
    FileFacts f;
    struct stat st {};
    // lstat describes a link itself, not its target.
    if (::lstat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.type = st.st_mode & S_IFMT;
    // The mask keeps the setuid, setgid and sticky bits besides the permissions.
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    return f;
}

// A file that cannot be opened reads as empty, so callers needing the difference must check Facts.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void MakeRemovable(const std::string& path) {
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return;
    ::chmod(path.c_str(), 0700);
    // Each folder is made accessible before the iterator's next step enters it. File modes can
    // stay, as deleting needs rights on the folder only.
    for (const auto& e : fs::recursive_directory_iterator(path, ec))
        if (e.is_directory(ec)) ::chmod(e.path().c_str(), 0700);
}

}  // namespace dm::test
