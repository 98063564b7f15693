// Real message boxes, answered by clicking their buttons once they are up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "Waits.h"
#include "app/forms/MainForm.h"
#include "app/forms/MessageBoxSink.h"
#include "widgets/FormLook.h"

namespace {

// Polls for the modal box, records what it shows and clicks the button chosen by `pick`.
struct BoxSeen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    // Separates "no box came up" from a box whose title and text were empty.
    bool seen = false;
};

// Call this before show(), which blocks until the box is answered; the timer fires inside the
// box's own event loop. One call answers one box, and `seen` must live until then.
void AnswerWhenUp(BoxSeen& seen, std::function<QAbstractButton*(QMessageBox*)> pick) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, pick] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Not up yet, so leave the timer running and look again in 20 ms.
        if (!box || !box->isVisible()) return;
        seen.seen = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // Texts are appended, so each box needs a fresh BoxSeen.
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        timer->stop();
        // Deferred, because this code runs inside the timer's own signal. Stopping first keeps it
        // from firing again while the click is handled.
        timer->deleteLater();
        // The click ends the box and lets show() return. `pick` must return a button, since the
        // result is used directly.
        pick(box)->click();
    });
    timer->start();
}

struct KindCase {
    dm::MsgKind kind;
    QMessageBox::Icon icon;
};

TEST(MessageBoxSink, KindsCaptionsAndIcons) {
    const KindCase cases[] = {{dm::MsgKind::Plain, QMessageBox::NoIcon},
                              {dm::MsgKind::Error, QMessageBox::Critical},
                              {dm::MsgKind::Warning, QMessageBox::Warning},
                              {dm::MsgKind::Confirm, QMessageBox::Question}};
    for (const KindCase& c : cases) {
        dm::MessageBoxSink sink;
        BoxSeen seen;
        AnswerWhenUp(seen, [](QMessageBox* b) { return b->defaultButton(); });
        // The caption is empty on purpose: the title must then be the program's name, whatever the
        // kind.
        const auto answer =
            sink.show(c.kind, QString(), QStringLiteral("Код 20. Отсутствует файл /x"), dm::MsgButtons::Ok);
        EXPECT_TRUE(seen.seen);
        EXPECT_EQ(answer, dm::MsgAnswer::Ok);
        EXPECT_EQ(seen.title, QStringLiteral("Далмирот"));
        EXPECT_EQ(seen.text, QStringLiteral("Код 20. Отсутствует файл /x"));
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.buttons.size(), 1);
    }
}

TEST(MessageBoxSink, YesNoAnswers) {
    dm::MessageBoxSink sink;
    BoxSeen seen;
    // Clicking the default button must give Yes, so pressing Enter confirms. The caption passed
    // here replaces the program's name.
    AnswerWhenUp(seen, [](QMessageBox* b) { return b->defaultButton(); });
    EXPECT_EQ(sink.show(dm::MsgKind::Confirm, QStringLiteral("Ошибка"), QStringLiteral("Хотите?"),
                        dm::MsgButtons::YesNo),
              dm::MsgAnswer::Yes);
    EXPECT_EQ(seen.title, QStringLiteral("Ошибка"));
    EXPECT_EQ(seen.buttons.size(), 2);

    BoxSeen second;
    AnswerWhenUp(second, [](QMessageBox* b) {
        // Found by role, so the search depends on neither the label's language nor the button
        // order.
        for (QAbstractButton* x : b->buttons())
            if (b->buttonRole(x) == QMessageBox::NoRole) return x;
        return static_cast<QAbstractButton*>(nullptr);
    });
    EXPECT_EQ(sink.show(dm::MsgKind::Confirm, QString(), QStringLiteral("Хотите?"), dm::MsgButtons::YesNo),
              dm::MsgAnswer::No);
    EXPECT_EQ(sink.reportsShown(), 0);  // questions are not reports
}

// The box's text and buttons are set in the forms' font, as the windows around it are.
TEST(MessageBoxSink, TextAndButtonsUseTheFormsFont) {
    const QFont form = dm::FormFont(8);
    for (dm::MsgButtons buttons : {dm::MsgButtons::Ok, dm::MsgButtons::YesNo}) {
        dm::MessageBoxSink sink;
        BoxSeen seen;
        // Fonts are collected while the box is still up, as its widgets may be gone once show()
        // returns.
        QList<QFont> fonts;
        AnswerWhenUp(seen, [&](QMessageBox* b) {
            // The object name Qt gives to the text label inside a message box. Without it the Ok
            // box would yield one font and fail the count below.
            const auto* label = b->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            if (label) fonts << label->font();
            for (QAbstractButton* x : b->buttons()) fonts << x->font();
            return b->buttons().front();
        });
        sink.show(dm::MsgKind::Error, QString(), QStringLiteral("Код 5. Ошибка сохранения результатов."),
                  buttons);
        ASSERT_TRUE(seen.seen);
        ASSERT_GE(fonts.size(), 2);
        for (const QFont& f : fonts) {
            EXPECT_EQ(f.family(), form.family());
            EXPECT_EQ(f.pointSize(), form.pointSize());
            // QFont holds what was asked for and QFontInfo what the system really uses, so both
            // are compared with the form's font.
            EXPECT_EQ(QFontInfo(f).family(), QFontInfo(form).family());
            EXPECT_FALSE(f.bold());
        }
    }
}

TEST(MessageBoxSink, BusyCursorIsSetAndRestored) {
    dm::MessageBoxSink sink;
    // Override cursors form a stack, so it must be empty at first for the later null checks to
    // mean anything.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    sink.setBusy(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    sink.setBusy(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    sink.setBusy(false);  // unbalanced restore is harmless
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Asked before the loop runs, the loop ends at once with the failure code.
TEST(MessageBoxSink, TerminateEndsTheEventLoop) {
    dm::MessageBoxSink sink;
    // A plain exit() has no effect before exec() starts, so the request has to be kept until the
    // loop is running.
    sink.requestTerminate();
    EXPECT_TRUE(sink.terminateRequested);
    QTimer guard;  // fires only when the request was lost
    guard.setSingleShot(true);
    // Code 7 differs from the expected 1, so a lost request shows up as a failed comparison and
    // not as a hang.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    guard.start(dm::test::kHangMs);
    EXPECT_EQ(QApplication::exec(), 1);
}

}  // namespace
