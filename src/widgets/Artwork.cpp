#include "widgets/Artwork.h"

#include <QFontDatabase>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <initializer_list>
#include <utility>

#include "widgets/Decoration.h"

namespace dm::art {

namespace {

using Stops = std::initializer_list<std::pair<double, QColor>>;

QPixmap Blank(int w, int h) {
    QPixmap pm(w, h);
    pm.fill(Qt::transparent);
    return pm;
}

QLinearGradient Vertical(double top, double bottom, Stops stops) {
    QLinearGradient g(0, top, 0, bottom);
    for (const auto& s : stops) g.setColorAt(s.first, s.second);
    return g;
}

// An opaque tile filled top to bottom with the gradient.
QPixmap GradientTile(int w, int h, Stops stops) {
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.fillRect(0, 0, w, h, Vertical(0, h, stops));
    return pm;
}

QFont Lettering(double px, bool bold) {
    QFont f(LetteringFamily());
    f.setPixelSize(qRound(px));
    f.setBold(bold);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// A rounded glossy face with its lettering; the corners stay transparent and shape the button.
struct Face {
    QColor light, base, dark, border;
};

void PaintGlossy(QPainter& p, const QRectF& r, double radius, const Face& f) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(
        body, Vertical(r.top(), r.bottom(), {{0.0, f.light}, {0.48, f.base}, {0.52, f.dark}, {1.0, f.base}}));
    // Gloss over the upper half.
    QPainterPath gloss;
    gloss.addRoundedRect(QRectF(r.left() + 2, r.top() + 1.5, r.width() - 4, r.height() * 0.45), radius - 1.5,
                         radius - 1.5);
    QColor g0(255, 255, 255, 120), g1(255, 255, 255, 25);
    p.fillPath(gloss, Vertical(r.top(), r.top() + r.height() * 0.5, {{0.0, g0}, {1.0, g1}}));
    p.setPen(QPen(f.border, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(body);
}

void Letters(QPainter& p, const QRectF& r, const QString& text, double px, const QColor& shadowColor,
             int flags = Qt::AlignCenter) {
    p.setFont(Lettering(px, true));
    p.setPen(shadowColor);
    p.drawText(r.translated(0, 1), flags, text);
    p.setPen(Qt::white);
    p.drawText(r, flags, text);
}

// The part of a w x h command button its words have, beside the icon.
QRectF CaptionRoom(int w, int h, int icon) {
    switch (icon) {
        case 1:
        case 5:
        case 7:
            return QRectF(22, 0, w - 22, h);
        case 2:
            return QRectF(0, 0, w - 20, h);
        case 3:
            return QRectF(18, 0, w - 18, h);
        case 4:
            return QRectF(0, 0, w - 18, h);
        case 6:
            return QRectF(23, 0, w - 23, h);
        default:
            return QRectF(0, 0, w, h);
    }
}

constexpr double kCaptionPx = 12;

QPixmap CommandButton(int w, int h, const Face& face, const QString& text, int icon) {
    QPixmap pm = Blank(w, h);
    QPainter p(&pm);
    PaintGlossy(p, QRectF(0, 0, w, h), 6, face);
    const QRectF textRect = CaptionRoom(w, h, icon);
    const QColor shadow = face.dark.darker(160);
    const double cy = h / 2.0;
    p.setRenderHint(QPainter::Antialiasing);
    QPen iconPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (icon) {
        case 1: {  // cross at the left
            p.setPen(iconPen);
            p.drawLine(QPointF(10, cy - 4.5), QPointF(19, cy + 4.5));
            p.drawLine(QPointF(19, cy - 4.5), QPointF(10, cy + 4.5));
            break;
        }
        case 2: {  // triangle at the right
            QPainterPath t;
            t.moveTo(w - 19, cy - 5.5);
            t.lineTo(w - 10, cy);
            t.lineTo(w - 19, cy + 5.5);
            t.closeSubpath();
            p.fillPath(t, Qt::white);
            break;
        }
        case 3: {  // left triangle at the left
            QPainterPath t;
            t.moveTo(17, cy - 5.5);
            t.lineTo(8, cy);
            t.lineTo(17, cy + 5.5);
            t.closeSubpath();
            p.fillPath(t, Qt::white);
            break;
        }
        case 4: {  // right triangle at the right, wide button
            QPainterPath t;
            t.moveTo(w - 17, cy - 5.5);
            t.lineTo(w - 8, cy);
            t.lineTo(w - 17, cy + 5.5);
            t.closeSubpath();
            p.fillPath(t, Qt::white);
            break;
        }
        case 5: {  // square stop mark
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(12, cy - 4.5, 9, 9), 1.5, 1.5);
            break;
        }
        case 6: {  // question mark in a ring
            p.setPen(QPen(Qt::white, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPointF(16, cy), 6.5, 6.5);
            p.setFont(Lettering(10, true));
            p.drawText(QRectF(9.5, cy - 7, 13, 14), Qt::AlignCenter, QStringLiteral("?"));
            break;
        }
        case 7: {  // check mark
            p.setPen(iconPen);
            QPainterPath c;
            c.moveTo(10, cy);
            c.lineTo(14, cy + 4);
            c.lineTo(21, cy - 4.5);
            p.drawPath(c);
            break;
        }
        default:
            break;
    }
    Letters(p, textRect, text, kCaptionPx, shadow);
    return pm;
}

const Face kRed{QColor(240, 128, 116), QColor(204, 62, 50), QColor(178, 38, 28), QColor(130, 28, 22)};
const Face kGreen{QColor(132, 212, 126), QColor(60, 160, 70), QColor(40, 136, 52), QColor(28, 96, 36)};
const Face kBlue{QColor(122, 164, 214), QColor(58, 110, 168), QColor(41, 88, 142), QColor(28, 62, 104)};
const Face kAmber{QColor(246, 184, 98), QColor(222, 128, 38), QColor(200, 104, 24), QColor(142, 72, 16)};
const Face kLavender{QColor(190, 190, 234), QColor(130, 130, 196), QColor(110, 110, 178),
                     QColor(76, 76, 138)};

// 1 x 25 header strips of the main window and of the dialogs.
QPixmap HeaderStrip(int w, int h, const QColor& top, const QColor& mid, const QColor& bottom) {
    QPixmap pm = GradientTile(w, h, {{0.0, top}, {0.5, mid}, {1.0, bottom}});
    QPainter p(&pm);
    p.setPen(top.lighter(125));
    p.drawLine(0, 0, w - 1, 0);
    p.setPen(bottom.darker(130));
    p.drawLine(0, h - 1, w - 1, h - 1);
    return pm;
}

QPixmap PageTile() {
    // A faint woven texture: two offset specks per tile, barely darker than the ground.
    QPixmap pm(10, 20);
    pm.fill(QColor(234, 237, 247));
    QPainter p(&pm);
    p.setPen(QColor(229, 232, 244));
    p.drawPoint(2, 4);
    p.drawPoint(7, 14);
    p.setPen(QColor(238, 241, 250));
    p.drawPoint(3, 4);
    p.drawPoint(8, 14);
    return pm;
}

QPixmap NavigationBand() {
    QPixmap pm = GradientTile(1, 122, {{0.0, QColor(226, 231, 246)}, {1.0, QColor(204, 212, 236)}});
    QPainter p(&pm);
    p.setPen(QColor(153, 153, 204));
    p.drawPoint(0, 0);
    p.setPen(Qt::white);
    p.drawPoint(0, 1);
    // The last row is the gradient's end: a band taller than the picture continues it.
    return pm;
}

QPixmap NameBarTile() {
    QPixmap pm = GradientTile(50, 27, {{0.0, QColor(253, 253, 243)}, {1.0, QColor(236, 240, 214)}});
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 110), 6));
    p.drawLine(QPointF(10, 30), QPointF(40, -3));
    return pm;
}

QPixmap ThanksPicture() {
    const int w = 458, h = 158;
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(0, 0, w, h, Vertical(0, h, {{0.0, QColor(58, 108, 170)}, {1.0, QColor(30, 66, 118)}}));
    // Diagonal stripes.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 16));
    for (int x = -h; x < w + h; x += 18) {
        QPolygonF s;
        s << QPointF(x, h) << QPointF(x + 8, h) << QPointF(x + 8 + h, 0) << QPointF(x + h, 0);
        p.drawPolygon(s);
    }
    QRadialGradient glow(QPointF(w / 2.0, h * 0.42), w * 0.55);
    glow.setColorAt(0.0, QColor(160, 200, 255, 90));
    glow.setColorAt(1.0, QColor(160, 200, 255, 0));
    p.fillRect(0, 0, w, h, glow);
    // Thin light rule between the lines.
    p.setPen(QPen(QColor(220, 232, 255, 140), 1));
    p.drawLine(QPointF(80, 94.5), QPointF(w - 80, 94.5));

    const QString line1 = QStringLiteral("Спасибо за участие!");
    const QString line2 = QStringLiteral("Далмирот готов к следующему сеансу тестирования.");
    p.setFont(Lettering(34, true));
    p.setPen(QColor(10, 30, 70, 140));
    p.drawText(QRectF(0, 30, w, 50), Qt::AlignCenter, line1);
    p.setPen(QColor(240, 246, 255));
    p.drawText(QRectF(0, 28, w, 50), Qt::AlignCenter, line1);
    p.setFont(Lettering(15, false));
    p.setPen(QColor(10, 30, 70, 140));
    p.drawText(QRectF(0, 105, w, 26), Qt::AlignCenter, line2);
    p.setPen(QColor(222, 234, 255));
    p.drawText(QRectF(0, 104, w, 26), Qt::AlignCenter, line2);
    return pm;
}

// Lower-left picture of the sign-in form: a monitor with a test on its screen, an open book before it.
QPixmap SignInPicture() {
    const int w = 265, h = 200;
    QPixmap pm(w, h);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The same ground as the panel beside it on the sign-in form.
    p.fillRect(0, 0, w, h, Vertical(0, h, {{0.0, QColor(248, 249, 254)}, {1.0, QColor(226, 231, 247)}}));
    // Soft halo behind the monitor.
    QRadialGradient halo(QPointF(95, 85), 110);
    halo.setColorAt(0.0, QColor(255, 255, 255, 200));
    halo.setColorAt(1.0, QColor(255, 255, 255, 0));
    p.fillRect(0, 0, w, h, halo);

    // Monitor.
    const QRectF body(22, 22, 146, 104);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 80, 120, 40));
    p.drawRoundedRect(body.translated(3, 4), 7, 7);
    p.setBrush(Vertical(body.top(), body.bottom(), {{0.0, QColor(92, 104, 128)}, {1.0, QColor(54, 62, 80)}}));
    p.drawRoundedRect(body, 7, 7);
    const QRectF screen = body.adjusted(8, 8, -8, -14);
    p.setBrush(Vertical(screen.top(), screen.bottom(),
                        {{0.0, QColor(250, 252, 255)}, {1.0, QColor(226, 234, 248)}}));
    p.drawRoundedRect(screen, 2, 2);
    p.setBrush(QColor(140, 200, 120));
    p.drawEllipse(QPointF(body.center().x(), body.bottom() - 7), 2, 2);
    // Screen content: title bar, question lines, three options.
    p.setBrush(QColor(51, 102, 153));
    p.drawRect(QRectF(screen.left(), screen.top(), screen.width(), 10));
    p.setBrush(QColor(255, 255, 255, 200));
    p.drawRoundedRect(QRectF(screen.left() + 4, screen.top() + 3.5, 34, 3), 1.5, 1.5);
    p.setBrush(QColor(150, 160, 190));
    p.drawRoundedRect(QRectF(screen.left() + 8, screen.top() + 16, 100, 3), 1.5, 1.5);
    p.drawRoundedRect(QRectF(screen.left() + 8, screen.top() + 23, 76, 3), 1.5, 1.5);
    for (int i = 0; i < 3; ++i) {
        const double y = screen.top() + 36 + i * 12;
        p.setPen(QPen(QColor(90, 110, 150), 1.2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(screen.left() + 13, y), 3.6, 3.6);
        if (i == 1) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(51, 102, 153));
            p.drawEllipse(QPointF(screen.left() + 13, y), 2, 2);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(i == 1 ? QColor(51, 102, 153) : QColor(170, 178, 204));
        p.drawRoundedRect(QRectF(screen.left() + 21, y - 1.5, 50 + 14 * ((i + 1) % 3), 3), 1.5, 1.5);
    }
    // Stand.
    QPainterPath neck;
    neck.moveTo(84, 126);
    neck.lineTo(106, 126);
    neck.lineTo(110, 140);
    neck.lineTo(80, 140);
    neck.closeSubpath();
    p.fillPath(neck, QColor(74, 84, 106));
    p.setBrush(Vertical(139, 146, {{0.0, QColor(96, 106, 130)}, {1.0, QColor(60, 68, 88)}}));
    p.drawRoundedRect(QRectF(62, 139, 66, 7), 3, 3);

    // Open book in front.
    const QPointF spine(120, 178);
    QPainterPath left, right;
    left.moveTo(spine);
    left.cubicTo(QPointF(100, 170), QPointF(76, 170), QPointF(52, 176));
    left.lineTo(60, 150);
    left.cubicTo(QPointF(84, 145), QPointF(104, 146), QPointF(120, 154));
    left.closeSubpath();
    right.moveTo(spine);
    right.cubicTo(QPointF(140, 170), QPointF(164, 170), QPointF(188, 176));
    right.lineTo(180, 150);
    right.cubicTo(QPointF(156, 145), QPointF(136, 146), QPointF(120, 154));
    right.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 60, 110, 45));
    p.drawPath(left.translated(2, 5));
    p.drawPath(right.translated(2, 5));
    // Cover under the pages.
    QPainterPath cover;
    cover.moveTo(120, 183);
    cover.cubicTo(QPointF(98, 175), QPointF(72, 175), QPointF(48, 181));
    cover.lineTo(52, 176);
    cover.lineTo(188, 176);
    cover.lineTo(192, 181);
    cover.cubicTo(QPointF(168, 175), QPointF(142, 175), QPointF(120, 183));
    p.setBrush(QColor(51, 102, 153));
    p.drawPath(cover);
    p.setPen(QPen(QColor(150, 160, 190), 0.8));
    p.setBrush(QColor(255, 255, 252));
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(QColor(180, 188, 212), 1));
    for (int i = 0; i < 4; ++i) {
        const double dy = i * 5.0;
        p.drawLine(QPointF(66 - i * 1.2, 157 + dy), QPointF(112, 160 + dy));
        p.drawLine(QPointF(128, 160 + dy), QPointF(174 + i * 1.2, 157 + dy));
    }
    // Pencil across the right page.
    p.save();
    p.translate(142, 178);
    p.rotate(-30);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 178, 60));
    p.drawRect(QRectF(0, 0, 32, 5));
    p.setBrush(QColor(230, 140, 140));
    p.drawRect(QRectF(32, 0, 5, 5));
    QPainterPath tip;
    tip.moveTo(0, 0);
    tip.lineTo(-8, 2.5);
    tip.lineTo(0, 5);
    tip.closeSubpath();
    p.fillPath(tip, QColor(236, 214, 176));
    p.restore();
    return pm;
}

