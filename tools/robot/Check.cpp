/*
 * Replays a robot's journal into the state the database ought to hold, then reads the results
 * database and records differences as lost or mismatched. run() folds the journal first, because
 * the database checks compare against what fold() leaves in f_; checkDatabase() then goes from the
 * session row to its tasks and to the end of the test. A save still pending is settled in
 * checkTasks() before the saved states are compared, and the outcome goes back into the journal.
 * Findings gather in r_ through check(), and gfix, if given, looks at a copy of the file last.
 */
#include "Check.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "Journal.h"
#include "db/Database.h"

namespace fs = std::filesystem;

namespace dm::robot {

namespace {

std::string N(std::int64_t v) { return std::to_string(v); }

struct Pending {
    std::int64_t k = 0;
    TaskState state;
    std::int64_t remain = 0;
};

struct BlockTask {
    TaskState state;
    std::int64_t rows = 0;
};

// What the journal says the database holds.
struct Folded {
    std::map<std::int32_t, TaskState> expected;            // by task id: the last save, else the start's
    std::map<std::int32_t, std::vector<TaskState>> older;  // every state a later save replaced
    std::optional<std::int64_t> remain;                    // SecRemained of the last save
    std::optional<Pending> pending;
    std::vector<BlockTask> tasks;  // the last resumed or started model
    std::int64_t fio = 0;
    bool started = false, ending = false, questDone = false, already = false;
    std::optional<std::pair<std::int64_t, std::int64_t>> quest;  // a_quests, a_answs rows
};

// Serves for one run(): fold() adds to f_ without clearing it, and the findings pile up in r_. The
// target is held by reference and must outlive the object.
class Checker {
  public:
    explicit Checker(const CheckTarget& t) : t_(t) {}
    CheckResult run();

  private:
    void fold(const std::vector<Entry>& journal);
    void checkModel(const Entry& started, const std::vector<BlockTask>& block);
    void checkDatabase(db::Connection& c);
    void checkTasks(db::Transaction& tx, std::int64_t fio, std::int64_t secRemained);
    void checkEnd(db::Transaction& tx, std::int64_t fio, const std::string& finished);
    void validate(const std::string& file);
    TaskState initial(const TaskState& s) const { return {s.taskId, s.type, 0, false, s.answer}; }
    bool isInitial(const TaskState& s) const { return s.solTime == 0 && !s.answered; }
    // Counts the check whether it holds or not; a failed one raises exactly one of the two
    // counters and adds one note. With ok false and lost true, checks and lost both go up by one.
    void check(bool ok, bool lost, const std::string& note) {
        ++r_.checks;
        if (ok) return;
        ++(lost ? r_.lost : r_.mismatched);
        r_.notes.push_back((lost ? "lost: " : "mismatched: ") + note);
    }

