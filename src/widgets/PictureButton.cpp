#include "widgets/PictureButton.h"

#include <QBitmap>
#include <QEnterEvent>
#include <QImage>
#include <QPainter>

#include "widgets/PixmapKeyed.h"

namespace dm {

namespace {

// A grey, lighter copy of the picture with its alpha kept.
QPixmap GreyedOut(const QPixmap& pm) {
    QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x];
            const int g = (qGray(c) + 2 * 200) / 3;
            line[x] = qRgba(g, g, g, qAlpha(c));
        }
    }
    return QPixmap::fromImage(img);
}

// What a picture's buttons share: its greyed copy and its shape, made once per picture. A window
// has a handful of button pictures, and its navigation buttons change between them at every move.
struct Derived {
    QPixmap disabled;
    QRegion shape;
};

const Derived& DerivedOf(const QPixmap& picture) {
    return PixmapKeyed<Derived, Derived, 16>::Of(picture, [](const QPixmap& p) {
        return Derived{GreyedOut(p), PictureButton::ShapeOf(p)};
    });
}

}  // namespace

PictureButton::PictureButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

QRegion PictureButton::ShapeOf(const QPixmap& picture) {
    if (picture.isNull()) return QRegion();
    if (!picture.hasAlphaChannel()) return QRegion(picture.rect());
    const QImage img = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    QRegion r;
    for (int y = 0; y < img.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        int x = 0;
        while (x < img.width()) {
            while (x < img.width() && qAlpha(line[x]) < 128) ++x;
            const int start = x;
            while (x < img.width() && qAlpha(line[x]) >= 128) ++x;
            if (x > start) r += QRect(start, y, x - start, 1);
        }
    }
    return r;
}

void PictureButton::setPicture(const QPixmap& picture) {
    // The same pixmap again (the navigation pictures are renewed at every task display): nothing
    // to recompute.
    if (!picture.isNull() && picture.cacheKey() == picture_.cacheKey() && size() == picture.size()) return;
    picture_ = picture;
    QRegion shape;
    if (picture.isNull()) {
        disabled_ = QPixmap();
    } else {
        const Derived& d = DerivedOf(picture);
        disabled_ = d.disabled;
        shape = d.shape;
        resize(picture.size());
    }
    updateShape(shape);
    update();
}

void PictureButton::updateShape(const QRegion& shape) {
    // An unchanged mask is not set again: a new one makes the window work out again which of its
    // children cover which.
    if (shape == shape_ && (shape_.isEmpty() ? mask().isEmpty() : mask() == shape_)) return;
    shape_ = shape;
    if (shape_.isEmpty())
        clearMask();
    else
        setMask(shape_);
}

void PictureButton::setCaptionVisible(bool on) {
    captionVisible_ = on;
    update();
}

void PictureButton::setCaptionColor(const QColor& c) {
    captionColor_ = c;
    update();
}

QSize PictureButton::sizeHint() const { return picture_.isNull() ? QSize(75, 25) : picture_.size(); }

bool PictureButton::hitButton(const QPoint& pos) const {
    if (picture_.isNull()) return rect().contains(pos);
    return shape_.contains(pos);
}

void PictureButton::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange) update();
    QAbstractButton::changeEvent(e);
}

void PictureButton::enterEvent(QEnterEvent* e) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(e);
}

void PictureButton::leaveEvent(QEvent* e) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool enabled = isEnabled();
    const QPoint shift = (enabled && isDown()) ? QPoint(0, 1) : QPoint(0, 0);
    if (!picture_.isNull()) {
        p.drawPixmap(shift, enabled ? picture_ : disabled_);
        if (enabled && hover_ && !isDown()) {
            // A light veil over the shape while the pointer is on it.
            p.setClipRegion(shape_);
            p.fillRect(rect(), QColor(255, 255, 255, 40));
            p.setClipping(false);
        }
    }
    if (captionVisible_ && !text().isEmpty()) {
        p.setFont(font());
        p.setPen(enabled ? captionColor_ : QColor(128, 128, 128));
        p.drawText(rect().translated(shift), Qt::AlignCenter, text());
    }
}

}  // namespace dm
