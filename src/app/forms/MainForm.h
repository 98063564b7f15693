// TMainForm: the full-screen testing window and the program's composition root. It owns the session
// context, the event log, both database connections, the decoration bitmaps and the one services value
// for the life of the program, and hands that value, with itself as the host window, to the sign-in
// loop, the running test and the end of a test.
#pragma once

#include <QPixmap>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/MessageBoxSink.h"
#include "common/EventLog.h"
#include "common/Services.h"
#include "common/SessionContext.h"
#include "common/Ticks.h"
#include "db/Database.h"
#include "widgets/Decoration.h"

namespace dm {

class TEndOfTest;
class TShutdownWatch;
class TTestSession;

class TMainForm : public QWidget {
    Q_OBJECT

  public:
    // Runs the start-up checks against programDir (ctx().StartupOk tells the outcome); after a good
    // start-up, builds the other windows, hidden, and the running test.
    TMainForm(const std::string& programDir, const std::vector<std::string>& args, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Test seam: a window over a context filled by the caller. No start-up step runs and nothing
    // is opened; the bitmaps are copied from the pictures as start-up would.
    static std::unique_ptr<TMainForm> WithContext(const TSessionContext& ctx);

    TSessionContext& ctx() { return ctx_; }
    const TSessionContext& ctx() const { return ctx_; }
    EventLog& log() { return log_; }
    MessageBoxSink& sink() { return sink_; }
    db::Connection& taskDb() { return taskDb_; }
    db::Connection& resultsDb() { return resultsDb_; }
    const Bitmaps& bitmaps() const { return bitmaps_; }
    // The one services value every part of the program works with. Its sink, pauses, clock and
    // countdown beat may be replaced (tests); every part reads them at each use.
    TServices& services() { return services_; }

    // The hidden pictures Image1 ... Image15 (empty for 9) the bitmaps are copied from.
    QPixmap picture(int n) const;

    // What an activation runs after painting while no test runs and no exit was asked: the sign-in
    // loop of the session mode. Unset, activation ends after painting.
    std::function<void()> signInLoop;
    // Painting past the version line while the testing screen is shown.
    std::function<void(QPainter&)> paintTestingScreen;

    // Runs whenever the window becomes active: nothing while a test runs; otherwise clears the
    // student's name, paints, and runs the sign-in loop unless an exit was asked.
    void FormActivate();
    // Paints the window at once (the paint handler called directly).
    void PaintNow();
    // The program's own close: the one close request the window accepts.
    void closeByProgram();
    bool closeAllowed() const { return closeAllowed_; }
    // The running test; null before a successful start-up.
    TTestSession* session() { return session_.get(); }
    // The end of a test past the testing screen: the result and closing windows.
    TEndOfTest* endOfTest() { return endOfTest_; }

  protected:
    void paintEvent(QPaintEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    struct ReadyContext {};
    TMainForm(ReadyContext, const TSessionContext& ctx);
    TServices ownServices();
    void buildControls();
    void copyBitmaps();

    TSessionContext ctx_;
    EventLog log_;
    MessageBoxSink sink_;
    db::Connection taskDb_;
    db::Connection resultsDb_;
    TSecondTimer ticks_;
    TServices services_;
    std::array<QPixmap, 16> pictures_;
    Bitmaps bitmaps_;
    bool closeAllowed_ = false;
    bool activating_ = false;
    bool shownOnce_ = false;
    bool activatedOnce_ = false;
    std::unique_ptr<TTestSession> session_;
    TEndOfTest* endOfTest_ = nullptr;  // a child of the window
    std::unique_ptr<TShutdownWatch> shutdownWatch_;
    int abortWatch_ = 0;  // the number of this window's report of an engine abort (0: none)
};

// Header, title, login and base date, footer, page background and version line of the main window.
void PaintMainWindow(QPainter& p, int w, int h, const TSessionContext& ctx, const Bitmaps& bm);

}  // namespace dm
