#include <gtest/gtest.h>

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
}

}  // namespace
}  // namespace dm
