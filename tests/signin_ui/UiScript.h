// Drives modal windows from inside their exec(): each step waits until its window is the active modal
// widget, then acts. A watchdog rejects whatever is still open so that a broken test cannot hang.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "Waits.h"
#include "widgets/PictureButton.h"

namespace dm::test {

class UiScript {
  public:
    UiScript() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
        watchdog_.setSingleShot(false);  // keeps rejecting until the code under test lets go
        watchdog_.setInterval(kHangMs);
        QObject::connect(&watchdog_, &QTimer::timeout, [this] {
            if (!timedOut_) ADD_FAILURE() << "script stuck with " << steps_.size() << " steps left";
            steps_.clear();
            timedOut_ = true;
            rejectAll();
        });
        watchdog_.start();
    }
    ~UiScript() {
        if (!steps_.empty() && !timedOut_) ADD_FAILURE() << steps_.size() << " steps never ran";
    }

    // Runs act once w is the active modal window.
    void when(QWidget* w, std::function<void()> act) {
        steps_.push_back(
            {[w] { return w->isVisible() && QApplication::activeModalWidget() == w; }, std::move(act)});
    }
    bool done() const { return steps_.empty(); }

    static void rejectAll() {
        for (int i = 0; i < 10; ++i) {
            QWidget* m = QApplication::activeModalWidget();
            if (!m) break;
            auto* d = qobject_cast<QDialog*>(m);
            if (!d) break;
            d->done(QDialog::Rejected);
            QCoreApplication::processEvents();
        }
    }

  private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    void tick() {
        if (steps_.empty() || !steps_.front().ready()) return;
        Step s = std::move(steps_.front());
        steps_.pop_front();
        // Run from a timer of its own: the action may open a nested modal window, and a timer whose
        // handler is still running does not fire again, so the polling must not wait on it.
        QTimer::singleShot(0, [act = std::move(s.act)] { act(); });
    }

    std::deque<Step> steps_;
    QTimer timer_;
    QTimer watchdog_;
    bool timedOut_ = false;
};

// Typing that also works for characters outside ASCII.
inline void TypeText(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline void Click(PictureButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

}  // namespace dm::test
