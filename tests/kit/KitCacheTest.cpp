// The cache of kit output shared by the test processes: one build per key whoever asks, nothing
// half-built served, and a changed kit or changed materials never meet an old entry.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "KitCache.h"
#include "ProgramDir.h"

namespace fs = std::filesystem;
using dm::test::KitCache;

namespace {

// Checks KitCache through a build callback that counts its runs: tests ask for entries by stamp
// and key, then compare the run count, the returned path and the files found there. Two further
// tests cover the digest and the stamp that notice a change in the inputs. TreeDigest is compared
// between a base tree and altered copies of it, and BuildStamp between library files whose
// modification times are set by hand around that of a binary. Those times have to be set after
// each write, because writing a file resets them.
void Write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A stand-in for the kit: writes one file and counts its runs.
struct CountingBuild {
    // Atomic because the racing test hands the same counter to several threads; if two builds did
    // overlap, both would still be counted.
    std::atomic<int> runs{0};
    std::string content = "built";
    // The callback keeps a pointer to this object, so the object must outlive each Entry call that
    // uses it. The content is read when the build runs, not when Fn is called, so a test can
    // change it between two calls.
    KitCache::Build Fn() {
        return [this](const fs::path& out) {
            ++runs;
            Write(out / "KamBase" / "base.kam", content);
        };
    }
};

class KitCacheTest : public ::testing::Test {
  protected:
    // GoogleTest constructs a new fixture object for each test, so MakeTempDir runs once per test.
    const fs::path root = MakeTempDir("kit-cache-test");
};

TEST_F(KitCacheTest, OneBuildPerKeyWhicheverCacheObjectAsks) {
    CountingBuild b;
    const fs::path first = KitCache(root).Entry("stamp", "control|e", b.Fn());
    // Each call goes through a new KitCache object, so a result remembered inside the first object
    // cannot satisfy this one.
    const fs::path second = KitCache(root).Entry("stamp", "control|e", b.Fn());
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(Read(second / "KamBase" / "base.kam"), "built");
    EXPECT_NE(KitCache(root).Entry("stamp", "control|p", b.Fn()), first);
    EXPECT_EQ(b.runs, 2) << "another key is another build";
}

TEST_F(KitCacheTest, CallersRacingForOneKeyShareOneCompleteBuild) {
    CountingBuild b;
    constexpr int kCallers = 8;
    // All eight threads wait here until the last has arrived, so the Entry calls start close
    // together. Without it an early thread could finish its build before the later ones exist, and
    // nothing would race.
    std::latch go(kCallers);
    std::vector<fs::path> got(kCallers);
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&, i] {
            go.arrive_and_wait();
            // The vector already has its full size and each thread writes only its own element, so
            // the results need no lock.
            got[i] = KitCache(root).Entry("stamp", "key", b.Fn());  // each with a lock file of its own
        });
    // Joining comes before the checks, since the results are complete only then and the threads
    // use locals of this test by reference.
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(b.runs, 1);
    for (const fs::path& p : got) {
        EXPECT_EQ(p, got[0]);
        EXPECT_EQ(Read(p / "KamBase" / "base.kam"), "built");
    }
}

TEST_F(KitCacheTest, ANewStampBuildsAgainAndRemovesTheOldOnes) {
    CountingBuild b;
    const fs::path old = KitCache(root).Entry("kit-1", "key", b.Fn());
    b.content = "new kit";
    const fs::path fresh = KitCache(root).Entry("kit-2", "key", b.Fn());
    EXPECT_EQ(b.runs, 2);
    EXPECT_EQ(Read(fresh / "KamBase" / "base.kam"), "new kit");
    // The stamp is the name of a folder under the root. Building under kit-2 must remove the whole
    // kit-1 folder, not just the entry asked for.
    EXPECT_FALSE(fs::exists(root / "kit-1"));
    EXPECT_FALSE(fs::exists(old));
}

TEST_F(KitCacheTest, AFailedBuildLeavesNothingAndTheNextCallBuilds) {
    KitCache cache(root);
    const auto failing = [](const fs::path& out) {
        // A file is written before the throw so that there is partial output to get rid of.
        Write(out / "dalmirot.bin", "half");
        throw std::runtime_error("kit failed: no manifest");
    };
    EXPECT_THROW(cache.Entry("stamp", "key", failing), std::runtime_error);
    // Lock files may outlive a failed build; a finished entry or a temporary folder may not.
    for (const auto& e : fs::directory_iterator(root / "stamp"))
        EXPECT_EQ(e.path().extension(), ".lock") << e.path();
    CountingBuild b;
    const fs::path entry = cache.Entry("stamp", "key", b.Fn());
    EXPECT_EQ(b.runs, 1);
    EXPECT_FALSE(fs::exists(entry / "dalmirot.bin"));
}

