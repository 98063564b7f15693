#include "widgets/FixedDialog.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "widgets/FormLook.h"

namespace dm {

TFixedDialog::TFixedDialog(int width, int height, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowTitle(caption);
    setModal(true);
    setClientSize(width, height);
    setFont(FormFont(8));
}

void TFixedDialog::setClientSize(int width, int height) { setFixedSize(width, height); }

void TFixedDialog::reject() {
    if (!refuseClose_) QDialog::reject();
}

void TFixedDialog::centreOnDesktop() {
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->geometry();
    move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
}

void TFixedDialog::showEvent(QShowEvent* e) {
    centreOnDesktop();
    QDialog::showEvent(e);
}

void TFixedDialog::keyPressEvent(QKeyEvent* e) {
    // Escape would reject the dialog behind the program's back; Alt+F4 is swallowed where asked.
    if (e->key() == Qt::Key_Escape || (refuseClose_ && IsAltF4(e))) {
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        enterPressed();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFixedDialog::closeEvent(QCloseEvent* e) {
    // done() closes without a close event; any close event here comes from outside the program.
    if (refuseClose_) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

}  // namespace dm
