// Fuzz target of the key-file readers: the input is written as a key file and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/MessageSink.h"
#include "content/CryptUnit.h"

namespace {

// The process id keeps fuzzing processes that run side by side from overwriting each other's
// files.
std::string TempPath(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/keyfile_fuzz_" + std::to_string(getpid()) + suffix;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = TempPath(".bin");
    static const std::string target = TempPath(".res");
    // Registered once, after path is constructed, so at exit the handler runs before path is
    // destroyed.
    static const int cleanup = std::atexit([] { std::remove(path.c_str()); });
    (void)cleanup;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    dm::RecordingSink sink;
    std::string pageKey;
    // A refused input passes; only an accepted key of unusable length aborts.
    if (dm::ReadKeyFile(path, pageKey, nullptr, &sink) && !dm::IsUsableBlowfishKey(pageKey.size()))
        std::abort();
    // The reader must leave the sink empty whether it accepted the file or not.
    if (!sink.entries.empty()) std::abort();
    // The result is ignored, so any outcome short of a crash passes.
    dm::CreateBlankResBase(path, target);
    std::remove(target.c_str());
    return 0;
}
