// A panel of many rows on the testing screen: the lifted band shows its picture once, with a single
// separator line at its top; the captions of three digits and the counters keep clear of the sides
// of their boxes.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <algorithm>

#include "ScreenFixture.h"
#include "screen/NavLayout.h"
#include "screen/forms/NavigationPanel.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

QImage Rgb(const QImage& img) { return img.convertToFormat(QImage::Format_RGB32); }

// The columns [first, last] where the picture of b and the button as drawn differ: its caption.
struct Span {
    int first = -1, last = -1;
};

Span CaptionColumns(PictureButton* b) {
    const QImage drawn = Rgb(b->grab().toImage());
    const QImage picture = b->picture().toImage();
    const QImage plain = Rgb(picture);
    Span s;
    for (int x = 0; x < drawn.width(); ++x)
        for (int y = 0; y < drawn.height(); ++y)
            if (qAlpha(picture.pixel(x, y)) == 255 && drawn.pixel(x, y) != plain.pixel(x, y)) {
                if (s.first < 0) s.first = x;
                s.last = x;
                break;
            }
    return s;
}

// The columns of a panel holding dark text pixels (the panel's border is lighter).
Span InkColumns(QWidget* panel) {
    const QImage img = Rgb(panel->grab().toImage());
    Span s;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < img.height(); ++y)
            if (qGray(img.pixel(x, y)) < 100) {
                if (s.first < 0) s.first = x;
                s.last = x;
                break;
            }
    return s;
}

TEST(NavigationBand, AFourRowPanelShowsTheBandPictureOnceWithOneSeparator) {
    ScreenRig rig(1280, 1024);
    GrowTest(rig, 220);
    rig.Start();
    ASSERT_TRUE(rig.sink.entries.empty());
    const int lift = rig.screen->navigation().layout().Lift;
    ASSERT_EQ(lift, kNavStepY) << "four rows at 1280 x 1024: one row step higher";
    TMainForm& f = *rig.form;
    const QImage shot = Rgb(f.grab().toImage());
    const QImage band = Rgb(f.bitmaps().Image4Bitmap.toImage());
    const int top = f.height() - 147 - lift, bottom = f.height() - 27;
    ASSERT_GT(bottom - top, band.height());
    const QRgb separator = band.pixel(0, 0);
    // Left of the buttons and right of the clock: the picture, then its last row down to the bottom.
    for (int x : {5, f.width() - 10}) {
        SCOPED_TRACE(x);
        int separators = 0;
        for (int y = top; y < bottom; ++y) {
            ASSERT_EQ(shot.pixel(x, y), band.pixel(0, std::min(y - top, band.height() - 1))) << "row " << y;
            separators += shot.pixel(x, y) == separator ? 1 : 0;
        }
        EXPECT_EQ(separators, 1);
    }
    // No line crosses the date under the countdown, nor the fourth row between its buttons.
    const auto lineAcross = [&](int left, int right, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            int n = 0;
            for (int x = left; x < right; ++x) n += shot.pixel(x, y) == separator ? 1 : 0;
            if (n > (right - left) / 2) return true;
        }
        return false;
    };
    EXPECT_FALSE(lineAcross(f.width() - 130, f.width() - 60, f.height() - 60, f.height() - 40));
    const auto& nav = rig.screen->navigation().buttons();
    const QRect fourth(nav.back()->mapTo(&f, QPoint()), nav.back()->size());
    EXPECT_FALSE(lineAcross(0, 15, fourth.top() - 3, fourth.bottom() + 1));
    f.grab(QRect(0, top - 10, f.width(), f.height() - top + 10))
        .save(QStringLiteral("/tmp/screen_band220.png"));
}

struct CaptionCase {
    std::size_t tasks;
    int width, height;
};

class NavigationCaptions : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(NavigationCaptions, KeepAMarginInsideTheirBoxes) {
    const CaptionCase c = GetParam();
    ScreenRig rig(c.width, c.height);
    GrowTest(rig, c.tasks);
    // All but the first 150 answered: the answered counter reads three digits too.
    const int answered = static_cast<int>(std::min<std::size_t>(150, c.tasks));
    for (int s = 0; s < answered; ++s) rig.model.TaskVariants[s].Answered = 1;
    rig.Start();
    ASSERT_TRUE(rig.sink.entries.empty());
    const auto& nav = rig.screen->navigation().buttons();
    ASSERT_EQ(nav.size(), c.tasks);
    const int w = kNavButtonSize;
    for (std::size_t i : {std::size_t{0}, std::size_t{9}, std::size_t{99}, std::size_t{110}, c.tasks - 1}) {
        if (i >= nav.size()) continue;
        PictureButton* b = nav[i];
        SCOPED_TRACE(b->text().toStdString());
        const Span s = CaptionColumns(b);
        ASSERT_GE(s.first, 0) << "the caption is drawn";
        EXPECT_GE(s.first, NavigationPanel::kNavCaptionMargin);
        EXPECT_LE(s.last, w - 1 - NavigationPanel::kNavCaptionMargin);
        // Captions that fit keep the window's font.
        if (b->text().size() < 3) {
            EXPECT_EQ(b->font(), rig.form->font());
        }
    }
    for (QLabel* counter : {rig.screen->Label3, rig.screen->Label6}) {
        SCOPED_TRACE(counter->text().toStdString());
        QWidget* panel = counter->parentWidget();
        const Span s = InkColumns(panel);
        ASSERT_GE(s.first, 0);
        // The label spans the panel less its one-pixel border.
        EXPECT_GE(s.first, 1 + TestingScreen::kCounterMargin - 1);
        EXPECT_LE(s.last, panel->width() - 2 - TestingScreen::kCounterMargin + 1);
    }
    EXPECT_EQ(rig.screen->Label3->text(), QStringLiteral("Заданий: %1").arg(c.tasks));
    EXPECT_EQ(rig.screen->Label6->text(), QStringLiteral("Дано ответов: %1").arg(answered));
}

INSTANTIATE_TEST_SUITE_P(Counts, NavigationCaptions,
                         ::testing::Values(CaptionCase{150, 1280, 1024}, CaptionCase{220, 1280, 1024},
                                           CaptionCase{kMaxTasks, 1024, 768}));

}  // namespace
}  // namespace dm::test
