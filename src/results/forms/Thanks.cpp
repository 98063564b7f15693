/*
 * Shows two tiled pictures in framed boxes above and below each other, and closes with Accepted
 * when the button in the lower one is clicked.
 */
#include "results/forms/Thanks.h"

#include <QPainter>

#include "results/forms/EndWindow.h"
#include "results/forms/resultsdemo.h"
#include "widgets/Artwork.h"
#include "widgets/PictureButton.h"

namespace dm {

TThanksForm::TThanksForm(const Bitmaps& bitmaps, QWidget* parent)
    : TFixedDialog(kClosingWidth, kClosingHeight, QStringLiteral("Спасибо"), parent), bitmaps_(bitmaps) {
    MakeEndWindow(*this);
    // Qt no longer erases the background, so paintEvent() must cover every pixel itself; it starts
    // by filling the whole rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    EzRgnBtn1 = AddOkButton(*this, kClosingButtonLeft, kClosingButtonTop);
    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TThanksForm::EzRgnBtn1Click);
}

void TThanksForm::EzRgnBtn1Click() { accept(); }

void TThanksForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int w = width(), h = height();
    // The shadows of the picture box and the button box, then the boxes.
    FillBox(p, 5, 5, w, 165, kFrameFill);
    FillBox(p, 5, h - 48, w, h, kFrameFill);
    FramedBox(p, 0, 0, w - 5, 160);
    FramedBox(p, 0, h - 53, w - 5, h - 5);
    TileBitmap(p, 1, h - 52, w - 6, h - 6, bitmaps_.Image7Bitmap);
    // Inset by one pixel to spare the outline: at the height of 215, h - 56 gives 159 inside a box
    // ending at 160.
    TileBitmap(p, 1, 1, w - 6, h - 56, bitmaps_.Image11Bitmap);
}

}  // namespace dm
