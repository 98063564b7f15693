#include "results/forms/resultsdemo.h"

#include <QPainter>

#include "app/forms/Artwork.h"
#include "widgets/PictureButton.h"

namespace dm {

TFormEndDemo::TFormEndDemo(const Bitmaps& bitmaps, QWidget* parent)
    : TEndDialog(kClosingWidth, kClosingHeight, QStringLiteral("Результаты тестирования"), parent),
      bitmaps_(bitmaps) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The OK button; its picture carries the caption "Ок".
    EzRgnBtn1 = AddOkButton(kClosingButtonLeft, kClosingButtonTop);
    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TFormEndDemo::EzRgnBtn1Click);
}

void TFormEndDemo::setValues(const TResultValues& v) {
    values_ = v;
    update();
}

void TFormEndDemo::EzRgnBtn1Click() { accept(); }

void TFormEndDemo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintDialogFrame(this, p, bitmaps_);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const TResultText& t : FormEndDemoTexts(values_)) DrawResultText(p, t);
}

}  // namespace dm
