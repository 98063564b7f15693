// The file routines the embedded engine reaches the task database through. The engine-side hook
// (db/EngineHook) points the engine's imports of open64, pread64, pwrite64 and close at the exports
// below and leaves the underlying routines in the Orig* pointers.
//
// While a file named base.kam (last path component, any letter case) is open through SpecialOpen64,
// its descriptor is KamHandle, and every read through it returns the plain bytes of the span read:
// the encrypted regions of full 65,536-byte blocks are decrypted, the clear region and a trailing
// partial block pass through. Writes to it are refused.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace dm {

using OpenRoutine = int (*)(const char*, int, ...);
using ReadRoutine = ssize_t (*)(int, void*, std::size_t, off64_t);
using WriteRoutine = ssize_t (*)(int, const void*, std::size_t, off64_t);
using CloseRoutine = int (*)(int);

// Descriptor of the open task database; -1 when none is tracked.
extern std::atomic<int> KamHandle;

// The underlying routines the exports forward to. They start as the C library's own and are
// replaced by the engine hook with what the engine's imports were bound to.
extern OpenRoutine OrigCreateFile;
extern ReadRoutine OrigReadFile;
extern WriteRoutine OrigWriteFile;
extern CloseRoutine OrigCloseHandle;

// The page key (1 to 56 bytes). Set by start-up before the task database is first opened; false
// (and nothing changes) for a key that cannot serve as a Blowfish key.
bool SetKamPageKey(std::string_view pageKey);
bool HasKamPageKey();

// The name test: the part after the last '/' equals "base.kam" without regard to letter case.
bool IsKamFileName(const char* path);

// Size of the tracked file taken when it was opened (-1 when none is tracked).
std::int64_t KamFileSize();

// Whole 8-byte cipher blocks, decrypted in place with the page key, chaining from prev8; len is a
// multiple of 8. Uses this thread's cipher object. Throws CipherError.
void DecryptKamRun(void* data, std::size_t len, const std::uint8_t prev8[8]);

// Counters since start (relaxed; for checks and the benchmark).
struct KamReadStats {
    std::uint64_t trackedReads = 0;    // reads through KamHandle
    std::uint64_t bytesDecrypted = 0;  // cipher bytes decrypted for them
    std::uint64_t extraReads = 0;      // reads of neighbouring ciphertext
    std::uint64_t refusedWrites = 0;
};
KamReadStats KamStats();

}  // namespace dm

// Exported from the executable with the exact shapes of the C library routines they stand in for.
extern "C" {
__attribute__((visibility("default"))) int SpecialOpen64(const char* path, int flags, ...);
__attribute__((visibility("default"))) ssize_t SpecialPread64(int fd, void* buf, size_t count,
                                                              off64_t offset);
__attribute__((visibility("default"))) ssize_t SpecialPwrite64(int fd, const void* buf, size_t count,
                                                               off64_t offset);
__attribute__((visibility("default"))) int SpecialClose(int fd);
}
