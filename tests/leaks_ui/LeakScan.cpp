/*
 * Looks for given byte sequences in files, in buffers and in what the database engine writes. A
 * text or key becomes a list of needles in several encodings, FindNeedles searches data for them,
 * and Describe turns the hits into a message; PageSet does the same for whole database pages at
 * any offset. EngineWriteWatch puts a check in front of the engine's write routine through globals
 * guarded by one mutex, and StderrCapture sends standard error to a file that can then be
 * searched. Private() must be called before the test first uses the engine, because it moves the
 * lock and temporary folders.
 */
#include "LeakScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include "DbTestEnv.h"
#include "common/Cp1251.h"
#include "content/APIinterception.h"
#include "db/Database.h"
#include "db/EngineHook.h"

namespace fs = std::filesystem;

namespace dm::test {

namespace {

std::string Hex(const std::string& bytes, const char* digits) {
    std::string out;
    // The unsigned type matters: a negative char would give a negative index into the digits. Byte
    // 0xCF becomes "cf".
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// Multiplier of the polynomial hash. All hash arithmetic is unsigned and wraps modulo 2^64, which
// the rolling step in PageSet::Find relies on.
constexpr std::uint64_t kBase = 1099511628211ull;

std::uint64_t PowBase(std::size_t n) {
    std::uint64_t r = 1;
    for (std::size_t i = 0; i < n; ++i) r *= kBase;
    return r;
}

// The first byte ends up with the highest power, n - 1, and the last with power 0. Find must
// remove the leaving byte with that same power.
std::uint64_t HashOf(const unsigned char* p, std::size_t n) {
    std::uint64_t h = 0;
    for (std::size_t i = 0; i < n; ++i) h = h * kBase + p[i];
    return h;
}

}  // namespace

void AddTextNeedles(std::vector<Needle>& out, const std::string& label, const QString& text) {
    out.push_back({label + " (Windows-1251)", ToCp1251(text)});
    const QByteArray u8 = text.toUtf8();
    // For plain ASCII both encodings are equal and the second needle is skipped, so one hit is not
    // reported twice. The comparison needs the Windows-1251 needle to be the last one added.
    if (u8.toStdString() != out.back().bytes) out.push_back({label + " (UTF-8)", u8.toStdString()});
    // size() counts 16-bit units, hence the factor 2; "AB" gives the bytes 41 00 42 00. The
    // explicit length keeps the zero bytes.
    out.push_back({label + " (UTF-16LE)", std::string(reinterpret_cast<const char*>(text.utf16()),
                                                      static_cast<std::size_t>(text.size()) * 2)});
}

std::string LowerHex(const std::string& bytes) { return Hex(bytes, "0123456789abcdef"); }

void AddBinaryNeedles(std::vector<Needle>& out, const std::string& label, const std::string& bytes) {
    out.push_back({label, bytes});
    out.push_back({label + " (hex)", Hex(bytes, "0123456789abcdef")});
    out.push_back({label + " (HEX)", Hex(bytes, "0123456789ABCDEF")});
}

std::string Describe(const std::vector<Finding>& findings) {
    std::string s;
    for (const Finding& f : findings)
        s += "  " + f.label + " in " + f.where + " at " + std::to_string(f.offset) + "\n";
    return s;
}

void FindNeedles(const std::string& where, std::string_view data, const std::vector<Needle>& needles,
                 std::vector<Finding>& out) {
    for (const Needle& n : needles) {
        // An empty needle would match at offset 0 of any data, so it is treated as a mistake in
        // the test.
        if (n.bytes.empty()) throw std::logic_error("empty needle: " + n.label);
        // Only the first place of each needle is recorded; one is enough to report it.
        const std::size_t at = data.find(n.bytes);
        if (at != std::string_view::npos) out.push_back({where, n.label, at});
    }
}

// Roots that do not exist are skipped, and links are left out, so a file is listed under its real
// path only.
std::vector<std::string> FilesUnder(const std::vector<std::string>& roots) {
    std::vector<std::string> files;
    for (const std::string& r : roots) {
        std::error_code ec;
        if (!fs::exists(r, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(r, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path().string());
    }
    return files;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TreeContents TakeContents(const std::vector<std::string>& roots) {
    TreeContents t;
    for (const std::string& f : FilesUnder(roots)) t[f] = ReadBytes(f);
    return t;
}

// Compares contents, not times: a file rewritten with the same bytes is not listed, nor is one
// deleted since the snapshot.
std::vector<std::string> WrittenSince(const TreeContents& before, const std::vector<std::string>& roots) {
    std::vector<std::string> out;
    for (const std::string& f : FilesUnder(roots)) {
        const auto it = before.find(f);
        if (it == before.end() || it->second != ReadBytes(f)) out.push_back(f);
    }
    return out;
}

// Collects the full pages of an image that are worth searching for. Pages also found in a known
// image are left out, as are repeated ones; a tail shorter than a page is ignored.
void PageSet::AddPages(std::string_view image, const std::vector<std::string_view>& known) {
    std::unordered_set<std::string_view> skip;
    for (std::string_view k : known)
        for (std::size_t off = 0; off + kPage <= k.size(); off += kPage) skip.insert(k.substr(off, kPage));
    // Filled from the pages already held, so duplicates are also caught across several calls.
    std::unordered_set<std::string> have(pages_.begin(), pages_.end());
    for (std::size_t off = 0; off + kPage <= image.size(); off += kPage) {
        const std::string_view page = image.substr(off, kPage);
        // An all-zero page would match any long run of zeros and is dropped.
        if (page.find_first_not_of('\0') == std::string_view::npos || skip.count(page) ||
            have.count(std::string(page)))
            continue;
        have.insert(std::string(page));
        // Must come before the page is appended, because the size at this point is the index the
        // new page will get. The same index serves numbers_, so both lists grow together.
        byHash_.emplace(HashOf(reinterpret_cast<const unsigned char*>(page.data()), kPage), pages_.size());
        pages_.emplace_back(page);
        numbers_.push_back(off / kPage);
    }
}

// Slides a window of one page over the data byte by byte and returns the first offset where a
// stored page lies, or npos. The optional output receives that page's number in its source image.
std::size_t PageSet::Find(std::string_view data, std::size_t* page) const {
    if (data.size() < kPage || pages_.empty()) return std::string_view::npos;
    static const std::uint64_t top = PowBase(kPage - 1);
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::uint64_t h = HashOf(p, kPage);
    for (std::size_t i = 0;; ++i) {
        const auto range = byHash_.equal_range(h);
        // Different pages can share a hash, so a hit counts only after a full comparison.
        for (auto it = range.first; it != range.second; ++it)
            if (std::memcmp(p + i, pages_[it->second].data(), kPage) == 0) {
                if (page) *page = numbers_[it->second];
                return i;
            }
        // Ends the search when no byte follows the window; this also keeps the read in the next
        // line inside the data.
        if (i + kPage >= data.size()) return std::string_view::npos;
        // Takes out the leaving byte, shifts the rest up one power and adds the new byte. For a
        // three-byte window, abc becomes bcd by (h - a * B^2) * B + d.
        h = (h - p[i] * top) * kBase + p[i + kPage];
    }
}

namespace {

// Guards the three globals below. They are global because the hooked routine is a plain function
// pointer and cannot carry an object.
std::mutex gWatchMutex;
EngineWriteWatch::Check gCheck;
WriteRoutine gNext = nullptr;
std::size_t gWrites = 0;

// Shows the bytes to the check before they reach the file. The check runs under the mutex, so it
// must not call writes(), which takes the same lock; the real write runs after the lock is
// released.
ssize_t WatchedWrite(int fd, const void* buf, std::size_t count, off64_t offset) {
    WriteRoutine next;
    {
        std::lock_guard<std::mutex> g(gWatchMutex);
        if (gCheck) {
            ++gWrites;
            gCheck(fd, std::string_view(static_cast<const char*>(buf), count), offset);
        }
        next = gNext;
    }
    return next(fd, buf, count, offset);
}

}  // namespace

// The hook is installed first because OrigWriteFile is saved right after it. Only one watch may
// exist at a time: a second would save WatchedWrite as its own next routine.
EngineWriteWatch::EngineWriteWatch(Check check) {
    std::string why;
    if (!InstallKamFileHook(&why)) ADD_FAILURE() << "engine file hook: " << why;
    std::lock_guard<std::mutex> g(gWatchMutex);
    gNext = OrigWriteFile;
    gWrites = 0;
    gCheck = std::move(check);
    OrigWriteFile = &WatchedWrite;
}

// Puts the saved routine back. gNext keeps its value, so a write that is just entering
// WatchedWrite still finds a routine to call.
EngineWriteWatch::~EngineWriteWatch() {
    std::lock_guard<std::mutex> g(gWatchMutex);
    OrigWriteFile = gNext;
    gCheck = nullptr;
}

std::size_t EngineWriteWatch::writes() const {
    std::lock_guard<std::mutex> g(gWatchMutex);
    return gWrites;
}

StderrCapture::StderrCapture(const std::string& path) {
    // Text buffered so far belongs to the old target and must leave before the descriptor changes.
    std::fflush(stderr);
    saved_ = ::dup(2);
    // Appends, so several captures can share one file, which only its owner can read.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (saved_ < 0 || fd < 0) throw std::runtime_error("cannot capture standard error in " + path);
    ::dup2(fd, 2);
    ::close(fd);
}

StderrCapture::~StderrCapture() {
    // Flushes while descriptor 2 still points to the file, so the last captured text is not sent
    // to the restored target.
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
}

namespace {

// Made once, before any engine use of the test; removed with everything in it at exit.
struct OwnedFolders : PrivateFolders {
    OwnedFolders() {
        DbTestRoot();  // it points the engine's lock files at its own folder: ours must come after it
        std::string templ = TestTempBase() + "/dm-test-" + std::to_string(::getpid()) + "-leaks-XXXXXX";
        // mkdtemp replaces the X characters in place, so templ holds the real path afterwards.
        if (!::mkdtemp(templ.data())) throw std::runtime_error("cannot create the private folder");
        root = templ;
        tmp = root + "/tmp";
        lock = root + "/lock";
        fs::create_directories(tmp);
        db::PrepareEngineEnvironment(lock);
        ::setenv("TMPDIR", tmp.c_str(), 1);
    }
    ~OwnedFolders() {
        // The error code form keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A copy would delete the folder while the original still uses it.
    OwnedFolders(const OwnedFolders&) = delete;
    OwnedFolders& operator=(const OwnedFolders&) = delete;
};

}  // namespace

const PrivateFolders& Private() {
    // Built on the first call and destroyed at program exit, so the time of the first call decides
    // when the environment changes.
    static const OwnedFolders folders;
    return folders;
}

}  // namespace dm::test
