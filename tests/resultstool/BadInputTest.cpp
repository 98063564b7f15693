// Files that are not readable results databases among good ones: one line each on stderr, the good
// ones still reported, a non-zero exit.
#include <fstream>
#include <functional>

#include "RoomFixture.h"

namespace dm::resultstool_test {
namespace {

// The stream is a temporary, so it is flushed and closed at the end of this statement and the
// bytes are on disk before a caller opens the file. Binary mode keeps newlines and page bytes as
// given; a file already there is replaced.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Takes the whole file byte for byte into a string. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One broken input and the stderr line it must cause. The test calls make with its own temporary
// folder and passes the returned path to the command. The reason is compared as a prefix, so it
// may stop where the text starts to vary, as "truncated: " does.
struct BadInput {
    const char* name;
    std::function<std::string(const std::string& folder)> make;  // returns the argument
    const char* reason;                                          // how the line's reason begins
};

// Reads the room's file again on each call and hands back a separate copy, so a case can cut or
// alter the bytes without touching the file other tests share.
std::string Good() { return ReadBytes(Room::Get().resFile); }

const std::vector<BadInput>& BadInputs() {
    // The order here is the order of the arguments, and so of the expected stderr lines. The list
    // is built once, but nothing is written to disk until the test calls make.
    static const std::vector<BadInput> inputs{
        {"text file",
         [](const std::string& d) {
             WriteBytes(d + "/notes.res", "2025_03_07 results of room 214\n");
             return d + "/notes.res";
         },
         "not a Firebird database"},
        {"empty file",
         [](const std::string& d) {
             WriteBytes(d + "/empty.res", "");
             return d + "/empty.res";
         },
         "an empty file, not a database"},
        {"cut inside a page",
         [](const std::string& d) {
             const std::string g = Good();
             // Half of a whole number of 4096-byte pages is a multiple of 2048; the extra 100
             // bytes then put the cut inside a page whatever the size of the room's file.
             WriteBytes(d + "/cut.res", g.substr(0, g.size() / 2 + 100));
             return d + "/cut.res";
         },
         "truncated: "},
        {"cut at a page boundary",
         [](const std::string& d) {
             // Eight whole pages, 32768 bytes: the length still fits the page size, so it does not
             // give the cut away as in the case before, and a different reason is expected.
             WriteBytes(d + "/short.res", Good().substr(0, 8 * 4096));
             return d + "/short.res";
         },
         "damaged or truncated ("},
        {"only the header page",
         [](const std::string& d) {
             WriteBytes(d + "/header.res", Good().substr(0, 4096));
             return d + "/header.res";
         },
         "truncated: 4096 bytes is too short for a database"},
        {"a session table without a column",
         [](const std::string& d) {
             const std::string path = d + "/altered.res";
             WriteBytes(path, Good());
             // Dropping the column through the engine leaves a well-formed database that opens;
             // the failure comes when the session table is read.
             test::SideDb(path).Exec("alter table r_fios drop nrecoveries");
             return path;
         },
         "damaged or unreadable ("},
        {"missing file", [](const std::string& d) { return d + "/gone.res"; }, "no such file"},
        {"another engine's on-disk structure",
         [](const std::string& d) {
             std::string g = Good();
             g[18] = 13;  // on-disk structure 13; the Firebird flag stays in the next byte
             WriteBytes(d + "/ods13.res", g);
             return d + "/ods13.res";
         },
         "a database of another Firebird version ("},
        {"another results schema version",
         [](const std::string& d) {
             const std::string path = d + "/old.res";
             WriteBytes(path, Good());
             test::SideDb(path).Exec("update versions set resversion='res1.6'");
             return path;
         },
         "results database of another version (\"res1.6\"; this command reads res1.7)"},
        {"a database without results tables",
         [](const std::string& d) {
             const std::string path = d + "/plain.fdb";
             db::Connection c;
             c.create(test::LocalDb(path));
             c.executeImmediate("CREATE TABLE notes (id INTEGER)");
             // Detached before the path is returned, so this connection does not hold the file
             // when the command opens it.
             c.detach();
             return path;
         },
         "not a results database (no versions table)"},
        {"folder without results files",
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/empty-folder");
             // The folder itself is the argument, so the expected line names the folder and not a
             // file.
             return d + "/empty-folder";
         },
         "no *.res file in this folder"},
    };
    return inputs;
}

TEST(BadInputs, OneLineEachAndTheGoodFilesAroundThemAreStillRead) {
    const std::string folder = MakeTempDir("bad");
    const std::string first = Room::Get().resFile;
    const std::string last = CopyOfResults("last.res");
    // The good files go first and last, so argument 0 is good, bad input i is argument i + 1, and
    // the final argument shows that reading goes on after the failures.
    std::vector<std::string> args{first};
    for (const BadInput& b : BadInputs()) args.push_back(b.make(folder));
    args.push_back(last);

    const CommandRun run = RunCommand(args);
    EXPECT_EQ(run.code, 1);
    const auto err = Lines(run.err);
    // Stops the test on a wrong count, because the loop below uses the line number as an index
    // into both lists.
    ASSERT_EQ(err.size(), BadInputs().size()) << run.err;
    for (std::size_t i = 0; i < err.size(); ++i) {
        const std::string start = "dalmirot-results: " + args[i + 1] + ": " + BadInputs()[i].reason;
        EXPECT_EQ(err[i].substr(0, start.size()), start) << BadInputs()[i].name << ": " << err[i];
    }
    const auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 17u) << run.out;
    EXPECT_EQ(out[0].substr(0, first.size() + 2), first + ": ");
    EXPECT_EQ(out[8].substr(0, last.size() + 2), last + ": ");
    // The room has 3 sessions with 2 finished, and it is read twice: 6 sessions, 4 finished. The
    // missing file and the empty folder count as unreadable databases too.
    EXPECT_EQ(out[16], "total: 6 sessions in 2 databases, 4 finished, 2 not finished; " +
                           std::to_string(BadInputs().size()) + " databases could not be read");
}

