// Fuzz target of the rows of a results database as a station reads them back: a real session's file
// (signed in, started and saved through the core once, on a kit program directory) is changed by the
// ops decoded from the input (ResRowsOps.h), then the same student signs in again (the earlier-session
// read, the recovery question answered yes), the session is resumed, and the results command reads
// the file. Nothing may crash or throw out; every run ends started, refused or with a coded message.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>

#include "../flow/FlowFixture.h"
#include "ReportFormat.h"
#include "ResRowsOps.h"
#include "ResultsReport.h"
#include "screen/AnswerLogic.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"

namespace {

using namespace dm;
using namespace dm::flow;

// Every broken expectation ends here. The abort is what a fuzzer or a replay sees as a crash, so
// the input is kept, and the texts the program showed are printed first to tell how far the run
// got. As it never returns, callers need no value or break after it.
[[noreturn]] void Fail(const std::string& what, const QStringList& texts = {}) {
    std::fprintf(stderr, "resrows: %s\n", what.c_str());
    for (const QString& t : texts) std::fprintf(stderr, "  shown: %s\n", t.toStdString().c_str());
    std::abort();
}

// Holds paths only. Each input overwrites the file at resPath with the one at original, so
// original must never be opened for writing, or later runs would start from changed rows.
struct Fixture {
    std::string dir;
    std::string resPath;   // the one results file of the directory, as the session left it
    std::string original;  // a copy of it outside ResBase
};

// The task at display position p answered as the screen would, with the option p picks.
void AnswerAt(TTestModel& m, int p) {
    // The position goes in first because CurrentSlot() takes no argument. p counts places in the
    // display order, while the tables below are indexed by slot.
    m.CurrentPos = p;
    const int slot = m.CurrentSlot();
    const auto& options = m.TaskAnswers.at(static_cast<std::size_t>(slot));
    // The modulo spreads the picks over the options: position 6 of a task with 4 options takes
    // index 2. A task without options gets 0, which also avoids a modulo by zero.
    const std::int32_t id =
        options.empty() ? 0 : options.at(static_cast<std::size_t>(p) % options.size()).AnswerId;
    switch (m.TaskTypes.at(static_cast<std::size_t>(slot))) {
        case kTaskSingleChoice:
            ChooseSingle(m, slot, id);
            break;
        case kTaskMultiChoice:
            // Ticks the first two options whatever p is. at() throws if the task has fewer than
            // two, so the control materials must give each multiple-choice task met here at least
            // two.
            SetMultiChoice(m, slot, {{options.at(0).AnswerId, true}, {options.at(1).AnswerId, true}});
            break;
        case kTaskOrdering:
        case kTaskMatching:
            RankClick(m, slot, id);
            break;
        default:
            // The typed text differs by position, for example "-4" at position 4, so saved answers
            // can be told apart.
            SetInputAnswer(m, slot, "-" + std::to_string(p));
            break;
    }
}

// student1's session: signed in, started, and the first tasks answered and saved.
Fixture MakeFixture() {
    // Drives one whole session in the order a station does: start-up, sign-in, start, guard, then
    // answer and save. Each step needs the one before it, and any other outcome than success
    // aborts, as no input could be judged against a broken fixture.
    Fixture f;
    f.dir = MakeProgramDir("control");
    Station st(f.dir);
    if (!st.started) Fail("start-up of the fixture");
    if (st.SignIn("student1", "alpha1") != TEnterOutcome::Accepted)
        Fail("sign-in of the fixture", st.Texts());
    if (st.Start() != StartOutcome::Started) Fail("start of the fixture", st.Texts());
    if (!GuardTaskDisplay(st.ctx, st.resDb, &st.log, &st.sink)) Fail("guard of the fixture", st.Texts());
    const int n = static_cast<int>(st.model.TaskCount());
    // Every second position is answered: with 5 tasks, positions 0, 2 and 4. The saved session
    // thus holds both answered and unanswered tasks for the ops to change.
    for (int p = 0; p < n; p += 2) {
        AnswerAt(st.model, p);
        // AnswerAt gets only the model, so the run's change flag and elapsed ticks are set by hand
        // before each save. The ticks differ from save to save: 7 at position 0, 11 at position 4.
        st.ctx.Run.AnswerChanged = true;
        st.ctx.Run.ElapsedTicks = 7 + p;
        // The save gets a fixed clock, so the time it is handed does not depend on when the
        // fixture is made.
        TSaveEnv env{{st.ctx, st.taskDb, st.resDb, &st.log, &st.sink, &st.sleeper,
                      [] { return QDateTime(QDate(2025, 3, 7), QTime(10, 20, 0)); }},
                     st.model};
        if (SaveResultsQuestions(env) != SaveOutcome::Saved) Fail("save of the fixture", st.Texts());
    }
    // The path is noted while the session still has it, and the copy is taken only after
    // ReleaseResults, so that it shows the file as the finished session left it.
    f.resPath = st.ctx.ResFileName;
    st.ReleaseResults();
    f.original = f.dir + "/session.res.orig";
    if (!QFile::copy(QString::fromStdString(f.resPath), QString::fromStdString(f.original)))
        Fail("copy of the fixture's results file");
    return f;
}

// The static local is built on the first call and shared by every later one. The engine is
// prepared before the session that uses it. Callers get a reference to the one fixture and must
// leave it as it is.
Fixture& TheFixture() {
    static Fixture f = [] {
        PrepareTestEngine();
        return MakeFixture();
    }();
    return f;
}

// ResBase as the session left it, with nothing else in it.
void ResetResults(const Fixture& f) {
    // Hidden files are listed too, so none stays behind from the last run. Removal results are not
    // tested here, but QFile::copy never overwrites, so a results file that could not be removed
    // makes the copy below fail and the run abort.
    QDir base(QString::fromStdString(f.dir + "/ResBase"));
    for (const QString& e : base.entryList(QDir::Files | QDir::Hidden)) base.remove(e);
    if (!QFile::copy(QString::fromStdString(f.original), QString::fromStdString(f.resPath)))
        Fail("copy of the results file");
    // QFile::copy carries over the permissions of its source; setting them here gives the owner
    // read and write access whatever the original has.
    QFile::setPermissions(QString::fromStdString(f.resPath), QFile::ReadOwner | QFile::WriteOwner);
}

// RESROWS_VERBOSE=1: one line per run on stderr (what was taken, how it ended, what was shown).
void Say(const std::string& what, const RecordingSink* sink = nullptr) {
    // Read once per process. Only the presence of the variable counts, so setting it to 0 turns
    // the output on as well.
    static const bool verbose = std::getenv("RESROWS_VERBOSE") != nullptr;
    if (!verbose) return;
    std::string shown;
    if (sink)
        for (const auto& e : sink->entries) shown += " [" + e.text.left(60).toStdString() + "]";
    std::fprintf(stderr, "  %s%s\n", what.c_str(), shown.c_str());
}

// A coded message is one whose text begins with this prefix; the same word further on does not
// count. If the wording of coded messages changes, this has to change with it, or every fatal end
// will be reported as uncoded.
bool AnyCoded(const RecordingSink& sink) {
    for (const auto& e : sink.entries)
        if (e.text.startsWith(QString::fromUtf8("Код "))) return true;
    return false;
}

// A resumed or restarted session the screen can show: every slot once in the display order, the
// per-slot tables of one length, each answer order a permutation of the task's options.
void CheckModel(const TTestModel& m) {
    // Lengths are compared first because the loops below index these tables by slot.
    const std::size_t n = m.TaskCount();
    if (m.ShowOrder.size() != n || m.TaskVariants.size() != n || m.TaskTypes.size() != n ||
        m.TaskAnswers.size() != n || m.AnswerOrder.size() != n || m.SingleChoice.size() != n ||
        m.MultiChoice.size() != n || m.RankChoice.size() != n || m.InputAnswers.size() != n)
        Fail("model tables of different lengths");
    // n entries, each below n and none repeated, must be a permutation. With n = 3, the order 2,
    // 0, 2 fails at its third entry. The range test stands first so that seen is not indexed
    // beyond its end.
    std::vector<bool> seen(n, false);
    for (std::uint8_t s : m.ShowOrder) {
        if (s >= n || seen[s]) Fail("display order is not a permutation");
        seen[s] = true;
    }
    for (std::size_t s = 0; s < n; ++s) {
        std::vector<bool> used(m.TaskAnswers[s].size(), false);
        // Without this test an order holding only 0 would pass for a task with two options,
        // although option 1 would never be shown.
        if (m.AnswerOrder[s].size() != used.size()) Fail("answer order of another length");
        for (std::uint8_t k : m.AnswerOrder[s]) {
            if (k >= used.size() || used[k]) Fail("answer order is not a permutation");
            used[k] = true;
        }
    }
}

// Accepts any ending that was explained to the user: staying needs some message, ending needs a
// coded message and a request to terminate. Only an accepted sign-in goes on to the start.
void SignInAndResume(const Fixture& f) {
    Station st(f.dir);
    if (!st.started) Fail("start-up", st.Texts());
    // The one scripted reply, meant for the recovery question.
    st.sink.answers = {MsgAnswer::Ok};
    const TEnterOutcome in = st.SignIn("student1", "alpha1");
    Say("sign-in " + std::to_string(static_cast<int>(in)), &st.sink);
    switch (in) {
        case TEnterOutcome::Accepted:
            break;
        case TEnterOutcome::Stay:
            if (st.sink.entries.empty()) Fail("sign-in stayed without a word");
            return;
        case TEnterOutcome::Ending:
            if (!AnyCoded(st.sink) || !st.sink.terminateRequested) Fail("sign-in ended uncoded", st.Texts());
            return;
        default:
            Fail("sign-in left the program", st.Texts());
    }
    // The sign-in's messages are dropped so that the checks below see only what the start showed.
    // Otherwise an earlier message would hide a refusal without a word.
    st.sink.entries.clear();
    const StartOutcome start = st.Start();
    Say("start " + std::to_string(static_cast<int>(start)), &st.sink);
    switch (start) {
        case StartOutcome::Started:
            // The model is checked only after a successful start; the other outcomes promise no
            // session to show.
            CheckModel(st.model);
            break;
        case StartOutcome::Refused:
            if (st.sink.entries.empty()) Fail("start refused without a word");
            break;
        case StartOutcome::Fatal:
            if (!AnyCoded(st.sink) || !st.sink.terminateRequested) Fail("start ended uncoded", st.Texts());
            break;
    }
}

// Refusing a damaged file is a valid result as long as a reason is given. Once the file is read,
// both formats must produce some text, even if the ops deleted every row.
void Report(const Fixture& f) {
    resultstool::FileReport report;
    std::string reason;
    if (!resultstool::ReadResultsDatabase(f.resPath, {}, &report, &reason)) {
        if (reason.empty()) Fail("the results command failed without a reason");
        Say("report refused: " + reason);
        return;
    }
    const std::vector<resultstool::FileReport> all{report};
    if (resultstool::FormatText(all, 0).empty() || resultstool::FormatCsv(all).empty())
        Fail("an empty report");
}

// The seed corpus: one file per case, each a few ops.
void WriteSeeds(const std::string& dir) {
    using fuzz::ColumnIndex;
    using fuzz::RowOp;
    // The value comes before the rows here, unlike in RowOp, since most cases need no row. In
    // tanswid_other_task the trailing 0, 0, 9 mean value 0, row 0 and source row 9. For ops on
    // whole rows or tables the column merely names the table.
    auto op = [](std::uint8_t kind, const char* table, const char* column, std::int64_t value = 0,
                 std::uint8_t row = 0, std::uint8_t from = 0, std::uint8_t fill = 0) {
        return fuzz::EncodeOp(RowOp{kind, ColumnIndex(table, column), row, from, value, fill});
    };
    // Joined strings are ops applied in order. secremained_bigint widens the column first because
    // 1LL << 40 does not fit a 32-bit integer, and the engine would refuse it otherwise.
    const std::vector<std::pair<const char*, std::string>> seeds{
        {"untouched", ""},
        {"secremained_negative", op(fuzz::kSetNumber, "r_fios", "SecRemained", -1)},
        {"secremained_huge", op(fuzz::kSetNumber, "r_fios", "SecRemained", 2147483647)},
        {"secremained_null", op(fuzz::kSetNull, "r_fios", "SecRemained")},
        {"secremained_bigint", op(fuzz::kWiden, "r_fios", "SecRemained", 0) +
                                   op(fuzz::kSetNumber, "r_fios", "SecRemained", 1LL << 40)},
        {"finished_null", op(fuzz::kSetNull, "r_fios", "finished")},
        {"finished_long",
         op(fuzz::kWiden, "r_fios", "finished") + op(fuzz::kSetText, "r_fios", "finished", 250, 0, 0, 'n')},
        {"login_empty", op(fuzz::kSetText, "r_fios", "name", 0)},
        {"session_twice", op(fuzz::kAddRow, "r_fios", "id")},
        {"session_gone", op(fuzz::kDeleteAll, "r_fios", "id")},
        {"dates_extreme",
         op(fuzz::kSetText, "r_fios", "startdate", 0) + op(fuzz::kSetText, "r_fios", "enddate", 1)},
        {"taskno_zero", op(fuzz::kSetNumber, "r_results", "taskno", 0, 3)},
        {"taskno_beyond", op(fuzz::kSetNumber, "r_results", "taskno", 15, 3)},
        {"taskno_negative", op(fuzz::kSetNumber, "r_results", "taskno", -2147483647 - 1, 5)},
        {"taskno_null", op(fuzz::kSetNull, "r_results", "taskno", 0, 2)},
        {"taskno_text", op(fuzz::kWiden, "r_results", "taskno", 1) +
                            op(fuzz::kSetText, "r_results", "taskno", 3, 1, 0, 'x')},
        {"taskno_twice", op(fuzz::kCopyValue, "r_results", "taskno", 0, 1, 0)},
        {"showntaskno_twice", op(fuzz::kCopyValue, "r_results", "showntaskno", 0, 1, 0)},
        {"ttaskid_twice", op(fuzz::kCopyValue, "r_results", "ttaskid", 0, 1, 0)},
        {"ttaskid_unknown", op(fuzz::kSetNumber, "r_results", "ttaskid", 2147483647, 4)},
        {"soltime_huge", op(fuzz::kSetAll, "r_results", "soltime", 2147483647)},
        {"fioid_null", op(fuzz::kSetNull, "r_results", "fioid", 0, 6)},
        {"result_row_gone", op(fuzz::kDeleteRow, "r_results", "id", 0, 5)},
        {"result_rows_gone", op(fuzz::kDeleteAll, "r_results", "id")},
        {"result_row_extra", op(fuzz::kAddRow, "r_results", "id", 0, 2)},
        {"answno_beyond", op(fuzz::kSetNumber, "r_answs", "answno", 100, 2) +
                              op(fuzz::kSetNumber, "r_answs", "answno", -1, 3)},
        {"answno_null", op(fuzz::kSetNull, "r_answs", "answno", 0, 1)},
        {"tanswid_unknown", op(fuzz::kSetAll, "r_answs", "tanswid", 2147483647)},
        {"tanswid_other_task", op(fuzz::kCopyValue, "r_answs", "tanswid", 0, 0, 9)},
        {"answ_rows_gone", op(fuzz::kDeleteAll, "r_answs", "resultid")},
        {"answ_row_extra",
         op(fuzz::kAddRow, "r_answs", "resultid", 0, 1) + op(fuzz::kAddRow, "r_answs", "resultid", 0, 1)},
        {"typed_answer_long", op(fuzz::kSetText, "r_inputansws", "answer", 1 << 20, 0, 0, '9')},
        {"typed_answer_nul", op(fuzz::kSetText, "r_inputansws", "answer", 17, 0, 0, 0)},
        {"typed_answer_gone", op(fuzz::kDeleteAll, "r_inputansws", "resultid")},
        {"typed_answer_twice", op(fuzz::kAddRow, "r_inputansws", "resultid")},
        {"group_gone", op(fuzz::kDeleteAll, "r_resgrps", "id")},
        {"group_nfios_negative", op(fuzz::kSetNumber, "r_resgrps", "nfios", -2147483647 - 1)},
        {"group_name_long", op(fuzz::kSetText, "r_resgrps", "groupname", 70000, 0, 0, 0xC0)},
        {"versions_gone", op(fuzz::kDeleteAll, "versions", "resversion")},
    };
    for (const auto& [name, bytes] : seeds) {
        // The folder must exist already, as the stream does not create it. A failed open leaves
        // the stream in a failed state, which the test after the write reports.
        std::ofstream out(dir + "/" + name, std::ios::binary);
        out << bytes;
        if (!out) Fail("cannot write the seed " + std::string(name));
    }
}

}  // namespace

