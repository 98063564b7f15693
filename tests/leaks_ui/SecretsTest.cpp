// A testing room run with the event log on: no secret of the room reaches the log, standard error,
// any file the program wrote or left, or any write of the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "DbTestEnv.h"
#include "LeakScan.h"
#include "RoomSession.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "content/CryptUnit.h"

namespace dm::test {
namespace {

// What the program wrote: files new or changed in its directory, every file of the temporary and lock
// folders (at the end and while the test ran), its standard error, every write of the engine.
struct Written {
    std::string prog;
    std::vector<std::string> folders;
    TreeContents before;  // the program directory before the run
    std::string stderrPath;
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> copies;  // where, bytes: taken while running
    std::vector<std::pair<off64_t, std::string>> engineWrites;

    std::vector<std::string> Files() const {
        std::vector<std::string> files = WrittenSince(before, {prog});
        for (const std::string& f : FilesUnder(folders)) files.push_back(f);
        return files;
    }
    void CopyFolders() {
        for (const std::string& f : FilesUnder(folders))
            copies.emplace_back(f + " (while running)", ReadBytes(f));
    }
    std::vector<Finding> Scan(const std::vector<Needle>& needles) {
        std::vector<Finding> found;
        for (const std::string& f : Files()) FindNeedles(f, ReadBytes(f), needles, found);
        for (const auto& [where, bytes] : copies) FindNeedles(where, bytes, needles, found);
        FindNeedles("standard error", ReadBytes(stderrPath), needles, found);
        std::lock_guard<std::mutex> g(mutex);
        for (const auto& [offset, bytes] : engineWrites)
            FindNeedles("an engine write at " + std::to_string(offset), bytes, needles, found);
        return found;
    }
    EngineWriteWatch::Check Recorder() {
        return [this](int, std::string_view bytes, off64_t offset) {
            std::lock_guard<std::mutex> g(mutex);
            engineWrites.emplace_back(offset, std::string(bytes));
        };
    }
};

bool Contains(const std::vector<Finding>& found, const std::string& label, const std::string& where) {
    for (const Finding& f : found)
        if (f.label == label && f.where.find(where) != std::string::npos) return true;
    return false;
}

TEST(NoSecrets, NoSecretOfTheRoomIsWrittenAnywhere) {
    const PrivateFolders& pf = Private();
    const Room& room = TheRoom();
    const std::string prog = MakeRoomProgramDir();
    ASSERT_NE(ReadBytes(prog + "/DMconfig.ini").find("needlog=yes"), std::string::npos) << "the log is on";
    Written written;
    written.prog = prog;
    written.folders = {pf.tmp, pf.lock};
    written.before = TakeContents({prog});
    written.stderrPath = pf.root + "/stderr-secrets.txt";
    RoomRun run;
    std::size_t midway = 0;
    run.whileRunning = [&] {
        written.CopyFolders();
        midway = written.copies.size();
    };
    std::size_t engineWrites = 0;
    {
        EngineWriteWatch watch(written.Recorder());
        StderrCapture capture(written.stderrPath);
        RunRoomSession(prog, run);
        engineWrites = watch.writes();
    }
    if (HasFatalFailure()) return;
    EXPECT_EQ(run.boxes.size(), 3) << run.boxes.join(" | ").toStdString();  // recovery, two end questions
    EXPECT_GT(engineWrites, 0u) << "the engine's writes were watched";
    EXPECT_GT(midway, 0u) << "the engine's lock files while it runs";

    std::vector<Needle> needles = RoomNeedles(room);
    ASSERT_GE(run.setKeys.size(), 2u);
    for (const std::string& k : run.setKeys) AddBinaryNeedles(needles, "a test-set key", k);
    for (const Needle& n : needles) ASSERT_GE(n.bytes.size(), 6u) << n.label << ": too short to be unique";

    const std::vector<std::string> files = written.Files();
    bool log = false, results = false;
    for (const std::string& f : files) {
        log = log || f.find("/Logs/") != std::string::npos;
        results = results || f.find("/ResBase/") != std::string::npos;
    }
    EXPECT_TRUE(log && results) << "the run wrote its log and its results file";
    const std::vector<Finding> found = written.Scan(needles);
    EXPECT_TRUE(found.empty()) << Describe(found);
    std::printf(
        "searched %zu files, %zu taken while running, standard error and %zu engine writes for %zu "
        "needles\n",
        files.size(), midway, engineWrites, needles.size());

    // The same scan sees a secret put where the program writes: the program's own log, standard
    // error, the temporary and lock folders, and the results database through the engine.
    const RoomStudent& s = room.students.at(0);
    {
        EventLog planted;
        RecordingSink sink;
        ASSERT_TRUE(planted.OpenLogFile(prog, "station", true, false, &sink));
        planted.WriteLog(s.password);
    }
    {
        StderrCapture capture(written.stderrPath);
        std::fprintf(stderr, "%s\n", s.typed.constData());
    }
    std::ofstream(pf.tmp + "/planted") << LowerHex(room.pageKey);
    std::ofstream(pf.lock + "/planted") << std::string(BaseKey());
    {
        EngineWriteWatch watch(written.Recorder());
        SideDb side(run.resFile);
        side.Exec("update r_fios set name='" + room.enginePassword + "'");
    }
    const std::vector<Finding> plantedFound = written.Scan(needles);
    const std::string who = "password of " + s.login;
    EXPECT_TRUE(Contains(plantedFound, who + " (Windows-1251)", "/Logs/")) << Describe(plantedFound);
    EXPECT_TRUE(Contains(plantedFound, who + " (UTF-8)", "standard error")) << Describe(plantedFound);
    EXPECT_TRUE(Contains(plantedFound, "page key (hex)", pf.tmp)) << Describe(plantedFound);
    EXPECT_TRUE(Contains(plantedFound, "base key", pf.lock)) << Describe(plantedFound);
    EXPECT_TRUE(Contains(plantedFound, "engine password (Windows-1251)", "an engine write"))
        << Describe(plantedFound);
    EXPECT_TRUE(Contains(plantedFound, "engine password (Windows-1251)", "/ResBase/"))
        << Describe(plantedFound);
    std::filesystem::remove(pf.tmp + "/planted");
    std::filesystem::remove(pf.lock + "/planted");
}

}  // namespace
}  // namespace dm::test
