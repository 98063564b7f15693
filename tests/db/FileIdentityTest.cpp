// A database attached as a local file knows the file it attached: once the file at its path is another
// one, gone or shorter, every confirmation fails; a file that only grew, or a connection not attached
// as a local file, is never questioned. The guarded write fails its attempts on such a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "DbTestEnv.h"
#include "common/MessageSink.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"

namespace dm::db {
namespace {

namespace fs = std::filesystem;
using test::LocalDb;
using test::TempDir;

// Rows of 3000 bytes in one statement: enough of them outgrow the space the engine sets aside at first.
void AddRows(Connection& c, const std::string& table, int n) {
    c.executeImmediate("execute block as declare i integer = 0; begin while (i < " + std::to_string(n) +
                       ") do begin insert into " + table +
                       " values (lpad('', 3000, 'x')); i = i + 1; end end");
}

ConnectParams LocalFile(const std::string& path) {
    ConnectParams p = LocalDb(path);
    p.localFile = true;
    return p;
}

// The text of confirmFile's error; empty when the file is confirmed.
std::string Refusal(const Connection& c) {
    try {
        c.confirmFile();
        return {};
    } catch (const DbError& e) {
        return e.what();
    }
}

struct Change {
    const char* name;
    std::function<void(Connection& c, const std::string& file, const std::string& other)> apply;
    const char* refusal;  // the start of the error text; empty: the file is still confirmed
};

const Change kChanges[] = {
    {"Untouched", [](Connection&, const std::string&, const std::string&) {}, ""},
    {"GrownByTheEngine",
     [](Connection& c, const std::string& f, const std::string&) {
         const auto before = fs::file_size(f);
         c.executeImmediate("create table grown_t (v varchar(4000))");
         AddRows(c, "grown_t", 1000);
         EXPECT_GT(fs::file_size(f), before);
     },
     ""},
    {"Removed", [](Connection&, const std::string& f, const std::string&) { fs::remove(f); },
     "Файл базы данных удалён: "},
    {"AnotherMovedOver", [](Connection&, const std::string& f, const std::string& o) { fs::rename(o, f); },
     "На месте файла базы данных другой файл: "},
    {"SmallerCopiedInPlace",
     [](Connection&, const std::string& f, const std::string& o) {
         // The same inode with another content, shorter than at the attach.
         fs::copy_file(o, f, fs::copy_options::overwrite_existing);
     },
     "Файл базы данных усечён: "},
    {"TruncatedToZero",
     [](Connection&, const std::string& f, const std::string&) { ::truncate(f.c_str(), 0); },
     "Файл базы данных усечён: "},
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class FileIdentity : public ::testing::TestWithParam<Change> {};

TEST_P(FileIdentity, ConfirmsOnlyTheFileAttached) {
    const Change& ch = GetParam();
    TempDir dir("ident");
    const std::string file = dir.file("r.fdb");
    const std::string other = dir.file("other.fdb");
    {
        Connection make;
        make.create(LocalDb(file));
        make.executeImmediate("create table big_t (v varchar(4000))");
        AddRows(make, "big_t", 400);
        make.detach();
        make.create(LocalDb(other));  // the engine's smallest database
    }
    ASSERT_LT(fs::file_size(other), fs::file_size(file));
    Connection watched;
    watched.attach(LocalFile(file));
    Connection plain;  // the same file, not attached as a local one
    plain.attach(LocalDb(file));
    EXPECT_EQ(Refusal(watched), "");

    ch.apply(watched, file, other);
    if (HasFatalFailure()) return;
    const std::string refusal = Refusal(watched);
    if (*ch.refusal == '\0')
        EXPECT_EQ(refusal, "");
    else
        EXPECT_EQ(refusal.rfind(ch.refusal + file, 0), 0u) << refusal;
    EXPECT_EQ(Refusal(plain), "");
    watched.detach();
    EXPECT_EQ(Refusal(watched), "") << "a detached connection has no file to confirm";
}

INSTANTIATE_TEST_SUITE_P(Changes, FileIdentity, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) { return std::string(i.param.name); });

TEST(FileIdentityAttach, OnlyNamesOfThisMachinesFilesAreLocal) {
    const std::pair<const char*, bool> names[] = {
        {"/opt/dalmirot/ResBase/2025_03_07_AB.res", true},
        {"ResBase/2025_03_07_AB.res", true},
        {"/srv/odd:name.res", true},
        {"server:/srv/results.fdb", false},
        {"server/3051:/srv/results.fdb", false},
        {"localhost/3051:results", false},
        {"", false},
    };
    for (const auto& [name, local] : names) EXPECT_EQ(IsLocalDatabaseName(name), local) << name;
}

TEST(FileIdentityAttach, AFileThatCannotBeExaminedIsNotAttached) {
    TempDir dir("ident");
    Connection c;
    ConnectParams p = LocalFile(dir.file("missing.fdb"));
    EXPECT_THROW(c.attach(p), DbError);
    EXPECT_FALSE(c.connected());
}

// The guarded write on a removed local file: every attempt fails, nothing is committed anywhere, and
// the fatal path names the file.
TEST(FileIdentityWrite, EveryAttemptOnARemovedFileFails) {
    TempDir dir("ident");
    const std::string file = dir.file("r.fdb");
    {
        Connection make;
        make.create(LocalDb(file));
        make.executeImmediate("create table rows_t (v integer)");
    }
    Connection results;
    results.attach(LocalFile(file));
    const std::string away = dir.file("away.fdb");
    fs::rename(file, away);  // the engine goes on with the file it has open, now under another name
    RecordingSink sink;
    test::RecordingSleeper sleeper;
    int bodies = 0;
    const WriteOutcome out =
        GuardedWrite({results, nullptr, nullptr, &sink, &sleeper}, WritePolicy::Answers(),
                     {QStringLiteral("log "), QStringLiteral("box")}, [&](Transaction& tx) {
                         ++bodies;
                         Statement(tx, "insert into rows_t values (1)").execute();
                     });
    EXPECT_EQ(out, WriteOutcome::Fatal);
    EXPECT_EQ(bodies, 0) << "no statement runs on a file no longer at its path";
    EXPECT_EQ(sleeper.pauses.size(), 4u);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].text, QStringLiteral("box"));
    EXPECT_FALSE(results.connected());
    Connection side;
    side.attach(LocalDb(away));
    Transaction tx(side);
    tx.begin();
    EXPECT_EQ(Query(tx, "select count(*) as n from rows_t").at(0).int32("n"), 0);
}

// One attempt where the policy asks for one: no pause, the fatal path at once.
TEST(FileIdentityWrite, OneAttemptPolicyMakesOneAttempt) {
    TempDir dir("ident");
    const std::string file = dir.file("r.fdb");
    Connection results;
    results.create(LocalFile(file));
    fs::remove(file);
    RecordingSink sink;
    test::RecordingSleeper sleeper;
    WritePolicy once = WritePolicy::Answers();
    once.attempts = 1;
    EXPECT_EQ(GuardedWrite({results, nullptr, nullptr, &sink, &sleeper}, once,
                           {QStringLiteral("log "), QStringLiteral("box")}, [](Transaction&) {}),
              WriteOutcome::Fatal);
    EXPECT_TRUE(sleeper.pauses.empty());
    EXPECT_TRUE(sink.terminateRequested);
}

}  // namespace
}  // namespace dm::db
