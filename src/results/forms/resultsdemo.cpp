#include "results/forms/resultsdemo.h"

#include <QPainter>

#include "results/forms/EndWindow.h"
#include "widgets/Artwork.h"
#include "widgets/PictureButton.h"

namespace dm {

TFormEndDemo::TFormEndDemo(const Bitmaps& bitmaps, QWidget* parent)
    : TFixedDialog(kClosingWidth, kClosingHeight, QStringLiteral("Результаты тестирования"), parent),
      bitmaps_(bitmaps) {
    MakeEndWindow(*this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The OK button; its picture carries the caption "Ок".
    EzRgnBtn1 = AddOkButton(*this, kClosingButtonLeft, kClosingButtonTop);
    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TFormEndDemo::EzRgnBtn1Click);
}

void TFormEndDemo::setValues(const TResultValues& v) {
    values_ = v;
    // A long subject list makes the window taller; the button keeps its place above the bottom edge.
    const int height = FormEndDemoHeight(values_, kClosingHeight);
    setClientSize(kClosingWidth, height);
    EzRgnBtn1->move(kClosingButtonLeft, kClosingButtonTop + height - kClosingHeight);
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
