// A move as the student sees it, set against its floor.
//
// The real main window on a kit-made program directory with the 256-task programme (every variant
// with a picture), student1 signed in and the test started through the running test's own start.
// (a) A move: a changed answer on the task shown, then the click on the navigation button of the
// next position (the save of the task left, the session guard, the display) and the event loop's
// turn that paints the result, for every position in turn. Its floor: the save's and the guard's
// statements alone through the database layer, the display's statements alone, and the same decoded
// documents laid out and painted once in plain widgets, their pictures decoded beforehand.
// (b) A display without the save: LabelOnClick and the paint against the guard's and the display's
// statements and the same plain paint. A round takes every position once, product and floor
// interleaved position by position; the best round of each counts. Also the resident memory of the
// process once every task has been shown.
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchMaterials.h"
#include "Instructions.h"
#include "app/forms/MainForm.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"
#include "widgets/PictureButton.h"

using Clock = std::chrono::steady_clock;

namespace dm {
namespace {

constexpr int kTasks = 256;
constexpr int kRounds = 5;

using bench::DisplayPlan;
using bench::NoSleep;
using bench::Seconds;

// Resident memory of this process, MiB.
double ResidentMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return -1;
}

// ---- the floor's plain widgets ----

using Pictures = std::map<QString, QPixmap>;  // by lower-cased name

// A document whose pictures are decoded already.
class PlainDoc : public QTextDocument {
  public:
    const Pictures* pictures = nullptr;
    int misses = 0;

  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        if (type != QTextDocument::ImageResource) return QVariant();
        QString key = name.path();
        if (key.isEmpty()) key = name.toString();
        if (const auto it = pictures->find(key.toLower()); it != pictures->end()) return it->second;
        ++misses;
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
};

// A plain widget painting one document.
class DocWidget : public QWidget {
  public:
    // In the font the task views give their documents.
    explicit DocWidget(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        doc.setDefaultFont(ViewerFont());
    }
    PlainDoc doc;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        doc.drawContents(&p);
    }
};

// One window of plain document widgets: the task text on the left, the rest stacked on the right.
class FloorPage {
  public:
    explicit FloorPage(QSize size) {
        window_.resize(size);
        window_.show();
    }
    int misses() const {
        int n = 0;
        for (const auto& w : widgets_) n += w->doc.misses;
        return n;
    }

    // Lays out and paints the documents of a display once.
    void Show(const DisplayPlan& d, const Pictures& pictures) {
        int top = 0;
        for (std::size_t i = 0; i < d.pieces.size(); ++i) {
            if (i == widgets_.size()) widgets_.push_back(std::make_unique<DocWidget>(&window_));
            DocWidget& w = *widgets_[i];
            w.doc.pictures = &pictures;
            w.doc.setHtml(d.pieces[i].html);
            w.doc.setTextWidth(d.pieces[i].width);
            const int h = static_cast<int>(std::ceil(w.doc.size().height()));
            const int left = i == 0 ? 0 : window_.width() / 2;
            w.setGeometry(left, i == 0 ? 0 : top, static_cast<int>(d.pieces[i].width), h);
            if (i > 0) top += h;
            w.show();
            w.update();
        }
        for (std::size_t i = d.pieces.size(); i < widgets_.size(); ++i) widgets_[i]->hide();
        QApplication::processEvents();
    }

  private:
    QWidget window_;
    std::vector<std::unique_ptr<DocWidget>> widgets_;
};

Pictures DecodedPictures(const TImageCache& cache) {
    Pictures p;
    for (const TImageCacheEntry& e : cache) {
        QImage img;
        if (e.Stream && img.loadFromData(*e.Stream))
            p.emplace(QString::fromLatin1(e.Name.c_str()).toLower(), QPixmap::fromImage(img));
    }
    return p;
}

struct Best {
    double v = 1e99;
    void add(double x) { v = std::min(v, x); }
};

// ---- the run ----

struct Rig {
    Rig(TMainForm& f, TTestSession& s, RecordingSink& k) : form(f), session(s), sink(k) {}
    TMainForm& form;
    TTestSession& session;
    RecordingSink& sink;
    QDateTime now = QDateTime(QDate(2024, 5, 20), QTime(9, 0));
    std::vector<DisplayPlan> plans;
    std::vector<Pictures> pictures;
    int variant = 0;

    TestingScreen& screen() { return session.screen(); }
    TTestModel& model() { return session.model(); }
    PictureButton* button(int pos) { return screen().navigation().buttons()[static_cast<std::size_t>(pos)]; }

    // Leaves a changed answer and some seconds on the task shown.
    void changeAnswer() {
        bench::SetAnswer(model(), static_cast<std::size_t>(model().CurrentSlot()), ++variant);
        form.ctx().Run.AnswerChanged = true;
        form.ctx().Run.ElapsedTicks = 3;
        now = now.addSecs(1);
    }

