// The cost of starting a test and of showing one task, set against the engine floor.
//
// A kit-made program directory with a programme of 256 task sets (every variant with a picture),
// signed in as a real student. (a) The whole start, BeginTestStart: structure, draw, start records
// in the guarded write. Its floor: the same statements issued alone through the database layer in
// the same transactions. (b) Showing a task, LabelOnClick on the shown main window, for every
// position in turn. Its floor: the display's statements alone, plus the layout of the same decoded
// HTML (task text, instruction line, options) in plain QTextDocuments at the widths the views got.
// Rounds alternate product and floor; the best round of each counts.
#include <unistd.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>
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
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestingScreen.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace dm {
namespace {

constexpr int kTasks = 256;
// --check N: the floor's equivalence checks alone, on a programme of N tasks.
int gCheckTasks = 0;
constexpr int kStartRounds = 9;
constexpr int kDisplayRounds = 5;

using bench::DisplayPlan;
using bench::FloorDisplaySql;
using bench::N;
using bench::NoSleep;
using bench::Piece;
using bench::PlanDisplay;
using bench::Seconds;

// ---- (a) the start ----

// ---- (b) a task display ----

// A document laying out decoded HTML alone, its pictures decoded from the cached streams.
class LayoutDoc : public QTextDocument {
  public:
    explicit LayoutDoc(const TImageCache& cache) : cache_(cache) {}

  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type != QTextDocument::ImageResource) return QVariant();
        QString key = name.path();
        if (key.isEmpty()) key = name.toString();
        QImage img;
        if (const QByteArray* b = CachedImageStream(cache_, ToCp1251(key)); b && img.loadFromData(*b))
            return img;
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }

  private:
    const TImageCache& cache_;
};

double FloorDisplayLayout(const DisplayPlan& d) {
    double h = 0;
    for (const Piece& p : d.pieces) {
        LayoutDoc doc(d.pictures);
        doc.setDefaultFont(ViewerFont());
        doc.setHtml(p.html);
        doc.setTextWidth(p.width);
        h += doc.size().height();
    }
    return h;
}

// One display as the student's click makes it; the task view's layout is forced, as its paint would.
void ShowPosition(TestingScreen& screen, int pos) {
    PictureButton* b = screen.navigation().buttons()[static_cast<std::size_t>(pos)];
    screen.presenter().LabelOnClick(b);
    screen.Questions->document()->documentLayout()->documentSize();
}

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

    // (a) the start
    auto start = [&] {
        const auto t0 = Clock::now();
        if (BeginTestStart(env) != StartOutcome::Started) throw std::runtime_error("the start failed");
        return Seconds(Clock::now() - t0);
    };
    start();  // warms the caches; its model gives the floor's statements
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

    // (b) the display
    screen.GenerateLabels();
    screen.InitMainWindowObjects();
    form->show();
    QApplication::processEvents();
    std::vector<DisplayPlan> plans;
    for (int p = 0; p < kTasks; ++p) {
        ShowPosition(screen, p);
        plans.push_back(PlanDisplay(screen, form->ctx(), sink));
    }
    if (!sink.entries.empty())
        throw std::runtime_error("message: " + sink.entries.front().text.toStdString());
    QApplication::processEvents();
    // Each display as a click makes it, then the event loop's turn (its paint), timed apart.
    double paintTime = 0;
    auto displays = [&] {
        double shown = 0, painted = 0;
        for (int p = 0; p < kTasks; ++p) {
            const auto t0 = Clock::now();
            ShowPosition(screen, p);
            const auto t1 = Clock::now();
            QApplication::processEvents();
            shown += Seconds(t1 - t0);
            painted += Seconds(Clock::now() - t1);
        }
        paintTime = paintTime == 0 ? painted : std::min(paintTime, painted);
        return shown;
    };
    double sqlOnly = 0, layoutOnly = 0;
    auto floorDisplays = [&] {
        double sql = 0, layout = 0;
        for (const DisplayPlan& d : plans) {
            const auto t0 = Clock::now();
            FloorDisplaySql(form->taskDb(), d);
            const auto t1 = Clock::now();
            FloorDisplayLayout(d);
            sql += Seconds(t1 - t0);
            layout += Seconds(Clock::now() - t1);
        }
        if (sql + layout < sqlOnly + layoutOnly || sqlOnly + layoutOnly == 0) {
            sqlOnly = sql;
            layoutOnly = layout;
        }
        return sql + layout;
    };
    Best displayBest, displayFloor;
    for (int r = 0; r < kDisplayRounds; ++r) {
        if (r % 2 == 0) {
            displayBest.add(displays());
            displayFloor.add(floorDisplays());
        } else {
            displayFloor.add(floorDisplays());
            displayBest.add(displays());
        }
        QApplication::processEvents();
    }
    {  // where a display's time goes: the parts it is made of, each alone
        auto each = [&](auto&& f) {
            const auto t0 = Clock::now();
            for (int p = 0; p < kTasks; ++p) f(p);
            return Seconds(Clock::now() - t0) * 1e3 / kTasks;
        };
        // For a profiler to attach to: DM_BENCH_PROFILE_DISPLAY=seconds repeats the displays that long.
        if (const int secs = qEnvironmentVariableIntValue("DM_BENCH_PROFILE_DISPLAY"); secs > 0) {
            std::fprintf(stderr, "profiling displays for %d s, pid %d\n", secs, static_cast<int>(::getpid()));
            const auto t0 = Clock::now();
            for (int p = 0; Seconds(Clock::now() - t0) < secs; p = (p + 1) % kTasks) ShowPosition(screen, p);
        }
        const double paint = each([&](int) { form->PaintNow(); });
        const double nav = each([&](int) { screen.navigation().Refresh(); });
        std::printf("display parts: window repaint %.3f ms, navigation refresh %.3f ms\n", paint, nav);
    }
    std::size_t pieces = 0;
    for (const DisplayPlan& d : plans) pieces += d.pieces.size();
    std::printf(
        "display (mean of %d, best of %d rounds): %.3f ms; floor %.3f ms = sql %.3f + html layout %.3f "
        "(%zu documents)\n",
        kTasks, kDisplayRounds, displayBest.v * 1e3 / kTasks, displayFloor.v * 1e3 / kTasks,
        sqlOnly * 1e3 / kTasks, layoutOnly * 1e3 / kTasks, pieces);
    std::printf("the paint that follows a display (event loop, not counted): %.3f ms\n",
                paintTime * 1e3 / kTasks);
    form->hide();
    form->taskDb().detach();
    resDb.detach();
    startupDb.detach();
    std::printf("start_ratio=%.3f\n", startBest.v / startFloor.v);
    std::printf("display_ratio=%.3f\n", displayBest.v / displayFloor.v);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check") dm::gCheckTasks = std::stoi(argv[2]);
    return dm::bench::WindowBenchMain(argc, argv, "start_bench", dm::RunBench);
}
