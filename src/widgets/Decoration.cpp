#include "widgets/Decoration.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <exception>

#include "widgets/PixmapKeyed.h"

namespace dm {

QPixmap* Bitmaps::byNumber(int n) {
    switch (n) {
        case 1:
            return &Image1Bitmap;
        case 2:
            return &Image2Bitmap;
        case 3:
            return &Image3Bitmap;
        case 4:
            return &Image4Bitmap;
        case 5:
            return &Image5Bitmap;
        case 6:
            return &Image6Bitmap;
        case 7:
            return &Image7Bitmap;
        case 8:
            return &Image8Bitmap;
        case 10:
            return &Image10Bitmap;
        case 11:
            return &Image11Bitmap;
        case 12:
            return &Image12Bitmap;
        case 13:
            return &Image13Bitmap;
        case 14:
            return &Image14Bitmap;
        case 15:
            return &Image15Bitmap;
        default:
            return nullptr;
    }
}

Bitmaps CopyBitmaps(const std::function<QPixmap(int)>& picture) {
    static const int kOrder[] = {11, 10, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 15, 14};
    Bitmaps b;
    for (int n : kOrder) {
        try {
            QPixmap copy = picture(n);
            copy.detach();
            *b.byNumber(n) = copy;
        } catch (const std::exception&) {
            *b.byNumber(n) = QPixmap();
        } catch (...) {
            *b.byNumber(n) = QPixmap();
        }
    }
    return b;
}

namespace {

// The bitmap repeated into a tile of at least kTileSide pixels each way, kept per bitmap: the
// bands are tiled from strips one pixel wide, and a fill draws each of its tiles on its own.
constexpr int kTileSide = 256;

struct WideTiles;  // the ring's tag

QPixmap MakeWideTile(const QPixmap& bitmap) {
    const int w = bitmap.width() * ((kTileSide + bitmap.width() - 1) / bitmap.width());
    const int h = bitmap.height() * ((kTileSide + bitmap.height() - 1) / bitmap.height());
    QPixmap tile(w, h);
    tile.fill(Qt::transparent);
    {
        QPainter q(&tile);
        q.setCompositionMode(QPainter::CompositionMode_Source);
        q.drawTiledPixmap(tile.rect(), bitmap);
    }
    return tile;
}

const QPixmap& WideTileOf(const QPixmap& bitmap) {
    if (bitmap.width() >= kTileSide && bitmap.height() >= kTileSide) return bitmap;
    return PixmapKeyed<WideTiles, QPixmap, 32>::Of(bitmap, MakeWideTile);
}

struct LastRows;  // the ring's tag

const QPixmap& LastRowOf(const QPixmap& bitmap) {
    return PixmapKeyed<LastRows, QPixmap, 8>::Of(
        bitmap, [](const QPixmap& b) { return b.copy(0, b.height() - 1, b.width(), 1); });
}

}  // namespace

void TileBitmap(QPainter& p, int left, int top, int right, int bottom, const QPixmap& bitmap) {
    if (bitmap.isNull() || right <= left || bottom <= top) return;
    const QRect whole(left, top, right - left, bottom - top);
    // A paint event clips to what changed: the tiles outside it would be drawn only to be cut away.
    const QRect r = p.hasClipping() ? p.clipRegion().intersected(whole).boundingRect() : whole;
    if (r.isEmpty()) return;
    const QPixmap& tile = WideTileOf(bitmap);
    const QPoint offset((r.left() - left) % tile.width(), (r.top() - top) % tile.height());
    // Plain source copy: the tile replaces what is beneath it.
    const auto mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawTiledPixmap(r, tile, offset);
    p.setCompositionMode(mode);
}

void PaintBand(QPainter& p, int left, int top, int right, int bottom, const QPixmap& bitmap) {
    if (bitmap.isNull()) return;
    const int pictureBottom = std::min(bottom, top + bitmap.height());
    TileBitmap(p, left, top, right, pictureBottom, bitmap);
    if (pictureBottom < bottom) TileBitmap(p, left, pictureBottom, right, bottom, LastRowOf(bitmap));
}

bool InClip(const QPainter& p, const QRect& r) { return !p.hasClipping() || p.clipRegion().intersects(r); }

void TextAt(QPainter& p, int x, int y, const QString& text) {
    const QFont& f = p.font();
    if (const QPaintDevice* d = p.device()) {
        // Twice the em is more than any line of the font: a row outside the clip is skipped before
        // the font's metrics are looked up.
        const double em = f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * d->logicalDpiY() / 72.0;
        const int rowHeight = std::max(1, static_cast<int>(2 * em) + 2);
        if (!InClip(p, QRect(x, y, std::max(1, d->width() - x), rowHeight))) return;
    }
    p.drawText(x, y + QFontMetrics(f).ascent(), text);
}

void FramedBox(QPainter& p, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), kFrameOutline);
    if (right - left > 2 && bottom - top > 2)
        p.fillRect(QRect(QPoint(left + 1, top + 1), QPoint(right - 2, bottom - 2)), kFrameFill);
}

void FillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c) {
    if (right <= left || bottom <= top) return;
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), c);
}

void OutlineRect(QPainter& p, int left, int top, int right, int bottom) {
    if (right - left < 1 || bottom - top < 1) return;
    p.drawRect(left, top, right - left - 1, bottom - top - 1);
}

void PaintDialogFrame(int w, int h, QPainter& p, const Bitmaps& bm) {
    const int h15 = bm.Image15Bitmap.height();
    const int h6 = bm.Image6Bitmap.height();
    const int h14 = bm.Image14Bitmap.height();

    FillBox(p, 5, 5, w, 32, kFrameFill);
    FillBox(p, 5, 34, w, h, kFrameFill);

    FramedBox(p, 0, 0, w - 5, h15 + 2);
    FramedBox(p, 0, h15 + 4, w - 5, h - 5);

    FillBox(p, 1, h15 + 5, w - 6, h - 6 - h6, kFrameInner);

    if (!bm.Image15Bitmap.isNull()) TileBitmap(p, 1, 1, w - 6, h15 + 1, bm.Image15Bitmap);
    if (!bm.Image6Bitmap.isNull()) TileBitmap(p, 1, h - 6 - h6, w - 6, h - 6, bm.Image6Bitmap);

    const int top = h15 + 5;
    int bottom = h - 7 - h6;
    if (h14 < bottom - top) bottom = top + h14;
    if (!bm.Image14Bitmap.isNull()) TileBitmap(p, 1, top, w - 6, bottom, bm.Image14Bitmap);
}

void PaintDialogFrame(QWidget* form, QPainter& p, const Bitmaps& bitmaps) {
    PaintDialogFrame(form->width(), form->height(), p, bitmaps);
}

}  // namespace dm
