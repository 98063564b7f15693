// A one-pixel outline drawn as four plain fills: the pixels of a one-pixel pen's rectangle, without
// stroking a path.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>

namespace dm {

// The outline of r, its edges inside r.
inline void FillOutline(QPainter& p, const QRect& r, const QColor& c) {
    if (r.isEmpty()) return;
    p.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

}  // namespace dm
