#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "screen/NavLayout.h"

namespace dm {
namespace {

TTestModel ModelOf(std::size_t n, std::vector<std::string> subjects = {}) {
    TTestModel m;
    m.TestStructure.resize(n);
    m.TaskSubjectNames = std::move(subjects);
    return m;
}

TEST(NavLayout, OneTaskStandsAtTheFirstRowStart) {
    const TNavLayout l = LayoutNavButtons(ModelOf(1), false, 0, 800, 1280);
    ASSERT_EQ(l.Buttons.size(), 1u);
    EXPECT_EQ(l.Buttons[0].Left, 17);
    EXPECT_EQ(l.Buttons[0].Top, 700);
    EXPECT_EQ(l.Buttons[0].Caption, "1");
    EXPECT_EQ(l.Buttons[0].Tag, 1);
    EXPECT_EQ(l.CaptionColumnWidth, 5);
    EXPECT_TRUE(l.Subjects.empty());
}

TEST(NavLayout, RowBreaksOnceALeftEdgeReachesWidthLess200) {
    // Width 1000: 17, 37, ..., 817 on the first row (817 is the first left edge not below 800).
    const TNavLayout l = LayoutNavButtons(ModelOf(45), false, 0, 768, 1000);
    ASSERT_EQ(l.Buttons.size(), 45u);
    for (int p = 0; p <= 40; ++p) {
        EXPECT_EQ(l.Buttons[p].Left, 17 + 20 * p) << p;
        EXPECT_EQ(l.Buttons[p].Top, 668) << p;
    }
    EXPECT_EQ(l.Buttons[40].Left, 817);
    EXPECT_EQ(l.Buttons[41].Left, 17);
    EXPECT_EQ(l.Buttons[41].Top, 691);
    EXPECT_EQ(l.Buttons[44].Left, 77);
    EXPECT_EQ(l.Buttons[44].Caption, "45");
}

TEST(NavLayout, CaptionColumnWidthIsIgnoredForTheFirstRowOutsideMmt) {
    // Outside "mmt" the first row starts at 17 whatever the column width; later rows at width + 12.
    const TNavLayout l = LayoutNavButtons(ModelOf(3), false, 120, 800, 230);
    // 230 - 200 = 30: after 17 comes 37, and 37 is not below 30, so the third opens a row.
    EXPECT_EQ(l.Buttons[0].Left, 17);
    EXPECT_EQ(l.Buttons[1].Left, 37);
    EXPECT_EQ(l.Buttons[2].Left, 132);
    EXPECT_EQ(l.Buttons[2].Top, 723);
}

TEST(NavLayout, MmtSubjectsBeginRowsAndAreNamedOnTheirFirstRow) {
    // Subjects of 3 and 2 tasks, caption column 120.
    const TNavLayout l = LayoutNavButtons(ModelOf(5, {"X", "X", "X", "Y", "Y"}), true, 120, 800, 1000);
    const std::vector<std::pair<int, int>> want = {
        {132, 700}, {152, 700}, {172, 700}, {132, 723}, {152, 723}};
    ASSERT_EQ(l.Buttons.size(), want.size());
    for (std::size_t p = 0; p < want.size(); ++p) {
        EXPECT_EQ(l.Buttons[p].Left, want[p].first) << p;
        EXPECT_EQ(l.Buttons[p].Top, want[p].second) << p;
    }
    ASSERT_EQ(l.Subjects.size(), 2u);
    EXPECT_EQ(l.Subjects[0].Text, "X");
    EXPECT_EQ(l.Subjects[0].Left, 17);
    EXPECT_EQ(l.Subjects[0].Top, 701);
    EXPECT_EQ(l.Subjects[1].Text, "Y");
    EXPECT_EQ(l.Subjects[1].Top, 724);
    EXPECT_EQ(l.Subjects[1].FirstPosition, 3);
}

TEST(NavLayout, MmtSubjectOverSeveralRowsIsNamedOnce) {
    // Width 300: a button follows on the row while the previous left edge is below 100, so the row
    // holds 32, 52, 72, 92, 112 and the sixth wraps.
    std::vector<std::string> subj(6, "A");
    subj.push_back("B");
    const TNavLayout l = LayoutNavButtons(ModelOf(7, subj), true, 20, 800, 300);
    EXPECT_EQ(l.Buttons[4].Left, 112);
    EXPECT_EQ(l.Buttons[4].Top, 700);
    EXPECT_EQ(l.Buttons[5].Left, 32);
    EXPECT_EQ(l.Buttons[5].Top, 723);
    EXPECT_EQ(l.Buttons[6].Left, 32);
    EXPECT_EQ(l.Buttons[6].Top, 746);
    ASSERT_EQ(l.Subjects.size(), 2u);
    EXPECT_EQ(l.Subjects[0].Top, 701);
    EXPECT_EQ(l.Subjects[1].Text, "B");
    EXPECT_EQ(l.Subjects[1].Top, 747);
}

TEST(NavLayout, MmtFirstEmptyLabelStaysOnTheStartRow) {
    // The current label starts empty: a first subject without a name does not open a row.
    const TNavLayout l = LayoutNavButtons(ModelOf(2, {"", "Z"}), true, 0, 800, 1000);
    EXPECT_EQ(l.Buttons[0].Left, 20);
    EXPECT_EQ(l.Buttons[0].Top, 677);
    EXPECT_EQ(l.Buttons[1].Left, 17);
    EXPECT_EQ(l.Buttons[1].Top, 700);
    ASSERT_EQ(l.Subjects.size(), 1u);
    EXPECT_EQ(l.Subjects[0].Text, "Z");
}

TEST(NavLayout, NoTasksNoButtons) {
    const TNavLayout l = LayoutNavButtons(ModelOf(0), true, 0, 800, 1000);
    EXPECT_TRUE(l.Buttons.empty());
    EXPECT_TRUE(l.Subjects.empty());
    EXPECT_EQ(l.Lift, 0);
}

// The lowest bottom edge of the buttons.
int LowestBottom(const TNavLayout& l) {
    int bottom = 0;
    for (const TNavButtonPlace& b : l.Buttons) bottom = std::max(bottom, b.Top + kNavButtonSize);
    return bottom;
}

int RowCount(const TNavLayout& l) {
    std::set<int> tops;
    for (const TNavButtonPlace& b : l.Buttons) tops.insert(b.Top);
    return static_cast<int>(tops.size());
}

// The lifted layout is the default one moved up by its lift: same x, same order, same captions.
void ExpectShiftedBy(const TNavLayout& lifted, const TNavLayout& rows, int lift) {
    ASSERT_EQ(lifted.Buttons.size(), rows.Buttons.size());
    for (std::size_t p = 0; p < rows.Buttons.size(); ++p) {
        EXPECT_EQ(lifted.Buttons[p].Left, rows.Buttons[p].Left) << p;
        EXPECT_EQ(lifted.Buttons[p].Top, rows.Buttons[p].Top - lift) << p;
        EXPECT_EQ(lifted.Buttons[p].Caption, rows.Buttons[p].Caption) << p;
    }
    ASSERT_EQ(lifted.Subjects.size(), rows.Subjects.size());
    for (std::size_t i = 0; i < rows.Subjects.size(); ++i) {
        EXPECT_EQ(lifted.Subjects[i].Left, rows.Subjects[i].Left) << i;
        EXPECT_EQ(lifted.Subjects[i].Top, rows.Subjects[i].Top - lift) << i;
        EXPECT_EQ(lifted.Subjects[i].Text, rows.Subjects[i].Text) << i;
    }
}

struct FitCase {
    std::size_t tasks;
    int width;
    int height;
    int rows;
    int lift;
};

// Width 1280 holds 55 buttons a row (17 ... 1097), width 1024 holds 42 (17 ... 837). Three rows end
// at H - 35, kNavFooterGap above the footer: they fit as they are; each further row costs one step.
class NavLiftBySize : public ::testing::TestWithParam<FitCase> {};

TEST_P(NavLiftBySize, LastRowEndsTheGapAboveTheFooter) {
    const FitCase c = GetParam();
    const TTestModel m = ModelOf(c.tasks);
    const TNavLayout rows = BreakNavRows(m, false, 0, c.height, c.width);
    const TNavLayout l = LayoutNavButtons(m, false, 0, c.height, c.width);
    EXPECT_EQ(RowCount(l), c.rows);
    EXPECT_EQ(rows.Lift, 0);
    EXPECT_EQ(l.Lift, c.lift);
    EXPECT_EQ(NavLift(rows, c.height), c.lift);
    ExpectShiftedBy(l, rows, c.lift);
    EXPECT_EQ(l.Buttons.front().Left, 17);
    EXPECT_EQ(l.Buttons.front().Top, c.height - 100 - c.lift);
    const int limit = c.height - kFooterHeight - kNavFooterGap;
    if (c.lift > 0)
        EXPECT_EQ(LowestBottom(l), limit);  // lifted no further than needed
    else
        EXPECT_LE(LowestBottom(l), limit);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NavLiftBySize,
                         ::testing::Values(FitCase{1, 1280, 1024, 1, 0}, FitCase{55, 1280, 1024, 1, 0},
                                           FitCase{165, 1280, 1024, 3, 0}, FitCase{166, 1280, 1024, 4, 23},
                                           FitCase{126, 1024, 768, 3, 0}, FitCase{127, 1024, 768, 4, 23},
                                           FitCase{256, 1280, 1024, 5, 46}, FitCase{256, 1024, 768, 7, 92},
                                           FitCase{256, 1280, 800, 5, 46}, FitCase{256, 800, 600, 9, 138}));

TEST(NavLayout, LargestTestStaysInsideTheWindowOnBothScreens) {
    // 256 tasks: by the default rows 36 buttons (1280 x 1024) and 88 (1024 x 768) run past the
    // bottom edge; lifted, every button ends above the footer and no row is left empty or merged.
    const TTestModel m = ModelOf(kMaxTasks);
    for (const auto& [w, h, below] : {std::tuple{1280, 1024, 36}, std::tuple{1024, 768, 88}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        const TNavLayout rows = BreakNavRows(m, false, 0, h, w);
        EXPECT_EQ(std::count_if(rows.Buttons.begin(), rows.Buttons.end(),
                                [h](const TNavButtonPlace& b) { return b.Top + kNavButtonSize > h; }),
                  below);
        const TNavLayout l = LayoutNavButtons(m, false, 0, h, w);
        for (const TNavButtonPlace& b : l.Buttons) {
            EXPECT_GE(b.Left, 17) << b.Tag;
            EXPECT_LT(b.Left, w - kNavRowReserve + kNavStepX) << b.Tag;  // clear of the countdown
            EXPECT_LE(b.Top + kNavButtonSize, h - kFooterHeight - kNavFooterGap) << b.Tag;
        }
        // Rows stay 23 pixels apart.
        for (std::size_t p = 1; p < l.Buttons.size(); ++p) {
            const int dy = l.Buttons[p].Top - l.Buttons[p - 1].Top;
            EXPECT_TRUE(dy == 0 || dy == kNavStepY) << p;
        }
    }
}

TEST(NavLayout, MmtSubjectCaptionsAreLiftedWithTheirRows) {
    // Four subjects of 64 tasks, caption column 120, width 1024: 36 buttons a row (132 ... 832), so
    // each subject takes two rows and the panel eight; the last starts at H + 61 and needs a lift of 115.
    std::vector<std::string> subjects;
    for (const char* name : {"A", "B", "C", "D"}) subjects.insert(subjects.end(), 64, name);
    const TTestModel m = ModelOf(kMaxTasks, subjects);
    const TNavLayout rows = BreakNavRows(m, true, 120, 768, 1024);
    const TNavLayout l = LayoutNavButtons(m, true, 120, 768, 1024);
    EXPECT_EQ(RowCount(l), 8);
    EXPECT_EQ(l.Lift, 115);
    ExpectShiftedBy(l, rows, 115);
    EXPECT_EQ(LowestBottom(l), 768 - kFooterHeight - kNavFooterGap);
    ASSERT_EQ(l.Subjects.size(), 4u);
    for (std::size_t i = 0; i < l.Subjects.size(); ++i) {
        const TNavSubjectCaption& s = l.Subjects[i];
        EXPECT_EQ(s.FirstPosition, static_cast<int>(64 * i));
        EXPECT_EQ(s.Left, 17);
        EXPECT_EQ(s.Top, l.Buttons[s.FirstPosition].Top + 1);
        EXPECT_EQ(l.Buttons[s.FirstPosition].Left, 132);
        EXPECT_EQ(s.Top, 768 - 100 - 115 + 2 * kNavStepY * static_cast<int>(i) + 1);
    }
}

TEST(NavLayout, MmtStartRowAboveTheFirstRowCountsOnlyByItsBottom) {
    // An unnamed first subject stays on the start row at H - 123: the lift follows the lowest row,
    // here the fourth below it, which ends at H - 35 exactly.
    const TNavLayout fits = LayoutNavButtons(ModelOf(4, {"", "P", "Q", "R"}), true, 0, 800, 1000);
    EXPECT_EQ(fits.Lift, 0);
    EXPECT_EQ(fits.Buttons[0].Top, 677);
    EXPECT_EQ(fits.Buttons[3].Top, 746);
    const TNavLayout lifted = LayoutNavButtons(ModelOf(5, {"", "P", "Q", "R", "S"}), true, 0, 800, 1000);
    EXPECT_EQ(lifted.Lift, 23);
    EXPECT_EQ(lifted.Buttons[0].Top, 654);
    EXPECT_EQ(lifted.Subjects.back().Top, 747);
}

}  // namespace
}  // namespace dm