    // A move to a position as the student's click makes it, the paint timed with it.
    double moveTo(int p) {
        changeAnswer();
        const auto t0 = Clock::now();
        button(p)->click();
        QApplication::processEvents();
        const double t = Seconds(Clock::now() - t0);
        if (model().CurrentPos != p) throw std::runtime_error("the move to " + bench::N(p) + " failed");
        return t;
    }
    // A display of a position without the save, with its paint.
    double displayAt(int p) {
        const auto t0 = Clock::now();
        screen().presenter().LabelOnClick(button(p));
        QApplication::processEvents();
        return Seconds(Clock::now() - t0);
    }
    double moves() {
        double t = 0;
        for (int p = 0; p < kTasks; ++p) t += moveTo(p);
        return t;
    }
    double displays() {
        double t = 0;
        for (int p = 0; p < kTasks; ++p) t += displayAt(p);
        return t;
    }

    // The floor of a position, split into statements (the guard's among them) and the plain layout
    // and paint; with the save of the position before when withSave.
    struct FloorTimes {
        double sql = 0, paint = 0, guard = 0;
        double total() const { return sql + paint; }
    };
    void floorAt(FloorPage& page, int p, bool withSave, FloorTimes& t) {
        bench::SavePlan save;
        const int shown = model().CurrentPos;
        if (withSave) {
            model().CurrentPos = (p + kTasks - 1) % kTasks;
            changeAnswer();
            save = bench::PlanSave(form.ctx(), model(), now);
            model().CurrentPos = shown;
        }
        const auto t0 = Clock::now();
        if (withSave) bench::FloorSave(form.ctx(), save, form.resultsDb());
        const auto tg = Clock::now();
        bench::FloorGuard(form.ctx(), form.resultsDb());
        t.guard += Seconds(Clock::now() - tg);
        bench::FloorDisplaySql(form.taskDb(), plans[static_cast<std::size_t>(p)]);
        const auto t1 = Clock::now();
        page.Show(plans[static_cast<std::size_t>(p)], pictures[static_cast<std::size_t>(p)]);
        t.sql += Seconds(t1 - t0);
        t.paint += Seconds(Clock::now() - t1);
    }
    double floors(FloorPage& page, bool withSave) {
        FloorTimes t;
        for (int p = 0; p < kTasks; ++p) floorAt(page, p, withSave, t);
        return t.total();
    }

    // One round of every position, product and floor interleaved position by position (the order
    // of the two swapped every round), so that a change in the machine's speed during the round
    // meets both alike. Keeps the best round of each side.
    Best product, floor;
    FloorTimes bestFloor;
    void round(FloorPage& page, bool withSave, bool productFirst) {
        double own = 0;
        FloorTimes f;
        for (int p = 0; p < kTasks; ++p) {
            if (!productFirst) floorAt(page, p, withSave, f);
            own += withSave ? moveTo(p) : displayAt(p);
            if (productFirst) floorAt(page, p, withSave, f);
        }
        product.add(own);
        if (f.total() < floor.v) bestFloor = f;
        floor.add(f.total());
    }
    void resetBest() {
        product = floor = Best{};
        bestFloor = FloorTimes{};
    }
};