    const CheckTarget& t_;
    CheckResult r_;
    Folded f_;
};

std::string Describe(const TaskState& s) {
    return "task " + N(s.taskId) + " soltime " + N(s.solTime) + (s.answered ? " answered" : "") + " answer " +
           s.answer;
}

void Checker::fold(const std::vector<Entry>& journal) {
    std::optional<Entry> started;
    std::vector<BlockTask> block;
    // Turns the pending save into the expected state and keeps the one it replaces, so that a
    // database left behind can be told from a wrong one. The reset comes last because p refers
    // into f_.pending.
    const auto apply = [&] {
        const Pending& p = *f_.pending;
        if (auto it = f_.expected.find(p.state.taskId); it != f_.expected.end())
            f_.older[p.state.taskId].push_back(it->second);
        f_.expected[p.state.taskId] = p.state;
        f_.remain = p.remain;
        f_.pending.reset();
    };
    for (const Entry& e : journal) {
        if (e.kind == "save") {
            f_.pending = Pending{e.num("k"), StateOf(e), e.num("remain")};
        } else if ((e.kind == "saved" || e.kind == "resolved") && f_.pending && f_.pending->k == e.num("k")) {
            // A "resolved" line comes from an earlier check, and its applied field says whether
            // the save reached the database; "saved" carries no such field and counts as applied
            // by its kind.
            if (e.kind == "saved" || e.get("applied") == "1")
                apply();
            else
                f_.pending.reset();
        } else if (e.kind == "started") {
            // Only remembered here. A start cut off before its "ready" is not compared, and the
            // next "started" empties the block again.
            started = e;
            block.clear();
        } else if (e.kind == "state") {
            block.push_back({StateOf(e), e.num("rows")});
        } else if (e.kind == "ready" && started) {
            checkModel(*started, block);
            // A task not saved yet keeps the state the start gave it.
            for (const BlockTask& t : block) f_.expected.emplace(t.state.taskId, t.state);
            f_.tasks = block;
            f_.started = true;
        } else if (e.kind == "box") {
            check(false, false, "a box ended the robot: " + Unhex(e.get("text")));
        } else if (e.kind == "mismatch") {
            check(false, false, "controls of task " + e.get("t") + " show " + Unhex(e.get("what")));
        } else if (e.kind == "ending") {
            f_.ending = true;
        } else if (e.kind == "quest") {
            f_.quest = std::make_pair(e.num("q"), e.num("a"));
        } else if (e.kind == "questdone") {
            f_.questDone = true;
        } else if (e.kind == "already") {
            f_.already = true;
        }
    }
}

// The model a start or a resume showed equals what the saves before it left.
void Checker::checkModel(const Entry& started, const std::vector<BlockTask>& block) {
    const bool resumed = started.get("resumed") == "1";
    check(block.size() == static_cast<std::size_t>(started.num("n")) && !block.empty(), false,
          "the model of a start has " + N(static_cast<std::int64_t>(block.size())) + " tasks");
    // After one completed start the program has to resume, and resume the same session; f_.fio
    // still holds the earlier id here.
    if (f_.started) {
        check(resumed, false, "a second session was started instead of the resume");
        check(started.num("fio") == f_.fio, false, "the resume took session " + started.get("fio"));
    }
    f_.fio = started.num("fio");
    for (const BlockTask& b : block) {
        const auto it = f_.expected.find(b.state.taskId);
        // More time saved than shown means a save is gone: 40 s saved and 25 s resumed is lost,
        // while 40 s on both sides with another answer is mismatched.
        if (it != f_.expected.end())
            check(b.state == it->second, it->second.solTime > b.state.solTime,
                  "resumed " + Describe(b.state) + ", saved " + Describe(it->second));
        else
            check(isInitial(b.state), false, "resumed " + Describe(b.state) + " never saved");
    }
    if (resumed && f_.remain)
        check(started.num("remain") == *f_.remain, false,
              "resumed with " + started.get("remain") + " s left, saved " + N(*f_.remain));
}

// A task's state as its rows hold it.
TaskState ReadTask(db::Transaction& tx, const db::Row& result, const TaskState& like) {
    TaskState s{like.taskId, like.type, result.int32("soltime"),
                !result.isNull("result") && result.int32("result") == 0, "_"};
    const std::string id = N(result.int32("id"));
    std::vector<std::int32_t> ids;
    for (const db::Row& a :
         db::Query(tx, "select tanswid from r_answs where resultid=" + id + " order by answno"))
        ids.push_back(a.int32("tanswid"));
    switch (like.type) {
        case 2:
            s.answer = ids.empty() ? "_" : N(ids.front());
            break;
        case 3:
            // Ticks are compared as a set, sorted and without -1 entries. The ranks below keep
            // both their order and a -1.
            s.answer = JoinIds(ids, true);
            break;
        case 4:
        case 5:
            s.answer = JoinIds(ids, false);
            break;
        case 6: {
            const auto rows = db::Query(tx, "select answer from r_inputansws where resultid=" + id);
            // The undoubling goes on one past the apostrophe it keeps, so that four in a row
            // become two and not one.
            std::string text = rows.empty() ? std::string() : rows.front().blob("answer");
            // Stored with every apostrophe doubled.
            for (std::size_t p = text.find("''"); p != std::string::npos; p = text.find("''", p + 1))
                text.erase(p, 1);
            s.answer = text.empty() ? "_" : Hex(text);
            break;
        }
        default:
            break;
    }
    return s;
}

void Checker::checkTasks(db::Transaction& tx, std::int64_t fio, std::int64_t secRemained) {
    // The name does not get in the way of db::Query, since only namespaces and types are looked up
    // before "::". A task without a result row is absent here, and db[...] further down then
    // yields a default state.
    std::map<std::int32_t, TaskState> db;
    const auto results = db::Query(
        tx, "select id, ttaskid, showntaskno, soltime, result from r_results where fioid=" + N(fio));
    check(results.size() == f_.tasks.size(), false,
          N(static_cast<std::int64_t>(results.size())) + " result rows for " +
              N(static_cast<std::int64_t>(f_.tasks.size())) + " tasks");
    for (std::size_t p = 0; p < f_.tasks.size(); ++p) {
        const BlockTask& b = f_.tasks[p];
        const db::Row* row = nullptr;
        for (const db::Row& r : results)
            if (r.int32("ttaskid") == b.state.taskId) row = &r;
        // Positions count from 0 here and from 1 in showntaskno, so f_.tasks[0] has to be shown as
        // task 1.
        check(row && row->int32("showntaskno") == static_cast<std::int32_t>(p) + 1, false,
              "task " + N(b.state.taskId) + " is not shown as task " + N(static_cast<std::int64_t>(p) + 1));
        if (!row) continue;
        db[b.state.taskId] = ReadTask(tx, *row, b.state);
        const std::string id = N(row->int32("id"));
        const auto answs = db::Query(tx, "select count(*) as n from r_answs where resultid=" + id);
        const auto typed = db::Query(tx, "select count(*) as n from r_inputansws where resultid=" + id);
        check(answs.at(0).int64("n") == b.rows && typed.at(0).int64("n") == (b.state.type == 6 ? 1 : 0),
              false,
              "task " + N(b.state.taskId) + " has " + N(answs.at(0).int64("n")) + " answer rows, not " +
                  N(b.rows));
    }

    // The save under way at the kill: wholly there or not at all.
    if (f_.pending) {
        // A copy, since f_.pending is reset below while p is still needed to update the expected
        // state.
        const Pending p = *f_.pending;
        const auto it = f_.expected.find(p.state.taskId);
        const TaskState before = it != f_.expected.end() ? it->second : initial(p.state);
        const TaskState& now = db[p.state.taskId];
        // State and remaining time have to match together. With 40 s used and 560 s left before,
        // and a save of 55 s and 545 s, the database may hold 55/545 (applied) or 40/560 (absent);
        // 55/560 is partly written.
        const bool applied = now == p.state && secRemained == p.remain;
        const bool absent = (it != f_.expected.end() ? now == before : isInitial(now)) &&
                            (!f_.remain || secRemained == *f_.remain);
        check(applied || absent, false,
              "save " + N(p.k) + " partly written: " + Describe(now) + ", " + N(secRemained) + " s left");
        // Lets the next fold() close the save by its number k. If both readings fit, applied wins;
        // a partly written save is recorded as not applied.
        JournalWriter(t_.journal).append("resolved", {{"k", N(p.k)}, {"applied", applied ? "1" : "0"}});
        f_.pending.reset();
        if (applied) {
            if (it != f_.expected.end()) f_.older[p.state.taskId].push_back(it->second);
            f_.expected[p.state.taskId] = p.state;
            f_.remain = p.remain;
        }
    }

    for (const auto& [task, want] : f_.expected) {
        // Creates a default state when the task has no row; its time of 0 then counts as behind a
        // saved time above 0.
        const TaskState& now = db[task];
        // Behind the journal (an earlier state, or less time than saved): a save lost.
        bool older = now.solTime < want.solTime;
        for (const TaskState& s : f_.older[task]) older = older || s == now;
        check(now == want, older, "saved " + Describe(want) + ", database " + Describe(now));
    }
    // The remaining time runs down, so more of it in the database points to a lost save: 530
    // against 500 is lost, 470 is mismatched.
    if (f_.remain)
        check(secRemained == *f_.remain, secRemained > *f_.remain,
              "SecRemained " + N(secRemained) + ", saved " + N(*f_.remain));
}

void Checker::checkEnd(db::Transaction& tx, std::int64_t fio, const std::string& finished) {
    // coalesce turns the null sum of an empty table into 0. One finished session must add exactly
    // 1 over all groups together, an unfinished one 0.
    const auto groups = db::Query(tx, "select coalesce(sum(nfios), 0) as n from r_resgrps");
    const std::int64_t counted = groups.at(0).int64("n");
    if (finished == "y") {
        check(f_.ending, false, "the session finished without the end being asked for");
        check(counted == 1, false, "the end counted " + N(counted) + " times");
    } else {
        check(counted == 0, false, "an unfinished session counted " + N(counted) + " times");
        check(!f_.questDone && !f_.already, true, "the end of the test is not in the database");
    }
    const std::int64_t quests =
        db::Query(tx, "select count(*) as n from a_quests where fioid=" + N(fio)).at(0).int64("n");
    const std::int64_t answers =
        db::Query(tx, "select count(*) as n from a_answs a join a_quests q on a.questid=q.id where q.fioid=" +
                          N(fio))
            .at(0)
            .int64("n");
    const auto want = f_.quest.value_or(std::make_pair(std::int64_t{0}, std::int64_t{0}));
    const bool all = quests == want.first && answers == want.second;
    // The questionnaire is there whole or not at all, and its absence is accepted only until
    // "questdone". With 2/4 journaled, 2/3 fails in either case; 0/0 fails, as lost, after
    // "questdone".
    check(all || (quests == 0 && answers == 0 && !f_.questDone), f_.questDone && quests == 0,
          "questionnaire rows " + N(quests) + "/" + N(answers) + ", journal " + N(want.first) + "/" +
              N(want.second));
}

void Checker::checkDatabase(db::Connection& c) {
    db::Transaction tx(c);
    tx.begin();
    db::Statement st(tx, "select id, finished, SecRemained from r_fios where name=?");
    st.bindBytes(0, t_.login);
    const auto fios = st.query();
    check(fios.size() <= 1, false, N(static_cast<std::int64_t>(fios.size())) + " sessions of " + t_.login);
    if (fios.empty()) {
        // A missing session is a loss once a start got as far as "ready"; in either case no result
        // rows may remain without it.
        check(!f_.started, true, "the session of " + t_.login + " is gone");
        check(db::Query(tx, "select count(*) as n from r_results").at(0).int64("n") == 0, false,
              "result rows without a session");
        return;
    }
    const db::Row& fio = fios.front();
    if (!f_.started) return;  // a start whose model was never seen: the resume's check covers it
    check(fio.int32("id") == f_.fio, false, "the session is " + N(fio.int32("id")) + ", not " + N(f_.fio));
    checkTasks(tx, f_.fio, fio.int32("SecRemained"));
    checkEnd(tx, f_.fio, fio.bytes("finished"));
    tx.commit();
}

void Checker::validate(const std::string& file) {
    // gfix runs on a copy and so leaves the robot's own file alone; the process id keeps checkers
    // running side by side apart.
    const std::string copy = fs::temp_directory_path() / ("dmsoak-" + N(::getpid()) + ".fdb");
    std::error_code ec;
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return check(false, false, "cannot copy " + file + ": " + ec.message());
    const std::string cmd = "'" + t_.gfix + "' -v -full -user SYSDBA -password masterkey '" + copy + "' 2>&1";
    std::string out;
    // Stays -1 if gfix could not be started, which fails the check below although there is no
    // output to judge.
    int status = -1;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        status = ::pclose(p);
    }
    fs::remove(copy, ec);
    // Its summary counts errors and warnings by kind. Warnings (a pointer page's copy of a data page's
    // state bits behind the page after a kill) are the engine's own to mend and are reported apart.
    int errors = 0, warnings = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The number stands behind the last colon: "Number of page warnings : 3" adds 3. Other
        // lines that are neither blank nor the summary heading add one error each, whatever number
        // they carry.
        const auto colon = line.rfind(':');
        const bool count = line.find("Number of ") != std::string::npos && colon != std::string::npos;
        if (count && line.find("warnings") != std::string::npos)
            warnings += std::atoi(line.c_str() + colon + 1);
        else if (count || (line.find_first_not_of(" \t\r") != std::string::npos &&
                           line.find("Summary of validation errors") == std::string::npos))
            ++errors;
    }
    // A non-zero exit status is accepted only when there were warnings and no error line.
    check(errors == 0 && (status == 0 || warnings > 0), false, "gfix -v -full: " + out);
    if (errors == 0 && warnings > 0) {
        r_.warnings += warnings;
        r_.notes.push_back("note: gfix -v -full: " + N(warnings) + " warnings, no error");
    }
}

CheckResult Checker::run() {
    fold(ReadJournal(t_.journal));
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(fs::path(t_.programDir) / "ResBase"))
        if (e.path().extension() == ".res") files.push_back(e.path().string());
    check(files.size() <= 1, false, N(static_cast<std::int64_t>(files.size())) + " results files");
    if (files.empty()) {
        check(!f_.started, true, "no results file after a start");
        return r_;
    }
    // An exception becomes a finding, so the notes gathered so far survive and the validation
    // still runs.
    try {
        db::Connection c;
        db::ConnectParams p;
        p.database = files.front();
        p.password = "masterkey";
        c.attach(p);
        checkDatabase(c);
        // Detached before validate() copies the file, so this checker no longer has it open.
        c.detach();
    } catch (const std::exception& e) {
        check(false, false, std::string("the results database: ") + e.what());
    }
    if (!t_.gfix.empty()) validate(files.front());
    return r_;
}

}  // namespace

CheckResult CheckRobot(const CheckTarget& t) { return Checker(t).run(); }

}  // namespace dm::robot
