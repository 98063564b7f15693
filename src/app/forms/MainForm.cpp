#include "app/forms/MainForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/AbortWatch.h"
#include "app/Shortcut.h"
#include "app/ShutdownWatch.h"
#include "app/Startup.h"
#include "common/Cp1251.h"
#include "common/Version.h"
#include "results/forms/EndOfTest.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/help.h"
#include "widgets/Artwork.h"
#include "widgets/FormLook.h"

namespace dm {

void PaintMainWindow(QPainter& p, int w, int h, const TSessionContext& ctx, const Bitmaps& bm) {
    // Header band.
    TileBitmap(p, 0, 0, w, 25, bm.Image1Bitmap);

    if (InClip(p, QRect(0, 0, w, 25))) {
        // Title.
        p.setFont(FormFont(11, true));
        p.setPen(Qt::white);
        TextAt(p, 30, 5, ctx.ActMode == "ko" ? QStringLiteral("Ориваль ") : QStringLiteral("Ламиора "));

        // Login and base date, silver.
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        if (ctx.ControlMode() && !ctx.Student.UserLogin.empty()) {
            p.setFont(FormFont(10, true));
            TextAt(p, w - 245, 5, FromCp1251(ctx.Student.UserLogin) + QStringLiteral(";"));
        }
        p.setFont(FormFont(10, false));
        TextAt(p, w - 135, 5, QStringLiteral("база от: "));
        p.setFont(FormFont(10, true));
        TextAt(p, w - 80, 5, FromCp1251(DateTimeText(ctx.PimDbDate, false)));
    }

    // Footer band and page background.
    TileBitmap(p, 0, h - 25, w, h, bm.Image2Bitmap);
    TileBitmap(p, 0, 25, w, h - 25, bm.Image3Bitmap);

    // Version line.
    p.setFont(FormFont(9, false));
    p.setPen(QColor(0xCC, 0xCC, 0xFF));
    TextAt(p, w - 165, h - 20, QStringLiteral("Далмирот off-line ") + QString::fromLatin1(kProgramVersion));
}

TMainForm::TMainForm(const std::string& programDir, const std::vector<std::string>& args, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint),
      sink_(nullptr),
      services_(ownServices()),
      shutdownWatch_(std::make_unique<TShutdownWatch>()) {
    buildControls();
    StartupHooks hooks;
    hooks.copyBitmaps = [this] { copyBitmaps(); };
    hooks.createDesktopShortcut = [] { CreateDesktopShortcut(); };
    RunStartup(programDir, args, ctx_, log_, sink_, taskDb_, hooks);
    if (ctx_.StartupOk) {
        // The other windows, hidden, in the fixed order; each activation runs the sign-in loop.
        auto* loop = new TSignInLoop(services_, bitmaps_, this);
        loop->setObjectName(QStringLiteral("SignInLoop"));
        loop->closeMainWindow = [this] { closeByProgram(); };
        endOfTest_ = new TEndOfTest(services_, *this, bitmaps_);
        loop->createResultsWindow = [this] {
            const qsizetype before = endOfTest_->CreationOrder().size();
            endOfTest_->CreateFormEnd();
            return endOfTest_->CreationOrder().mid(before);
        };
        loop->createClosingWindows = [this] {
            const qsizetype before = endOfTest_->CreationOrder().size();
            endOfTest_->CreateClosingWindows();
            return endOfTest_->CreationOrder().mid(before);
        };
        session_ = std::make_unique<TTestSession>(services_, *this, bitmaps_);
        paintTestingScreen = [this](QPainter& p) { session_->screen().Paint(p); };
        session_->onTestEnd = [this](const TTestModel& m, const std::string& login) {
            return endOfTest_->Run(m, login);
        };
        session_->backToSignIn = [this] {
            activateWindow();
            FormActivate();
        };
        session_->showHelp = [loop] {
            // Beside the running test, not over it: the countdown and the moves go on.
            loop->FormHelp->setWindowModality(Qt::NonModal);
            loop->FormHelp->show();
            loop->FormHelp->raise();
        };
        session_->closeHelp = [loop] { loop->FormHelp->hide(); };
        loop->startTest = [this, loop] {
            // The subject of every task of a multi-subject test, as the information screen read it.
            session_->model().TaskSubjectNames = loop->TestInfo->data().TaskSubjectNames;
            return session_->Start();
        };
        loop->CreateWindows();
        signInLoop = [loop] { loop->Run(); };
        // The engine's own abort: the coded line of the step in the log, exit code 1.
        abortWatch_ = WatchAbort([this] {
            log_.WriteLog(AbortLogLine(ctx_));
            log_.CloseLog();
        });
        shutdownWatch_->onShutdownSignal = [this](int signo) {
            EndOnShutdownSignal(services_, signo,
                                [this](MessageSink& quiet) { session_->SaveCurrentTask(1, &quiet); });
        };
    }
}

TMainForm::TMainForm(ReadyContext, const TSessionContext& ctx)
    : QWidget(nullptr, Qt::FramelessWindowHint), ctx_(ctx), sink_(nullptr), services_(ownServices()) {
    buildControls();
    copyBitmaps();
}

TServices TMainForm::ownServices() {
    // The window's record, connections, log and boxes; the real pauses, the system clock, the
    // platform's GUIDs and the window's countdown timer.
    return {ctx_, taskDb_, resultsDb_, &log_, &sink_, nullptr, {}, {}, &ticks_};
}

std::unique_ptr<TMainForm> TMainForm::WithContext(const TSessionContext& ctx) {
    return std::unique_ptr<TMainForm>(new TMainForm(ReadyContext{}, ctx));
}

TMainForm::~TMainForm() {
    if (abortWatch_) StopWatchingAbort(abortWatch_);
    qApp->removeEventFilter(this);
}

void TMainForm::buildControls() {
    InstallFontSubstitutes();
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(MessageBoxSink::DefaultCaption());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFont(FormFont(8));
    resize(683, 447);

    for (int n = 1; n <= 15; ++n) pictures_[n] = art::Image(n);

    // The window sees every key first.
    qApp->installEventFilter(this);
}

QPixmap TMainForm::picture(int n) const {
    // The range test guards the array access below.
    if (n < 1 || n > 15 || n == 9) return QPixmap();
    return pictures_[n];
}

void TMainForm::copyBitmaps() {
    bitmaps_ = CopyBitmaps([this](int n) { return picture(n); });
}

// repaint() draws at once, where update() would wait for the event loop; FormActivate needs the
// window drawn before signInLoop takes control.
void TMainForm::PaintNow() { repaint(); }

void TMainForm::paintEvent(QPaintEvent* e) {
    if (isVisible() && !(windowState() & Qt::WindowMaximized))
        QTimer::singleShot(0, this, [this] { setWindowState(windowState() | Qt::WindowMaximized); });
    QPainter p(this);
    // Clipped to what changed, so that the canvas routines skip what lies outside it.
    p.setClipRegion(e->region());
    // The header, footer and page tiles cover the whole form; the plain colour shows where one is
    // missing or lets the ground through.
    const auto covers = [](const QPixmap& b) { return !b.isNull() && !b.hasAlphaChannel(); };
    if (!covers(bitmaps_.Image1Bitmap) || !covers(bitmaps_.Image2Bitmap) || !covers(bitmaps_.Image3Bitmap))
        p.fillRect(e->rect(), palette().color(QPalette::Window));
    PaintMainWindow(p, width(), height(), ctx_, bitmaps_);
    if (!ctx_.Run.TestScreenShown()) return;
    if (paintTestingScreen) paintTestingScreen(p);
}

void TMainForm::showEvent(QShowEvent* e) {
    // Uses the full screen geometry, not the part left free by panels.
    if (QScreen* s = screen()) resize(s->geometry().size());
    setAttribute(Qt::WA_OpaquePaintEvent);
    QWidget::showEvent(e);
    // Without a window manager the window is never activated: when no activation has come shortly
    // after the first show, the window starts its activation itself.
    if (!e->spontaneous() && !shownOnce_) {
        shownOnce_ = true;
        // FormActivate sets activatedOnce_, so a normal activation within the 500 ms turns this
        // into a no-op. If activateWindow() does bring a late activation event, activating_ stops
        // a second loop while the first runs.
        QTimer::singleShot(500, this, [this] {
            if (!isVisible() || activatedOnce_) return;
            activateWindow();
            FormActivate();
        });
    }
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    update();
}

void TMainForm::keyPressEvent(QKeyEvent* e) {
    if (IsAltF4(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Installed on the application, so it also sees keys meant for child widgets. The window() test
// limits it to this window, leaving Alt+F4 in other windows alone. Watched objects that are not
// widgets give a null cast and pass through.
bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && IsAltF4(static_cast<QKeyEvent*>(e))) {
            e->accept();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void TMainForm::closeEvent(QCloseEvent* e) {
    // An ignored close event leaves the window open; closeByProgram sets the flag before calling
    // close().
    if (!closeAllowed_) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

void TMainForm::closeByProgram() {
    closeAllowed_ = true;
    close();
}

void TMainForm::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) {
        // Let the activation finish before a modal window may open.
        QTimer::singleShot(0, this, [this] {
            // Checked again because activation may have moved to another window before the timer
            // fired.
            if (isActiveWindow()) FormActivate();
        });
    }
}

void TMainForm::FormActivate() {
    activatedOnce_ = true;
    if (activating_) return;
    if (ctx_.Run.TestInProgress()) return;
    ctx_.Student.UserFio.clear();
    PaintNow();
    if (ctx_.ExitRequested) return;
    if (!signInLoop) return;
    activating_ = true;
    signInLoop();
    activating_ = false;
}

}  // namespace dm
