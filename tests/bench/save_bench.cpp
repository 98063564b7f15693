// The save of a task and the end of a test, set against the engine floor.
//
// The 256-task programme of the start benchmark, signed in as a real student and started. (a) The
// save of a task with a changed answer, SaveResultsQuestions, for each task type (type 1 writes no
// answer row, only the time rows, and is timed like the others). Its floor: the save's statements
// issued alone through the database layer in one transaction, with the same values. (b) The end of
// a test, CloseSession, against a minimal client's end: one EXECUTE BLOCK closing the session row
// while it is held and counting it in its group, one commit. Each round runs product and floor once, in
// alternating order; the medians count.
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchMaterials.h"
#include "Kit.h"
#include "app/Startup.h"
#include "assembly/TestAssembly.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "results/Completion.h"
#include "screen/AnswerSave.h"
#include "screen/SessionGuard.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace dm {
namespace {

constexpr int kTasks = 256;
// --check N: the floor's equivalence checks alone, on a programme of N tasks.
int gCheckTasks = 0;
constexpr int kSaveRounds = 301;
constexpr int kEndRounds = 301;

using bench::FloorSave;
using bench::N;
using bench::NoSleep;
using bench::PlanSave;
using bench::SavePlan;
using bench::Seconds;
using bench::SetAnswer;

void Run(db::Transaction& tx, const std::string& sql) { db::Statement(tx, sql).execute(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A clock one second further at every reading, from whole seconds an hour ahead of now: every end
// of a test is the group's latest.
struct SteppingClock {
    QDateTime t = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 3600);
    QDateTime next() { return t = t.addSecs(1); }
};

// ---- (a) the save of a task ----

// The rows one save touches, as text: the answer rows apart from the time rows.
struct SavedState {
    std::string answers, times;
    bool operator==(const SavedState&) const = default;
};

SavedState ReadSaved(const TSessionContext& ctx, db::Connection& resDb, std::int32_t taskId) {
    db::Transaction tx(resDb);
    tx.begin();
    const db::Row res =
        db::Query(tx, "select id, soltime, result from r_results where fioid=" + N(ctx.ResFioId) +
                          " and ttaskid=" + N(taskId))
            .front();
    const std::string r = N(res.int32("id"));
    SavedState s;
    for (const db::Row& row :
         db::Query(tx, "select answno, tanswid from r_answs where resultid=" + r + " order by answno"))
        s.answers += N(row.int32("answno")) + ":" + N(row.int32("tanswid")) + " ";
    for (const db::Row& row : db::Query(tx, "select answer from r_inputansws where resultid=" + r))
        s.answers.append(1, '[').append(row.blob("answer")).append(1, ']');
    const db::Row fio =
        db::Query(tx, "select secremained, enddate from r_fios where id=" + N(ctx.ResFioId)).front();
    s.times = N(res.int32("soltime")) +
              (res.isNull("result") ? " null " : " " + N(res.int32("result")) + " ") +
              N(fio.int32("secremained")) + " " + fio.bytes("enddate");
    tx.commit();
    return s;
}

struct SaveRig {
    TSessionContext& ctx;
    TTestModel& model;
    db::Connection& resDb;
    TSaveEnv env;
    QDateTime now;

    // Leaves the task at pos with a changed answer and some seconds on it.
    void prepare(int pos, int variant) {
        model.CurrentPos = pos;
        SetAnswer(model, static_cast<std::size_t>(model.CurrentSlot()), variant);
        ctx.Run.AnswerChanged = true;
        ctx.Run.ElapsedTicks = 3;
        now = now.addSecs(1);
    }
    double product() {
        const auto t0 = Clock::now();
        if (SaveResultsQuestions(env) != SaveOutcome::Saved) throw std::runtime_error("the save failed");
        return Seconds(Clock::now() - t0);
    }
    double floor(const SavePlan& p) {
        const auto t0 = Clock::now();
        FloorSave(ctx, p, resDb);
        return Seconds(Clock::now() - t0);
    }
};

// The floor writes what the save writes: the save of answer A, then of answer B, then the floor of
// answer A from the state before the first save must leave the rows as the first save did.
void CheckSaveFloor(SaveRig& rig, int pos) {
    const std::size_t slot = rig.model.ShowOrder[static_cast<std::size_t>(pos)];
    const std::int32_t taskId = rig.model.TaskVariants[slot].TaskId;
    const std::int32_t solTime = rig.model.TaskVariants[slot].SolTime;
    rig.prepare(pos, 0);
    const SavePlan planA = PlanSave(rig.ctx, rig.model, rig.now);
    rig.product();
    const SavedState a = ReadSaved(rig.ctx, rig.resDb, taskId);
    const std::string rowsA = bench::SessionRows(rig.resDb, rig.ctx.ResFioId);
    rig.prepare(pos, 1);
    rig.product();
    const SavedState b = ReadSaved(rig.ctx, rig.resDb, taskId);
    rig.floor(planA);
    const SavedState f = ReadSaved(rig.ctx, rig.resDb, taskId);
    if (bench::SessionRows(rig.resDb, rig.ctx.ResFioId) != rowsA)
        throw std::runtime_error("the floor leaves other rows than the save at position " + N(pos));
    const bool writesAnswers = rig.model.TaskTypes[slot] != kTaskTypedUnrecorded;
    if (b.times == a.times || (writesAnswers && b.answers == a.answers))
        throw std::runtime_error("the second save changed nothing at position " + N(pos));
    if (!(f == a))
        throw std::runtime_error("the floor writes other values than the save at position " + N(pos) + ": " +
                                 f.answers + "| " + f.times + " against " + a.answers + "| " + a.times);
    rig.model.TaskVariants[slot].SolTime = solTime;
}

struct TypeFigures {
    int type = 0;
    std::size_t tasks = 0;
    double product = 0, floor = 0;  // medians, seconds
};

TypeFigures BenchType(SaveRig& rig, int type, const std::vector<int>& positions) {
    std::vector<double> prod, flr;
    for (int r = 0; r < kSaveRounds; ++r) {
        const int pos = positions[static_cast<std::size_t>(r) % positions.size()];
        rig.prepare(pos, r);
        const SavePlan plan = PlanSave(rig.ctx, rig.model, rig.now);
        if (r % 2 == 0) {
            prod.push_back(rig.product());
            flr.push_back(rig.floor(plan));
        } else {
            flr.push_back(rig.floor(plan));
            prod.push_back(rig.product());
        }
    }
    return {type, positions.size(), Median(prod), Median(flr)};
}

// ---- (b) the end of a test ----

// The session row's finished mark and the group's count and end date, as text.
std::string ReadEnd(const TSessionContext& ctx, db::Connection& resDb) {
    db::Transaction tx(resDb);
    tx.begin();
    const db::Row row = db::Query(tx,
                                  "select rf.finished, rg.nfios, rg.enddate from r_fios rf join r_resgrps rg "
                                  "on rg.id=rf.resgrpid where rf.id=" +
                                      N(ctx.ResFioId))
                            .front();
    const std::string s =
        row.bytes("finished") + " " + N(row.int32("nfios")) + " " + ResultsDateTimeText(GroupEndDate(row));
    tx.commit();
    return s;
}

std::string EndAfter(const std::string& finished, std::int32_t nfios, const QDateTime& at) {
    return finished + " " + N(nfios) + " " + ResultsDateTimeText(at);
}

struct EndFigures {
    double product = 0, floor = 0;
};

EndFigures BenchEnd(TSessionContext& ctx, db::Connection& resDb, TCompletionEnv& env, SteppingClock& clock,
                    int rounds) {
    // The end takes an open session only: each round reopens it first, untimed.
    auto reopen = [&] {
        db::Transaction tx(resDb);
        tx.begin();
        Run(tx, "update r_fios set finished='n' where id=" + N(ctx.ResFioId));
        tx.commit();
    };
    auto product = [&] {
        reopen();
        const auto t0 = Clock::now();
        if (!CloseSession(env)) throw std::runtime_error("the end failed");
        return Seconds(Clock::now() - t0);
    };
    auto floor = [&] {
        reopen();
        const QDateTime now = clock.next();
        const auto t0 = Clock::now();
        bench::FloorEnd(ctx, resDb, now);
        return Seconds(Clock::now() - t0);
    };
    {  // the floor writes what the end writes: the mark, one more student, the latest end date
        product();
        const std::int32_t n = std::stoi(ReadEnd(ctx, resDb).substr(2));
        floor();
        if (ReadEnd(ctx, resDb) != EndAfter("y", n + 1, clock.t))
            throw std::runtime_error("the floor writes other values than the end: " + ReadEnd(ctx, resDb));
        product();
        if (ReadEnd(ctx, resDb) != EndAfter("y", n + 2, clock.t))
            throw std::runtime_error("the end writes other values than expected: " + ReadEnd(ctx, resDb));
        // A closed session is not held: the floor writes nothing.
        bool refused = false;
        try {
            bench::FloorEnd(ctx, resDb, clock.next());
        } catch (const std::runtime_error&) {
            refused = true;
        }
        if (!refused || ReadEnd(ctx, resDb) != EndAfter("y", n + 2, clock.t.addSecs(-1)))
            throw std::runtime_error("the floor closed a closed session: " + ReadEnd(ctx, resDb));
    }
    if (rounds == 0) return {};
    std::vector<double> prod, flr;
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            prod.push_back(product());
            flr.push_back(floor());
        } else {
            flr.push_back(floor());
            prod.push_back(product());
        }
    }
    return {Median(prod), Median(flr)};
}

