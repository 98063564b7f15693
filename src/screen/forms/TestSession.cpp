/*
 * Connects the running test's callbacks to the testing screen and the screen's buttons to the
 * running test's moves. Control goes round in a circle: a click calls running_, which answers
 * through the functions of running_.view, and these draw on the screen. The screen works on the
 * model and image cache that running_ holds, so running_ is built before it and destroyed after
 * it. Callbacks from above may be empty and are tested at the call.
 */
#include "screen/forms/TestSession.h"

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/PictureButton.h"

namespace dm {

TTestSession::TTestSession(TServices& services, QWidget& host, const Bitmaps& bitmaps)
    : QObject(nullptr),
      host_(host),
      running_(services),
      screen_(
          std::make_unique<TestingScreen>(services, host, bitmaps, running_.model(), running_.imageCache())) {
    TestingScreen& s = *screen_;
    TRunningTestView& v = running_.view;
    v.assembly.beginProgress = [&s](int maximum) { s.BeginProgress(maximum); };
    v.assembly.progress = [&s](int position) { s.SetProgress(position); };
    v.assembly.resetCountdownCaptions = [&s] { s.ResetCountdownCaptions(); };
    v.assembly.generateLabels = [&s] { s.GenerateLabels(); };
    v.beginStart = [&s] { s.ShowProgressCentred(); };
    v.showScreen = [&s] { s.InitMainWindowObjects(); };
    v.refused = [this, &s] {
        s.HideTestingScreen();
        host_.repaint();
    };
    // Every display begins with the session guard.
    s.presenter().beforeShow = [this] { return running_.GuardDisplay(); };
    v.display = [&s](int pos) { return s.presenter().ShowAt(pos); };
    v.countdown = [&s](const TCountdown& c) {
        s.LabelSek->setText(CountdownDigits(c.Seconds));
        s.LabelMin->setText(CountdownDigits(c.Minutes));
    };
    v.closeHelp = [this] {
        if (closeHelp) closeHelp();
    };
    v.hideScreen = [&s] { s.HideTestingScreen(); };
    // Without onTestEnd the answer is true, the same as windows that let the program go on.
    v.results = [this](const TTestModel& m, const std::string& login) {
        return !onTestEnd || onTestEnd(m, login);
    };
    v.backToSignIn = [this] {
        // The zero timer lets the end of the test return to the event loop first; backToSignIn is
        // read when the timer fires, not now.
        QTimer::singleShot(0, &host_, [this] {
            if (backToSignIn) backToSignIn();
        });
    };
    v.later = [this](std::function<void()> step) { QTimer::singleShot(0, this, std::move(step)); };

    // A click on a navigation button moves to its position.
    s.navigation().onClick = [this](QObject* sender) {
        // This replaces the handler the screen's constructor gave the panel. Tags count from 1 and
        // positions from 0, so tag 5 moves to position 4; a zero or negative tag does nothing.
        if (auto* b = qobject_cast<PictureButton*>(sender); b && b->tag() > 0) running_.MoveTo(b->tag() - 1);
    };
    connect(s.ButtonPrev, &QAbstractButton::clicked, this, &TTestSession::ButtonPrevClick);
    connect(s.ButtonNext, &QAbstractButton::clicked, this, &TTestSession::ButtonNextClick);
    connect(s.ButtonEnd, &QAbstractButton::clicked, this, &TTestSession::ButtonEndClick);
    connect(s.Clock, &QAbstractButton::clicked, this, &TTestSession::ClockClick);
    connect(s.btnHelp, &QAbstractButton::clicked, this, &TTestSession::btnHelpClick);
}

// Defined here because the header only declares TestingScreen, and deleting it needs the full
// type.
TTestSession::~TTestSession() = default;

bool TTestSession::Start() { return running_.Start(); }

void TTestSession::Timer1Timer() { running_.Tick(); }

bool TTestSession::SaveCurrentTask(int attempts, MessageSink* sink) {
    return running_.SaveCurrentTask(attempts, sink);
}

void TTestSession::ButtonPrevClick() { running_.Previous(); }

void TTestSession::ButtonNextClick() { running_.Next(); }

void TTestSession::ButtonEndClick() { running_.End(); }

void TTestSession::ClockClick() { screen_->timer->setVisible(!screen_->timer->isVisible()); }

void TTestSession::btnHelpClick() {
    if (showHelp) showHelp();
}

}  // namespace dm
