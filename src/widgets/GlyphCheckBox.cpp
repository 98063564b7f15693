/*
 * Draws a check box from up to four pictures and makes boxes with the same non-zero group index
 * under one parent exclude each other. A click goes through nextCheckState, which may refuse it,
 * to setChecked; the toggled signal then runs uncheckOthers, so a check made by the program has
 * the same effect on the group as a click. sizeHint and paintEvent both start from currentGlyph.
 */
#include "widgets/GlyphCheckBox.h"

#include <QEnterEvent>
#include <QPainter>

namespace dm {

GlyphCheckBox::GlyphCheckBox(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    // Qt's own exclusivity would tie together the auto-exclusive buttons of the parent; here the
    // group index decides instead.
    setAutoExclusive(false);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        // The boxes unchecked from here emit toggled(false), which stops at this test, so the
        // boxes don't call each other in a loop.
        if (on) uncheckOthers();
    });
}

void GlyphCheckBox::setGlyph(Glyph which, const QPixmap& pm) {
    glyphs_[static_cast<int>(which)] = pm;
    updateGeometry();
    update();
}

QPixmap GlyphCheckBox::glyph(Glyph which) const { return glyphs_[static_cast<int>(which)]; }

QPixmap GlyphCheckBox::currentGlyph() const {
    const QPixmap& normal = glyphs_[static_cast<int>(Glyph::Normal)];
    const QPixmap& state = glyphs_[static_cast<int>(isChecked() ? Glyph::On : Glyph::Off)];
    // Normal also replaces a missing On glyph, so with only Normal set both states look alike.
    const QPixmap& own = state.isNull() ? normal : state;
    if (!isEnabled()) {
        const QPixmap& dis = glyphs_[static_cast<int>(Glyph::Disabled)];
        if (!dis.isNull()) return dis;
    }
    return own;
}

void GlyphCheckBox::setGroupIndex(int index) {
    groupIndex_ = index;
    // A checked box that joins a group wins: the member checked before is unchecked.
    if (isChecked()) uncheckOthers();
}

void GlyphCheckBox::setTransparent(bool on) {
    transparent_ = on;
    setAttribute(Qt::WA_TranslucentBackground, on);
    update();
}

void GlyphCheckBox::setBackgroundColor(const QColor& c) {
    background_ = c;
    update();
}

void GlyphCheckBox::setActiveBackgroundColor(const QColor& c) {
    activeBackground_ = c;
    update();
}

QSize GlyphCheckBox::sizeHint() const {
    QSize s = currentGlyph().isNull() ? QSize(14, 14) : currentGlyph().size();
    if (!text().isEmpty()) {
        const QFontMetrics fm(font());
        s.rwidth() += 4 + fm.horizontalAdvance(text());
        s.setHeight(std::max(s.height(), fm.height()));
    }
    return s;
}

void GlyphCheckBox::nextCheckState() {
    // A box of a group behaves as a radio button: clicking a checked one keeps it checked.
    if (groupIndex_ != 0 && isChecked()) return;
    setChecked(!isChecked());
}

void GlyphCheckBox::checkStateSet() { update(); }

void GlyphCheckBox::uncheckOthers() {
    if (groupIndex_ == 0 || !parentWidget()) return;
    // Direct children only: a box in a nested container doesn't belong to the group, even with an
    // equal index.
    const auto siblings = parentWidget()->findChildren<GlyphCheckBox*>(Qt::FindDirectChildrenOnly);
    for (GlyphCheckBox* b : siblings)
        if (b != this && b->groupIndex_ == groupIndex_ && b->isChecked()) b->setChecked(false);
}

void GlyphCheckBox::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void GlyphCheckBox::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void GlyphCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!transparent_) p.fillRect(rect(), hover_ && isEnabled() ? activeBackground_ : background_);
    const QPixmap g = currentGlyph();
    int x = 0;
    if (!g.isNull()) {
        // Without text the glyph is centred: one 14 pixels wide in a box of 50 starts at (50 - 14)
        // / 2 = 18.
        const int gx = text().isEmpty() ? (width() - g.width()) / 2 : 0;
        p.drawPixmap(gx, (height() - g.height()) / 2, g);
        x = gx + g.width() + 4;
    }
    if (!text().isEmpty()) {
        p.setFont(font());
        p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
}

}  // namespace dm
