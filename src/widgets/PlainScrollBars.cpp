/*
 * Paints scroll bars as flat opaque rectangles and passes other complex controls on to the base
 * style. The rectangles of the buttons and the handle still come from subControlRect, so a changed
 * look never moves a part away from where clicks find it. UsePlainScrollBars gives one shared
 * style object to both bars of an area.
 */
#include "widgets/PlainScrollBars.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStyleOption>

#include "widgets/FillOutline.h"

namespace dm {
namespace {

// Opaque, so that a fill never goes through blending.
QColor Opaque(QColor c) {
    c.setAlpha(255);
    return c;
}

}  // namespace

PlainScrollBarStyle::PlainScrollBarStyle() : QProxyStyle(nullptr) {}

void PlainScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                             QPainter* painter, const QWidget* widget) const {
    // The cast gives null when the option is not a slider option; such a call takes the base
    // style's path too.
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QPalette& pal = bar->palette;
    const bool sunken = bar->state & State_Sunken;
    const QColor groove = Opaque(pal.color(QPalette::Window).darker(104));
    const QColor face = Opaque(pal.color(QPalette::Button));
    const QColor edge = Opaque(pal.color(QPalette::Mid));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(bar->rect, groove);

    const bool vertical = bar->orientation == Qt::Vertical;
    // Only a horizontal bar is mirrored: in a right-to-left layout its step-back button sits at
    // the right end, so that arrow has to point right.
    const bool mirrored = !vertical && bar->direction == Qt::RightToLeft;
    const struct {
        SubControl part;
        PrimitiveElement arrow;
    } buttons[] = {
        {SC_ScrollBarSubLine, vertical   ? PE_IndicatorArrowUp
                              : mirrored ? PE_IndicatorArrowRight
                                         : PE_IndicatorArrowLeft},
        {SC_ScrollBarAddLine, vertical   ? PE_IndicatorArrowDown
                              : mirrored ? PE_IndicatorArrowLeft
                                         : PE_IndicatorArrowRight},
    };
    for (const auto& b : buttons) {
        if (!(bar->subControls & b.part)) continue;
        const QRect r = subControlRect(CC_ScrollBar, bar, b.part, widget);
        if (r.isEmpty()) continue;
        // State_Sunken speaks for the whole bar; activeSubControls names the part being held, so
        // only that part darkens.
        const bool pressed = sunken && (bar->activeSubControls & b.part);
        painter->fillRect(r, pressed ? face.darker(120) : face);
        FillOutline(*painter, r, edge);
        QStyleOption arrow = *bar;
        // The arrow gets the button less 3 pixels on each side: a 17 by 17 button leaves it 11 by
        // 11.
        arrow.rect = r.adjusted(3, 3, -3, -3);
        proxy()->drawPrimitive(b.arrow, &arrow, painter, widget);
    }
    // With maximum equal to minimum there is nothing to scroll, and the groove stays without a
    // handle.
    if ((bar->subControls & SC_ScrollBarSlider) && bar->maximum > bar->minimum) {
        const QRect r = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (!r.isEmpty()) {
            const bool pressed = sunken && (bar->activeSubControls & SC_ScrollBarSlider);
            const QColor handle = face.darker(pressed ? 135 : 115);
            painter->fillRect(r.adjusted(1, 1, -1, -1), handle);
            FillOutline(*painter, r, edge);
        }
    }
    painter->restore();
}

void UsePlainScrollBars(QAbstractScrollArea& area) {
    // setStyle takes no ownership, so the application object does. The QPointer turns null when
    // the style is deleted.
    static QPointer<PlainScrollBarStyle> shared;
    if (!shared) {
        shared = new PlainScrollBarStyle;
        shared->setParent(qApp);  // lives as long as the application
    }
    area.verticalScrollBar()->setStyle(shared);
    area.horizontalScrollBar()->setStyle(shared);
}

}  // namespace dm
