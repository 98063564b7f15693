/*
 * Fills the set of decoration bitmaps and paints a dialog's frame with them. CopyBitmaps pulls
 * every picture through a caller-supplied function and stores it in the field that byNumber finds
 * for its number. PaintDialogFrame then lays plain fills, outlined boxes and tiled strips over one
 * another, taking its layout from the heights of three bitmaps. An empty bitmap counts as height 0
 * and its strip is left out, so a missing picture never stops the painting.
 */
#include "app/forms/Decoration.h"

#include <QPainter>
#include <QWidget>
#include <exception>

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
        // There is no field for 9, so it yields null like a number out of range.
        default:
            return nullptr;
    }
}

Bitmaps CopyBitmaps(const std::function<QPixmap(int)>& picture) {
    // Each number here needs a case in byNumber, because the loop dereferences its result
    // unchecked. A picture that throws leaves an empty pixmap and the loop goes on to the next.
    static const int kOrder[] = {11, 10, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 15, 14};
    Bitmaps b;
    for (int n : kOrder) {
        try {
            QPixmap copy = picture(n);
            // Gives the copy pixel data of its own, no longer shared with the source picture.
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

// Right and bottom are exclusive, and the pattern starts at the left top corner of the area.
void TileBitmap(QPainter& p, int left, int top, int right, int bottom, const QPixmap& bitmap) {
    if (bitmap.isNull() || right <= left || bottom <= top) return;
    // Plain source copy: the tile replaces what is beneath it. One tiled fill, not a draw per tile:
    // the bands are tiled from narrow strips, thousands of tiles per window.
    const auto mode = p.compositionMode();
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawTiledPixmap(QRect(left, top, right - left, bottom - top), bitmap);
    p.setCompositionMode(mode);
}

namespace {

// Outline with a one-pixel pen and a filled interior, right and bottom exclusive.
void FramedBox(QPainter& p, int left, int top, int right, int bottom) {
    if (right <= left || bottom <= top) return;
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), kFrameOutline);
    // A box two pixels wide or high is all outline and has no interior to fill.
    if (right - left > 2 && bottom - top > 2)
        p.fillRect(QRect(QPoint(left + 1, top + 1), QPoint(right - 2, bottom - 2)), kFrameFill);
}

// The edges are exclusive while a QRect made of two points includes both, hence the -1.
void FillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c) {
    if (right <= left || bottom <= top) return;
    p.fillRect(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), c);
}

}  // namespace

void PaintDialogFrame(int w, int h, QPainter& p, const Bitmaps& bm) {
    const int h15 = bm.Image15Bitmap.height();
    const int h6 = bm.Image6Bitmap.height();
    const int h14 = bm.Image14Bitmap.height();

    // These two fills come first: the framed boxes end 5 pixels short of the right and bottom
    // edges, where the fills stay visible.
    FillBox(p, 5, 5, w, 32, kFrameFill);
    FillBox(p, 5, 34, w, h, kFrameFill);

    FramedBox(p, 0, 0, w - 5, h15 + 2);
    FramedBox(p, 0, h15 + 4, w - 5, h - 5);

    FillBox(p, 1, h15 + 5, w - 6, h - 6 - h6, kFrameInner);

    if (!bm.Image15Bitmap.isNull()) TileBitmap(p, 1, 1, w - 6, h15 + 1, bm.Image15Bitmap);
    if (!bm.Image6Bitmap.isNull()) TileBitmap(p, 1, h - 6 - h6, w - 6, h - 6, bm.Image6Bitmap);

    const int top = h15 + 5;
    // Stops one row above the Image6 strip, then cuts the area to a single tile height. With h =
    // 300, h15 = 20, h6 = 10 and h14 = 100, top is 25 and bottom 283, cut to 125.
    int bottom = h - 7 - h6;
    if (h14 < bottom - top) bottom = top + h14;
    if (!bm.Image14Bitmap.isNull()) TileBitmap(p, 1, top, w - 6, bottom, bm.Image14Bitmap);
}

void PaintDialogFrame(QWidget* form, QPainter& p, const Bitmaps& bitmaps) {
    PaintDialogFrame(form->width(), form->height(), p, bitmaps);
}

}  // namespace dm
