// What the window paints for the testing screen: title bars, the name bar of "ko", the subject
// labels of "mmt", nothing of it before the screen is shown.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "common/Cp1251.h"
#include "screen/forms/NavigationPanel.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

QImage Shot(TMainForm& f) { return f.grab().toImage().convertToFormat(QImage::Format_RGB32); }

int CountPixels(const QImage& img, QRect r, auto pred) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += pred(QColor(img.pixel(x, y))) ? 1 : 0;
    return n;
}

bool Dark(QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; }

const QColor kOutline(0x33, 0x66, 0x99);

TEST(TestingScreenPaint, NothingOfTheScreenBeforeItIsShown) {
    ScreenRig rig;
    const QImage before = Shot(*rig.form);
    EXPECT_NE(QColor(before.pixel(17, 50)), kOutline);
    EXPECT_NE(QColor(before.pixel(640 + 17, 50)), kOutline);
    rig.Start();
    const QImage after = Shot(*rig.form);
    EXPECT_EQ(QColor(after.pixel(17, 50)), kOutline);
    EXPECT_EQ(QColor(after.pixel(640 + 17, 50)), kOutline);
    EXPECT_EQ(QColor(after.pixel(300, 40)), kOutline);  // top edge of the task title bar
    EXPECT_EQ(QColor(after.pixel(300, 64)), kOutline);  // its bottom edge
    EXPECT_EQ(QColor(after.pixel(622, 50)), kOutline);  // its right edge at W div 2 - 18
    // The title reads "Задание N 1": white lettering inside the bar.
    EXPECT_GT(CountPixels(after, QRect(28, 45, 90, 14), [](QColor c) { return c.lightness() > 230; }), 20);
}

TEST(TestingScreenPaint, KoPaintsTheNameBarAndMovesTheTitleBars) {
    ScreenRig rig(1280, 800, "ko");
    rig.Start();
    const QImage img = Shot(*rig.form);
    EXPECT_EQ(QColor(img.pixel(17, 50)), kOutline);  // name bar outline (17, 40)-(W-17, 69)
    EXPECT_EQ(QColor(img.pixel(1262, 50)), kOutline);
    EXPECT_EQ(QColor(img.pixel(300, 90)), kOutline);  // task title bar top at 50 + 40
    // "ФИО:" in #889500 and the name in black.
    EXPECT_GT(CountPixels(img, QRect(28, 47, 40, 14),
                          [](QColor c) { return c.red() > 100 && c.green() > 110 && c.blue() < 60; }),
              10);
    EXPECT_GT(CountPixels(img, QRect(75, 47, 150, 14), Dark), 20);

    ScreenRig plain;
    plain.Start();
    const QImage p = Shot(*plain.form);
    EXPECT_EQ(CountPixels(p, QRect(28, 47, 40, 14),
                          [](QColor c) { return c.red() > 100 && c.green() > 110 && c.blue() < 60; }),
              0);
}

TEST(TestingScreenPaint, MmtNamesEachSubjectOnItsFirstRow) {
    ScreenRig rig;
    TSessionContext& ctx = rig.form->ctx();
    ctx.Student.TestMode = "mmt";
    ctx.CaptionColumnWidth = 120;
    const std::string a = ToCp1251(QStringLiteral("Физика")), b = ToCp1251(QStringLiteral("Химия"));
    rig.model.TaskSubjectNames = {a, a, a, b, b, b};
    rig.Start();
    const auto& nav = rig.screen->navigation().buttons();
    ASSERT_EQ(nav.size(), 6u);
    EXPECT_EQ(nav[0]->mapTo(rig.form.get(), QPoint()), QPoint(132, 700));
    EXPECT_EQ(nav[2]->mapTo(rig.form.get(), QPoint()), QPoint(172, 700));
    EXPECT_EQ(nav[3]->mapTo(rig.form.get(), QPoint()), QPoint(132, 723));
    const QImage img = Shot(*rig.form);
    EXPECT_GT(CountPixels(img, QRect(17, 701, 100, 14), Dark), 20);
    EXPECT_GT(CountPixels(img, QRect(17, 724, 100, 14), Dark), 20);
    EXPECT_EQ(CountPixels(img, QRect(17, 747, 100, 14), Dark), 0);
    img.save(QStringLiteral("/tmp/screen_mmt.png"));

    // Outside "mmt" the same names are not painted.
    ScreenRig total;
    total.model.TaskSubjectNames = rig.model.TaskSubjectNames;
    total.Start();
    const QImage t = Shot(*total.form);
    EXPECT_EQ(CountPixels(t, QRect(140, 701, 100, 14), Dark), 0);
}

// --- paints of a part of the window ------------------------------------------------------------------

const QRgb kUnpainted = qRgb(1, 2, 3);

// The window painted for one region only, as a paint event of that region paints it.
QImage RegionShot(TMainForm& f, const QRegion& region) {
    QImage img(f.size(), QImage::Format_RGB32);
    img.fill(kUnpainted);
    f.render(&img, region.boundingRect().topLeft(), region);  // in place
    return img;
}

struct RegionCase {
    const char* name;
    QRegion region;
};

// Every pixel a region's repaint paints is the one a whole repaint paints there.
TEST(TestingScreenPaint, ARepaintOfARegionGivesThePixelsOfAWholeRepaintThere) {
    const int W = 1280, H = 800;
    const RegionCase cases[] = {
        {"part of the task title", QRegion(101, 44, 37, 9)},
        {"title bar edges", QRegion(16, 39, 5, 30) + QRegion(619, 62, 8, 6)},
        {"header title and login", QRegion(29, 2, 61, 21) + QRegion(W - 250, 4, 77, 13)},
        {"header date", QRegion(W - 83, 0, 83, 25)},
        {"one pixel column", QRegion(641, 0, 1, H)},
        {"one pixel row", QRegion(0, 52, W, 1)},
        {"page background at odd offsets", QRegion(333, 601, 17, 23)},
        {"navigation buttons and band", QRegion(10, 690, 303, 45) + QRegion(W - 140, H - 62, 60, 20)},
        {"footer", QRegion(0, H - 26, W, 26)},
        {"name bar of ko", QRegion(20, 44, 120, 20)},
        {"task and answer areas", QRegion(200, 200, 50, 50) + QRegion(900, 90, 40, 300)},
    };
    for (const char* mode : {"lumo", "ko"}) {
        ScreenRig rig(W, H, mode);
        rig.Start();
        rig.ShowPosition(rig.PositionOfSlot(1));
        const QImage whole = RegionShot(*rig.form, QRegion(0, 0, W, H));
        for (const RegionCase& c : cases) {
            SCOPED_TRACE(std::string(mode) + ": " + c.name);
            const QImage part = RegionShot(*rig.form, c.region);
            for (const QRect& r : c.region)
                for (int y = r.top(); y <= r.bottom(); ++y)
                    for (int x = r.left(); x <= r.right(); ++x)
                        ASSERT_EQ(QColor(part.pixel(x, y)), QColor(whole.pixel(x, y)))
                            << "at " << x << "," << y;
        }
    }
}

struct Bar {
    const char* name;
    int left, top, right, bottom;  // right and bottom exclusive
};

// The outlines of the title bars are the pixels a one-pixel pen draws for their rectangles.
TEST(TestingScreenPaint, TitleBarOutlinesAreThePixelsOfAPenRectangle) {
    const int W = 1280, H = 800, half = W / 2;
    for (const char* mode : {"lumo", "ko"}) {
        ScreenRig rig(W, H, mode);
        rig.Start();
        const QImage shot = Shot(*rig.form);
        const int T = rig.form->ctx().TopOffset;
        std::vector<Bar> bars = {{"task title", 17, T + 40, half - 17, T + 65},
                                 {"answers title", half + 17, T + 40, W - 17, T + 65}};
        if (T) bars.push_back({"name bar", 17, 40, W - 17, 69});
        for (const Bar& b : bars) {
            SCOPED_TRACE(std::string(mode) + ": " + b.name);
            QImage ref(W, H, QImage::Format_RGB32);
            ref.fill(Qt::black);
            {
                QPainter p(&ref);
                p.setPen(QPen(kOutline, 1));
                p.setBrush(Qt::NoBrush);
                p.drawRect(QRect(b.left, b.top, b.right - b.left - 1, b.bottom - b.top - 1));
            }
            // The outline's rows and columns with one more on each side of them.
            int outline = 0;
            for (int y = b.top - 1; y <= b.bottom; ++y)
                for (int x = b.left - 1; x <= b.right; ++x) {
                    if (x > b.left + 1 && x < b.right - 2 && y > b.top + 1 && y < b.bottom - 2) continue;
                    const bool want = QColor(ref.pixel(x, y)) == kOutline;
                    ASSERT_EQ(QColor(shot.pixel(x, y)) == kOutline, want) << "at " << x << "," << y;
                    outline += want;
                }
            EXPECT_EQ(outline, 2 * (b.right - b.left) + 2 * (b.bottom - b.top) - 4);
        }
    }
}

}  // namespace
}  // namespace dm::test
