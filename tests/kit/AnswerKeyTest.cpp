// The answer key the kit writes beside a program directory and never into it: the station's task
// database marks no option correct, the key marks exactly the options the materials mark; and every
// run without a given page key draws its own.
#include <QProcess>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "KitTestUtil.h"
#include "app/Startup.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "content/KamFile.h"

using namespace kittest;
namespace fs = std::filesystem;

namespace {

// An option by its place in the materials: task set, variant number, position among the variant's
// options.
using Option = std::tuple<int, int, int>;

// Gives the expected side of the comparisons with CorrectIn, so both count option positions from
// zero. A variant keyed {3, 2} whose flags are 0, 1, 0 yields the single entry {3, 2, 1}.
std::set<Option> CorrectInMaterials(const std::string& materials) {
    std::set<Option> out;
    for (const auto& [variant, item] : SourceIndex::Of(materials).variants)
        for (std::size_t k = 0; k < item.correct.size(); ++k)
            if (item.correct[k]) out.insert({variant.first, variant.second, static_cast<int>(k)});
    return out;
}

// The options a task database marks correct (the kit numbers a variant's options in their order).
std::set<Option> CorrectIn(Db& db) {
    std::set<Option> out;
    // A task id not seen before starts at 0, because the map's operator[] value-initialises a
    // missing entry.
    std::map<int, int> next;  // task id -> position of its next option
    // Ordering by a.id within a task is what makes the running position meaningful. The join
    // supplies the set and variant numbers, so ids given by the database stay out of the
    // comparison.
    for (const auto& r : db.q("select t.tsetid, t.taskno, a.taskid, a.TrueFlg from t_answers a "
                              "join t_tasks t on t.id = a.taskid order by a.taskid, a.id")) {
        // The counter moves on before the flag is tested, so unmarked options take up a position
        // too. With flags 0, 0, 1 the marked option gets position 2; counting marked rows alone
        // would give 0.
        const int k = next[r.int32("taskid")]++;
        if (r.int32("TrueFlg") != 0) out.insert({r.int32("tsetid"), r.int32("taskno"), k});
    }
    return out;
}

std::string KeyDb(const std::string& dir) { return dir + "/" + kamkit::kAnswerKeyDatabase; }
std::string KeyCsv(const std::string& dir) { return dir + "/" + kamkit::kAnswerKeyCsv; }

// Flattens the option ids into one string so that two databases compare in a single check: options
// 1 and 2 of task 5 give "1:5 2:5 ". TrueFlg is left out because the station and the key are meant
// to differ there.
std::string OptionRows(Db& db) {
    std::string rows;
    for (const auto& r : db.q("select id, taskid from t_answers order by id"))
        rows += std::to_string(r.int32("id")) + ":" + std::to_string(r.int32("taskid")) + " ";
    return rows;
}

// The mask keeps the set-id and sticky bits along with the read, write and execute bits, so an
// equality check on the result also fails on an unexpected special bit.
fs::perms Mode(const std::string& p) { return fs::status(p).permissions() & fs::perms::mask; }

// The kit run as the command line runs it; its exit code, output on failure.
int RunKitCommand(const QStringList& args, std::string* output) {
    QProcess p;
    // Error text written to stderr has to reach the same string, since callers search it for
    // messages.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(DM_KAMKIT_EXE), args);
    // A program that does not start or runs past two minutes gives -1 and leaves *output as it
    // was.
    if (!p.waitForFinished(120000)) return -1;
    *output = p.readAll().toStdString();
    // A crash also becomes -1. That differs from 0, so a caller expecting a refusal has to check
    // the message as well as the code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

std::string PageKeyOf(const std::string& dir) {
    std::string key;
    // EXPECT is used because ASSERT cannot return from a function with a result; after a failed
    // read the caller goes on with whatever key holds.
    EXPECT_TRUE(dm::ReadKeyFile(dir + "/dalmirot.bin", key, nullptr, nullptr)) << dir;
    return key;
}

// The client's start-up over the directory, up to its task database's header tables.
bool StartsUp(const std::string& dir) {
    dm::TSessionContext ctx;
    dm::EventLog log;
    dm::RecordingSink sink;
    dm::db::Connection taskDb;
    const bool ok = dm::RunStartup(dir, {}, ctx, log, sink, taskDb);
    // A message shown during start-up fails the test even if RunStartup returned true.
    for (const auto& e : sink.entries) ADD_FAILURE() << dir << ": " << e.text.toStdString();
    taskDb.detach();
    // The mode is checked too, so this helper suits directories built from the control materials
    // and would return false for rehearsal ones.
    return ok && ctx.ControlMode();
}

}  // namespace

TEST(AnswerKey, TheStationMarksNoOptionAndTheKeyExactlyThoseOfTheMaterials) {
    for (const char* materials : {"control", "rehearsal"}) {
        SCOPED_TRACE(materials);
        const std::set<Option> want = CorrectInMaterials(materials);
        // The floor keeps the later equality from passing on two nearly empty sets.
        ASSERT_GE(want.size(), 20u);
        const std::string dir = MakeProgramDir(materials, Plain());
        Db station(KamPath(dir));
        // There must be more options than correct ones; this also shows that the zero count below
        // does not come from an empty table.
        EXPECT_GT(station.q("select count(*) as n from t_answers")[0].int32("n"),
                  static_cast<int>(want.size()));
        EXPECT_EQ(station.q("select count(*) as n from t_answers where TrueFlg <> 0")[0].int32("n"), 0);

        Db key(KeyDb(AnswerKeyDir(dir)));
        EXPECT_EQ(CorrectIn(key), want);
        // CorrectIn takes any non-zero flag as marked, so a stray 2 would slip through the
        // comparison above.
        EXPECT_EQ(key.q("select count(*) as n from t_answers where TrueFlg not in (0, 1)")[0].int32("n"), 0);
        EXPECT_EQ(OptionRows(key), OptionRows(station)) << "the same options under the same ids";
        // Firebird reports 1 here for a database set to read-only mode.
        EXPECT_EQ(key.q("select mon$read_only as ro from mon$database")[0].int32("ro"), 1);
    }
}

TEST(AnswerKey, TheEncryptedStationDatabaseMarksNoOptionEither) {
    const std::string dir = MakeProgramDir("control");  // as the flow tests and a station get it
    const std::string plain = dm::DecryptKamImage(ReadBytes(KamPath(dir)), kamkit::DemoPageKey());
    // The decrypted image goes into a separate file, which the engine can open as an ordinary
    // database.
    const std::string copy = MakeTempDir("dec") + "/station.fdb";
    {
        // The inner scope closes the stream, so the bytes are flushed before the engine opens the
        // file.
        std::ofstream out(copy, std::ios::binary);
        out.write(plain.data(), static_cast<std::streamsize>(plain.size()));
    }
    Db station(copy);
    EXPECT_EQ(station.q("select count(*) as n from t_answers where TrueFlg <> 0")[0].int32("n"), 0);
    Db key(KeyDb(AnswerKeyDir(dir)));
    EXPECT_EQ(CorrectIn(key), CorrectInMaterials("control"));
}

// Rebuilds the expected file from the key database and compares it byte for byte, so header, row
// order and line ends all count. A marked option 12 of task 3 becomes the line "3,12,1".
TEST(AnswerKey, TheCsvListsEveryOptionOfTheKeyDatabase) {
    const std::string keyDir = AnswerKeyDir(MakeProgramDir("control", Plain()));
    std::string want = "taskid,answerid,trueflg\n";
    int marked = 0;
    {
        Db key(KeyDb(keyDir));
        for (const auto& r : key.q("select taskid, id, TrueFlg from t_answers order by taskid, id")) {
            want += std::to_string(r.int32("taskid")) + "," + std::to_string(r.int32("id")) + "," +
                    std::to_string(r.int32("TrueFlg")) + "\n";
            // Summing the flags counts the marked options as long as they are 0 or 1.
            marked += r.int32("TrueFlg");
        }
    }
    EXPECT_EQ(ReadBytes(KeyCsv(keyDir)), want);
    EXPECT_EQ(static_cast<std::size_t>(marked), CorrectInMaterials("control").size());
}

TEST(AnswerKey, KeptOnRequestTheStationMarksTheOptionsAsBefore) {
    kamkit::KitOptions o = Plain();
    // With this set, the station keeps its flags and the key is still written beside it, so both
    // databases must match the materials.
    o.keepAnswerKey = true;
    const std::string dir = MakeProgramDir("control", o);
    Db station(KamPath(dir));
    EXPECT_EQ(CorrectIn(station), CorrectInMaterials("control"));
    Db key(KeyDb(AnswerKeyDir(dir)));
    EXPECT_EQ(CorrectIn(key), CorrectInMaterials("control"));
}

TEST(AnswerKey, GoesBesideTheProgramDirectoryForItsOwnerOnly) {
    PrepareTestEngine();
    const std::string root = MakeTempDir("exam");
    kamkit::KitOptions o;
    o.sourceDir = MaterialsDir("control");
    o.outDir = root + "/exam/";          // a trailing separator names the same folder
    for (int run = 0; run < 2; ++run) {  // a second run replaces the key
        std::string error;
        ASSERT_TRUE(kamkit::BuildProgramDir(o, &error)) << error;
    }
    // The suffix joins the folder name after the trailing separator is dropped: "/exam/" leads to
    // "/exam-answer-key", not to a folder inside "/exam".
    const std::string keyDir = root + "/exam-answer-key";
    EXPECT_EQ(kamkit::DefaultAnswerKeyDir(o.outDir), keyDir);
    EXPECT_EQ(Mode(keyDir), fs::perms::owner_all);
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(keyDir)) names.insert(e.path().filename().string());
    // Comparing the whole set of names also catches a temporary file left by either run.
    EXPECT_EQ(names, (std::set<std::string>{kamkit::kAnswerKeyDatabase, kamkit::kAnswerKeyCsv}));
    for (const std::string& f : {KeyDb(keyDir), KeyCsv(keyDir)})
        EXPECT_EQ(Mode(f), fs::perms::owner_read | fs::perms::owner_write) << f;
    for (const auto& e : fs::recursive_directory_iterator(root + "/exam")) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name.find("answer") == std::string::npos) << e.path();
    }
    {
        Db key(KeyDb(keyDir));
        EXPECT_EQ(CorrectIn(key), CorrectInMaterials("control"));
    }

    // Never into the program directory.
    for (const std::string& inside : {root + "/exam", root + "/exam/KamBase/key", root + "/exam/./x/.."}) {
        // The refused paths are the program directory itself, a folder nested below it, and a
        // spelling with "." and ".." that resolves back to it, so comparing raw path strings would
        // not be enough.
        kamkit::KitOptions bad = o;
        bad.answerKeyDir = inside;
        std::string error;
        EXPECT_FALSE(kamkit::BuildProgramDir(bad, &error)) << inside;
        // The wording shows that the build was refused for the location and not for some unrelated
        // failure.
        EXPECT_NE(error.find("program directory"), std::string::npos) << error;
    }
    kamkit::KitOptions own = o;
    own.answerKeyDir = root + "/keys";
    std::string error;
    ASSERT_TRUE(kamkit::BuildProgramDir(own, &error)) << error;
    Db key(KeyDb(root + "/keys"));
    EXPECT_EQ(CorrectIn(key), CorrectInMaterials("control"));
}

