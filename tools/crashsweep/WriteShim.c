/* A preloaded library for the crash sweep: counts the writes a process makes to files whose path
 * contains DM_SWEEP_MATCH (default "/ResBase/") and, at the write numbered DM_SWEEP_KILL_AT, kills the
 * process before the write reaches the file; at DM_SWEEP_FAIL_AT that one write fails with EIO
 * instead. DM_SWEEP_COUNT names a file that holds the number of writes counted so far (rewritten at
 * every counted write, so a killed process leaves it too). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

typedef ssize_t (*WriteFn)(int, const void*, size_t);
typedef ssize_t (*PwriteFn)(int, const void*, size_t, off_t);
typedef ssize_t (*Pwrite64Fn)(int, const void*, size_t, off64_t);
typedef ssize_t (*WritevFn)(int, const struct iovec*, int);
typedef ssize_t (*PwritevFn)(int, const struct iovec*, int, off_t);

static atomic_long writes;

static long EnvNumber(const char* name) {
    const char* v = getenv(name);
    return v && *v ? atol(v) : 0;
}

static int Matches(int fd) {
    char link[64], path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return 0;
    path[n] = 0;
    const char* match = getenv("DM_SWEEP_MATCH");
    return strstr(path, match && *match ? match : "/ResBase/") != NULL;
}

static void Record(long n) {
    const char* file = getenv("DM_SWEEP_COUNT");
    if (!file || !*file) return;
    static PwriteFn real_pwrite;
    if (!real_pwrite) real_pwrite = (PwriteFn)dlsym(RTLD_NEXT, "pwrite");
    const int fd = open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[32];
    const int len = snprintf(text, sizeof text, "%ld\n", n);
    (void)real_pwrite(fd, text, (size_t)len, 0);
    close(fd);
}

/* 0: go on with the write; -1: fail it with EIO. */
static int Before(int fd) {
    if (!Matches(fd)) return 0;
    const long n = atomic_fetch_add(&writes, 1) + 1;
    if (n == EnvNumber("DM_SWEEP_KILL_AT")) {
        Record(n - 1);
        raise(SIGKILL);
    }
    Record(n);
    if (n == EnvNumber("DM_SWEEP_FAIL_AT")) {
        errno = EIO;
        return -1;
    }
    return 0;
}

#define REAL(name, type) \
    static type real; \
    if (!real) real = (type)dlsym(RTLD_NEXT, name)

ssize_t write(int fd, const void* buf, size_t count) {
    REAL("write", WriteFn);
    return Before(fd) ? -1 : real(fd, buf, count);
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    REAL("pwrite", PwriteFn);
    return Before(fd) ? -1 : real(fd, buf, count, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
    REAL("pwrite64", Pwrite64Fn);
    return Before(fd) ? -1 : real(fd, buf, count, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
    REAL("writev", WritevFn);
    return Before(fd) ? -1 : real(fd, iov, n);
}

ssize_t pwritev(int fd, const struct iovec* iov, int n, off_t offset) {
    REAL("pwritev", PwritevFn);
    return Before(fd) ? -1 : real(fd, iov, n, offset);
}
