/*
 * Gives the sign-in windows a frameless, fixed-size, modal shape and controls how they may be
 * closed. Escape is swallowed in every window, while Alt+F4 and close events are refused only when
 * refuseClose_ is set. finishAttempt ends the dialog through accept() or done(), which these
 * refusals do not block.
 */
#include "signin/forms/SignInDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include "widgets/FormLook.h"

namespace dm {

TSignInDialog::TSignInDialog(int width, int height, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowTitle(caption);
    setModal(true);
    setClientSize(width, height);
    setFont(FormFont(8));
}

void TSignInDialog::setClientSize(int width, int height) { setFixedSize(width, height); }

void TSignInDialog::centreOnDesktop() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->geometry();
    // The screen's own offset is added because a second monitor need not start at 0. A 698-wide
    // window on a 1920-wide screen starting at 0 goes to x = 611.
    move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
}

void TSignInDialog::showEvent(QShowEvent* e) {
    centreOnDesktop();
    QDialog::showEvent(e);
}

void TSignInDialog::keyPressEvent(QKeyEvent* e) {
    // Escape would reject the dialog behind the program's back; Alt+F4 is swallowed where asked.
    if (e->key() == Qt::Key_Escape || (refuseClose_ && IsAltF4(e))) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TSignInDialog::closeEvent(QCloseEvent* e) {
    // done() closes without a close event; any close event here comes from outside the program.
    if (refuseClose_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// QPainter::drawRect with a one-pixel pen covers one pixel more than the width it is given, hence
// the extra -1: left 10 and right 20 pass a width of 9 and paint columns 10 to 19.
void OutlineRect(QPainter& p, int left, int top, int right, int bottom) {
    if (right - left < 1 || bottom - top < 1) return;
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
}

void TSignInDialog::finishAttempt(TEnterOutcome o, const std::function<void()>& exitPath) {
    switch (o) {
        case TEnterOutcome::Accepted:
            accept();
            break;
        case TEnterOutcome::ExitProgram:
            exitPath();
            break;
        case TEnterOutcome::Ending:
            done(QDialog::Rejected);
            break;
        case TEnterOutcome::Stay:
            break;
    }
}

}  // namespace dm
