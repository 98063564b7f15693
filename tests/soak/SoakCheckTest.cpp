// The robot student and its checker: a whole test played by the robot program through the real
// window leaves the results database as its journal says; every kind of damage the checker exists
// for is found in a database changed after the run; a save left pending is resolved once, as found.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Check.h"
#include "DbTestEnv.h"
#include "Journal.h"
#include "ProgramDir.h"

namespace fs = std::filesystem;

namespace dm::test {
namespace {

using robot::CheckResult;
using robot::CheckRobot;
using robot::CheckTarget;
using robot::Entry;
using robot::ReadJournal;

// Runs the robot program to its end; returns its exit status.
int RunRobot(const std::string& dir, const std::string& journal, unsigned seed) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string s = std::to_string(seed);
        ::execl(DM_ROBOT_EXE, DM_ROBOT_EXE, "--dir", dir.c_str(), "--login", "student1", "--password",
                "alpha1", "--seed", s.c_str(), "--journal", journal.c_str(), "--wait", "0", "5",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ResFile(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(fs::path(dir) / "ResBase"))
        if (e.path().extension() == ".res") return e.path().string();
    return {};
}

bool HasNote(const CheckResult& r, const std::string& part) {
    for (const std::string& n : r.notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

std::string Notes(const CheckResult& r) {
    std::string s;
    for (const std::string& n : r.notes) s += n + "\n";
    return s;
}

// One whole robot test (autosave every 3 seconds), made once; each test works on a copy.
class RobotRun : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new std::string(MakeProgramDir("control"));
        std::ofstream(*dir_ + "/DMconfig.ini", std::ios::app) << "autosave=3\r\n";
        status_ = RunRobot(*dir_, *dir_ + ".journal", 21);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_EQ(status_, 0);
        dir = MakeTempDir("soak") + "/run";
        fs::copy(*dir_, dir, fs::copy_options::recursive);
        fs::copy_file(*dir_ + ".journal", dir + ".journal");
        target = {dir + ".journal", dir, "student1", "/usr/bin/gfix"};
    }
    std::vector<Entry> journal() const { return ReadJournal(target.journal); }
    // The last completed save of the journal.
    Entry lastSave() const {
        Entry last;
        for (const Entry& e : journal())
            if (e.kind == "save") last = e;
        return last;
    }
    void exec(const std::string& sql) {
        SideDb side(ResFile(dir));
        side.Exec(sql);
    }

    static std::string* dir_;
    static int status_;
    std::string dir;
    CheckTarget target;
};
std::string* RobotRun::dir_ = nullptr;
int RobotRun::status_ = -1;

TEST_F(RobotRun, AWholeTestIsInTheDatabaseAsJournaled) {
    const auto j = journal();
    int saves = 0, autosaves = 0, completed = 0;
    bool ended = false, quest = false, finished = false;
    for (const Entry& e : j) {
        saves += e.kind == "save";
        autosaves += e.kind == "save" && e.get("why") == "auto";
        completed += e.kind == "saved";
        ended = ended || e.kind == "ending";
        quest = quest || e.kind == "questdone";
        finished = finished || e.kind == "finished";
    }
    EXPECT_GE(saves, 12);
    EXPECT_EQ(completed, saves) << "no save was left pending";
    EXPECT_GT(autosaves, 0) << "the robot never kept a changed answer on screen for the autosave";
    EXPECT_TRUE(ended && quest && finished);
    const CheckResult r = CheckRobot(target);
    EXPECT_EQ(r.lost, 0) << Notes(r);
    EXPECT_EQ(r.mismatched, 0) << Notes(r);
    EXPECT_GT(r.checks, 14) << "every task, the session, the end and the questionnaire";
}

struct Damage {
    const char* name;
    std::string sql;   // %T the task of the last save, %A a task with answer rows
    bool lost;         // counted as lost, else as mismatched
    const char* note;  // part of the finding
};

TEST_F(RobotRun, EveryDamageIsFound) {
    // The task of the last save that spent time on it: its undoing changes the row. (A save at the end,
    // a moment after reaching a task, may have written nothing the damage below would take back.)
    std::string task;
    for (const Entry& e : journal())
        if (e.kind == "save" && e.num("s") > 0) task = e.get("t");
    ASSERT_FALSE(task.empty());
    std::string choice;  // a task with answer rows
    for (const Entry& e : journal())
        if (e.kind == "state" && e.num("y") >= 2 && e.num("y") <= 5) choice = e.get("t");
    ASSERT_FALSE(choice.empty());
    const Damage cases[] = {
        {"a save undone", "update r_results set soltime=0, result=null where ttaskid=%T", true, "saved task"},
        {"an answer changed",
         "update r_answs set tanswid=tanswid+1000 where resultid in (select id from r_results "
         "where ttaskid=%A)",
         false, "saved task"},
        {"time given back", "update r_fios set SecRemained=SecRemained+60", true, "SecRemained"},
        {"an answer row gone",
         "delete from r_answs where resultid in (select id from r_results where ttaskid=%A)", false,
         "answer rows"},
        {"the end counted twice", "update r_resgrps set nfios=nfios+1", false, "counted 2 times"},
        {"the end undone", "update r_fios set finished='n'", true, "end of the test"},
        {"the questionnaire half gone", "delete from a_answs", false, "questionnaire rows"},
        {"a second session",
         "insert into r_fios (id, resgrpid, name, finished) select id+100, resgrpid, name, "
         "finished from r_fios",
         false, "2 sessions"},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        SetUp();
        std::string sql = d.sql;
        for (std::size_t p; (p = sql.find("%T")) != std::string::npos;) sql.replace(p, 2, task);
        for (std::size_t p; (p = sql.find("%A")) != std::string::npos;) sql.replace(p, 2, choice);
        exec(sql);
        const CheckResult r = CheckRobot(target);
        EXPECT_GT(d.lost ? r.lost : r.mismatched, 0) << Notes(r);
        EXPECT_TRUE(HasNote(r, d.note)) << Notes(r);
    }
}

TEST_F(RobotRun, ADamagedFileFailsTheValidation) {
    const std::string file = ResFile(dir);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4096 * 12);
        const std::string junk(4096 * 3, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    target.gfix = "/usr/bin/gfix";
    const CheckResult r = CheckRobot(target);
    EXPECT_GT(r.mismatched, 0);
}

// A save journaled but not completed (the kill came during it): the database decides, once.
TEST_F(RobotRun, APendingSaveIsResolvedByTheDatabase) {
    const Entry last = lastSave();
    const auto pend = [&](const std::string& solTime, const std::string& remain) {
        std::ofstream(target.journal, std::ios::app)
            << "save k=999 t=" << last.get("t") << " y=" << last.get("y") << " s=" << solTime
            << " r=" << last.fields.at("r") << " a=" << last.fields.at("a")
            << " why=next changed=0 remain=" << remain << " .\n";
    };
    const auto resolved = [&] {
        std::string applied;
        for (const Entry& e : journal())
            if (e.kind == "resolved" && e.get("k") == "999") applied += e.get("applied");
        return applied;
    };
    const std::int64_t s = last.num("s"), remain = last.num("remain");

    // Not written: the database holds the save before it.
    pend(std::to_string(s + 4), std::to_string(remain - 4));
    CheckResult r = CheckRobot(target);
    EXPECT_EQ(r.lost + r.mismatched, 0) << Notes(r);
    EXPECT_EQ(resolved(), "0");
    r = CheckRobot(target);
    EXPECT_EQ(r.lost + r.mismatched, 0) << Notes(r);
    EXPECT_EQ(resolved(), "0") << "resolved once";

    // Written: the database holds it, and it is expected from then on.
    SetUp();
    pend(std::to_string(s + 4), std::to_string(remain - 4));
    exec("update r_results set soltime=" + std::to_string(s + 4) + " where ttaskid=" + last.get("t"));
    exec("update r_fios set SecRemained=" + std::to_string(remain - 4));
    r = CheckRobot(target);
    EXPECT_EQ(r.lost + r.mismatched, 0) << Notes(r);
    EXPECT_EQ(resolved(), "1");
    exec("update r_results set soltime=" + std::to_string(s) + " where ttaskid=" + last.get("t"));
    EXPECT_GT(CheckRobot(target).lost, 0) << "the resolved save is a completed one";

    // Half written: the task's time without the session's.
    SetUp();
    pend(std::to_string(s + 4), std::to_string(remain - 4));
    exec("update r_results set soltime=" + std::to_string(s + 4) + " where ttaskid=" + last.get("t"));
    r = CheckRobot(target);
    EXPECT_TRUE(HasNote(r, "partly written")) << Notes(r);
}

// A line torn by a kill is no line; the next one written after it is whole.
TEST(Journal, ATornLineIsIgnoredAndTheNextIsWhole) {
    const std::string path = MakeTempDir("journal") + "/j";
    std::ofstream(path) << "save k=1 t=5 .\nsave k=2 t=";
    {
        robot::JournalWriter w(path);
        w.append("saved", {{"k", "1"}, {"why", ""}});
    }
    const auto j = ReadJournal(path);
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].kind, "save");
    EXPECT_EQ(j[1].kind, "saved");
    EXPECT_EQ(j[1].num("k"), 1);
    EXPECT_EQ(j[1].get("why"), "") << "an empty value is written as _ and read back empty";
    EXPECT_FALSE(robot::ParseLine("save k=1 t=5"));
    EXPECT_FALSE(robot::ParseLine("save k=1 =5 ."));
}

}  // namespace
}  // namespace dm::test
