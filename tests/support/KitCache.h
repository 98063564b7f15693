// Kit output shared by the test processes of one build tree: built once per key under a file lock.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace dm::test {

// Folders <root>/<stamp>/<digest of key>. An entry is built into a temporary name and renamed into
// place, so an existing entry is always complete; the first caller of a new stamp removes the
// folders of the other stamps. Any number of objects and processes may share one root.
class KitCache {
  public:
    using Build = std::function<void(const std::filesystem::path& out)>;

    explicit KitCache(std::filesystem::path root) : root_(std::move(root)) {}

    // The entry of key under stamp; build writes it when it does not exist yet. A build that throws
    // leaves nothing behind and its exception reaches the caller.
    std::filesystem::path Entry(const std::string& stamp, const std::string& key, const Build& build);

  private:
    std::filesystem::path StampFolder(const std::string& stamp);
    std::filesystem::path root_;
};

// A digest of the names and contents of every file under root.
std::string TreeDigest(const std::filesystem::path& root);

// A digest of the paths, sizes and change times of files ('|'-separated); empty when one is missing
// or changed after binary (then binary may have been linked from an older version of it).
std::string BuildStamp(const std::string& files, const std::filesystem::path& binary);

}  // namespace dm::test