// The engine's own allocations of its first attach, held until the process ends: not this program's.
extern "C" const char* __lsan_default_suppressions();
// LeakSanitizer looks this function up by name, hence the C linkage. A pattern matches any frame
// of the allocation's stack, so memory the engine allocates on a call from this program is left
// out of leak reports too.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfbclient.so\nleak:libtommath.so\nleak:__gconv_lookup_cache\n";
}

// RESROWS_WRITE_SEEDS=<folder>: writes the seed corpus there and ends.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Comes before the fixture, so writing seeds needs neither the engine nor a program directory.
    if (const char* seeds = std::getenv("RESROWS_WRITE_SEEDS")) {
        WriteSeeds(seeds);
        std::exit(0);
    }
    // Built here so that the first input does not bear the cost of the session.
    TheFixture();
    return 0;
}

// Each input starts from the same restored file, so a crash can be replayed from its bytes alone,
// whatever ran before.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Fixture& f = TheFixture();
    const std::vector<fuzz::RowOp> ops = fuzz::DecodeOps(data, size);
    try {
        ResetResults(f);
        {
            // The inner block ends the life of this connection before the sign-in opens the same
            // file.
            DbFile res(f.resPath);
            // The ops are applied inside the argument of Say, so they run whether or not output is
            // on; removing this line as mere logging would leave the file unchanged. "ops 3/5"
            // means the engine took three of five.
            Say("ops " + std::to_string(fuzz::ApplyOps(res.c, ops)) + "/" + std::to_string(ops.size()));
        }
        SignInAndResume(f);
        // Runs after the station of SignInAndResume is gone, and so reads the file with whatever
        // the resumed session wrote to it.
        Report(f);
    } catch (const std::exception& e) {
        // Damaged rows must end in an outcome or a message, so an exception that gets this far is
        // a failure. Fail aborts rather than throws, so failed checks inside the try do not pass
        // through here.
        Fail(std::string("uncaught exception: ") + e.what());
    } catch (...) {
        Fail("uncaught exception of another type");
    }
    return 0;
}
