/*
 * Blocks the ordinary ways out of a modal dialog and supplies drawing helpers for result windows.
 * reject() does nothing, closeEvent() ignores the event and keyPressEvent() swallows Escape and
 * Alt+F4, so a window built on this class has to end through accept() or done(). Enter goes to the
 * virtual enterPressed() instead of a default button. Each showing centres the window again before
 * the base class handles the event.
 */
#include "results/forms/EndDialog.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <algorithm>

#include "results/ResultTexts.h"
#include "signin/forms/SignInDialog.h"
#include "widgets/Artwork.h"
#include "widgets/Decoration.h"
#include "widgets/FormLook.h"
#include "widgets/PictureButton.h"

namespace dm {

TEndDialog::TEndDialog(int width, int height, const QString& caption, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowTitle(caption);
    setModal(true);
    setClientSize(width, height);
    setFont(FormFont(8));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kEndWindowRgb));
    setPalette(pal);
}

void TEndDialog::setClientSize(int width, int height) { setFixedSize(width, height); }

void TEndDialog::reject() {}

void TEndDialog::centreOnDesktop() {
    // Measured on the whole screen, taskbar included: on a 1920-pixel desktop starting at 0, a
    // 465-pixel window gets left = 727. Without a screen the window stays where it is.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect desk = screen->geometry();
    move(desk.left() + (desk.width() - width()) / 2, desk.top() + (desk.height() - height()) / 2);
}

void TEndDialog::showEvent(QShowEvent* e) {
    centreOnDesktop();
    QDialog::showEvent(e);
}

void TEndDialog::keyPressEvent(QKeyEvent* e) {
    // Accepting the event here keeps it from the base handler and from being passed on to the
    // parent widget.
    if (e->key() == Qt::Key_Escape || IsAltF4(e)) {
        e->accept();
        return;
    }
    // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out; Enter with
    // Shift, Ctrl or Alt falls through to QDialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        e->accept();
        enterPressed();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TEndDialog::closeEvent(QCloseEvent* e) {
    // done() hides the window without a close event: any close event comes from outside the program.
    e->ignore();
}

void DrawResultText(QPainter& p, const TResultText& t) {
    QFont f = FormFont(t.pointSize, t.bold);
    // The form font's substitute is wider than the face the places were made for: a caption that would
    // run into its value column is condensed until it fits.
    const int room = t.endBefore - t.x;
    const int advance = QFontMetrics(f).horizontalAdvance(t.text);
    // An endBefore of 0 means no limit. With room 120 and advance 150 the stretch is 80; room 50
    // and advance 100 would give 50 but is held at 60, so such a text still overruns.
    if (t.endBefore > 0 && advance > room && room > 0) f.setStretch(std::max(60, 100 * room / advance));
    p.setFont(f);
    p.setPen(QColor::fromRgb(t.rgb));
    TextAt(p, t.x, t.y, t.text);
}

void FillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c) {
    if (right <= left || bottom <= top) return;
    // QRect built from two points includes both corners, hence the minus one on the exclusive
    // right and bottom.
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), c);
}

void FramedBox(QPainter& p, int left, int top, int right, int bottom) {
    FillBox(p, left, top, right, bottom, kFrameOutline);
    FillBox(p, left + 1, top + 1, right - 1, bottom - 1, kFrameFill);
}

PictureButton* TEndDialog::AddOkButton(int left, int top) {
    auto* b = new PictureButton(this);
    b->setObjectName(QStringLiteral("EzRgnBtn1"));
    b->setPicture(art::ButtonOk());
    b->setGeometry(left, top, 82, 25);
    b->setText(QStringLiteral("Ок"));
    b->setCaptionVisible(false);
    return b;
}

}  // namespace dm