TEST(PageKey, EachRunWithoutOneDrawsItsOwnAndEveryDirectoryOpens) {
    const std::string root = MakeTempDir("cli");
    const QString source = QString::fromStdString(MaterialsDir("control"));
    std::vector<std::string> dirs;
    for (const char* name : {"a", "b"}) {
        dirs.push_back(root + "/" + name);
        std::string out;
        ASSERT_EQ(RunKitCommand({"--source", source, "--out", QString::fromStdString(dirs.back())}, &out), 0)
            << out;
    }
    const std::string a = PageKeyOf(dirs[0]), b = PageKeyOf(dirs[1]);
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(b.size(), 32u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, kamkit::DemoPageKey());
    // Start-up gets just the directory, so it has to work with the differing key stored in each
    // one.
    for (const std::string& dir : dirs) EXPECT_TRUE(StartsUp(dir)) << dir;

    // A given key is used as it is; the answer key goes where it is told, and is kept on request.
    const std::string given = root + "/given", keys = root + "/keys";
    std::string out;
    ASSERT_EQ(RunKitCommand(
                  {"--source", source, "--out", QString::fromStdString(given), "--page-key", "fixed page key",
                   "--answer-key", QString::fromStdString(keys), "--keep-answer-key", "--no-encrypt"},
                  &out),
              0)
        << out;
    EXPECT_NE(out.find(keys), std::string::npos) << out;
    EXPECT_EQ(PageKeyOf(given), "fixed page key");
    {
        // Under another name: the start-ups above route every file named base.kam through the decryption.
        const std::string copy = root + "/given.fdb";
        fs::copy_file(KamPath(given), copy);
        Db station(copy);
        EXPECT_EQ(CorrectIn(station), CorrectInMaterials("control"));
    }
    // A folder named on the command line replaces the default one, so no second copy of the key
    // may appear there.
    EXPECT_FALSE(fs::exists(kamkit::DefaultAnswerKeyDir(given)));
    Db key(KeyDb(keys));
    EXPECT_EQ(CorrectIn(key), CorrectInMaterials("control"));

    // The two keys sit just outside the accepted range: 0 bytes and 57 bytes, against limits of 1
    // and 56.
    for (const QStringList& bad :
         {QStringList{"--source", source, "--out", QString::fromStdString(root + "/c"), "--page-key", ""},
          QStringList{"--source", source, "--out", QString::fromStdString(root + "/c"), "--page-key",
                      QString(57, 'k')}}) {
        EXPECT_NE(RunKitCommand(bad, &out), 0) << bad.join(' ').toStdString();
        EXPECT_NE(out.find("1 to 56 bytes"), std::string::npos) << out;
    }
}
