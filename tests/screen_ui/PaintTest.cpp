// What the window paints for the testing screen: title bars, the name bar of "ko", the subject
// labels of "mmt", nothing of it before the screen is shown.
#include <gtest/gtest.h>

#include <QImage>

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
    EXPECT_EQ(nav[0]->pos(), QPoint(132, 700));
    EXPECT_EQ(nav[2]->pos(), QPoint(172, 700));
    EXPECT_EQ(nav[3]->pos(), QPoint(132, 723));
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

}  // namespace
}  // namespace dm::test
