// A move as the student sees it, set against its floor.
//
// The real main window, shown as the program shows it (maximized: the size of the screen), on a
// kit-made program directory with the 256-task programme in which every variant shows a picture of
// its own, student1 signed in and the test started through the running test's own start.
// (a) A move: a changed answer on the task shown, then the click on the navigation button of the
// next position (the save of the task left with the session check and renewal in one commit, the
// display) and the event loop's turn that paints the result, for every position in turn. Its floor
// (MoveFloor): the save, check and renewal in one statement and one commit, the display's rows in one
// or two reads, and the same decoded documents laid out and painted once in plain widgets, their
// pictures decoded from the rows read and kept within the product's bound of decoded pictures.
// (b) A display without the save: LabelOnClick and the paint against the check and renewal in one
// statement and one commit, the reads and the same plain paint. A round takes every position once,
// product and floor interleaved position by position, the window of the side about to be timed
// raised first; the best round of each counts. Also the resident memory of the process once every
// task has been shown (before the floor has run).
#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchFloors.h"
#include "BenchMaterials.h"
#include "Instructions.h"
#include "MoveFloor.h"
#include "app/forms/MainForm.h"
#include "app/forms/MessageBoxSink.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/SignIn.h"
#include "signin/SignInEnv.h"
#include "widgets/DecodedPictures.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

using Clock = std::chrono::steady_clock;

namespace dm {
namespace {

constexpr int kBenchTasks = 256;
constexpr int kRounds = 5;
// The tasks of the programme: --check N runs the floor's equivalence checks alone on N tasks.
int kTasks = kBenchTasks;
bool gCheck = false;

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

struct Best {
    double v = 1e99;
    void add(double x) { v = std::min(v, x); }
};

// Waits until the X server has done every request sent so far (the drawing of the windows among
// them), so that none of it is left for the next timed step to wait for. Nothing on another platform.
void SyncDisplay() {
    QApplication::processEvents();
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* c = x11->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    QApplication::processEvents();
}

// Messages recorded, as the bench checks them; the busy cursor of every guarded write set as the
// window's own message sink sets it.
class WindowBusySink : public RecordingSink {
  public:
    explicit WindowBusySink(MessageSink& window) : window_(window) {}
    void setBusy(bool on) override { window_.setBusy(on); }

  private:
    MessageSink& window_;
};

// Raises a top-level window over the other one before its side is timed: on a display server a
// window drawn below the other would have its drawing clipped away. The exposure it brings, and
// the drawing of the other side's last step, are done before the timing starts.
class Front {
  public:
    void raise(QWidget& w) {
        if (on_ == &w) return;
        on_ = &w;
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return;  // windows do not overlap there
        w.raise();
        SyncDisplay();
    }

