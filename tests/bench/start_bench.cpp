// The cost of starting a test, set against a minimal client's start.
//
// A kit-made program directory with a programme of 256 task sets (every variant with a picture),
// signed in as a real student. The whole start, BeginTestStart: structure, draw, start records in
// the guarded write. Its floor (FloorStart): the reads the draw needs in three statements on the task
// file and the same rows written in blocks, one commit each, checked to leave the start's rows.
// Rounds alternate product and floor; the best round of each counts. A task display is measured
// against its floor by the move bench, on the real window.

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchMaterials.h"
#include "Kit.h"
#include "app/Startup.h"
#include "app/forms/MainForm.h"
#include "assembly/StartStatements.h"
#include "assembly/TestAssembly.h"
#include "common/Cp1251.h"
#include "common/EventLog.h"
#include "common/MessageSink.h"
#include "content/TaskContent.h"
#include "db/Database.h"
#include "db/GuardedWrite.h"
#include "screen/AnswerLayout.h"
#include "screen/forms/TestingScreen.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace dm {
namespace {

constexpr int kTasks = 256;
// --check N: the floor's equivalence checks alone, on a programme of N tasks.
int gCheckTasks = 0;
constexpr int kStartRounds = 9;
using bench::N;
using bench::NoSleep;
using bench::Seconds;

// ---- (a) the start ----

struct Best {
    double v = 1e99;
    void add(double x) { v = std::min(v, x); }
};

int RunBench() {
    const int tasks = gCheckTasks > 0 ? gCheckTasks : kTasks;
    bench::LargeProgramme programme("dmstartbench", tasks);
    TSessionContext ctx;
    EventLog log;
    RecordingSink sink;
    db::Connection startupDb, resDb;
    NoSleep sleeper;
    bench::StartAndSignIn(programme.dir(), ctx, log, sink, startupDb, resDb, &sleeper);

    auto form = TMainForm::WithContext(ctx);
    form->resize(1280, 800);
    db::ConnectParams kp;
    kp.database = ctx.KamDatabaseName;
    kp.password = ctx.EnginePassword;
    form->taskDb().attach(kp);
    TTestModel model;
    TImageCache cache;
    TServices services{form->ctx(), form->taskDb(), resDb, &log, &sink, &sleeper, {}};
    TestingScreen screen(services, *form, form->bitmaps(), model, cache);
    form->paintTestingScreen = [&screen](QPainter& p) { screen.Paint(p); };
    TAssemblyEnv env{services, model, {}};

    // The start, warmed once: its model gives the floor its draw.
    auto start = [&] {
        const auto t0 = Clock::now();
        if (BeginTestStart(env) != StartOutcome::Started) throw std::runtime_error("the start failed");
        return Seconds(Clock::now() - t0);
    };
    start();
    if (model.TaskCount() != static_cast<std::size_t>(tasks))
        throw std::runtime_error("structure of " + N(static_cast<std::int64_t>(model.TaskCount())) +
                                 " tasks");
    const TTestModel planModel = model;
    auto floorStart = [&] {
        const auto t0 = Clock::now();
        bench::FloorStart(form->ctx(), planModel, form->taskDb(), resDb);
        return Seconds(Clock::now() - t0);
    };
    {  // the floor leaves the rows a start leaves
        start();
        const TTestModel drawn = model;
        const std::string product = bench::SessionRows(resDb, form->ctx().ResFioId);
        const std::string floor =
            bench::SessionRows(resDb, bench::FloorStart(form->ctx(), drawn, form->taskDb(), resDb));
        if (product != floor || product.empty())
            throw std::runtime_error("the floor writes other rows than the start:\n" + product + "against\n" +
                                     floor);
    }
    if (gCheckTasks > 0) {
        std::printf("the start's floor leaves the start's rows (%d tasks)\n", tasks);
        return 0;
    }
    Best startBest, startFloor;
    for (int r = 0; r < kStartRounds; ++r) {
        if (r % 2 == 0) {
            startBest.add(start());
            startFloor.add(floorStart());
        } else {
            startFloor.add(floorStart());
            startBest.add(start());
        }
    }
    std::printf("start (best of %d, %d tasks): %.2f ms; floor %.2f ms\n", kStartRounds, kTasks,
                startBest.v * 1e3, startFloor.v * 1e3);

    form->hide();
    form->taskDb().detach();
    resDb.detach();
    startupDb.detach();
    std::printf("start_ratio=%.3f\n", startBest.v / startFloor.v);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check") dm::gCheckTasks = std::stoi(argv[2]);
    return dm::bench::WindowBenchMain(argc, argv, "start_bench", dm::RunBench);
}
