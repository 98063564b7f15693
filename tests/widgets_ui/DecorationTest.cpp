// Tiling and the dialog frame, checked pixel by pixel on a real paint device.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/Decoration.h"

namespace {

// Paints tiles, clipped text and the dialog frame onto in-memory images and compares them pixel by
// pixel with what must be there. Plain tiling is checked against a formula. Clipped drawing is
// checked against the same drawing without a clip, so the two runs must differ in the clip alone.
// The frame is probed at chosen points, with a separate colour for each strip so that a wrong
// pixel names the part it came from. Canvases start in a known colour, which shows where nothing
// was painted.
const QRgb kSentinel = qRgb(1, 2, 3);

// Every pixel of the bitmap has its own colour, so a misplaced tile shows.
QPixmap Numbered(int w, int h) {
    // Red carries the column and green the row. Colours stay distinct up to 17 columns and 12
    // rows, as 40 + 16 * 13 = 248 and 60 + 11 * 17 = 247; beyond that a channel would pass 255 and
    // wrap.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(40 + x * 13, 60 + y * 17, 200));
    return QPixmap::fromImage(img);
}

QPixmap Solid(int w, int h, QColor c) {
    // A new QPixmap has undefined pixels, so the fill has to follow. A colour with alpha below 255
    // also gives the pixmap an alpha channel, which the unblended copy test relies on.
    QPixmap pm(w, h);
    pm.fill(c);
    return pm;
}

QImage Canvas(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    // A new QImage is not cleared either; without this fill the checks for untouched pixels would
    // compare against garbage.
    img.fill(kSentinel);
    return img;
}

// Right and bottom are exclusive: left 3 and right 24 make 21 columns, three tiles of width 7.
struct TileCase {
    const char* name;
    int left, top, right, bottom;
};

class TileBitmapTest : public ::testing::TestWithParam<TileCase> {};

// The canvas holds bitmap((x - left) mod bw, (y - top) mod bh) inside the rectangle and nothing else.
TEST_P(TileBitmapTest, FillsExactlyTheRectangleFromItsTopLeftCorner) {
    const TileCase c = GetParam();
    const int bw = 7, bh = 5;
    const QPixmap bm = Numbered(bw, bh);
    // The expected colours are read back from the pixmap and not from the formula, so a conversion
    // made on the way into the pixmap cannot cause a difference.
    const QImage src = bm.toImage();
    QImage img = Canvas(60, 40);
    {
        // The block ends the painter before the image is read.
        QPainter p(&img);
        dm::TileBitmap(p, c.left, c.top, c.right, c.bottom, bm);
    }
    int painted = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // The modulo below is taken only for pixels inside, so its operands are not negative.
            // With left 3 and width 7, x = 10 gives (10 - 3) % 7 = 0, the first column of the
            // second tile.
            const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
            const QRgb want = inside ? src.pixel((x - c.left) % bw, (y - c.top) % bh) : kSentinel;
            ASSERT_EQ(img.pixel(x, y), want) << c.name << " at " << x << "," << y;
            painted += inside;
        }
    // Counts the expected area, which proves that the case lies wholly on the canvas and that the
    // loop saw all of it. Each side is cut off at 0 by itself: the inverted case has sides of -10
    // and -10, whose plain product would be 100 and not 0.
    EXPECT_EQ(painted, std::max(0, c.right - c.left) * std::max(0, c.bottom - c.top)) << c.name;
}

// The cases put the tile's edge on, before and after the rectangle's edge. In cut_both_ways the
// width 31 is four tiles and 3 columns, the height 17 three tiles and 2 rows. The names become
// parts of test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileBitmapTest,
    ::testing::Values(TileCase{"three_full_columns_exactly", 3, 2, 3 + 21, 2 + 5},  // fourth pass zero width
                      TileCase{"three_full_rows_exactly", 4, 1, 4 + 7, 1 + 15},     // fourth pass zero height
                      TileCase{"narrower_than_bitmap", 10, 10, 14, 13},             // one cut column
                      TileCase{"shorter_than_bitmap", 10, 10, 30, 12},              // one cut row
                      TileCase{"cut_both_ways", 2, 3, 2 + 7 * 4 + 3, 3 + 5 * 3 + 2},
                      TileCase{"zero_width", 10, 10, 10, 30}, TileCase{"zero_height", 10, 10, 40, 10},
                      TileCase{"inverted", 30, 30, 20, 20}, TileCase{"whole_canvas", 0, 0, 60, 40}),
    [](const auto& info) { return std::string(info.param.name); });

// A null pixmap is 0 by 0 and so gives no step to tile by; the call has to return with the canvas
// as it was.
TEST(TileBitmap, EmptyBitmapDrawsNothing) {
    QImage img = Canvas(20, 20);
    {
        QPainter p(&img);
        dm::TileBitmap(p, 0, 0, 20, 20, QPixmap());
    }
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(img.pixel(x, y), kSentinel);
}

// The tile is a plain copy: a translucent tile replaces the pixels beneath instead of blending.
TEST(TileBitmap, CopiesTheSourceUnblended) {
    // The canvas needs an alpha channel here. Blending a tile of alpha 0 would leave the red at
    // alpha 255, while copying brings the alpha down to 0.
    QImage img(10, 10, QImage::Format_ARGB32);
    img.fill(qRgba(255, 0, 0, 255));
    {
        QPainter p(&img);
        dm::TileBitmap(p, 0, 0, 10, 10, Solid(3, 3, QColor(0, 0, 255, 0)));
    }
    EXPECT_EQ(qAlpha(img.pixel(4, 4)), 0);
}

// --- fills and texts under a clip --------------------------------------------------------------------

// A distinct colour for nearly every pixel, also of a bitmap wider than 256.
QPixmap Patterned(int w, int h, bool alpha) {
    // The channels wrap at 256. As 37 is odd, red alone tells apart any 256 neighbouring pixels of
    // a row, so a tile shifted by a few columns cannot pass for the right one.
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgba((x * 37 + y * 11) & 255, (x * 5 + y * 29) & 255, (x + 3 * y + 60) & 255,
                               alpha ? (x * 50 + y * 70) % 256 : 255));
    return QPixmap::fromImage(img);
}

// The clip is in the painter's own coordinates, before any translation reaches the device.
struct ClipCase {
    const char* name;
    QRegion clip;
};

// The fill covers columns 3 to 390 and rows 2 to 290. The clip "outside" starts at 395, 295, so
// nothing at all may be painted there. The wide clip at 301 crosses the seam at 3 + 300 = 303,
// where the second copy of the 300 pixel tile begins.
const ClipCase kClips[] = {
    {"odd_rect_inside", QRegion(13, 7, 17, 11)},
    {"rect_across_the_edges", QRegion(-5, 100, 300, 40)},
    {"far_right_beyond_a_wide_tile", QRegion(301, 9, 73, 230)},
    {"two_rects_apart", QRegion(4, 3, 9, 9) + QRegion(250, 260, 31, 17)},
    {"three_rects_in_a_row", QRegion(20, 50, 5, 5) + QRegion(100, 50, 5, 5) + QRegion(270, 50, 7, 5)},
    {"one_pixel_column", QRegion(263, 0, 1, 300)},
    {"one_pixel_row", QRegion(0, 271, 400, 1)},
    {"one_pixel", QRegion(389, 289, 1, 1)},
    {"outside", QRegion(395, 295, 5, 5)},
};

struct TileSource {
    const char* name;
    QPixmap bitmap;
};

// Built on call and not as a global, because a QPixmap needs the application object to exist
// first. The sizes lie below 256, above it in one direction and above it in both, with and without
// alpha.
std::vector<TileSource> TileSources() {
    return {{"numbered_7x5", Numbered(7, 5)},
            {"strip_1x25", Patterned(1, 25, false)},
            {"strip_1x122", Patterned(1, 122, false)},
            {"with_alpha_11x9", Patterned(11, 9, true)},
            {"wider_than_256", Patterned(300, 20, false)},
            {"at_least_256_both_ways", Patterned(257, 263, true)},
            {"at_least_256_opaque", Patterned(257, 263, false)}};
}

QImage Filled(const QPixmap& bm, const QRegion* clip, QPoint shift) {
    // The format of a window's backing store.
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    // This writes the raw premultiplied pixel, valid because 1, 2 and 3 do not exceed the alpha of
    // 200. ExpectClippedCopyOf repeats the value, so the two must change together.
    img.fill(qRgba(1, 2, 3, 200));
    QPainter p(&img);
    p.translate(shift);
    // Set after the translation, so the clip moves with the painter: with a shift of 5, -3 a clip
    // at 13, 7 lands on device pixel 18, 4.
    if (clip) p.setClipRegion(*clip);
    // The rectangle is 388 by 289, so the 7 by 5 tile is cut at both far edges: 55 tiles and 3
    // columns, 57 tiles and 4 rows.
    dm::TileBitmap(p, 3, 2, 391, 291, bm);
    return img;
}

// Inside the clip the pixels of the whole fill, outside it the canvas untouched.
void ExpectClippedCopyOf(const QImage& whole, const QImage& clipped, const QRegion& deviceClip) {
    const QRgb untouched = qRgba(1, 2, 3, 200);
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x) {
            const QRgb want = deviceClip.contains(QPoint(x, y)) ? whole.pixel(x, y) : untouched;
            // A failed ASSERT leaves only this helper; the caller's loop goes on to the next
            // combination, and its trace names the one that failed.
            ASSERT_EQ(clipped.pixel(x, y), want) << "at " << x << "," << y;
        }
}

// Runs 7 bitmaps, 2 shifts and 9 clips, 126 pairs of fills. The unclipped fill serves as the
// reference, and that it is right in itself is the matter of TileBitmapTest.
TEST(TileBitmapClipped, PaintsInsideTheClipWhatTheWholeFillPaints) {
    for (const TileSource& src : TileSources())
        for (QPoint shift : {QPoint(0, 0), QPoint(5, -3)})
            for (const ClipCase& c : kClips) {
                SCOPED_TRACE(std::string(src.name) + " " + c.name + (shift.isNull() ? "" : " translated"));
                const QImage whole = Filled(src.bitmap, nullptr, shift);
                const QImage clipped = Filled(src.bitmap, &c.clip, shift);
                // The images are read in device coordinates, so the clip has to be shifted just as
                // the painter was.
                ExpectClippedCopyOf(whole, clipped, c.clip.translated(shift));
            }
}

// A bitmap painted on after a fill is a new picture: the next fill shows what it is now.
TEST(TileBitmapClipped, ABitmapChangedSinceTheLastFillIsTiledAsItIsNow) {
    // The result of the first fill is dropped; it is made so that anything remembered about the
    // bitmap would still hold the old picture when the second fill comes.
    QPixmap bm = Numbered(7, 5);
    const QRegion clip(30, 30, 40, 40);
    (void)Filled(bm, &clip, {});
    bm.fill(QColor(200, 10, 10));
    const QImage img = Filled(bm, &clip, {});
    EXPECT_EQ(img.pixel(35, 35), qRgb(200, 10, 10));
    // The last pixel of the clip, as 30 + 40 - 1 = 69.
    EXPECT_EQ(img.pixel(69, 69), qRgb(200, 10, 10));
}

struct TextClip {
    const char* name;
    QRect clip;  // relative to the text's cell at (40, 30)
};

TEST(TextAtClipped, DrawsInsideTheClipWhatTheUnclippedTextDrawsAndNothingOutside) {
    QFont points;
    points.setPointSize(10);
    points.setBold(true);
    QFont pixels;
    pixels.setPixelSize(13);
    const QString text = QStringLiteral("Задание Ёй gjpqy 1234567890 ФИО: база от");
    // The same checks run for a font sized in points and for one sized in pixels.
    for (const QFont& font : {points, pixels}) {
        const QFontMetrics fm(font);
        const int x = 40, y = 30, h = fm.height(), w = fm.horizontalAdvance(text);
        // The rectangles are given in canvas pixels, built from x, y and the metrics of the font
        // in turn. The last three lie wholly beside the text's cell, the others cut through it or
        // cover it.
        const TextClip clips[] = {
            {"whole_row", QRect(0, y, 400, h)},
            {"top_pixel_row", QRect(0, y, 400, 1)},
            {"last_pixel_row", QRect(0, y + h - 1, 400, 1)},
            {"descenders", QRect(0, y + fm.ascent(), 400, fm.descent())},
            {"right_half", QRect(x + w / 2, 0, 400, 100)},
            {"one_glyph_column", QRect(x + w / 3, y, 1, h)},
            {"just_above", QRect(0, 0, 400, y)},
            {"just_below", QRect(0, y + h, 400, 60)},
            {"left_of_it", QRect(0, 0, x, 100)},
        };
        for (const TextClip& c : clips) {
            SCOPED_TRACE(std::string(c.name) + (font.pixelSize() > 0 ? " pixel font" : " point font"));
            // Each call starts from a fresh canvas, and a null clip means no clipping at all, so
            // the clip is the only difference between the two images.
            const auto draw = [&](const QRect* clip) {
                QImage img(400, 100, QImage::Format_RGB32);
                img.fill(kSentinel);
                QPainter p(&img);
                if (clip) p.setClipRect(*clip);
                p.setFont(font);
                p.setPen(Qt::white);
                dm::TextAt(p, x, y, text);
                return img;
            };
            const QImage whole = draw(nullptr), clipped = draw(&c.clip);
            int inked = 0;
            for (int py = 0; py < whole.height(); ++py)
                for (int px = 0; px < whole.width(); ++px) {
                    const bool inside = c.clip.contains(px, py);
                    ASSERT_EQ(clipped.pixel(px, py), inside ? whole.pixel(px, py) : kSentinel)
                        << "at " << px << "," << py;
                    inked += inside && whole.pixel(px, py) != kSentinel;
                }
            // Two blank images would also agree with each other. This makes sure that the text
            // really left ink, wherever the whole row is shown.
            if (std::string_view(c.name) == "whole_row") {
                EXPECT_GT(inked, 100);
            }
        }
    }
}

// --- PaintDialogFrame -------------------------------------------------------------------------------

const QColor kHeader(200, 10, 10), kFooter(10, 200, 10), kBand(10, 10, 200);
// The colours the frame paints by itself. They differ from the strip colours and from the canvas,
// so each probe can tell which part it hit.
const QRgb kFill = qRgb(153, 153, 204), kOutline = qRgb(51, 102, 153), kInner = qRgb(243, 243, 251);

// A part switched off keeps a null pixmap, which the frame has to treat as height 0. The header
// and footer strips are one pixel wide, so they fill a row only if they are tiled.
dm::Bitmaps FrameBitmaps(bool header = true, bool footer = true, bool band = true) {
    dm::Bitmaps b;
    if (header) b.Image15Bitmap = Solid(1, 25, kHeader);
    if (footer) b.Image6Bitmap = Solid(1, 46, kFooter);
    if (band) b.Image14Bitmap = Solid(10, 159, kBand);
    return b;
}

QImage Frame(int w, int h, const dm::Bitmaps& b) {
    QImage img = Canvas(w, h);
    QPainter p(&img);
    dm::PaintDialogFrame(w, h, p, b);
    return img;
}

// The comparison adds 1 for a match and 0 otherwise.
int Count(const QImage& img, QRgb c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == c;
    return n;
}

struct Probe {
    int x, y;
    QRgb want;
    const char* what;
};

TEST(PaintDialogFrame, TallWindowLayout) {
    // With H = 400 the header strip takes rows 1 to 25, the band 30 to 188, the inner colour 189
    // to 347 and the footer strip 348 to 393. The outline follows in row 394, then the shadow down
    // to 399. Across, the strips end at column 293 and the right outline is column 294.
    const int W = 300, H = 400;
    const QImage img = Frame(W, H, FrameBitmaps());
    const Probe probes[] = {
        {0, 0, kOutline, "header box corner"},
        {1, 1, kHeader.rgb(), "header strip start"},
        {W - 7, 25, kHeader.rgb(), "header strip end"},
        {W - 6, 10, kOutline, "header box right edge"},
        {10, 26, kOutline, "header box bottom edge"},
        {W - 5, 10, kFill, "header shadow"},
        {W - 1, 31, kFill, "header shadow bottom-right"},
        {2, 27, kSentinel, "gap left of the shadow"},
        {10, 27, kFill, "gap over the shadow"},
        {10, 29, kOutline, "body box top edge"},
        {0, 200, kOutline, "body box left edge"},
        {1, 30, kBand.rgb(), "band start"},
        {W - 7, 30 + 158, kBand.rgb(), "band end"},
        {10, 30 + 159, kInner, "inner under the band"},
        {W - 7, H - 6 - 46 - 1, kInner, "inner last row"},
        {10, H - 6 - 46, kFooter.rgb(), "footer strip"},
        {W - 7, H - 7, kFooter.rgb(), "footer strip end"},
        {10, H - 6, kOutline, "body box bottom edge"},
        {W - 6, 200, kOutline, "body box right edge"},
        {W - 3, 200, kFill, "body shadow"},
        {10, H - 1, kFill, "shadow under the body"},
        {2, H - 2, kSentinel, "left of the bottom shadow"},
        {W - 1, 2, kSentinel, "right of the header above the shadow"},
    };
    for (const Probe& pr : probes) EXPECT_EQ(img.pixel(pr.x, pr.y), pr.want) << pr.what;
}

