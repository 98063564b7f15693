// The kit's task database file: padded to whole cipher blocks, so that no page is shipped in clear,
// and still attached and read by the engine, plain and through the client's reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DbTestEnv.h"
#include "KamTestUtil.h"
#include "Kit.h"
#include "ProgramDir.h"
#include "app/Startup.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/KamFile.h"
#include "db/Database.h"

namespace dm {
namespace {

namespace fs = std::filesystem;
using kamtest::ReadFileBytes;

constexpr std::size_t kPage = 4096;

std::string KamOf(const std::string& dir) { return dir + "/KamBase/base.kam"; }

// Totals over every task, answer and preamble text and picture container, one line per table.
std::vector<std::string> ContentTotals(db::Connection& c) {
    std::vector<std::string> out;
    db::Transaction tx(c);
    tx.begin();
    for (const char* table : {"t_tasks", "t_answers", "t_tsetgrptasks"}) {
        const std::string sql = std::string("select count(*) as n, max(id) as top, ") +
                                "sum(mod(hash(HtmlContCmpr), 1000003)) as text_hash, "
                                "sum(mod(hash(HtmlImgCont), 1000003)) as pic_hash, "
                                "sum(octet_length(HtmlImgCont)) as pic_bytes from " +
                                table;
        const db::Row r = db::Query(tx, sql).at(0);
        std::string line = table;
        for (const std::string& col : r.names()) {
            line += ' ';
            line += std::to_string(r.int64(col));
        }
        out.push_back(line);
    }
    tx.commit();
    return out;
}

std::vector<std::string> ContentTotals(const std::string& path) {
    db::Connection c;
    c.attach(test::LocalDb(path));
    std::vector<std::string> totals = ContentTotals(c);
    c.detach();
    return totals;
}

// Offset of the first byte of the last 4096-byte page that holds anything but zeros.
std::size_t LastDataPage(std::string_view image) {
    const std::size_t last = image.find_last_not_of('\0');
    return last == std::string_view::npos ? 0 : last / kPage * kPage;
}

struct PadCase {
    const char* name;
    const char* materials;
    unsigned long long growToBytes;
    bool dataInLastBlock;  // false: the engine's own preallocated zero pages end the file
};

class KitPadding : public ::testing::TestWithParam<PadCase> {
  protected:
    kamkit::KitOptions Options(bool encrypt) const {
        kamkit::KitOptions o;
        o.encryptBase = encrypt;
        o.growToBytes = GetParam().growToBytes;
        return o;
    }
};

TEST_P(KitPadding, NoPageIsStoredInClearAndTheClientReadsIt) {
    const std::string dir = MakeProgramDir(GetParam().materials, Options(true));
    const std::string enc = ReadFileBytes(KamOf(dir));
    ASSERT_GT(enc.size(), kKamBlockSize);
    EXPECT_EQ(enc.size() % kKamBlockSize, 0u);

    // The whole-block decryption is the reader's rule; with a padded file it covers every page, the
    // zero padding included.
    const std::string plain = DecryptKamImage(enc, kamkit::DemoPageKey());
    ASSERT_EQ(plain.size(), enc.size());
    std::size_t clearPages = 0;
    for (std::size_t off = 0; off < enc.size(); off += kPage) {
        const std::string_view p = std::string_view(plain).substr(off, kPage);
        if (p == std::string_view(enc).substr(off, kPage)) {
            ++clearPages;
            ADD_FAILURE() << "page at offset " << off << " is stored in clear";
        }
    }
    EXPECT_EQ(clearPages, 0u);

    test::TempDir work("kitpad");
    const std::string copy = work.file("decrypted.fdb");
    kamtest::WriteFileBytes(copy, plain);
    // Real pages in the last block: the case the padding is for.
    if (GetParam().dataInLastBlock) {
        EXPECT_GE(LastDataPage(plain), enc.size() - kKamBlockSize);
    }
    const std::vector<std::string> want = ContentTotals(copy);

    // The client's start-up attaches the encrypted file through its reader and reads every text.
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection taskDb;
    ASSERT_TRUE(RunStartup(dir, {}, ctx, log, sink, taskDb));
    EXPECT_TRUE(sink.entries.empty());
    EXPECT_EQ(ContentTotals(taskDb), want);
    taskDb.detach();
    EXPECT_TRUE(ReadFileBytes(KamOf(dir)) == enc) << "the encrypted file changed";
}

TEST_P(KitPadding, PlainFileIsPaddedAndAttaches) {
    const std::string dir = MakeProgramDir(GetParam().materials, Options(false));
    const std::string plain = ReadFileBytes(KamOf(dir));
    EXPECT_EQ(plain.size() % kKamBlockSize, 0u);
    // Not named base.kam, so that the reader leaves it as it is.
    test::TempDir work("kitpadplain");
    const std::string copy = work.file("plain.fdb");
    fs::copy_file(KamOf(dir), copy);
    if (GetParam().dataInLastBlock) {
        EXPECT_GE(LastDataPage(plain), plain.size() - kKamBlockSize) << "more padding than one block";
    }
    const std::vector<std::string> totals = ContentTotals(copy);
    ASSERT_EQ(totals.size(), 3u);
    EXPECT_NE(totals[0].rfind("t_tasks 0 ", 0), 0u) << totals[0];
}

INSTANTIATE_TEST_SUITE_P(Kit, KitPadding,
                         ::testing::Values(PadCase{"RehearsalDemo", "rehearsal", 0, true},
                                           PadCase{"GrownControl", "control", 3ull * 1024 * 1024 + 12345,
                                                   false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm
