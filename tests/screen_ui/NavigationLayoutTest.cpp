// The navigation panel's present layout, kept between paints, follows the form's size, a new set of
// buttons and the caption column: it is always the one worked out afresh for the present state.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <algorithm>

#include "ScreenFixture.h"
#include "common/Cp1251.h"
#include "screen/NavLayout.h"
#include "screen/forms/NavigationPanel.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

// The fixture's test started afresh and grown to n positions (n at least the six of the fixture).
void ResizeTest(ScreenRig& rig, std::size_t n) {
    rig.model = StartedModel();
    rig.form->ctx().Student.TestSetKeys.resize(kSlots);
    GrowTest(rig, n);
}

// The present layout is the one worked out afresh for the form as it is now.
void ExpectFreshLayout(ScreenRig& rig) {
    const TMainForm& f = *rig.form;
    const TNavLayout& kept = rig.screen->navigation().PresentLayout();
    const TNavLayout fresh =
        LayoutNavButtons(rig.model, rig.screen->navigation().mmt(), f.ctx().CaptionColumnWidth,
                         f.frameGeometry().height(), f.width());
    EXPECT_EQ(kept.Lift, fresh.Lift);
    EXPECT_EQ(kept.CaptionColumnWidth, fresh.CaptionColumnWidth);
    ASSERT_EQ(kept.Buttons.size(), fresh.Buttons.size());
    for (std::size_t i = 0; i < fresh.Buttons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept.Buttons[i].Left, fresh.Buttons[i].Left);
        EXPECT_EQ(kept.Buttons[i].Top, fresh.Buttons[i].Top);
        EXPECT_EQ(kept.Buttons[i].Tag, fresh.Buttons[i].Tag);
    }
    ASSERT_EQ(kept.Subjects.size(), fresh.Subjects.size());
    for (std::size_t i = 0; i < fresh.Subjects.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kept.Subjects[i].Left, fresh.Subjects[i].Left);
        EXPECT_EQ(kept.Subjects[i].Top, fresh.Subjects[i].Top);
        EXPECT_EQ(kept.Subjects[i].Text, fresh.Subjects[i].Text);
        EXPECT_EQ(kept.Subjects[i].FirstPosition, fresh.Subjects[i].FirstPosition);
    }
}

// The navigation band as painted starts at the top the lift gives it: its picture once, then the
// picture's last row.
void ExpectBandAt(ScreenRig& rig, int lift) {
    TMainForm& f = *rig.form;
    const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage tile = f.bitmaps().Image4Bitmap.toImage().convertToFormat(QImage::Format_RGB32);
    const int top = f.height() - 147 - lift;
    for (int y = top; y < f.height() - 27; ++y)
        ASSERT_EQ(shot.pixel(5, y), tile.pixel(0, std::min(y - top, tile.height() - 1))) << "row " << y;
    EXPECT_NE(shot.pixel(5, top - 1), tile.pixel(0, tile.height() - 1));
}

TEST(NavigationLayout, FollowsAResizeOfTheForm) {
    ScreenRig rig(1280, 1024);
    ResizeTest(rig, kMaxTasks);
    rig.Start();
    EXPECT_EQ(rig.screen->navigation().PresentLayout().Lift, 46);
    ExpectFreshLayout(rig);
    ExpectBandAt(rig, 46);
    // Smaller, back, and only narrower: each size has its own rows and lift.
    for (QSize size : {QSize(1024, 768), QSize(1280, 1024), QSize(1100, 1024), QSize(1100, 1023)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        rig.form->resize(size);
        ExpectFreshLayout(rig);
        ExpectBandAt(rig, rig.screen->navigation().PresentLayout().Lift);
    }
    rig.form->resize(1024, 768);
    EXPECT_EQ(rig.screen->navigation().PresentLayout().Lift, 92);
}

TEST(NavigationLayout, ANewStartWithAnotherTaskCountLaysOutItsOwnButtons) {
    ScreenRig rig(1024, 768);
    rig.Start();
    EXPECT_EQ(rig.screen->navigation().PresentLayout().Buttons.size(), 6u);
    EXPECT_EQ(rig.screen->navigation().PresentLayout().Lift, 0);
    for (std::size_t n : {kMaxTasks, std::size_t{120}, std::size_t{kSlots}}) {
        SCOPED_TRACE(n);
        ResizeTest(rig, n);
        rig.Start();
        ExpectFreshLayout(rig);
        EXPECT_EQ(rig.screen->navigation().PresentLayout().Buttons.size(), n);
        EXPECT_EQ(rig.screen->navigation().buttons().size(), n);
        EXPECT_EQ(rig.screen->Label3->text(), QStringLiteral("Заданий: %1").arg(n));
        ExpectBandAt(rig, rig.screen->navigation().PresentLayout().Lift);
    }
}

// As many positions as before, but other subjects: the captions painted are the new test's.
TEST(NavigationLayout, ANewStartWithOtherSubjectsOfTheSameCountPaintsItsOwnCaptions) {
    ScreenRig rig;
    TSessionContext& ctx = rig.form->ctx();
    ctx.Student.TestMode = "mmt";
    ctx.CaptionColumnWidth = 120;
    const auto cp = [](const char* s) { return ToCp1251(QString::fromUtf8(s)); };
    rig.model.TaskSubjectNames = {cp("Физика"), cp("Физика"), cp("Физика"),
                                  cp("Химия"),  cp("Химия"),  cp("Химия")};
    rig.Start();
    ASSERT_EQ(rig.screen->navigation().PresentLayout().Subjects.size(), 2u);
    const std::vector<std::string> next = {cp("История"),  cp("Биология"), cp("Биология"),
                                           cp("Биология"), cp("Биология"), cp("География")};
    rig.model.TaskSubjectNames = next;
    rig.Start();
    ExpectFreshLayout(rig);
    const TNavLayout& now = rig.screen->navigation().PresentLayout();
    ASSERT_EQ(now.Subjects.size(), 3u);
    EXPECT_EQ(now.Subjects[0].Text, next[0]);
    EXPECT_EQ(now.Subjects[2].Text, next[5]);
    // Three caption rows painted; a fourth row has none.
    const QImage shot = rig.form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto dark = [&](int top) {
        int n = 0;
        for (int y = top + 1; y < top + 15; ++y)
            for (int x = 17; x < 117; ++x) {
                const QColor c(shot.pixel(x, y));
                n += c.red() < 60 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
            }
        return n;
    };
    for (const TNavSubjectCaption& s : now.Subjects) EXPECT_GT(dark(s.Top - 1), 20) << s.FirstPosition;
    EXPECT_EQ(dark(now.Subjects.back().Top - 1 + kNavStepY), 0);
    // A caption column of another width moves the buttons of each row.
    ctx.CaptionColumnWidth = 200;
    ExpectFreshLayout(rig);
    EXPECT_EQ(rig.screen->navigation().PresentLayout().Buttons[0].Left, 212);
}

}  // namespace
}  // namespace dm::test
