// A testing room run on a page-encrypted task database: no page of the plain database appears in any
// file the program writes or leaves (the task database itself, the results database, the log, the
// temporary and lock folders), in its standard error or in any write of the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "LeakScan.h"
#include "RoomSession.h"
#include "content/CryptUnit.h"
#include "content/KamFile.h"

namespace dm::test {
namespace {

struct PlainHit {
    std::string where;
    std::size_t offset = 0, page = 0;
};

std::string Describe(const std::vector<PlainHit>& hits) {
    std::string s;
    for (const PlainHit& h : hits)
        s += "  page " + std::to_string(h.page) + " in " + h.where + " at " + std::to_string(h.offset) + "\n";
    return s;
}

void Search(const PageSet& pages, const std::string& where, std::string_view data,
            std::vector<PlainHit>& out) {
    std::size_t page = 0;
    const std::size_t at = pages.Find(data, &page);
    if (at != std::string_view::npos) out.push_back({where, at, page});
}

std::vector<PlainHit> SearchFiles(const PageSet& pages, const std::vector<std::string>& roots) {
    std::vector<PlainHit> hits;
    for (const std::string& f : FilesUnder(roots)) Search(pages, f, ReadBytes(f), hits);
    return hits;
}

TEST(NoPlainPages, NoPageOfThePlainTaskDatabaseIsWrittenOrLeft) {
    const PrivateFolders& pf = Private();
    const Room& room = TheRoom();
    const std::string prog = MakeRoomProgramDir();
    const std::vector<std::string> roots{prog, pf.tmp, pf.lock};

    // The plain database the kit encrypted: every block of the stored file is whole, so decrypting
    // the blocks gives it all back.
    const std::string stored = ReadBytes(prog + "/KamBase/base.kam");
    ASSERT_FALSE(stored.empty());
    ASSERT_EQ(stored.size() % kKamBlockSize, 0u);
    const std::string plain = DecryptKamImage(stored, room.pageKey);
    ASSERT_EQ(static_cast<unsigned char>(plain[0]), 1u) << "a database header page";
    ASSERT_EQ(static_cast<unsigned char>(plain[16]) | static_cast<unsigned char>(plain[17]) << 8,
              static_cast<int>(PageSet::kPage))
        << "pages of 4096 bytes";
    // Pages the blank results database holds as well carry no task data (the engine's own pages of an
    // empty database): the program writes those legitimately.
    const std::string blankPath = pf.tmp + "/../blank.res";
    ASSERT_TRUE(CreateBlankResBase(prog + "/dalmirot.bin", blankPath));
    const std::string blank = ReadBytes(blankPath);
    PageSet pages;
    pages.AddPages(plain, {blank});
    std::size_t nonZero = 0;
    for (std::size_t off = 0; off + PageSet::kPage <= plain.size(); off += PageSet::kPage)
        nonZero += std::string_view(plain).substr(off, PageSet::kPage).find_first_not_of('\0') !=
                   std::string_view::npos;
    EXPECT_GT(pages.size(), nonZero / 2) << "most pages hold task data";

    const std::string stderrPath = pf.root + "/stderr-pages.txt";
    std::mutex mutex;
    std::vector<PlainHit> inWrites;
    std::size_t writes = 0;
    RoomRun run;
    std::vector<PlainHit> midway;
    std::size_t copied = 0;
    run.whileRunning = [&] {
        for (const std::string& f : FilesUnder({pf.tmp, pf.lock})) {
            Search(pages, f + " (while running)", ReadBytes(f), midway);
            ++copied;
        }
    };
    {
        EngineWriteWatch watch([&](int fd, std::string_view bytes, off64_t offset) {
            std::lock_guard<std::mutex> g(mutex);
            Search(pages, "an engine write to fd " + std::to_string(fd) + " at " + std::to_string(offset),
                   bytes, inWrites);
        });
        StderrCapture capture(stderrPath);
        RunRoomSession(prog, run);
        writes = watch.writes();
    }
    if (HasFatalFailure()) return;
    EXPECT_GT(writes, 0u) << "the engine's writes were watched";
    EXPECT_TRUE(inWrites.empty()) << Describe(inWrites);
    EXPECT_GT(copied, 0u) << "the engine's lock files while it runs";
    EXPECT_TRUE(midway.empty()) << Describe(midway);
    std::vector<PlainHit> hits = SearchFiles(pages, roots);
    Search(pages, "standard error", ReadBytes(stderrPath), hits);
    EXPECT_TRUE(hits.empty()) << Describe(hits);
    std::printf(
        "searched %zu files, %zu taken while running, standard error and %zu engine writes for %zu of "
        "%zu pages\n",
        FilesUnder(roots).size(), copied, writes, pages.size(), plain.size() / PageSet::kPage);

    // A plain page anywhere in a file, at any offset, is found.
    std::size_t target = 0;
    for (std::size_t off = PageSet::kPage; off + PageSet::kPage <= plain.size(); off += PageSet::kPage)
        if (pages.Find(std::string_view(plain).substr(off, PageSet::kPage)) == 0) {
            target = off;
            break;
        }
    ASSERT_NE(target, 0u);
    std::ofstream(pf.tmp + "/planted", std::ios::binary) << "prefix-" << plain.substr(target, PageSet::kPage);
    hits = SearchFiles(pages, roots);
    ASSERT_EQ(hits.size(), 1u) << Describe(hits);
    EXPECT_EQ(hits[0].offset, 7u);
    EXPECT_EQ(hits[0].page, target / PageSet::kPage);
    std::filesystem::remove(pf.tmp + "/planted");
}

}  // namespace
}  // namespace dm::test
