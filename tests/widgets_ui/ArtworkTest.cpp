// The pictures the layout relies on: sizes, opacity of the tiles, shapes of the buttons.
// With DM_UI_SHOTS set to a folder, also writes the main window and a contact sheet there as PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>

#include "ContactSheet.h"
#include "app/forms/MainForm.h"
#include "widgets/Artwork.h"

namespace {

struct SizeCase {
    int n;
    QSize size;
};

TEST(Artwork, DecorationPicturesHaveTheirSizesAndAreOpaque) {
    const SizeCase cases[] = {{1, {1, 25}},    {2, {1, 24}},     {3, {10, 20}},   {4, {1, 122}},
                              {5, {5, 23}},    {6, {1, 46}},     {7, {10, 46}},   {8, {265, 200}},
                              {10, {50, 27}},  {11, {458, 158}}, {12, {10, 200}}, {13, {1, 22}},
                              {14, {10, 159}}, {15, {1, 25}}};
    for (const SizeCase& c : cases) {
        const QImage img = dm::art::Image(c.n).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(img.size(), c.size) << "Image" << c.n;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                ASSERT_EQ(qAlpha(img.pixel(x, y)), 255) << "Image" << c.n << " at " << x << "," << y;
    }
    EXPECT_TRUE(dm::art::Image(9).isNull());
    EXPECT_TRUE(dm::art::Image(0).isNull());
    EXPECT_TRUE(dm::art::Image(16).isNull());
}

TEST(Artwork, ButtonsHaveTheirSizesAndRoundedCorners) {
    struct B {
        const char* name;
        QPixmap pm;
        QSize size;
    };
    const B buttons[] = {{"cancel", dm::art::ButtonCancel(), {82, 25}},
                         {"proceed", dm::art::ButtonProceed(), {82, 25}},
                         {"ok", dm::art::ButtonOk(), {82, 25}},
                         {"prev", dm::art::ButtonPrev(), {109, 25}},
                         {"next", dm::art::ButtonNext(), {109, 25}},
                         {"end", dm::art::ButtonEnd(), {181, 25}},
                         {"help", dm::art::ButtonHelp(), {82, 25}},
                         {"clock", dm::art::Clock(), {37, 37}},
                         {"nav", dm::art::NavButton(dm::art::NavKind::Unanswered), {19, 19}},
                         {"answered", dm::art::NavButton(dm::art::NavKind::Answered), {19, 19}},
                         {"current", dm::art::NavButton(dm::art::NavKind::Current), {19, 19}},
                         {"rank", dm::art::RankButton(), {19, 19}}};
    for (const B& b : buttons) {
        const QImage img = b.pm.toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(img.size(), b.size) << b.name;
        EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << b.name;
        EXPECT_EQ(qAlpha(img.pixel(img.width() - 1, img.height() - 1)), 0) << b.name;
        EXPECT_EQ(qAlpha(img.pixel(img.width() / 2, img.height() / 2)), 255) << b.name;
    }
    // The three navigation colours differ.
    auto mid = [](dm::art::NavKind k) { return dm::art::NavButton(k).toImage().pixel(9, 14); };
    EXPECT_NE(mid(dm::art::NavKind::Unanswered), mid(dm::art::NavKind::Answered));
    EXPECT_NE(mid(dm::art::NavKind::Answered), mid(dm::art::NavKind::Current));
    EXPECT_NE(dm::art::RoundGlyph(false).toImage(), dm::art::RoundGlyph(true).toImage());
    EXPECT_NE(dm::art::SquareGlyph(false).toImage(), dm::art::SquareGlyph(true).toImage());
}

TEST(Artwork, ReviewShots) {
    const QString dir = qEnvironmentVariable("DM_UI_SHOTS");
    if (dir.isEmpty()) GTEST_SKIP() << "set DM_UI_SHOTS to a folder to write the review pictures";
    dm::TSessionContext c;
    c.PimDbType = "c";
    c.ActMode = "lumo";
    c.PimDbDate = 45717.0;
    c.Student.UserLogin = "student1";
    auto w = dm::TMainForm::WithContext(c);
    w->resize(1280, 800);
    EXPECT_TRUE(w->grab().save(QDir(dir).filePath("ui_main.png")));
    EXPECT_TRUE(dm::test::ContactSheet().save(QDir(dir).filePath("ui_artwork.png")));
}

}  // namespace
