// The blank results database copy: complete and attachable, written under a temporary name, never left
// half-written, and made with forced (synchronous) writes so that it survives a power loss.
#include <firebird/Interface.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <csignal>
#include <random>

#include "ContentTestUtil.h"
#include "DbTestEnv.h"
#include "ProgramDir.h"
#include "content/CryptUnit.h"

using dmtest::KeyFileImage;
using dmtest::RandomBytes;
using dmtest::ReadBytes;
using dmtest::WriteBytes;

namespace {

// The engine's forced-writes flag of an attached database, from the database information.
int ForcedWrites(dm::db::Connection& c) {
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* raw = master->getStatus();
    Firebird::CheckStatusWrapper st(raw);
    const unsigned char items[] = {isc_info_forced_writes, isc_info_end};
    unsigned char buf[32] = {};
    static_cast<Firebird::IAttachment*>(c.handle())->getInfo(&st, sizeof items, items, sizeof buf, buf);
    const bool failed = (st.getState() & Firebird::IStatus::STATE_ERRORS) != 0;
    raw->dispose();
    if (failed || buf[0] != isc_info_forced_writes) return -1;
    const int len = buf[1] | buf[2] << 8;
    int v = 0;
    for (int i = len - 1; i >= 0; --i) v = v << 8 | buf[3 + i];
    return v;
}

int ForcedWrites(const std::string& path) {
    dm::test::SideDb db(path);
    return ForcedWrites(db.c);
}

// Attaches once asking for asynchronous writes, which the engine records in the database header.
void TurnOffForcedWrites(const std::string& path) {
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::IStatus* raw = master->getStatus();
    Firebird::ThrowStatusWrapper st(raw);
    Firebird::IXpbBuilder* dpb = nullptr;
    Firebird::IProvider* prov = master->getDispatcher();
    try {
        dpb = master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_password, "masterkey");
        dpb->insertInt(&st, isc_dpb_force_write, 0);
        Firebird::IAttachment* att =
            prov->attachDatabase(&st, path.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        att->detach(&st);
    } catch (const Firebird::FbException&) {
        ADD_FAILURE() << "could not attach " << path;
    }
    if (dpb) dpb->dispose();
    prov->release();
    raw->dispose();
}

QStringList Entries(const std::string& folder) {
    return QDir(QString::fromStdString(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

class ResBaseCopyTest : public ::testing::Test {
  protected:
    void SetUp() override { PrepareTestEngine(); }
    dm::test::TempDir dir{"rescopy"};
    std::mt19937 rng{7};
};

}  // namespace

TEST_F(ResBaseCopyTest, KitBlankIsAttachableWithForcedWritesAndNoTemporaryIsLeft) {
    const std::string program = MakeProgramDir("control");
    const std::string target = dir.file("2025_03_07_ABC.res");
    ASSERT_TRUE(dm::CreateBlankResBase(program + "/dalmirot.bin", target));
    EXPECT_EQ(Entries(dir.path()), QStringList{"2025_03_07_ABC.res"});
    dm::test::SideDb db(target);
    EXPECT_EQ(db.Rows("select resversion from versions").at(0).bytes("resversion"), "res1.7");
    EXPECT_EQ(db.Count("r_fios"), 0);
    EXPECT_EQ(ForcedWrites(db.c), 1) << "a results file must be written synchronously";
}

TEST_F(ResBaseCopyTest, ForcedWritesProbeSeesAnAsynchronousFile) {
    // The probe above can fail: the same blank with asynchronous writes reads as 0.
    const std::string target = dir.file("async.res");
    ASSERT_TRUE(dm::CreateBlankResBase(MakeProgramDir("control") + "/dalmirot.bin", target));
    TurnOffForcedWrites(target);
    EXPECT_EQ(ForcedWrites(target), 0);
}

TEST_F(ResBaseCopyTest, CutShortKeyFileLeavesNothingUnderEitherName) {
    const std::string keyFile = dir.file("dalmirot.bin");
    ASSERT_TRUE(WriteBytes(keyFile, KeyFileImage("t5.3.0", 300000, 8, RandomBytes(rng, 150000), "")));
    EXPECT_FALSE(dm::CreateBlankResBase(keyFile, dir.file("new.res")));
    EXPECT_EQ(Entries(dir.path()), QStringList{"dalmirot.bin"});
    // An older file under the final name does not survive a failed copy either.
    ASSERT_TRUE(WriteBytes(dir.file("old.res"), "older"));
    EXPECT_FALSE(dm::CreateBlankResBase(keyFile, dir.file("old.res")));
    EXPECT_EQ(Entries(dir.path()), QStringList{"dalmirot.bin"});
}

TEST_F(ResBaseCopyTest, WriteFailureInTheMiddleLeavesNothing) {
    const std::string keyFile = dir.file("dalmirot.bin");
    ASSERT_TRUE(WriteBytes(keyFile, KeyFileImage("t5.3.0", 200003, 8, RandomBytes(rng, 200003), "")));
    // The disk "fills up" after 100000 bytes: writes beyond the file size limit fail with EFBIG.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = dm::CreateBlankResBase(keyFile, dir.file("new.res"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Entries(dir.path()), QStringList{"dalmirot.bin"});
}

TEST_F(ResBaseCopyTest, RunKilledInTheMiddleLeavesNoFinalName) {
    const std::string keyFile = dir.file("dalmirot.bin");
    ASSERT_TRUE(WriteBytes(keyFile, KeyFileImage("t5.3.0", 200003, 8, RandomBytes(rng, 200003), "")));
    // A child process is killed by the file size limit (SIGXFSZ) after 100000 bytes of the copy.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit small{100000, 100000};
        setrlimit(RLIMIT_FSIZE, &small);
        dm::CreateBlankResBase(keyFile, dir.file("new.res"));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the copy was not cut off";
    EXPECT_EQ(Entries(dir.path()), (QStringList{"dalmirot.bin", "new.res.part"}));
}

TEST_F(ResBaseCopyTest, RenameFailureAfterACompleteCopyLeavesNoTemporary) {
    const std::string keyFile = dir.file("dalmirot.bin");
    ASSERT_TRUE(dm::WriteKeyFile(keyFile, RandomBytes(rng, 5000), "page-key"));
    // The final name is taken by a folder with something in it: the rename into place fails.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.file("busy.res/inner"))));
    EXPECT_FALSE(dm::CreateBlankResBase(keyFile, dir.file("busy.res")));
    EXPECT_EQ(Entries(dir.path()), (QStringList{"busy.res", "dalmirot.bin"}));
    EXPECT_TRUE(QDir(QString::fromStdString(dir.file("busy.res/inner"))).exists());
}

TEST_F(ResBaseCopyTest, LeftoverTemporaryOfAKilledRunIsReplaced) {
    const std::string keyFile = dir.file("dalmirot.bin");
    const std::string blank = RandomBytes(rng, 70000);
    ASSERT_TRUE(dm::WriteKeyFile(keyFile, blank, "page-key"));
    ASSERT_TRUE(WriteBytes(dir.file("a.res.part"), std::string(100000, 'k')));
    ASSERT_TRUE(dm::CreateBlankResBase(keyFile, dir.file("a.res")));
    EXPECT_TRUE(ReadBytes(dir.file("a.res")) == blank);
    EXPECT_EQ(Entries(dir.path()), (QStringList{"a.res", "dalmirot.bin"}));
}