TEST(BadInputs, AFolderStandsForItsResultsFilesInNameOrder) {
    const std::string folder = MakeTempDir("collected");
    // B is copied before A, so an order of creation would differ from the name order checked
    // below.
    std::filesystem::copy_file(Room::Get().resFile, folder + "/2025_03_07_B.res");
    std::filesystem::copy_file(Room::Get().resFile, folder + "/2025_03_07_A.res");
    WriteBytes(folder + "/readme.txt", "not a results file, not read\n");
    WriteBytes(folder + "/2025_03_08_C.res", "a broken copy\n");
    const CommandRun run = RunCommand({folder});
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "dalmirot-results: " + folder + "/2025_03_08_C.res: not a Firebird database\n");
    const auto out = Lines(run.out);
    ASSERT_EQ(out.size(), 17u) << run.out;
    // 19 is the length of "/2025_03_07_A.res: ", colon and space included.
    EXPECT_EQ(out[0].substr(0, folder.size() + 19), folder + "/2025_03_07_A.res: ");
    EXPECT_EQ(out[8].substr(0, folder.size() + 19), folder + "/2025_03_07_B.res: ");
}

TEST(BadInputs, AFileAStationHoldsOpenIsLockedTheOthersAreRead) {
    const std::string held = CopyOfResults("held.res");
    const std::string other = CopyOfResults("other.res");
    {
        test::SideDb station(held);  // this process's engine holds the file, as a running station does
        // The lock is met from a separate process. RunCommand would not do here: the --add-time
        // test in ChangeTest.cpp uses it with success beside a station still open in this process.
        const CommandRun run = RunProgram({held, other});
        EXPECT_EQ(run.code, 1);
        const auto err = Lines(run.err);
        ASSERT_EQ(err.size(), 1u) << run.err;
        const std::string start = "dalmirot-results: " + held + ": locked: ";
        EXPECT_EQ(err[0].substr(0, start.size()), start) << err[0];
        const auto out = Lines(run.out);
        ASSERT_EQ(out.size(), 9u) << run.out;
        // The readable file is the second argument, yet its block comes first on stdout, as the
        // locked one leaves its line on stderr alone.
        EXPECT_EQ(out[0].substr(0, other.size() + 2), other + ": ");
        EXPECT_EQ(
            out[8],
            "total: 3 sessions in 1 database, 2 finished, 1 not finished; 1 database could not be read");
    }
    // The station was closed at the end of the block above. The same file now reads without error,
    // so the refusal came from the lock and not from the copy.
    const CommandRun released = RunProgram({held});
    EXPECT_EQ(released.code, 0) << released.err;
    EXPECT_EQ(released.err, "");
}

}  // namespace
}  // namespace dm::resultstool_test
