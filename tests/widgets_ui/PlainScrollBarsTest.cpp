// The plain scroll bars of the task views: where their parts are drawn, which way the arrows point,
// the pressed looks, and that sizes and hit tests stay the application style's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include "widgets/HtmlView.h"
#include "widgets/PlainScrollBars.h"

namespace dm {
namespace {

// Ends with the application, not after it.
PlainScrollBarStyle& Style() {
    // Draws scroll bars through the plain style into images and reads the pixels back, without
    // relying on exact colours. Option describes a bar, Paint draws it, and Part asks the same
    // style where a piece lies, so drawing and geometry are checked against each other. Colours
    // are sampled from the picture itself and only compared: handle with groove, pressed with
    // resting. Sizes and hit tests are compared with the application style, and at the end a real
    // view's bar is compared with the style painted alone. One style object is made on first use
    // and shared by all these helpers.
    static PlainScrollBarStyle* style = [] {
        auto* s = new PlainScrollBarStyle;
        // The application owns the style from here on, so it must exist before the first call of
        // Style().
        s->setParent(qApp);
        return s;
    }();
    return *style;
}

// Fills in by hand what a scroll bar widget would supply, so a bar can be drawn without one. The
// range is fixed at 0 to 100, and value has to lie within it.
QStyleOptionSlider Option(Qt::Orientation o, Qt::LayoutDirection dir, int value, QSize size) {
    QStyleOptionSlider opt;
    opt.rect = QRect(QPoint(0, 0), size);
    opt.palette = QApplication::palette();
    opt.state = QStyle::State_Enabled | (o == Qt::Horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    opt.direction = dir;
    opt.orientation = o;
    opt.minimum = 0;
    opt.maximum = 100;
    opt.pageStep = 20;
    opt.singleStep = 1;
    opt.sliderPosition = opt.sliderValue = value;
    // In a horizontal bar laid out from right to left the values grow towards the left, so the bar
    // is marked as reversed.
    opt.upsideDown = o == Qt::Horizontal && dir == Qt::RightToLeft;
    opt.subControls = QStyle::SC_All;
    return opt;
}

QImage Paint(const QStyleOptionSlider& opt) {
    QImage img(opt.rect.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::magenta);  // shows through wherever nothing is drawn
    QPainter p(&img);
    Style().drawComplexControl(QStyle::CC_ScrollBar, &opt, &p);
    return img;
}

QRect Part(const QStyleOptionSlider& opt, QStyle::SubControl sc) {
    return Style().subControlRect(QStyle::CC_ScrollBar, &opt, sc, nullptr);
}

// From the centre of the arrow's box towards the centre of its ink: the ink of a triangle lies
// nearer its base, so this points away from the tip.
QPointF InkOffset(const QImage& img, const QRect& button, QRgb face) {
    // For an upward triangle with rows of 1, 3 and 5 pixels at y = 0, 1 and 2, the mean y is 13 /
    // 9, about 1.44, and the box centre is 1. The offset of +0.44 points down, away from the tip.
    double sx = 0, sy = 0;
    // The limits start the wrong way round, so the first ink pixel sets all four.
    int n = 0, left = button.right(), right = button.left(), top = button.bottom(), bottom = button.top();
    // The outermost pixel on each side is left out, so the button's outline does not count as ink.
    // QRect's right and bottom are inclusive, hence the plain less-than.
    for (int y = button.top() + 1; y < button.bottom(); ++y)
        for (int x = button.left() + 1; x < button.right(); ++x) {
            if (img.pixel(x, y) == face) continue;
            sx += x, sy += y, ++n;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    // Avoids a division by zero. The zero offset gives a product of 0, which fails the caller's
    // check for less than 0, so a missing arrow is noticed.
    if (n == 0) return {};
    return {sx / n - (left + right) / 2.0, sy / n - (top + bottom) / 2.0};
}

TEST(PlainScrollBars, PartsAreDrawnWhereTheStyleHasThemAndTheArrowsPointOutwards) {
    const struct Case {
        Qt::Orientation o;
        Qt::LayoutDirection dir;
        QSize size;
        QPointF subTip, addTip;  // which way each button's arrow points
    } cases[] = {
        {Qt::Vertical, Qt::LeftToRight, {16, 430}, {0, -1}, {0, 1}},
        {Qt::Horizontal, Qt::LeftToRight, {430, 16}, {-1, 0}, {1, 0}},
        {Qt::Horizontal, Qt::RightToLeft, {430, 16}, {1, 0}, {-1, 0}},
    };
    for (const Case& c : cases) {
        for (int value : {0, 37, 100}) {
            SCOPED_TRACE(testing::Message()
                         << "orientation " << c.o << " direction " << c.dir << " value " << value);
            const QStyleOptionSlider opt = Option(c.o, c.dir, value, c.size);
            const QImage img = Paint(opt);
            // Any magenta left would be a pixel that the style did not paint.
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    ASSERT_NE(img.pixel(x, y), QColor(Qt::magenta).rgb()) << x << "," << y;

            const QRect slider = Part(opt, QStyle::SC_ScrollBarSlider);
            const QRect sub = Part(opt, QStyle::SC_ScrollBarSubLine),
                        add = Part(opt, QStyle::SC_ScrollBarAddLine);
            ASSERT_FALSE(slider.isEmpty());
            const QRgb handle = img.pixel(slider.center());
            // One pixel in from the corner lies past the outline and short of the arrow, so it
            // gives the button's plain face.
            const QRgb face = img.pixel(sub.left() + 1, sub.top() + 1);
            // The groove beside the handle differs from it; so does the handle's outline.
            const QRect groove = Part(opt, QStyle::SC_ScrollBarGroove);
            // Two pixels off each end of the handle. With the value at 0 or 100 such a point can
            // fall into a button, so only points within the groove are compared.
            const QPoint before = c.o == Qt::Vertical ? QPoint(groove.center().x(), slider.top() - 2)
                                                      : QPoint(slider.left() - 2, groove.center().y());
            const QPoint after = c.o == Qt::Vertical ? QPoint(groove.center().x(), slider.bottom() + 2)
                                                     : QPoint(slider.right() + 2, groove.center().y());
            for (QPoint p : {before, after}) {
                if (groove.contains(p)) {
                    EXPECT_NE(img.pixel(p), handle) << p.x() << "," << p.y();
                }
            }
            EXPECT_NE(img.pixel(slider.topLeft()), handle);
            // Each arrow is drawn in its button and points away from the groove.
            for (const auto& [button, tip] : {std::pair{sub, c.subTip}, std::pair{add, c.addTip}}) {
                const QPointF ink = InkOffset(img, button, face);
                // The product is negative when the ink lies on the side away from the tip. For an
                // up arrow with an ink offset of 0, 0.44 and a tip of 0, -1 it is -0.44.
                EXPECT_LT(ink.x() * tip.x() + ink.y() * tip.y(), 0)
                    << "ink offset " << ink.x() << "," << ink.y();
            }
        }
    }
}

TEST(PlainScrollBars, APressedPartIsDarkerThanAtRest) {
    for (QStyle::SubControl part : {QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarAddLine}) {
        QStyleOptionSlider opt = Option(Qt::Vertical, Qt::LeftToRight, 50, {16, 300});
        const QRect r = Part(opt, part);
        // The handle is probed at its centre, the button near its corner, where the arrow's ink
        // does not change the colour.
        const QPoint probe = part == QStyle::SC_ScrollBarSlider ? r.center() : r.topLeft() + QPoint(2, 2);
        const QColor rest = Paint(opt).pixel(probe);
        // A pressed look needs both: the active part says which piece is meant, the sunken state
        // that it is held down. Below the state is taken back while the part stays active, which
        // stands for hovering.
        opt.activeSubControls = part;
        opt.state |= QStyle::State_Sunken;
        const QColor pressed = Paint(opt).pixel(probe);
        EXPECT_LT(pressed.lightness(), rest.lightness()) << part;
        // Hovered without a press it looks as at rest.
        opt.state &= ~QStyle::State_Sunken;
        EXPECT_EQ(QColor(Paint(opt).pixel(probe)), rest) << part;
    }
}

TEST(PlainScrollBars, AnEmptyRangeShowsNoHandle) {
    QStyleOptionSlider opt = Option(Qt::Vertical, Qt::LeftToRight, 0, {16, 300});
    // With minimum and maximum both 0 there is nothing to scroll.
    opt.maximum = 0;
    const QImage img = Paint(opt);
    const QRect groove = Part(opt, QStyle::SC_ScrollBarGroove);
    // Sampled near the top of the groove; a handle anywhere in it would break the single colour
    // down its middle column.
    const QRgb g = img.pixel(groove.center().x(), groove.top() + 3);
    for (int y = groove.top(); y <= groove.bottom(); ++y)
        ASSERT_EQ(img.pixel(groove.center().x(), y), g) << y;
}

TEST(PlainScrollBars, SizesAndHitTestsAreTheApplicationStyles) {
    QStyle* app = QApplication::style();
    EXPECT_EQ(Style().pixelMetric(QStyle::PM_ScrollBarExtent), app->pixelMetric(QStyle::PM_ScrollBarExtent));
    for (Qt::Orientation o : {Qt::Vertical, Qt::Horizontal}) {
        const QSize size = o == Qt::Vertical ? QSize(16, 300) : QSize(300, 16);
        const QStyleOptionSlider opt = Option(o, Qt::LeftToRight, 60, size);
        for (QStyle::SubControl sc : {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine,
                                      QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarGroove}) {
            // The same option goes to both styles, so a difference can only come from the plain
            // style changing the geometry.
            EXPECT_EQ(Part(opt, sc), app->subControlRect(QStyle::CC_ScrollBar, &opt, sc, nullptr)) << sc;
            // The centre of the groove may well lie on the handle. That does no harm, as the two
            // styles only have to give the same answer.
            const QPoint at = Part(opt, sc).center();
            EXPECT_EQ(Style().hitTestComplexControl(QStyle::CC_ScrollBar, &opt, at),
                      app->hitTestComplexControl(QStyle::CC_ScrollBar, &opt, at));
        }
    }
}

TEST(PlainScrollBars, TheTaskViewsAndTheAnswerAreaScrollWithThem) {
    HtmlView view;
    QScrollArea area;
    // The scroll area has to be switched over by this call, while the HTML view is expected to
    // have done it for itself.
    UsePlainScrollBars(area);
    for (QAbstractScrollArea* a :
         {static_cast<QAbstractScrollArea*>(&view), static_cast<QAbstractScrollArea*>(&area)})
        for (QScrollBar* bar : {a->verticalScrollBar(), a->horizontalScrollBar()})
            EXPECT_NE(dynamic_cast<PlainScrollBarStyle*>(bar->style()), nullptr);
    // A bar of a shown view paints through it: the same pixels as the style on its own.
    view.resize(200, 150);
    view.LoadFromString(QString(QStringLiteral("<p>строка</p>")).repeated(40));
    view.show();
    // The layout, the bar's range and its visibility settle only while events are handled; the
    // values copied below would otherwise be out of date.
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    ASSERT_TRUE(bar->isVisible());
    QStyleOptionSlider opt;
    // Takes the rectangle, palette, state and direction from the bar. The slider's own fields are
    // not part of that and are copied one by one.
    opt.initFrom(bar);
    opt.orientation = Qt::Vertical;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.pageStep = bar->pageStep();
    opt.singleStep = bar->singleStep();
    opt.sliderPosition = opt.sliderValue = bar->value();
    opt.subControls = QStyle::SC_All;
    // Image comparison takes the format into account, so the grabbed picture is brought to the one
    // that Paint uses.
    const QImage drawn = bar->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(drawn, Paint(opt));
}

}  // namespace
}  // namespace dm
