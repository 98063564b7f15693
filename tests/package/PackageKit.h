// The Debian package of this build tree, made once with CPack for all test processes of the tree, and
// the shell and file helpers its tests share.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace dm::test {

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs a shell command line.
CommandResult Sh(const std::string& command);
// A word quoted for the shell.
std::string Quoted(const std::string& word);

// The package file (dalmirot_<version>_<arch>.deb) made from this build tree; rebuilt when a file it
// packs is newer. Throws std::runtime_error with CPack's output when it cannot be made.
const std::string& BuiltPackage();
// A fresh folder with the package unpacked into it (dpkg-deb -x), once per process.
const std::string& UnpackedPackage();

struct FileFacts {
    bool exists = false;
    mode_t type = 0;  // S_IFREG, S_IFDIR, ...
    mode_t mode = 0;  // permission bits
    uid_t uid = 0;
    gid_t gid = 0;
};
FileFacts Facts(const std::string& path);
std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& bytes);

// Makes everything under path writable by its owner again, so that a read-only tree can be removed.
void MakeRemovable(const std::string& path);

}  // namespace dm::test