int RunBench() {
    bench::LargeProgramme programme("dmmovebench", kTasks);
    RecordingSink sink;
    NoSleep sleeper;
    TMainForm form(programme.dir(), {});
    if (!form.ctx().StartupOk) throw std::runtime_error("start-up failed");
    if (!form.ctx().ControlMode()) throw std::runtime_error("the programme is not in control mode");
    form.signInLoop = nullptr;  // the bench signs in and starts by itself
    {
        SignInEnv se(form.ctx(), form.log(), sink, form.taskDb(), form.resultsDb(), &sleeper);
        TSignIn signIn(se);
        if (signIn.EnterNext(QStringLiteral("student1"), QStringLiteral("alpha1")) != TEnterOutcome::Accepted)
            throw std::runtime_error("sign-in refused");
    }
    TTestSession& session = *form.session();
    Rig rig{form, session, sink};
    form.services().sink = &sink;
    form.services().sleeper = &sleeper;
    form.services().clock = [&rig] { return rig.now; };
    form.services().ticks = nullptr;  // ticks by direct calls
    form.resize(1280, 800);
    form.show();
    QApplication::processEvents();
    if (!session.Start() || session.model().TaskCount() != static_cast<std::size_t>(kTasks))
        throw std::runtime_error("the start failed");
    QApplication::processEvents();

    rig.moves();  // every task shown once
    const double rss = ResidentMiB();
    for (int p = 0; p < kTasks; ++p) {
        rig.button(p)->click();
        rig.plans.push_back(bench::PlanDisplay(rig.screen(), form.ctx(), sink));
        rig.pictures.push_back(DecodedPictures(rig.plans.back().pictures));
    }
    QApplication::processEvents();
    if (!sink.entries.empty())
        throw std::runtime_error("message: " + sink.entries.front().text.toStdString());

    FloorPage page(form.size());
    for (int r = 0; r < kRounds; ++r) rig.round(page, true, r % 2 == 0);
    const Best move = rig.product, moveFloor = rig.floor;
    const Rig::FloorTimes moveParts = rig.bestFloor;
    rig.resetBest();
    for (int r = 0; r < kRounds; ++r) rig.round(page, false, r % 2 == 0);
    const Best display = rig.product, displayFloor = rig.floor;
    const Rig::FloorTimes displayParts = rig.bestFloor;
    if (!sink.entries.empty())
        throw std::runtime_error("message: " + sink.entries.front().text.toStdString());
    if (page.misses() > 0)
        throw std::runtime_error("the floor missed " + bench::N(page.misses()) + " pictures");

    // For a profiler to attach to: DM_BENCH_PROFILE_DISPLAY=seconds repeats the displays that long,
    // DM_BENCH_PROFILE_FLOOR=seconds their floors.
    const auto profile = [](const char* variable, const char* what, const std::function<long()>& round) {
        const int secs = qEnvironmentVariableIntValue(variable);
        if (secs <= 0) return;
        std::fprintf(stderr, "profiling %s for %d s, pid %d\n", what, secs, static_cast<int>(::getpid()));
        const auto t0 = Clock::now();
        long shown = 0;
        while (Seconds(Clock::now() - t0) < secs) shown += round();
        std::fprintf(stderr, "profiled %ld displays, %.3f ms each\n", shown, secs * 1e3 / shown);
    };
    profile("DM_BENCH_PROFILE_DISPLAY", "displays", [&] {
        for (int p = 0; p < kTasks; ++p) {
            rig.screen().presenter().LabelOnClick(rig.button(p));
            QApplication::processEvents();
        }
        return static_cast<long>(kTasks);
    });
    profile("DM_BENCH_PROFILE_FLOOR", "floors", [&] {
        rig.floors(page, false);
        return static_cast<long>(kTasks);
    });
    {  // the work of the GUI thread, which the load of the machine does not change
        bench::ThreadInstructions counter;
        if (counter.available()) {
            const std::int64_t a = counter.read();
            rig.displays();
            const std::int64_t b = counter.read();
            rig.floors(page, false);
            const std::int64_t c = counter.read();
            std::printf("display instructions (mean of %d, this thread): %.0f k; floor %.0f k; ratio %.3f\n",
                        kTasks, (b - a) / 1e3 / kTasks, (c - b) / 1e3 / kTasks,
                        static_cast<double>(b - a) / static_cast<double>(c - b));
        }
    }
    {  // where a display's time goes: its guard, the rest up to the paint, the paint
        TaskPresenter& tp = rig.screen().presenter();
        const std::function<bool()> realGuard = tp.beforeShow;
        double guard = 0, shown = 0, painted = 0;
        tp.beforeShow = [&] {
            const auto t0 = Clock::now();
            const bool held = realGuard();
            guard += Seconds(Clock::now() - t0);
            return held;
        };
        for (int p = 0; p < kTasks; ++p) {
            const auto t1 = Clock::now();
            tp.LabelOnClick(rig.button(p));
            const auto t2 = Clock::now();
            QApplication::processEvents();
            shown += Seconds(t2 - t1);
            painted += Seconds(Clock::now() - t2);
        }
        tp.beforeShow = realGuard;
        std::printf(
            "display parts (mean of %d): guard %.3f ms, the rest of the display %.3f ms, paint %.3f ms\n",
            kTasks, guard * 1e3 / kTasks, (shown - guard) * 1e3 / kTasks, painted * 1e3 / kTasks);
        // The window's own painting of a move: its task title bar.
        const auto t0 = Clock::now();
        for (int p = 0; p < kTasks; ++p) form.repaint(rig.screen().TaskTitleRect());
        std::printf("window title bar repaint %.3f ms\n", Seconds(Clock::now() - t0) * 1e3 / kTasks);
    }
    const double ms = 1e3 / kTasks;
    std::printf(
        "move (mean of %d, best of %d rounds): %.3f ms; floor %.3f ms = statements %.3f + plain paint "
        "%.3f\n",
        kTasks, kRounds, move.v * ms, moveFloor.v * ms, moveParts.sql * ms, moveParts.paint * ms);
    std::printf(
        "display with paint (mean of %d, best of %d rounds): %.3f ms; floor %.3f ms = statements %.3f "
        "(the guard's %.3f) + plain paint %.3f\n",
        kTasks, kRounds, display.v * ms, displayFloor.v * ms, displayParts.sql * ms, displayParts.guard * ms,
        displayParts.paint * ms);
    std::printf("rss_mib=%.1f\n", rss);
    form.hide();
    std::printf("move_ratio=%.3f\n", move.v / moveFloor.v);
    std::printf("display_ratio=%.3f\n", display.v / displayFloor.v);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) { return dm::bench::WindowBenchMain(argc, argv, "move_bench", dm::RunBench); }