TEST_F(KitCacheTest, TheHalfBuiltFolderOfADeadBuilderIsNeverServed) {
    CountingBuild b;
    const fs::path entry = KitCache(root).Entry("stamp", "key", b.Fn());
    fs::remove_all(entry);
    fs::path leftover = entry;
    // Appending with += adds no separator, so this names a sibling of the entry and not a folder
    // inside it.
    leftover += ".tmp-99999";
    Write(leftover / "KamBase" / "base.kam", "half");
    const fs::path again = KitCache(root).Entry("stamp", "key", b.Fn());
    // One run made the entry deleted above and one replaced it. A count of 1 would mean that the
    // leftover had been taken for a finished build.
    EXPECT_EQ(b.runs, 2);
    EXPECT_EQ(again, entry);
    EXPECT_EQ(Read(again / "KamBase" / "base.kam"), "built");
    EXPECT_FALSE(fs::exists(leftover));
}

TEST(TreeDigest, FollowsNamesAndContentsWhereverTheTreeLies) {
    const auto make = [] {
        const fs::path d = MakeTempDir("tree");
        Write(d / "control" / "manifest.json", "{\"tasks\": []}");
        Write(d / "control" / "tasks" / "1_1.html", "<p>1</p>");
        Write(d / "pictures" / "lens.png", "PNG-a");
        return d;
    };
    const std::string base = dm::test::TreeDigest(make());
    // The second tree has the same files in another folder, so equal digests show that the
    // location of the root does not count.
    EXPECT_EQ(dm::test::TreeDigest(make()), base);
    struct Change {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Change> changes = {
        {"same size, other bytes", [](const fs::path& d) { Write(d / "pictures" / "lens.png", "PNG-b"); }},
        {"renamed",
         [](const fs::path& d) { fs::rename(d / "pictures" / "lens.png", d / "pictures" / "len.png"); }},
        {"moved", [](const fs::path& d) { fs::rename(d / "pictures", d / "control" / "pictures"); }},
        {"empty file added", [](const fs::path& d) { Write(d / "control" / "tasks" / "2_1.html", ""); }},
        {"bytes moved between files",
         [](const fs::path& d) {
             // Read one after the other, the two files give "<p>1</p>PNG-a" both before and after
             // this change. Only a digest that also takes in where each file ends can tell the
             // trees apart.
             Write(d / "control" / "tasks" / "1_1.html", "<p>1</p>P");
             Write(d / "pictures" / "lens.png", "NG-a");
         }},
    };
    for (const Change& c : changes) {
        // Every change starts from a fresh tree, so a difference comes from that change alone.
        const fs::path d = make();
        c.apply(d);
        EXPECT_NE(dm::test::TreeDigest(d), base) << c.name;
    }
}

TEST(BuildStamp, ChangesWithTheLibrariesAndRefusesABinaryLinkedBeforeThem) {
    const fs::path d = MakeTempDir("stamp");
    const fs::path kit = d / "libkamkit_lib.a", core = d / "libdalmirot_core.a", binary = d / "test_kit";
    Write(kit, "kit v1");
    Write(core, "core");
    Write(binary, "exe");
    // Times are counted from the binary's own timestamp, not from the clock, which keeps the
    // before and after relations exact.
    const auto t0 = fs::last_write_time(binary);
    fs::last_write_time(kit, t0 - std::chrono::seconds(20));
    fs::last_write_time(core, t0 - std::chrono::seconds(20));
    const std::string files = kit.string() + "|" + core.string();
    const std::string stamp = dm::test::BuildStamp(files, binary);
    ASSERT_FALSE(stamp.empty());
    EXPECT_EQ(dm::test::BuildStamp(files, binary), stamp);

    Write(kit, "kit v2");  // rebuilt, then the binary relinked
    // The write above made the library newer than the binary. Setting it to ten seconds before t0
    // keeps it older than the binary but newer than its first version.
    fs::last_write_time(kit, t0 - std::chrono::seconds(10));
    const std::string rebuilt = dm::test::BuildStamp(files, binary);
    EXPECT_FALSE(rebuilt.empty());
    EXPECT_NE(rebuilt, stamp);

    fs::last_write_time(core, t0 + std::chrono::seconds(10));  // rebuilt after the binary was linked
    EXPECT_EQ(dm::test::BuildStamp(files, binary), "");
    // The core library, now too new, is left out of this list, so the missing file is the only
    // cause of the empty stamp.
    EXPECT_EQ(dm::test::BuildStamp(kit.string() + "|" + (d / "missing.a").string(), binary), "");
    EXPECT_EQ(dm::test::BuildStamp(kit.string(), d / "no-binary"), "");
}

}  // namespace
