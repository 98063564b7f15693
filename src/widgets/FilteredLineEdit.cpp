#include "widgets/FilteredLineEdit.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

namespace dm {

FilteredLineEdit::FilteredLineEdit(QWidget* parent) : QLineEdit(parent) {
    setAcceptDrops(false);
    setDragEnabled(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Keys then arrive as key events, which the filter sees, instead of input-method commits.
    setAttribute(Qt::WA_InputMethodEnabled, false);
}

void FilteredLineEdit::keyPressEvent(QKeyEvent* e) {
    // Shift+Insert carries no text: the paste sequences are refused by themselves.
    const bool refused = e->matches(QKeySequence::Paste) || (!e->text().isEmpty() && filter_ && !filter_(e));
    if (refused) {
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void FilteredLineEdit::inputMethodEvent(QInputMethodEvent* e) { e->accept(); }

void FilteredLineEdit::contextMenuEvent(QContextMenuEvent* e) { e->accept(); }

// The middle button pastes the selection (X11) on release; it is not passed on at all.
void FilteredLineEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        e->accept();
        return;
    }
    QLineEdit::mousePressEvent(e);
}

void FilteredLineEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        e->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(e);
}

void FilteredLineEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::MiddleButton) {
        e->accept();
        return;
    }
    QLineEdit::mouseDoubleClickEvent(e);
}

void FilteredLineEdit::dragEnterEvent(QDragEnterEvent* e) { e->ignore(); }

void FilteredLineEdit::dragMoveEvent(QDragMoveEvent* e) { e->ignore(); }

void FilteredLineEdit::dropEvent(QDropEvent* e) { e->ignore(); }

}  // namespace dm