  private:
    QWidget* on_ = nullptr;
};

// ---- the run ----

struct Rig {
    Rig(TMainForm& f, TTestSession& s, RecordingSink& k) : form(f), session(s), sink(k) {}
    TMainForm& form;
    TTestSession& session;
    RecordingSink& sink;
    QDateTime now = QDateTime(QDate(2024, 5, 20), QTime(9, 0));
    std::vector<DisplayPlan> plans;
    std::vector<bench::DisplayMarks> marks;
    TImageCache floorBytes;  // the pictures of the rows the floor read last
    bench::FloorPictures floorPictures{DecodedPictures::kDefaultBound};
    Front front;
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
        front.raise(form);
        const auto t0 = Clock::now();
        button(p)->click();
        QApplication::processEvents();
        const double t = Seconds(Clock::now() - t0);
        if (model().CurrentPos != p) throw std::runtime_error("the move to " + bench::N(p) + " failed");
        return t;
    }
    // A display of a position without the save, with its paint.
    double displayAt(int p) {
        front.raise(form);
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

    // The floor of a position: the session's statement (with the save of the position before when
    // withSave), the display's reads, the plain layout and paint.
    struct FloorTimes {
        double check = 0, reads = 0, layout = 0, paint = 0;
        double total() const { return check + reads + layout + paint; }
    };
    void floorAt(bench::FloorPage& page, int p, bool withSave, FloorTimes& t) {
        bench::SavePlan save;
        if (withSave) {
            const int shown = model().CurrentPos;
            model().CurrentPos = (p + kTasks - 1) % kTasks;
            changeAnswer();
            save = bench::PlanSave(form.ctx(), model(), now);
            model().CurrentPos = shown;
        }
        const DisplayPlan& plan = plans[static_cast<std::size_t>(p)];
        front.raise(page.window());
        const auto t0 = Clock::now();
        if (withSave)
            bench::FloorMove(form.ctx(), save, form.resultsDb());
        else
            bench::FloorCheck(form.ctx(), form.resultsDb());
        const auto t1 = Clock::now();
        bench::FloorReads(form.taskDb(), plan, floorBytes);
        const auto t2 = Clock::now();
        page.Show(p, plan, marks[static_cast<std::size_t>(p)], floorBytes, floorPictures);
        t.check += Seconds(t1 - t0);
        t.reads += Seconds(t2 - t1);
        t.layout += Seconds(page.laidOut - t2);
        t.paint += Seconds(Clock::now() - page.laidOut);
    }
    double floors(bench::FloorPage& page, bool withSave) {
        FloorTimes t;
        for (int p = 0; p < kTasks; ++p) floorAt(page, p, withSave, t);
        return t.total();
    }

    // One round of every position, product and floor interleaved position by position (the order
    // of the two swapped every round), so that a change in the machine's speed during the round
    // meets both alike. Keeps the best round of each side, and the pictures each decoded in a round.
    Best product, floor;
    FloorTimes bestFloor;
    int productDecodings = 0, floorDecodings = 0;
    void round(bench::FloorPage& page, bool withSave, bool productFirst) {
        double own = 0;
        FloorTimes f;
        const int pd = screen().pictures().decodings(), fd = floorPictures.decodings();
        for (int p = 0; p < kTasks; ++p) {
            if (!productFirst) floorAt(page, p, withSave, f);
            own += withSave ? moveTo(p) : displayAt(p);
            if (productFirst) floorAt(page, p, withSave, f);
        }
        productDecodings = screen().pictures().decodings() - pd;
        floorDecodings = floorPictures.decodings() - fd;
        product.add(own);
        if (f.total() < floor.v) bestFloor = f;
        floor.add(f.total());
    }
    void resetBest() {
        product = floor = Best{};
        bestFloor = FloorTimes{};
    }
};

// The title, navigation pictures and option marks of the task on screen.
bench::DisplayMarks MarksOf(TestingScreen& s, int pos) {
    const TaskPresenter& tp = s.presenter();
    bench::DisplayMarks m;
    m.title = QStringLiteral("Задание N %1").arg(pos + 1);
    m.leftButton = s.EzRgnBtnDefault->picture();
    m.shownButton = s.EzRgnBtnCurrent->picture();
    for (std::size_t j = 0; j < tp.AnswerViewers.size(); ++j) {
        QPixmap glyph;
        QString caption;
        const auto glyphOf = [](const GlyphCheckBox* b) {
            return b->glyph(b->isChecked() ? GlyphCheckBox::Glyph::On : GlyphCheckBox::Glyph::Off);
        };
        if (j < tp.SingleChoiceBoxes.size())
            glyph = glyphOf(tp.SingleChoiceBoxes[j]);
        else if (j < tp.MultiChoiceBoxes.size())
            glyph = glyphOf(tp.MultiChoiceBoxes[j]);
        else if (j < tp.RankButtons.size())
            caption = tp.RankButtons[j]->text().isEmpty() ? QStringLiteral("-") : tp.RankButtons[j]->text();
        m.glyphs.push_back(glyph);
        m.captions.push_back(caption);
    }
    return m;
}

// The platform, the screen and the window, as the run sees them.
void PrintPlatform(const QWidget& form) {
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize screen = s ? s->geometry().size() : QSize();
    const QString display = qEnvironmentVariable("DISPLAY");
    std::printf("platform %s%s, screen %dx%d, main window %dx%d\n",
                qPrintable(QGuiApplication::platformName()),
                QGuiApplication::platformName() == QLatin1String("xcb")
                    ? qPrintable(QStringLiteral(" (X display %1)").arg(display))
                    : "",
                screen.width(), screen.height(), form.width(), form.height());
    if (form.size() != QSize(1280, 1024))
        std::printf("warning: the main window is not 1280x1024: the figures are not those of that screen\n");
}

// The floor's move writes what the product's move writes: at position pos the move with answer A,
// back (no change, no time), the move with answer B, then the floor's move of answer A from the
// state before the first must leave the session's rows as the first move did; the session is still
// held by the product afterwards.
void CheckMoveFloor(Rig& rig, int pos) {
    const int next = pos + 1;
    rig.button(pos)->click();
    rig.changeAnswer();
    const int shown = rig.model().CurrentPos;
    const bench::SavePlan planA = bench::PlanSave(rig.form.ctx(), rig.model(), rig.now);
    const std::size_t slot = static_cast<std::size_t>(rig.model().CurrentSlot());
    const std::int32_t solTime = rig.model().TaskVariants[slot].SolTime;
    rig.button(next)->click();
    const std::int64_t fio = rig.form.ctx().ResFioId;
    const std::string rowsA = bench::SessionRows(rig.form.resultsDb(), fio);
    rig.button(shown)->click();  // nothing changed, no seconds: the task left keeps its rows
    if (bench::SessionRows(rig.form.resultsDb(), fio) != rowsA)
        throw std::runtime_error("a move without a change changed the rows at position " + bench::N(pos));
    rig.changeAnswer();
    rig.button(next)->click();
    const std::string rowsB = bench::SessionRows(rig.form.resultsDb(), fio);
    if (rowsB == rowsA)
        throw std::runtime_error("the second move changed nothing at position " + bench::N(pos));
    bench::FloorMove(rig.form.ctx(), planA, rig.form.resultsDb());
    if (bench::SessionRows(rig.form.resultsDb(), fio) != rowsA)
        throw std::runtime_error("the floor's move leaves other rows than the product's at position " +
                                 bench::N(pos));
    rig.model().TaskVariants[slot].SolTime = solTime + 3;  // as the floor left it
    rig.button(pos)->click();                              // the session still this station's
    if (rig.model().CurrentPos != pos || !rig.sink.entries.empty())
        throw std::runtime_error("the product lost the session after the floor's move");
}

int RunBench() {
    bench::LargeProgramme programme("dmmovebench", kTasks, bench::TaskPictures::Distinct);
    NoSleep sleeper;
    TMainForm form(programme.dir(), {});
    WindowBusySink sink(form.sink());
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
    form.showMaximized();             // as the program shows it: the window takes the screen's size
    QApplication::processEvents();
    if (!session.Start() || session.model().TaskCount() != static_cast<std::size_t>(kTasks))
        throw std::runtime_error("the start failed");
    QApplication::processEvents();
    PrintPlatform(form);
    if (gCheck) {
        for (int p = 0; p + 1 < kTasks; ++p) CheckMoveFloor(rig, p);
        for (int p = 0; p < kTasks; ++p) {
            rig.button(p)->click();
            bench::CheckFloorReads(form.taskDb(), bench::PlanDisplay(rig.screen(), form.ctx(), sink));
        }
        if (!sink.entries.empty())
            throw std::runtime_error("message: " + sink.entries.front().text.toStdString());
        std::printf(
            "move floor check: %d positions, the floor's move leaves the product's rows and its reads "
            "give the display's rows\n",
            kTasks);
        return 0;
    }

    rig.moves();  // every task shown once
    const double rss = ResidentMiB();
    for (int p = 0; p < kTasks; ++p) {
        rig.button(p)->click();
        rig.plans.push_back(bench::PlanDisplay(rig.screen(), form.ctx(), sink));
        rig.marks.push_back(MarksOf(rig.screen(), p));
        bench::CheckFloorReads(form.taskDb(), rig.plans.back());
    }
    QApplication::processEvents();
    if (!sink.entries.empty())
        throw std::runtime_error("message: " + sink.entries.front().text.toStdString());

    bench::FloorPage page(form.size(), kTasks, rig.screen().EzRgnBtnDefault->picture().size());
    for (int r = 0; r < kRounds; ++r) rig.round(page, true, r % 2 == 0);
    const Best move = rig.product, moveFloor = rig.floor;
    const Rig::FloorTimes moveParts = rig.bestFloor;
    const int moveDecoded = rig.productDecodings, moveFloorDecoded = rig.floorDecodings;
    rig.resetBest();
    for (int r = 0; r < kRounds; ++r) rig.round(page, false, r % 2 == 0);
    const Best display = rig.product, displayFloor = rig.floor;
    const Rig::FloorTimes displayParts = rig.bestFloor;
    if (!sink.entries.empty())
        throw std::runtime_error("message: " + sink.entries.front().text.toStdString());
    if (rig.floorPictures.misses() > 0)
        throw std::runtime_error("the floor missed " + bench::N(rig.floorPictures.misses()) + " pictures");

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
        rig.front.raise(form);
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
        rig.front.raise(form);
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
        "pictures decoded in the last round of moves: product %d, floor %d (of %d tasks; bound %lld MiB "
        "of decoded pictures for both)\n",
        moveDecoded, moveFloorDecoded, kTasks, static_cast<long long>(DecodedPictures::kDefaultBound >> 20));
    std::printf(
        "move (mean of %d, best of %d rounds): product %.3f ms; floor %.3f ms = save, check and renewal in "
        "one statement and one commit %.3f + reads %.3f + plain layout %.3f + paint %.3f\n",
        kTasks, kRounds, move.v * ms, moveFloor.v * ms, moveParts.check * ms, moveParts.reads * ms,
        moveParts.layout * ms, moveParts.paint * ms);
    std::printf(
        "display with paint (mean of %d, best of %d rounds): product %.3f ms; floor %.3f ms = check and "
        "renewal in one statement and one commit %.3f + reads %.3f + plain layout %.3f + paint %.3f\n",
        kTasks, kRounds, display.v * ms, displayFloor.v * ms, displayParts.check * ms,
        displayParts.reads * ms, displayParts.layout * ms, displayParts.paint * ms);
    std::printf("rss_mib=%.1f\n", rss);
    form.hide();
    std::printf(
        "ratios: the product's best round against the floor's best round, side by side in this run\n");
    std::printf("move_ratio=%.3f\n", move.v / moveFloor.v);
    std::printf("display_ratio=%.3f\n", display.v / displayFloor.v);
    return 0;
}

}  // namespace
}  // namespace dm

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--check") {
        dm::kTasks = std::stoi(argv[2]);
        dm::gCheck = true;
    }
    return dm::bench::WindowBenchMain(argc, argv, "move_bench", dm::RunBench);
}