// ---- the run ----

int RunBench() {
    const int tasks = gCheckTasks > 0 ? gCheckTasks : kTasks;
    bench::LargeProgramme programme("dmsavebench", tasks);
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection startupDb, resDb, taskDb;
    NoSleep sleeper;
    bench::StartAndSignIn(programme.dir(), ctx, log, sink, startupDb, resDb, &sleeper);
    db::ConnectParams kp;
    kp.database = ctx.KamDatabaseName;
    kp.password = ctx.EnginePassword;
    taskDb.attach(kp);
    TTestModel model;
    TAssemblyEnv aenv{{ctx, taskDb, resDb, &log, &sink, &sleeper, {}}, model, {}};
    if (BeginTestStart(aenv) != StartOutcome::Started) throw std::runtime_error("the start failed");
    if (model.TaskCount() != static_cast<std::size_t>(tasks)) throw std::runtime_error("wrong structure");
    if (!ctx.ControlMode()) throw std::runtime_error("the programme is not in control mode");

    SaveRig rig{ctx, model, resDb, TSaveEnv{{ctx, taskDb, resDb, &log, &sink, &sleeper, {}}, model}, {}};
    rig.now = QDateTime(QDate(2024, 5, 20), QTime(9, 0));
    rig.env.clock = [&rig] { return rig.now; };

    std::vector<TypeFigures> types;
    for (int type = kTaskTypedUnrecorded; type <= kTaskTypedAnswer; ++type) {
        std::vector<int> positions;
        for (int p = 0; p < tasks; ++p)
            if (model.TaskTypes[model.ShowOrder[static_cast<std::size_t>(p)]] == type) positions.push_back(p);
        if (positions.empty()) throw std::runtime_error("no task of type " + N(type) + " in the programme");
        CheckSaveFloor(rig, positions.front());
        if (gCheckTasks == 0) types.push_back(BenchType(rig, type, positions));
    }
    if (!sink.entries.empty())
        throw std::runtime_error("message: " + sink.entries.front().text.toStdString());

    SteppingClock clock;
    TCompletionEnv cenv{ctx, taskDb, resDb, &log, &sink, &sleeper, [&clock] { return clock.next(); }};
    const EndFigures end = BenchEnd(ctx, resDb, cenv, clock, gCheckTasks > 0 ? 0 : kEndRounds);
    if (gCheckTasks > 0) {
        std::printf("the save's and the end's floors write what the product writes (%d tasks)\n", tasks);
        return 0;
    }

    double prodSum = 0, floorSum = 0;
    for (const TypeFigures& t : types) {
        std::printf("save type %d (%zu tasks, median of %d): %.3f ms; floor %.3f ms; ratio %.3f\n", t.type,
                    t.tasks, kSaveRounds, t.product * 1e3, t.floor * 1e3, t.product / t.floor);
        prodSum += t.product;
        floorSum += t.floor;
    }
    std::printf("save, one of each type: %.3f ms; floor %.3f ms\n", prodSum * 1e3, floorSum * 1e3);
    std::printf("end (median of %d): %.3f ms; floor %.3f ms\n", kEndRounds, end.product * 1e3,
                end.floor * 1e3);
    taskDb.detach();
    resDb.detach();
    startupDb.detach();
    std::printf("save_ratio=%.3f\n", prodSum / floorSum);
    std::printf("end_ratio=%.3f\n", end.product / end.floor);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check") dm::gCheckTasks = std::stoi(argv[2]);
    return dm::bench::WindowBenchMain(argc, argv, "save_bench", dm::RunBench);
}
