#include "results/forms/EndWindow.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "results/ResultTexts.h"
#include "widgets/Artwork.h"
#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"
#include "widgets/FormLook.h"
#include "widgets/PictureButton.h"

namespace dm {

void MakeEndWindow(TFixedDialog& w) {
    w.setRefuseClose(true);
    QPalette pal = w.palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kEndWindowRgb));
    w.setPalette(pal);
}

PictureButton* AddOkButton(QDialog& w, int left, int top) {
    auto* b = new PictureButton(&w);
    b->setObjectName(QStringLiteral("EzRgnBtn1"));
    b->setPicture(art::ButtonOk());
    b->setGeometry(left, top, 82, 25);
    b->setText(QStringLiteral("Ок"));
    b->setCaptionVisible(false);
    return b;
}

void DrawResultText(QPainter& p, const TResultText& t) {
    QFont f = FormFont(t.pointSize, t.bold);
    // The form font's substitute is wider than the face the places were made for: a caption that would
    // run into its value column is condensed until it fits.
    const int room = t.endBefore - t.x;
    const int advance = QFontMetrics(f).horizontalAdvance(t.text);
    if (t.endBefore > 0 && advance > room && room > 0) f.setStretch(std::max(60, 100 * room / advance));
    p.setFont(f);
    p.setPen(QColor::fromRgb(t.rgb));
    TextAt(p, t.x, t.y, t.text);
}

}  // namespace dm
