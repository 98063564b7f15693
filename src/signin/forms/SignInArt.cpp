/*
 * Paints three glossy button pictures in code. Each public function hands Button a size, a colour
 * set, a label and a symbol, and Button layers body, gloss, border, symbol and lettering, in that
 * order, onto a transparent pixmap. Every call paints afresh and keeps nothing. QPixmap needs a
 * QGuiApplication, so call these only once it exists.
 */
#include "signin/forms/SignInArt.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/forms/Artwork.h"

namespace dm::art {
namespace {

struct Face {
    QColor light, base, dark, border;
};

const Face kGreen{QColor(132, 212, 126), QColor(60, 160, 70), QColor(40, 136, 52), QColor(28, 96, 36)};
const Face kBlue{QColor(122, 164, 214), QColor(58, 110, 168), QColor(41, 88, 142), QColor(28, 62, 104)};

enum class Icon { TriangleRight, Question, Check };

// Sizes are in pixels, not points, so the lettering keeps its fit in the fixed-size picture
// whatever the screen's DPI.
QFont Lettering(int px, bool bold) {
    QFont f(LetteringFamily());
    f.setPixelSize(px);
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

QLinearGradient Vertical(double top, double bottom) {
    QLinearGradient g(0, top, 0, bottom);
    return g;
}

QPixmap Button(int w, int h, const Face& f, const QString& text, Icon icon) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0, 0, w, h);
    QPainterPath body;
    // The half-pixel inset centres the 1-pixel border on whole pixels, which keeps it crisp and
    // inside the pixmap.
    body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    QLinearGradient g = Vertical(0, h);
    g.setColorAt(0.0, f.light);
    // The narrow gap between 0.48 and 0.52 gives a nearly hard edge: at height 25 the change falls
    // between y 12 and 13.
    g.setColorAt(0.48, f.base);
    g.setColorAt(0.52, f.dark);
    g.setColorAt(1.0, f.base);
    p.fillPath(body, g);
    QPainterPath gloss;
    gloss.addRoundedRect(QRectF(2, 1.5, w - 4, h * 0.45), 4.5, 4.5);
    QLinearGradient gl = Vertical(0, h * 0.5);
    gl.setColorAt(0.0, QColor(255, 255, 255, 120));
    gl.setColorAt(1.0, QColor(255, 255, 255, 25));
    p.fillPath(gloss, gl);
    p.setPen(QPen(f.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);

    QRectF textRect(0, 0, w, h);
    const double cy = h / 2.0;
    switch (icon) {
        case Icon::TriangleRight: {
            QPainterPath t;
            // At 156 x 25 the triangle spans x 137 to 146; the label is then centred in what
            // remains, 0 to 136.
            t.moveTo(w - 19, cy - 5.5);
            t.lineTo(w - 10, cy);
            t.lineTo(w - 19, cy + 5.5);
            t.closeSubpath();
            p.fillPath(t, Qt::white);
            textRect.setRight(w - 20);
            break;
        }
        case Icon::Question:
            p.setPen(QPen(Qt::white, 1.6));
            p.drawEllipse(QPointF(16, cy), 6.5, 6.5);
            p.setFont(Lettering(10, true));
            p.drawText(QRectF(9.5, cy - 7, 13, 14), Qt::AlignCenter, QStringLiteral("?"));
            textRect.setLeft(23);
            break;
        case Icon::Check: {
            p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath c;
            c.moveTo(10, cy);
            c.lineTo(14, cy + 4);
            c.lineTo(21, cy - 4.5);
            p.drawPath(c);
            textRect.setLeft(22);
            break;
        }
    }
    p.setFont(Lettering(12, true));
    p.setPen(f.dark.darker(160));
    // The dark copy, one pixel lower, goes first so that the white label lands on top and leaves
    // it as a shadow.
    p.drawText(textRect.translated(0, 1), Qt::AlignCenter, text);
    p.setPen(Qt::white);
    p.drawText(textRect, Qt::AlignCenter, text);
    return pm;
}

}  // namespace

QPixmap ButtonStartTest() {
    return Button(156, 25, kGreen, QStringLiteral("Начать тестирование"), Icon::TriangleRight);
}
QPixmap ButtonHelpRules() { return Button(82, 25, kBlue, QStringLiteral("Помощь"), Icon::Question); }
QPixmap ButtonOkRules() { return Button(82, 25, kGreen, QStringLiteral("OK"), Icon::Check); }

}  // namespace dm::art
