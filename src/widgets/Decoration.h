// Shared window decoration: the tiling routine, the standard dialog frame and the bitmaps they use.
#pragma once

#include <QColor>
#include <QPixmap>
#include <functional>

class QPainter;
class QRect;
class QString;
class QWidget;

namespace dm {

// The decoration bitmaps copied once at start-up from the main window's hidden pictures.
// An empty pixmap leaves its strip unpainted. Image9 does not exist.
struct Bitmaps {
    QPixmap Image1Bitmap;   // 1 x 25 main header strip
    QPixmap Image2Bitmap;   // 1 x 24 main footer strip
    QPixmap Image3Bitmap;   // 10 x 20 page background tile
    QPixmap Image4Bitmap;   // 1 x 122 navigation band
    QPixmap Image5Bitmap;   // 5 x 23 title bar tile
    QPixmap Image6Bitmap;   // 1 x 46 dialog footer strip
    QPixmap Image7Bitmap;   // button box tile
    QPixmap Image8Bitmap;   // 265 x 200 lower-left picture of the sign-in form
    QPixmap Image10Bitmap;  // 50 x 27 name bar tile
    QPixmap Image11Bitmap;  // 458 x 158 closing picture
    QPixmap Image12Bitmap;  // right panel of the sign-in form
    QPixmap Image13Bitmap;  // 1 x 22 title band
    QPixmap Image14Bitmap;  // 10 x 159 band under the dialog header
    QPixmap Image15Bitmap;  // 1 x 25 dialog header strip

    // The bitmap of picture number n (1..15), nullptr for 9 and out-of-range numbers.
    QPixmap* byNumber(int n);
};

// Copies the pictures into a fresh set in the start-up order 11, 10, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13,
// 15, 14. Each copy has its own error trap: a picture whose source throws stays empty.
Bitmaps CopyBitmaps(const std::function<QPixmap(int)>& picture);

// Dialog frame colours.
inline const QColor kFrameFill{153, 153, 204};
inline const QColor kFrameOutline{51, 102, 153};
inline const QColor kFrameInner{243, 243, 251};

// Copies the bitmap over the rectangle (left, top, right, bottom; right and bottom exclusive) from its
// top-left corner; the last column and row are cut at the edges, zero-size tiles draw nothing.
// Only the part inside the painter's clip is drawn, with the tiles where a whole fill would put them.
void TileBitmap(QPainter& p, int left, int top, int right, int bottom, const QPixmap& bitmap);

// A band taller than its bitmap: the bitmap once from the band's top (cut at its bottom edge), and
// under it the bitmap's last row repeated down to the bottom. Across, the bitmap is tiled.
void PaintBand(QPainter& p, int left, int top, int right, int bottom, const QPixmap& bitmap);

// Whether any of r lies inside the painter's clip (always, when it does not clip).
bool InClip(const QPainter& p, const QRect& r);

// Text with its cell's top-left corner at (x, y), as the form canvas places it; nothing is drawn
// (or shaped) when the text's row lies outside the painter's clip.
void TextAt(QPainter& p, int x, int y, const QString& text);

// Rectangles as (left, top, right, bottom), right and bottom exclusive: a plain fill, a box outlined
// kFrameOutline and filled kFrameFill, and the outline in the painter's pen (filled with its brush).
void FillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c);
void FramedBox(QPainter& p, int left, int top, int right, int bottom);
void OutlineRect(QPainter& p, int left, int top, int right, int bottom);

// The standard frame of the smaller windows over the form's whole client area.
void PaintDialogFrame(QWidget* form, QPainter& p, const Bitmaps& bitmaps);
void PaintDialogFrame(int w, int h, QPainter& p, const Bitmaps& bitmaps);

}  // namespace dm
