// The typed-answer edit takes nothing but keys the key filter lets through: paste by shortcut, the
// context menu, the middle button, a drop and an input-method commit leave the edit and the model
// as they were; editing keys pass, and nothing goes before a leading minus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <functional>

#include "ScreenFixture.h"
#include "screen/forms/TaskPresenter.h"

namespace dm::test {
namespace {

// An edit of this slot is written through to InputAnswers. In the other slot the text changes and
// AnswerChanged is set, but the stored answer stays: the first test ends with -75 in the model
// here and -7 there.
constexpr int kTypedSlot = 4;       // type 6
constexpr int kUnrecordedSlot = 5;  // type 1

// A path carries no expected text, because whatever it drives must leave the edit, the model and
// AnswerChanged as they were.
struct PathCase {
    const char* what;
    std::function<void(QLineEdit*)> drive;
};

// The clipboard is filled just before the key. Its text mixes digits with an apostrophe, so a
// paste that dropped the apostrophe and kept the digits would still show as a change.
void Paste(QLineEdit* e, Qt::Key key, Qt::KeyboardModifiers mods) {
    QGuiApplication::clipboard()->setText(QStringLiteral("12'3"));
    QTest::keyClick(e, key, mods);
}

const PathCase kPaths[] = {
    {"Ctrl+V", [](QLineEdit* e) { Paste(e, Qt::Key_V, Qt::ControlModifier); }},
    {"Shift+Insert", [](QLineEdit* e) { Paste(e, Qt::Key_Insert, Qt::ShiftModifier); }},
    {"context menu",
     [](QLineEdit* e) {
         // The clipboard holds a plain number, so an empty clipboard cannot be the reason why
         // nothing is pasted.
         QGuiApplication::clipboard()->setText(QStringLiteral("45"));
         QContextMenuEvent ev(QContextMenuEvent::Mouse, QPoint(5, 5), e->mapToGlobal(QPoint(5, 5)));
         QApplication::sendEvent(e, &ev);
         // A menu would offer Paste: none may open.
         QWidget* popup = QApplication::activePopupWidget();
         // A non-fatal check, so that the next line still runs and an open menu does not stay in
         // front of the paths that follow.
         EXPECT_EQ(popup, nullptr);
         if (popup) popup->close();
     }},
    {"middle click",
     [](QLineEdit* e) {
         QClipboard* c = QGuiApplication::clipboard();
         // Where the platform has no selection clipboard there is nothing to paste, but the click
         // is still made and the cursor check still counts.
         if (c->supportsSelection()) c->setText(QStringLiteral("67"), QClipboard::Selection);
         const int cursor = e->cursorPosition();
         // The test has put the cursor at the end and the click lands two pixels from the left
         // edge, so a click that placed the cursor would move it.
         QTest::mouseClick(e, Qt::MiddleButton, {}, QPoint(2, e->height() / 2));
         // The button does not reach the edit at all: not even the cursor moves.
         EXPECT_EQ(e->cursorPosition(), cursor);
     }},
    {"drop",
     [](QLineEdit* e) {
         QMimeData mime;
         mime.setText(QStringLiteral("89"));
         const QPointF at(5, e->height() / 2);
         // Enter, move and drop go out in the order of a real drag. All three point at the same
         // mime data, which must outlive them.
         QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
         QApplication::sendEvent(e, &enter);
         QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, {});
         QApplication::sendEvent(e, &move);
         QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, {});
         QApplication::sendEvent(e, &drop);
         EXPECT_FALSE(drop.isAccepted());
     }},
    {"input-method commit",
     [](QLineEdit* e) {
         QInputMethodEvent ev;
         // A commit brings its text without a key press, so a filter that looks at key events
         // alone would miss it.
         ev.setCommitString(QStringLiteral("0'"));
         QApplication::sendEvent(e, &ev);
     }},
};

// One edit goes through all the paths in turn and nothing is reset between them, so a path that
// changes something makes the later ones fail too. The trace tells which came first.
TEST(TypedAnswerEdit, NoPathButTheKeyFilterFillsIt) {
    for (int slot : {kTypedSlot, kUnrecordedSlot}) {
        ScreenRig rig;
        rig.model.InputAnswers[slot] = "-7";
        rig.Start();
        rig.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.form.get()));
        rig.ShowPosition(rig.PositionOfSlot(slot));
        QLineEdit* e = rig.screen->presenter().AnswerEdit;
        ASSERT_NE(e, nullptr);
        e->setFocus();
        // Cleared after the position is shown, so that a true found later comes from the paths and
        // not from filling the edit.
        rig.form->ctx().Run.AnswerChanged = false;
        const QString before = e->text();
        ASSERT_EQ(before, QStringLiteral("-7")) << slot;
        for (const PathCase& p : kPaths) {
            SCOPED_TRACE(std::string(p.what) + ", slot " + std::to_string(slot));
            // The cursor goes behind the minus, where a digit is accepted; otherwise the rule
            // about the leading minus could hide a path that is open.
            e->setCursorPosition(static_cast<int>(e->text().size()));
            p.drive(e);
            EXPECT_EQ(e->text(), before);
            EXPECT_EQ(rig.model.InputAnswers[slot], "-7");
            EXPECT_FALSE(rig.form->ctx().Run.AnswerChanged);
        }
        // Typed keys still pass the filter: digits yes, an apostrophe or a letter no.
        QTest::keyClicks(e, QStringLiteral("'a5"));
        // Of the three keys the apostrophe and the letter are dropped and 5 goes in at the end: -7
        // becomes -75.
        EXPECT_EQ(e->text(), QStringLiteral("-75"));
        EXPECT_TRUE(rig.form->ctx().Run.AnswerChanged);
        EXPECT_EQ(rig.model.InputAnswers[slot], slot == kTypedSlot ? "-75" : "-7");
        EXPECT_TRUE(rig.sink.entries.empty());
    }
}

