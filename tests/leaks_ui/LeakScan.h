// Searching what a run of the program left behind: secrets in every form they could be written in,
// and pages of the plain task database, in files, captured output and the engine's writes.
#pragma once

#include <sys/types.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace dm::test {

struct Needle {
    std::string label;  // what it is and in which form, for the failure message
    std::string bytes;
};

// A text as Windows-1251 bytes, UTF-8 and UTF-16LE.
void AddTextNeedles(std::vector<Needle>& out, const std::string& label, const QString& text);
// Bytes in lower-case hexadecimal.
std::string LowerHex(const std::string& bytes);
// Bytes as they are, and in lower- and upper-case hexadecimal.
void AddBinaryNeedles(std::vector<Needle>& out, const std::string& label, const std::string& bytes);

struct Finding {
    std::string where;  // file path or the name of a captured stream
    std::string label;
    std::size_t offset = 0;
};
std::string Describe(const std::vector<Finding>& findings);

void FindNeedles(const std::string& where, std::string_view data, const std::vector<Needle>& needles,
                 std::vector<Finding>& out);

// Every regular file under the roots (symbolic links not followed), by path.
std::vector<std::string> FilesUnder(const std::vector<std::string>& roots);
std::string ReadBytes(const std::string& path);

// The contents of every file under the roots, to tell later which files a run wrote or changed.
using TreeContents = std::map<std::string, std::string>;
TreeContents TakeContents(const std::vector<std::string>& roots);
// The files under the roots that are new or whose contents differ from `before`.
std::vector<std::string> WrittenSince(const TreeContents& before, const std::vector<std::string>& roots);

// The 4096-byte pages of a database image, found wherever they stand in other bytes (any offset).
class PageSet {
  public:
    static constexpr std::size_t kPage = 4096;
    // Adds every page of image that is not all zero and does not occur in any of `known`.
    void AddPages(std::string_view image, const std::vector<std::string_view>& known = {});
    std::size_t size() const { return pages_.size(); }
    // Offset of the first page of the set inside data, npos when none; *page gets its number.
    std::size_t Find(std::string_view data, std::size_t* page = nullptr) const;

  private:
    std::vector<std::string> pages_;
    std::vector<std::size_t> numbers_;                            // page number in the image
    std::unordered_multimap<std::uint64_t, std::size_t> byHash_;  // rolling hash -> index
};

// Every write of the engine (its pwrite64, through the exported file routines) passes `check`
// while the watch lives. The engine's file hook is installed first if it is not yet.
class EngineWriteWatch {
  public:
    using Check = std::function<void(int fd, std::string_view bytes, off64_t offset)>;
    explicit EngineWriteWatch(Check check);
    ~EngineWriteWatch();
    EngineWriteWatch(const EngineWriteWatch&) = delete;
    EngineWriteWatch& operator=(const EngineWriteWatch&) = delete;
    std::size_t writes() const;
};

// Standard error goes to a file while this lives.
class StderrCapture {
  public:
    explicit StderrCapture(const std::string& path);
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

  private:
    int saved_ = -1;
};

// The folders of this process that a run may write besides its program directory: TMPDIR (set here
// to a fresh folder) and the engine's lock folder. The first call, before any engine use, sets both.
struct PrivateFolders {
    std::string root, tmp, lock;
};
const PrivateFolders& Private();

}  // namespace dm::test
