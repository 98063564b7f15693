// The embedded engine reading an encrypted task database through the hook.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "DbTestEnv.h"
#include "KamTestUtil.h"
#include "content/APIinterception.h"
#include "content/KamFile.h"
#include "db/Database.h"
#include "db/EngineHook.h"

extern char** environ;

namespace dm {
namespace {

using kamtest::DumpRows;
using kamtest::FolderEntries;
using kamtest::kTestPageKey;
using kamtest::ReadFileBytes;

// Set only for the spawned child. Its presence selects the child branch of KamUnhooked, and its
// value is the folder holding the two files to open there.
constexpr char kChildEnv[] = "DM_KAMFILE_UNHOOKED_DIR";

// One plain read-only database and its encrypted copy, made once per process.
struct Sample {
    std::string plainDir, kamDir, plain, kam;
    std::vector<std::string> rows;
    std::string encryptedBytes;
};

// Builds the sample on the first call and hands out the same object afterwards. Creating and
// marking the database goes through the engine, so tests share one sample and must not change its
// files.
const Sample& MakeSample() {
    static Sample s = [] {
        Sample x;
        // Static so that both folder objects outlive the lambda; the paths kept in Sample point
        // into them.
        static test::TempDir plainDir("kamplain"), kamDir("kamenc");
        x.plainDir = plainDir.path();
        x.kamDir = kamDir.path();
        x.plain = plainDir.file("plain.fdb");
        x.kam = kamDir.file("base.kam");
        kamtest::CreateSampleDb(x.plain, 240);
        // Marked before the copy, so the encrypted twin carries the read-only flag too. Writes
        // through the tracked handle are refused, so the engine must not need any.
        kamtest::MarkReadOnly(x.plain);
        std::filesystem::copy_file(x.plain, x.kam);
        std::string error;
        if (!EncryptKamFile(x.kam, kTestPageKey, &error)) throw std::runtime_error(error);
        // Kept so that later tests can prove that reading left the file on disk unchanged.
        x.encryptedBytes = ReadFileBytes(x.kam);
        return x;
    }();
    return s;
}

class KamEngine : public ::testing::Test {
  protected:
    // The hook and the key have to be in place before base.kam is opened. The expected rows come
    // from the plain file and are static, so the dump runs once and not per test.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(InstallKamFileHook(&error)) << error;
        ASSERT_TRUE(SetKamPageKey(kTestPageKey));
        sample_ = &MakeSample();
        if (rows_.empty()) rows_ = DumpRows(sample_->plain);
    }
    const Sample* sample_ = nullptr;
    static std::vector<std::string> rows_;
};

std::vector<std::string> KamEngine::rows_;

// Guards what the other tests rely on: enough full blocks, and a tail that is not a whole block.
// With 240 item rows and no filler, DumpRows gives 240 strings, above the limit of 200.
TEST_F(KamEngine, SampleIsBigEnoughAndEncrypted) {
    const std::string plain = ReadFileBytes(sample_->plain);
    EXPECT_GT(plain.size(), 8 * kKamBlockSize);
    EXPECT_NE(plain.size() % kKamBlockSize, 0u) << "the sample should end in a partial block";
    EXPECT_EQ(DecryptKamImage(sample_->encryptedBytes, kTestPageKey), plain);
    EXPECT_GT(rows_.size(), 200u);
}

TEST_F(KamEngine, EncryptedDatabaseGivesTheRowsOfThePlainCopy) {
    // The counters may already have been raised by earlier tests in this process, so only the
    // change from this snapshot counts.
    const KamReadStats before = KamStats();
    EXPECT_EQ(DumpRows(sample_->kam), rows_);
    const KamReadStats after = KamStats();
    // The engine's reads of base.kam went through the exports and were decrypted.
    EXPECT_GT(after.trackedReads, before.trackedReads);
    EXPECT_GT(after.bytesDecrypted, before.bytesDecrypted);
    EXPECT_EQ(after.refusedWrites, before.refusedWrites);
    // A handle left tracked here would make the next open of base.kam untracked, and the engine
    // would then see cipher bytes.
    EXPECT_EQ(KamHandle.load(), -1) << "the engine keeps the file open after the last detach";
    // Nothing decrypted was written: the folder holds only the unchanged encrypted file.
    EXPECT_EQ(FolderEntries(sample_->kamDir), std::vector<std::string>{"base.kam"});
    EXPECT_TRUE(ReadFileBytes(sample_->kam) == sample_->encryptedBytes);
}

// Six threads each attach three times to the same encrypted file and compare the engine's totals
// with those of the plain file. A thread writes only its own slots in got and errors, so no lock
// is needed, and the checks run after the join.
TEST_F(KamEngine, ConcurrentAttachmentsOnTheirOwnThreads) {
    const std::vector<long long> want = kamtest::EngineTotals(sample_->plain);
    // One value per column of the totals query; the size is checked before want[0], the item
    // count, is read.
    ASSERT_EQ(want.size(), 7u);
    ASSERT_EQ(want[0], 240);
    constexpr int kThreads = 6;
    std::vector<std::vector<long long>> got(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception leaving the thread function would end the whole process, so it is
            // turned into text for the check after the join.
            try {
                for (int round = 0; round < 3 && errors[t].empty(); ++round) {
                    got[t] = kamtest::EngineTotals(sample_->kam);
                    if (got[t] != want) errors[t] = "totals differ in round " + std::to_string(round);
                }
            } catch (const std::exception& e) {
                errors[t] = std::string("error: ") + e.what();
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(errors[t], "") << t;
}

TEST_F(KamEngine, ProgramDatabaseStaysPlainAndWritable) {
    // Only base.kam is touched: another database opened by the same engine is read and written as usual.
    test::TempDir dir("kamother");
    db::Connection c;
    c.create(test::LocalDb(dir.file("other.res")));
    c.executeImmediate("create table r_x (id integer)");
    c.executeImmediate("insert into r_x values (42)");
    db::Transaction tx(c);
    tx.begin();
    EXPECT_EQ(db::Query(tx, "select id from r_x").at(0).int32("id"), 42);
    tx.commit();
    c.detach();
}

// Each case must end in an exception from DumpRows. If the engine does read the file, failed stays
// false and the test fails even when the rows differ from the expected ones.
TEST_F(KamEngine, BadFilesFailToOpenWithoutCrash) {
    test::TempDir dir("kambad");
    const std::string plain = ReadFileBytes(sample_->plain);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"plain", plain},
        {"other key",
         [&] {
             // The name tmp.db is not one the hook tracks, so the file is only a scratch place for
             // encrypting the plain bytes under a different key.
             const std::string p = dir.file("tmp.db");
             kamtest::WriteFileBytes(p, plain);
             EncryptKamFile(p, "some other key");
             std::string b = ReadFileBytes(p);
             std::filesystem::remove(p);
             return b;
         }()},
        {"truncated", sample_->encryptedBytes.substr(0, kKamBlockSize + 1000)},
        {"empty", std::string()},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The file must be called base.kam to be tracked, so each case gets a folder of its own.
        const std::string sub = dir.file("case" + std::to_string(++n));
        std::filesystem::create_directory(sub);
        kamtest::WriteFileBytes(sub + "/base.kam", c.bytes);
        bool failed = false;
        try {
            EXPECT_NE(DumpRows(sub + "/base.kam"), rows_) << c.what;
        } catch (const std::exception&) {
            failed = true;
        }
        EXPECT_TRUE(failed) << c.what << ": the engine read it";
        // A failed attach must also close the file, or the next case would open untracked and fail
        // for the wrong reason.
        EXPECT_EQ(KamHandle.load(), -1) << c.what;
    }
}

// Without the hook the encrypted file is not a database. The hook is process-wide, so this runs
// in a fresh process of this same test program.
TEST(KamUnhooked, EncryptedFileIsNotADatabaseWithoutTheHook) {
    // Child branch: the process was started by the code below and only reports through its exit
    // status.
    if (const char* dir = std::getenv(kChildEnv)) {
        ASSERT_FALSE(KamFileHookInstalled());
        const std::string kam = std::string(dir) + "/base.kam";
        const std::string plainCopy = std::string(dir) + "/plain.fdb";
        // The plain copy must open first. That shows the engine works in this process, so the
        // failure that follows is due to the encrypted content.
        EXPECT_FALSE(DumpRows(plainCopy).empty());
        try {
            DumpRows(kam);
            ADD_FAILURE() << "the engine opened the encrypted file without the hook";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find("not a valid database"), std::string::npos) << e.what();
        }
        return;
    }
    const Sample& s = MakeSample();
    test::TempDir dir("kamunhooked");
    std::filesystem::copy_file(s.kam, dir.file("base.kam"));
    std::filesystem::copy_file(s.plain, dir.file("plain.fdb"));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back(std::string(kChildEnv) + "=" + dir.path());
    // Filled only once env is complete: growing env could move its strings and leave these
    // pointers dangling. The closing null ends the list for posix_spawn.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // Named strings, because argv needs writable char pointers. The filter keeps the KamEngine
    // tests, which install the hook, out of the child.
    std::string self = "/proc/self/exe", filter = "--gtest_filter=KamUnhooked.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number itself, so zero means the child was started.
    ASSERT_EQ(::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // The test program exits with a non-zero status when a check in the child failed.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dm
