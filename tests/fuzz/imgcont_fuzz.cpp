// libFuzzer target of the picture container parser. Seeds: tests/content_decoding/imgcont_corpus.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "content/TaskContent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view blob(reinterpret_cast<const char*>(data), size);
    dm::TImageCache cache;
    const dm::ContainerReport r = dm::ParseImageContainer(blob, cache);
    // Parsing the same bytes again adds only names not cached yet: none.
    const dm::ContainerReport again = dm::ParseImageContainer(blob, cache);
    if (again.added != 0) __builtin_trap();
    for (const auto& e : cache) {
        if (e.Stream && (e.Stream->size() != e.Size || static_cast<std::size_t>(e.Stream->size()) > size))
            __builtin_trap();
        if (dm::FindCachedImage(cache, e.Name) < 0) __builtin_trap();
    }
    if (static_cast<std::size_t>(r.added) != cache.size()) __builtin_trap();
    return 0;
}