// The cases share one edit and build on each other: -12 goes in, the next two are refused whole,
// then 56 is appended to give -1256.
TEST(TypedAnswerEdit, AKeyCarryingSeveralCharactersPassesOnlyWhenEachWould) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(kTypedSlot));
    QLineEdit* e = rig.screen->presenter().AnswerEdit;
    ASSERT_NE(e, nullptr);
    struct Case {
        QString text;
        // The whole text of the edit after this key, not what the key added.
        QString after;
    };
    const Case cases[] = {
        {QStringLiteral("-12"), QStringLiteral("-12")},
        {QStringLiteral("3-"), QStringLiteral("-12")},  // a minus after the first character
        {QStringLiteral("4'"), QStringLiteral("-12")},  // an apostrophe
        {QStringLiteral("56"), QStringLiteral("-1256")},
    };
    for (const Case& c : cases) {
        // The key code says nothing here, so the filter has just the text to judge by.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, c.text);
        QApplication::sendEvent(e, &press);
        EXPECT_EQ(e->text(), c.after) << c.text.toStdString();
    }
    EXPECT_EQ(rig.model.InputAnswers[kTypedSlot], "-1256");
}

// Editing keys pass, and nothing typed or pasted goes before a leading minus: the real edit driven with
// keys as the platform sends them.
struct KeyCase {
    const char* what;
    // Stored in the model before the form starts, and expected in the edit before any key is sent.
    const char* before;
    std::function<void(QLineEdit*)> drive;
    const char* after;
};

// A key as an X11 keyboard sends it: the key and the text it carries.
void Press(QLineEdit* e, Qt::Key key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(e, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(e, &release);
}

// Qt Test derives the text from the key itself, whereas Press sends exactly the text it is given.
void Key(QLineEdit* e, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(e, key, mods);
}

const KeyCase kKeys[] = {
    {"Delete at the start (X11)", "-12345",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         // The key carries a control character that is neither a digit nor a minus, so a filter
         // judging by text alone would refuse it. Here Delete takes away the minus itself.
         Press(e, Qt::Key_Delete, QStringLiteral("\x7f"));
     },
     "12345"},
    {"Delete as Qt Test sends it", "-12345",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         Key(e, Qt::Key_Delete);
         // The first Delete removes the minus, the second the 1.
         Key(e, Qt::Key_Delete);
     },
     "2345"},
    {"Delete at 20 characters", "-1234567890123456789",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         Key(e, Qt::Key_Right);
         Press(e, Qt::Key_Delete, QStringLiteral("\x7f"));
     },
     "-234567890123456789"},
    {"Home then a digit before the minus", "-12345",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         QTest::keyClicks(e, QStringLiteral("7"));
     },
     "-12345"},
    {"Home then a minus", "12345",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         // Position 0 is not enough for a minus: it is refused while digits stand behind it.
         QTest::keyClicks(e, QStringLiteral("-"));
     },
     "12345"},
    {"a digit after the minus", "-12345",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         Key(e, Qt::Key_Right);
         // Between the minus and the first digit a digit is welcome.
         QTest::keyClicks(e, QStringLiteral("7"));
     },
     "-712345"},
    {"a key carrying two digits before the minus", "-12",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Home);
         Press(e, Qt::Key_unknown, QStringLiteral("34"));
     },
     "-12"},
    {"paste of a minus into the middle", "123",
     [](QLineEdit* e) {
         QGuiApplication::clipboard()->setText(QStringLiteral("-"));
         e->setCursorPosition(1);
         Key(e, Qt::Key_V, Qt::ControlModifier);
         Key(e, Qt::Key_Insert, Qt::ShiftModifier);
         // A third paste shortcut; the clipboard still holds the minus set above.
         Key(e, Qt::Key_Insert, Qt::ControlModifier | Qt::ShiftModifier);
     },
     "123"},
    {"select all then a digit", "-12345",
     [](QLineEdit* e) {
         Press(e, Qt::Key_A, QStringLiteral("\x01"), Qt::ControlModifier);
         // The selection covers the minus, so the digit replaces it and does not land before it: a
         // check of the cursor position alone would refuse this key.
         QTest::keyClicks(e, QStringLiteral("7"));
     },
     "7"},
    {"Backspace then Enter", "-12",
     [](QLineEdit* e) {
         Key(e, Qt::Key_Backspace);
         // Enter must leave the -1 that Backspace made and show no message.
         Key(e, Qt::Key_Return);
     },
     "-1"},
};

// Each case gets a rig of its own, so no text, cursor or selection carries over.
TEST(TypedAnswerEdit, EditingKeysPassAndNothingGoesBeforeALeadingMinus) {
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.what);
        ScreenRig rig;
        rig.model.InputAnswers[kTypedSlot] = c.before;
        rig.Start();
        rig.form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.form.get()));
        rig.ShowPosition(rig.PositionOfSlot(kTypedSlot));
        QLineEdit* e = rig.screen->presenter().AnswerEdit;
        ASSERT_NE(e, nullptr);
        e->setFocus();
        ASSERT_EQ(e->text(), QString::fromLatin1(c.before));
        c.drive(e);
        EXPECT_EQ(e->text(), QString::fromLatin1(c.after));
        // The model follows the edit after refused keys too, where after equals before.
        EXPECT_EQ(rig.model.InputAnswers[kTypedSlot], c.after);
        EXPECT_TRUE(rig.sink.entries.empty());
    }
}

}  // namespace
}  // namespace dm::test
