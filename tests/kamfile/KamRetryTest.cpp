// The engine retries a refused O_RDWR open with O_RDONLY; that retry is the open to track.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "KamTestUtil.h"
#include "content/APIinterception.h"
#include "content/KamFile.h"

namespace dm {
namespace {

constexpr uid_t kNobody = 65534;

// Exit codes of the child, one per failed step.
int ChildCheck(const std::string& path, const std::string& plain) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) return 10;
    errno = 0;
    if (SpecialOpen64(path.c_str(), O_RDWR | O_CLOEXEC) != -1 || errno != EACCES) return 11;
    if (KamHandle.load() != -1) return 12;
    const int fd = SpecialOpen64(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 13;
    if (KamHandle.load() != fd) return 14;
    std::string buf(8192, '\0');
    if (SpecialPread64(fd, buf.data(), buf.size(), 4000) != 8192) return 15;
    if (buf != plain.substr(4000, 8192)) return 16;
    if (SpecialClose(fd) != 0 || KamHandle.load() != -1) return 17;
    return 0;
}

TEST(KamRetry, ReadOnlyRetryAfterRefusedReadWriteOpenIsTracked) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    ASSERT_EQ(KamHandle.load(), -1);
    ASSERT_TRUE(SetKamPageKey(kamtest::kTestPageKey));
    // A folder the other user can enter; the file is readable by everyone, writable by no one.
    char templ[] = "/tmp/dmkamro-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    const std::string dir = templ;
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const std::string path = dir + "/base.kam";
    const std::string plain = kamtest::RandomBytes(3 * kKamBlockSize + 100, 99);
    kamtest::WriteFileBytes(path, plain);
    ASSERT_TRUE(EncryptKamFile(path, kamtest::kTestPageKey));
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(ChildCheck(path, plain));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed step " << WEXITSTATUS(status);
}

}  // namespace
}  // namespace dm