TEST(PaintDialogFrame, EmptyBitmapsLeaveTheColoursBeneath) {
    const int W = 300, H = 400;
    // No band: the inner colour shows under the header.
    QImage img = Frame(W, H, FrameBitmaps(true, true, false));
    EXPECT_EQ(img.pixel(10, 100), kInner);
    EXPECT_EQ(Count(img, kBand.rgb()), 0);
    // No footer strip: its height counts 0 and the inner area reaches the body box's edge.
    img = Frame(W, H, FrameBitmaps(true, false, true));
    EXPECT_EQ(img.pixel(10, H - 7), kInner);
    EXPECT_EQ(img.pixel(10, H - 6), kOutline);
    EXPECT_EQ(Count(img, kFooter.rgb()), 0);
    // No header strip: the header box shrinks to its two outline rows.
    img = Frame(W, H, FrameBitmaps(false, true, true));
    EXPECT_EQ(img.pixel(10, 0), kOutline);
    EXPECT_EQ(img.pixel(10, 1), kOutline);
    // Everything below the header moves up by the 25 missing rows: the body's top edge from 29 to
    // 4, the band from 30 to 5.
    EXPECT_EQ(img.pixel(10, 4), kOutline);  // body box top
    EXPECT_EQ(img.pixel(10, 5), kBand.rgb());
    EXPECT_EQ(Count(img, kHeader.rgb()), 0);
}

// Band cut to the height left between the header and the footer strip.
TEST(PaintDialogFrame, ShortWindowCutsTheBand) {
    const int W = 200, H = 133;  // bottom = H - 7 - 46 = 80, 50 rows below the top at 30
    const QImage img = Frame(W, H, FrameBitmaps());
    EXPECT_EQ(img.pixel(10, 30), kBand.rgb());
    EXPECT_EQ(img.pixel(10, 79), kBand.rgb());
    // The footer strip starts at 133 - 6 - 46 = 81, so a single inner row is left between it and
    // the band.
    EXPECT_EQ(img.pixel(10, 80), kInner);
    EXPECT_EQ(img.pixel(10, 81), kFooter.rgb());
    // The band spans columns 1 to W - 7, that is 193 columns in 50 rows, and must not show
    // anywhere else.
    EXPECT_EQ(Count(img, kBand.rgb()), (W - 7) * 50);
}

// Lower than h15 + h6 + 12: no inner area and no band at all.
TEST(PaintDialogFrame, VeryShortWindowHasNoInnerAreaAndNoBand) {
    // With strips of 25 and 46 the limit is 25 + 46 + 12 = 83, and all these heights lie below it.
    for (int H : {0, 20, 60, 81}) {
        // An image of height 0 is null and cannot be painted on, so 0 is tried as 1.
        const QImage img = Frame(200, std::max(H, 1), FrameBitmaps());
        EXPECT_EQ(Count(img, kInner), 0) << H;
        EXPECT_EQ(Count(img, kBand.rgb()), 0) << H;
    }
}

// The overload for a widget takes the size from the widget, which need not be shown: the right
// outline is found at 250 - 6 = 244, the footer at 300 - 6 - 46 = 248.
TEST(PaintDialogFrame, PaintsTheWholeWidgetArea) {
    QWidget w;
    w.resize(250, 300);
    QImage img = Canvas(250, 300);
    {
        QPainter p(&img);
        dm::PaintDialogFrame(&w, p, FrameBitmaps());
    }
    EXPECT_EQ(img.pixel(250 - 6, 150), kOutline);
    EXPECT_EQ(img.pixel(10, 300 - 6 - 46), kFooter.rgb());
}

// --- bitmap copies -----------------------------------------------------------------------------------

TEST(CopyBitmaps, EachCopyHasItsOwnErrorTrapAndTheStartupOrder) {
    // Records the numbers asked for, with two calls that throw. The list must run on past 4 and
    // 13, and those two bitmaps stay null. As each pixmap is as wide as its number, the widths
    // prove that every checked copy went into its own field.
    std::vector<int> order;
    const dm::Bitmaps b = dm::CopyBitmaps([&](int n) -> QPixmap {
        order.push_back(n);
        if (n == 4 || n == 13) throw std::runtime_error("cannot copy");
        return Solid(n, 2, Qt::black);
    });
    EXPECT_EQ(order, (std::vector<int>{11, 10, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 15, 14}));
    EXPECT_TRUE(b.Image4Bitmap.isNull());
    EXPECT_TRUE(b.Image13Bitmap.isNull());
    EXPECT_EQ(b.Image5Bitmap.width(), 5);
    EXPECT_EQ(b.Image14Bitmap.width(), 14);
    EXPECT_EQ(b.Image11Bitmap.width(), 11);
}

}  // namespace
