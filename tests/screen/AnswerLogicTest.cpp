/*
 * Checks the answer capture and the answer layout as plain function calls, without a window or a
 * database. The logic tests build a one-slot TTestModel with OneTask, change it through
 * ChooseSingle, SetMultiChoice, RankClick or SetInputAnswer, and read back the stored choice
 * together with the slot's Answered marker, since the two must move together. Typed keys are
 * judged from tables that pair a key with the state of the edit before it. The layout tests pass
 * in rectangles and HTML pieces and compare exact coordinates or the order of the pieces.
 */
#include <gtest/gtest.h>

#include "screen/AnswerLayout.h"
#include "screen/AnswerLogic.h"

namespace dm {
namespace {

// One slot of the given type with answer ids 101.. and ranks 1..nTrue.
TTestModel OneTask(std::uint8_t type, int options, int nTrue) {
    // Each per-slot vector gets exactly one element, so they stay parallel and slot 0 is the only
    // valid index. In the choice vectors -1 means nothing chosen.
    TTestModel m;
    m.TestStructure.resize(1);
    m.TaskTypes = {type};
    m.TaskVariants.resize(1);
    m.TaskVariants[0].NTrueAnsw = nTrue;
    m.TaskAnswers.resize(1);
    m.AnswerOrder.resize(1);
    for (int i = 0; i < options; ++i) {
        m.TaskAnswers[0].push_back({101 + i, 0});
        m.AnswerOrder[0].push_back(static_cast<std::uint8_t>(i));
    }
    m.ShowOrder = {0};
    m.SingleChoice = {-1};
    m.InputAnswers = {""};
    // MultiChoice has a place for each option but RankChoice one for each rank: OneTask(4, 4, 3)
    // gives four places in the first and three in the second.
    m.MultiChoice = {std::vector<std::int32_t>(options, -1)};
    m.RankChoice = {std::vector<std::int32_t>(nTrue, -1)};
    m.FreeRanks.resize(1);
    // Rank r sits at index r - 1 while it is free and turns to -1 once it is given.
    for (int k = 0; k < nTrue; ++k) m.FreeRanks[0].push_back(k + 1);
    return m;
}

TEST(AnswerLogic, SingleChoiceRecordsTheLastBoxAndStaysAnswered) {
    TTestModel m = OneTask(2, 3, 0);
    ChooseSingle(m, 0, 102);
    EXPECT_EQ(m.SingleChoice[0], 102);
    EXPECT_EQ(m.TaskVariants[0].Answered, 1);
    // The option's id is stored, not its position, so a second choice simply overwrites 102 with
    // 103.
    ChooseSingle(m, 0, 103);
    EXPECT_EQ(m.SingleChoice[0], 103);
    EXPECT_EQ(m.TaskVariants[0].Answered, 1);
}

TEST(AnswerLogic, MultiChoiceCountsAsAnsweredFromTwoBoxes) {
    struct Case {
        std::vector<bool> checked;
        std::vector<std::int32_t> state;
        int answered;
    };
    // A checked box keeps its id at its own position and an unchecked one gives -1. One box alone
    // is therefore recorded (102 in the second case) while the task still counts as unanswered.
    const std::vector<Case> cases = {
        {{false, false, false, false}, {-1, -1, -1, -1}, 0},
        {{false, true, false, false}, {-1, 102, -1, -1}, 0},
        {{true, false, false, true}, {101, -1, -1, 104}, 1},
        {{true, true, true, true}, {101, 102, 103, 104}, 1},
    };
    for (const Case& c : cases) {
        TTestModel m = OneTask(3, 4, 0);
        m.TaskVariants[0].Answered = 1;  // a previous state is replaced, not added to
        std::vector<std::pair<std::int32_t, bool>> boxes;
        for (int k = 0; k < 4; ++k) boxes.emplace_back(101 + k, c.checked[k]);
        SetMultiChoice(m, 0, boxes);
        EXPECT_EQ(m.MultiChoice[0], c.state);
        EXPECT_EQ(m.TaskVariants[0].Answered, c.answered);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(IsMultiChecked(m, 0, 101 + k), c.checked[k]);
    }
}

TEST(AnswerLogic, RankTakeBackRemovesThatRankAndEveryHigherOne) {
    // Ranks 1, 2, 3 given to 101, 102, 103; clicking the option that shows 2 removes 2 and 3.
    TTestModel m = OneTask(4, 4, 3);
    RankClick(m, 0, 101);
    RankClick(m, 0, 102);
    RankClick(m, 0, 103);
    // The index is the rank less one and the value is the option's id, the reverse of what RankOf
    // answers.
    EXPECT_EQ(m.RankChoice[0], (std::vector<std::int32_t>{101, 102, 103}));
    EXPECT_EQ(m.FreeRanks[0], (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(m.TaskVariants[0].Answered, 1);

    RankClick(m, 0, 102);
    EXPECT_EQ(m.RankChoice[0], (std::vector<std::int32_t>{101, -1, -1}));
    // Ranks taken back return to their own places, so the lowest free one, 2, is the next to be
    // given.
    EXPECT_EQ(m.FreeRanks[0], (std::vector<std::int32_t>{-1, 2, 3}));
    EXPECT_EQ(m.TaskVariants[0].Answered, 0);
    EXPECT_EQ(RankOf(m, 0, 101), 1);
    EXPECT_EQ(RankOf(m, 0, 102), 0);
    EXPECT_EQ(RankOf(m, 0, 103), 0);

    // The next two clicks on unnumbered options give 2 and then 3 again.
    RankClick(m, 0, 104);
    RankClick(m, 0, 102);
    EXPECT_EQ(RankOf(m, 0, 104), 2);
    EXPECT_EQ(RankOf(m, 0, 102), 3);
    EXPECT_EQ(m.TaskVariants[0].Answered, 1);
}

TEST(AnswerLogic, RankClickWithNoFreeRankChangesNothing) {
    // Two ranks for four options: after two clicks none is free, and 103 has no rank that could be
    // taken back.
    TTestModel m = OneTask(5, 4, 2);
    RankClick(m, 0, 101);
    RankClick(m, 0, 102);
    const TTestModel before = m;
    RankClick(m, 0, 103);
    EXPECT_EQ(m.RankChoice[0], before.RankChoice[0]);
    EXPECT_EQ(m.FreeRanks[0], before.FreeRanks[0]);
    EXPECT_EQ(RankOf(m, 0, 103), 0);
    EXPECT_EQ(m.TaskVariants[0].Answered, 1);
}

TEST(AnswerLogic, TakingBackRankOneClearsEverything) {
    TTestModel m = OneTask(4, 3, 3);
    // The order of the clicks sets the ranks: 103 gets 1, 101 gets 2 and 102 gets 3. The next
    // click on 103 takes back rank 1 and so the other two as well.
    for (int id : {103, 101, 102}) RankClick(m, 0, id);
    RankClick(m, 0, 103);
    EXPECT_EQ(m.RankChoice[0], (std::vector<std::int32_t>{-1, -1, -1}));
    EXPECT_EQ(m.FreeRanks[0], (std::vector<std::int32_t>{1, 2, 3}));
    EXPECT_EQ(m.TaskVariants[0].Answered, 0);
}

TEST(AnswerLogic, TypedAnswerIsAnsweredWhileNotEmpty) {
    TTestModel m = OneTask(6, 1, 0);
    SetInputAnswer(m, 0, "-12");
    EXPECT_EQ(m.InputAnswers[0], "-12");
    EXPECT_EQ(m.TaskVariants[0].Answered, 1);
    SetInputAnswer(m, 0, "");
    EXPECT_EQ(m.InputAnswers[0], "");
    EXPECT_EQ(m.TaskVariants[0].Answered, 0);
}

TEST(AnswerLogic, KeyFilter) {
    struct Case {
        int length;
        char16_t key;
        bool passes;
    };
    // The limit is 20 characters: a digit passes at length 19 and not at 20, while Backspace must
    // pass even at 25 or a full edit could not be shortened. A minus passes at length 0 only.
    const std::vector<Case> cases = {
        {0, u'-', true},   {0, u'0', true},   {0, u'9', true},   {0, u'a', false},    {0, u'\'', false},
        {0, u'+', false},  {0, u'.', false},  {0, u' ', false},  {1, u'-', false},    {1, u'5', true},
        {1, u'\b', true},  {1, u'x', false},  {19, u'7', true},  {20, u'7', false},   {20, u'\b', true},
        {25, u'\b', true}, {25, u'-', false}, {5, u'\r', false}, {0, u'\x16', false},
    };
    // The key is printed as a number because control characters would not be readable in a failure
    // message.
    for (const Case& c : cases)
        EXPECT_EQ(AnswerKeyAccepted(c.length, c.key), c.passes) << c.length << " " << int(c.key);
}

TEST(AnswerLogic, TypedKeyTable) {
    struct Case {
        const char* what;
        std::u16string text;
        int cursor;
        int selectionStart;  // -1: none
        int selectionLength;
        // A string, because one key event can carry several characters, as "-5" does below.
        std::u16string key;
        bool passes;
    };
    const std::u16string twenty(20, u'1');
    // Position matters as well as length. A digit at cursor 0 of "-12345" would land before the
    // minus and is refused, but it passes when the selection covers the minus, which it then
    // replaces. A minus over a fully selected text is still refused.
    const std::vector<Case> cases = {
        {"Delete (X11)", u"-12345", 0, -1, 0, u"\x7f", true},
        {"Delete at 20 characters", twenty, 3, -1, 0, u"\x7f", true},
        {"Delete in an empty edit", u"", 0, -1, 0, u"\x7f", true},
        {"Enter", u"12", 2, -1, 0, u"\r", true},
        {"Escape", u"12", 2, -1, 0, u"\x1b", true},
        {"Ctrl+A", u"-12", 3, -1, 0, u"\x01", true},
        {"Ctrl+Z", u"-12", 3, -1, 0, u"\x1a", true},
        {"a C1 control", u"12", 2, -1, 0, u"\x85", true},
        {"Backspace", u"12", 2, -1, 0, u"\b", true},
        {"Backspace at the start", u"-1", 0, -1, 0, u"\b", true},
        {"Backspace, empty edit", u"", 0, -1, 0, u"\b", false},
        {"digit before a leading minus", u"-12345", 0, -1, 0, u"7", false},
        {"digit after a leading minus", u"-12345", 1, -1, 0, u"7", true},
        {"digit at the end", u"-12345", 6, -1, 0, u"7", true},
        {"digit at the start, no minus", u"12345", 0, -1, 0, u"7", true},
        {"minus at the start of a text", u"12345", 0, -1, 0, u"-", false},
        {"minus in the middle", u"12345", 2, -1, 0, u"-", false},
        {"minus into an empty edit", u"", 0, -1, 0, u"-", true},
        {"digit over the whole text", u"-12345", 6, 0, 6, u"7", true},
        {"digit over the minus and a digit", u"-12345", 2, 0, 2, u"7", true},
        {"digit over digits after the minus", u"-12345", 3, 1, 2, u"7", true},
        {"minus over the whole text", u"-12345", 6, 0, 6, u"-", false},
        {"two characters, minus first", u"", 0, -1, 0, u"-5", true},
        {"two characters, minus second", u"", 0, -1, 0, u"5-", false},
        {"two digits before a leading minus", u"-12", 0, -1, 0, u"12", false},
        {"a digit and a control character", u"12", 2, -1, 0, u"5\x7f", false},
        {"a 21st character", twenty, 20, -1, 0, u"7", false},
        {"Backspace at 20 characters", twenty, 20, -1, 0, u"\b", true},
        {"a letter", u"12", 2, -1, 0, u"a", false},
        {"an apostrophe", u"12", 2, -1, 0, u"'", false},
    };
    for (const Case& c : cases) {
        TypedAnswerEdit e;
        e.text = c.text;
        e.cursor = c.cursor;
        e.selectionStart = c.selectionStart;
        e.selectionLength = c.selectionLength;
        EXPECT_EQ(TypedKeyAccepted(e, c.key), c.passes) << c.what;
    }
}

TEST(AnswerLogic, OutOfRangeSlotsAreIgnored) {
    TTestModel m = OneTask(2, 2, 0);
    // The model has slot 0 only, so 3, -1, 5 and 2 all miss it; the calls must return without
    // indexing the vectors.
    ChooseSingle(m, 3, 101);
    ChooseSingle(m, -1, 101);
    RankClick(m, 5, 101);
    SetInputAnswer(m, 2, "1");
    EXPECT_EQ(m.SingleChoice[0], -1);
    EXPECT_EQ(m.TaskVariants[0].Answered, 0);
}

TEST(AnswerLayout, OptionsFollowTheInstructionAndEachOtherWithGaps) {
    const AreaRect hint{0, 0, 599, 23};
    // The first option's top is the instruction's height plus a gap, 23 + 20 = 43, and its width
    // is 600 - 35 - 20 = 545. Its height stays 1 until Fitted sets it.
    AreaRect first = OptionViewerStart(600, 0, nullptr, &hint);
    EXPECT_EQ(first.left, 35);
    EXPECT_EQ(first.top, 43);
    EXPECT_EQ(first.width, 545);
    EXPECT_EQ(first.height, 1);
    first = Fitted(first, 40, 0);
    EXPECT_EQ(first.height, 42);
    EXPECT_EQ(first.width, 546);
    // The second option is placed from the first one's fitted height, so Fitted has to run before
    // this call.
    const AreaRect second = OptionViewerStart(600, 1, &first, &hint);
    EXPECT_EQ(second.top, 43 + 42 + 20);
    // Without an instruction line the first option starts at 20.
    EXPECT_EQ(OptionViewerStart(600, 0, nullptr, nullptr).top, 20);
}

TEST(AnswerLayout, ControlsBesideTheirViewer) {
    const AreaRect v{35, 100, 500, 41};
    const AreaRect box = ChoiceBoxRect(v);
    EXPECT_EQ(box.left, 15);
    EXPECT_EQ(box.top, 100);
    EXPECT_EQ(box.width, 20);
    EXPECT_EQ(box.height, 41);
    const AreaRect rank = RankButtonRect(v);
    EXPECT_EQ(rank.left, 15);
    // Half of the height 41 in whole numbers is 20, so the button's top is 108.
    EXPECT_EQ(rank.top, 100 + 20 - 12);
    EXPECT_EQ(rank.width, 19);
    EXPECT_EQ(rank.height, 19);
}

TEST(AnswerLayout, InstructionLinesByType) {
    for (int t : {1, 2, 6}) EXPECT_TRUE(InstructionHtml(t).empty()) << t;
    for (int t : {3, 4, 5}) {
        const std::string h = InstructionHtml(t);
        EXPECT_EQ(h.rfind("<html><body><font size=\"3\" color=\"#2B355A\"><i>", 0), 0u) << t;
        // Windows-1251 bytes: "Укажите" starts with 0xD3.
        EXPECT_EQ(static_cast<unsigned char>(h[46]), 0xD3) << t;
    }
    EXPECT_NE(InstructionHtml(3).find("\xED\xE5 \xEC\xE5\xED\xE5\xE5 \xE4\xE2\xF3\xF5"), std::string::npos);
}

TEST(AnswerLayout, TaskHtmlIsWrappedAndAGroupedTaskCarriesItsPreamble) {
    const std::string plain = ComposeTaskHtml(false, "", "<b>T</b>");
    EXPECT_EQ(plain, std::string(kPageHtmlHeader) + "<b>T</b>" + kPageHtmlFooter);
    const std::string grouped = ComposeTaskHtml(true, "PRE", "TASK");
    const auto pre = grouped.find("PRE"), hr = grouped.find("<hr"), task = grouped.find("TASK");
    // These must stop the test: npos is the largest value, so a missing piece could otherwise pass
    // the order checks below.
    ASSERT_NE(pre, std::string::npos);
    ASSERT_NE(hr, std::string::npos);
    ASSERT_NE(task, std::string::npos);
    EXPECT_LT(pre, hr);
    EXPECT_LT(hr, task);
    EXPECT_EQ(grouped.rfind(kPageHtmlHeader, 0), 0u);
}

}  // namespace
}  // namespace dm
