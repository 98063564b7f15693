/*
 * Keeps built folders on disk so that several processes can reuse them. Entry looks for a finished
 * folder without locking; only when there is none does it take a file lock, look again, build
 * under a temporary name and rename the result. TreeDigest and BuildStamp turn input files into
 * text for keys and stamps, so that changed inputs lead to a new folder instead of an outdated
 * one.
 */
#include "KitCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace dm::test {

namespace {

// Turns text of any length and content into 40 hex digits, usable as a file name.
std::string Digest(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1)
        .toHex()
        .toStdString();
}

void Add(QCryptographicHash& h, const std::string& bytes) {
    h.addData(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

// An exclusive flock on a file, held for the life of the object.
class FileLock {
  public:
    explicit FileLock(const fs::path& file) : fd_(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (fd_ < 0) throw std::runtime_error("cannot open the lock file " + file.string());
        // Blocks until the lock is free. The destructor does not run when a constructor throws, so
        // the descriptor is closed here by hand.
        if (::flock(fd_, LOCK_EX) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot lock " + file.string());
        }
    }
    ~FileLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_;
};

}  // namespace

fs::path KitCache::StampFolder(const std::string& stamp) {
    const fs::path folder = root_ / stamp;
    if (fs::is_directory(folder)) return folder;
    fs::create_directories(root_);
    FileLock lock(root_ / ".lock");
    if (!fs::is_directory(folder)) {
        // Only folders are removed: the lock file held at this moment lies beside them and must
        // stay.
        for (const auto& e : fs::directory_iterator(root_))
            if (e.is_directory()) fs::remove_all(e.path());
        fs::create_directory(folder);
    }
    return folder;
}

fs::path KitCache::Entry(const std::string& stamp, const std::string& key, const Build& build) {
    const fs::path folder = StampFolder(stamp);
    const std::string digest = Digest(key);
    const fs::path entry = folder / digest;
    if (fs::is_directory(entry)) return entry;
    // One lock per key, so different keys can be built at the same time.
    FileLock lock(folder / (digest + ".lock"));
    // Another process may have finished the entry while this one waited for the lock.
    if (fs::is_directory(entry)) return entry;
    const std::string tmpPrefix = digest + ".tmp-";
    for (const auto& e : fs::directory_iterator(folder))  // left by a process that died while building
        if (e.path().filename().string().starts_with(tmpPrefix)) fs::remove_all(e.path());
    const fs::path tmp = folder / (tmpPrefix + std::to_string(::getpid()));
    try {
        build(tmp);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(tmp, ec);
        throw;
    }
    // Both names lie in the same folder, so the rename is a single step: others see either no
    // entry or the whole one.
    fs::rename(tmp, entry);
    return entry;
}

std::string TreeDigest(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) files.push_back(e.path());
    // Directory iteration has no fixed order; without sorting, equal trees could give different
    // digests.
    std::sort(files.begin(), files.end());
    QCryptographicHash h(QCryptographicHash::Sha1);
    for (const fs::path& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The relative name keeps the digest independent of where the tree lies. The size and the
        // zero bytes mark where each name and content ends, so bytes cannot move between
        // neighbours unnoticed.
        Add(h, fs::relative(f, root).string() + '\0' + std::to_string(data.size()) + '\0');
        Add(h, data);
    }
    return h.result().toHex().toStdString();
}

std::string BuildStamp(const std::string& files, const fs::path& binary) {
    std::error_code ec;
    const auto linked = fs::last_write_time(binary, ec);
    if (ec) return {};
    std::string stamp;
    std::stringstream list(files);
    for (std::string f; std::getline(list, f, '|');) {
        const auto changed = fs::last_write_time(f, ec);
        // Equal times still count as unchanged. An empty list of files gives the digest of empty
        // text, not an empty stamp.
        if (ec || changed > linked) return {};
        const auto size = fs::file_size(f, ec);
        if (ec) return {};
        stamp += f + '\x1f' + std::to_string(size) + '\x1f' +
                 std::to_string(changed.time_since_epoch().count()) + '\n';
    }
    return Digest(stamp);
}

}  // namespace dm::test