QPixmap ClockFace() {
    QPixmap pm = Blank(37, 37);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(18.5, 18.5);
    QRadialGradient rim(QPointF(14, 12), 24);
    rim.setColorAt(0.0, QColor(122, 164, 214));
    rim.setColorAt(1.0, QColor(28, 62, 104));
    p.setPen(QPen(QColor(24, 52, 90), 1));
    p.setBrush(rim);
    p.drawEllipse(c, 17.8, 17.8);
    QRadialGradient face(QPointF(15, 14), 18);
    face.setColorAt(0.0, Qt::white);
    face.setColorAt(1.0, QColor(222, 230, 246));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    p.drawEllipse(c, 14, 14);
    p.setPen(QPen(QColor(51, 102, 153), 1.4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 12; ++i) {
        const double a = i * M_PI / 6;
        const double r0 = (i % 3 == 0) ? 9.5 : 11.0;
        p.drawLine(c + QPointF(std::sin(a) * r0, -std::cos(a) * r0),
                   c + QPointF(std::sin(a) * 12.5, -std::cos(a) * 12.5));
    }
    p.setPen(QPen(QColor(30, 40, 60), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(5.5, -3.5));
    p.setPen(QPen(QColor(30, 40, 60), 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(-1.5, -10));
    p.setPen(QPen(QColor(204, 62, 50), 1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, c + QPointF(-6.5, 7.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(204, 62, 50));
    p.drawEllipse(c, 1.8, 1.8);
    // Gloss.
    QPainterPath gloss;
    gloss.addEllipse(QRectF(7, 3.5, 23, 13));
    p.fillPath(gloss,
               Vertical(3.5, 16.5, {{0.0, QColor(255, 255, 255, 110)}, {1.0, QColor(255, 255, 255, 0)}}));
    return pm;
}

QPixmap SmallButton(const Face& f) {
    QPixmap pm = Blank(19, 19);
    QPainter p(&pm);
    PaintGlossy(p, QRectF(0, 0, 19, 19), 4, f);
    return pm;
}

}  // namespace

QString LetteringFamily() {
    static const QString family = [] {
        const QStringList have = QFontDatabase::families();
        for (const char* name : {"Liberation Sans", "DejaVu Sans"})
            if (have.contains(QLatin1String(name))) return QString::fromLatin1(name);
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

QPixmap Image(int n) {
    switch (n) {
        case 1:
            return HeaderStrip(1, 25, QColor(84, 132, 186), QColor(51, 102, 153), QColor(32, 72, 118));
        case 2: {
            QPixmap pm = GradientTile(1, 24, {{0.0, QColor(44, 86, 134)}, {1.0, QColor(26, 58, 98)}});
            QPainter p(&pm);
            p.setPen(QColor(120, 160, 208));
            p.drawPoint(0, 0);
            return pm;
        }
        case 3:
            return PageTile();
        case 4:
            return NavigationBand();
        case 5:
            return HeaderStrip(5, 23, QColor(100, 146, 200), QColor(58, 110, 168), QColor(40, 84, 136));
        case 6: {
            QPixmap pm = GradientTile(1, 46, {{0.0, QColor(234, 234, 252)}, {1.0, QColor(206, 206, 240)}});
            QPainter p(&pm);
            p.setPen(QColor(190, 190, 228));
            p.drawPoint(0, 0);
            return pm;
        }
        case 7: {
            QPixmap pm = GradientTile(10, 46, {{0.0, QColor(232, 232, 254)}, {1.0, QColor(204, 204, 242)}});
            QPainter p(&pm);
            p.setPen(QColor(185, 185, 226));
            p.drawLine(0, 0, 9, 0);
            p.setPen(QColor(255, 255, 255, 150));
            p.drawLine(0, 1, 9, 1);
            return pm;
        }
        case 8:
            return SignInPicture();
        case 10:
            return NameBarTile();
        case 11:
            return ThanksPicture();
        case 12:
            return GradientTile(10, 200, {{0.0, QColor(248, 249, 254)}, {1.0, QColor(226, 231, 247)}});
        case 13:
            return HeaderStrip(1, 22, QColor(84, 132, 186), QColor(51, 102, 153), QColor(32, 72, 118));
        case 14:
            return GradientTile(10, 159, {{0.0, QColor(212, 216, 242)}, {1.0, QColor(243, 243, 251)}});
        case 15:
            return HeaderStrip(1, 25, QColor(92, 138, 192), QColor(58, 106, 160), QColor(36, 76, 124));
        default:
            return QPixmap();
    }
}

namespace {

struct ButtonSpec {
    int w;
    const Face* face;
    const char* text;
    int icon;
};

// The command buttons: width, face, words and icon.
const ButtonSpec kButtons[] = {
    {82, &kRed, "Отмена", 1},       {82, &kGreen, "Далее", 2},
    {82, &kGreen, "Ок", 7},         {109, &kBlue, "Предыдущий", 3},
    {109, &kBlue, "Следующий", 4},  {181, &kAmber, "Завершить", 5},
    {82, &kLavender, "Справка", 6}, {156, &kGreen, "Начать тестирование", 2},
    {82, &kBlue, "Помощь", 6},      {82, &kGreen, "OK", 7},
};
constexpr int kButtonHeight = 25;

QPixmap Button(int n) {
    const ButtonSpec& b = kButtons[n];
    return CommandButton(b.w, kButtonHeight, *b.face, QString::fromUtf8(b.text), b.icon);
}

}  // namespace

QPixmap ButtonCancel() { return Button(0); }
QPixmap ButtonProceed() { return Button(1); }
QPixmap ButtonOk() { return Button(2); }
QPixmap ButtonPrev() { return Button(3); }
QPixmap ButtonNext() { return Button(4); }
QPixmap ButtonEnd() { return Button(5); }
QPixmap ButtonHelp() { return Button(6); }
QPixmap ButtonStartTest() { return Button(7); }
QPixmap ButtonHelpRules() { return Button(8); }
QPixmap ButtonOkRules() { return Button(9); }

std::vector<ButtonCaption> ButtonCaptions() {
    std::vector<ButtonCaption> out;
    for (const ButtonSpec& b : kButtons)
        out.push_back({QString::fromUtf8(b.text), CaptionRoom(b.w, kButtonHeight, b.icon),
                       Lettering(kCaptionPx, true)});
    return out;
}

QPixmap Clock() { return ClockFace(); }

static Face FaceOf(const QColor& base) {
    return {base.lighter(140), base, base.darker(112), base.darker(150)};
}

QPixmap NavButton(NavKind kind) {
    switch (kind) {
        case NavKind::Unanswered:
            return SmallButton(FaceOf(QColor(120, 152, 201)));
        case NavKind::Answered:
            return SmallButton(FaceOf(QColor(78, 97, 174)));
        case NavKind::Current:
            return SmallButton(FaceOf(QColor(179, 62, 53)));
    }
    return QPixmap();
}

QPixmap RankButton() {
    return SmallButton(
        {QColor(255, 250, 226), QColor(246, 226, 150), QColor(236, 208, 112), QColor(168, 132, 40)});
}

QPixmap RoundGlyph(bool checked) {
    QPixmap pm = Blank(14, 14);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 110, 150), 1));
    p.setBrush(Vertical(0, 14, {{0.0, QColor(236, 240, 248)}, {1.0, Qt::white}}));
    p.drawEllipse(QRectF(0.5, 0.5, 13, 13));
    if (checked) {
        QRadialGradient dot(QPointF(6, 5.5), 5);
        dot.setColorAt(0.0, QColor(110, 160, 220));
        dot.setColorAt(1.0, QColor(36, 80, 136));
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QPointF(7, 7), 3.6, 3.6);
    }
    return pm;
}

QPixmap SquareGlyph(bool checked) {
    QPixmap pm = Blank(14, 14);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 110, 150), 1));
    p.setBrush(Vertical(0, 14, {{0.0, QColor(236, 240, 248)}, {1.0, Qt::white}}));
    p.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 2, 2);
    if (checked) {
        QPainterPath c;
        c.moveTo(3.2, 7.2);
        c.lineTo(6, 10);
        c.lineTo(11, 3.6);
        p.setPen(QPen(QColor(36, 80, 136), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(c);
    }
    return pm;
}

}  // namespace dm::art
