// What the result windows write and where: the subject lines by name length, the subject list of a
// multi-subject test, the totals below them, and the choice of the window.
#include <gtest/gtest.h>

#include "assembly/TestModel.h"
#include "common/Cp1251.h"
#include "common/SessionContext.h"
#include "results/ResultTexts.h"

namespace dm {
namespace {

// The literals are decoded from UTF-8, so Cyrillic texts compare with a window's QString character
// by character.
QString U(const char* s) { return QString::fromUtf8(s); }
// Names go in as Windows-1251, one byte per character, so size() and substr() on them count
// characters. In UTF-8 a Cyrillic letter takes two bytes and the length limits below would be
// reached at half the length.
std::string W(const char* utf8) { return ToCp1251(QString::fromUtf8(utf8)); }
std::string Chars(std::size_t n, char c = 'x') { return std::string(n, c); }

// A name with blanks at the given 1-based character positions, n characters long.
std::string NameWithBlanks(std::size_t n, std::initializer_list<std::size_t> blanks) {
    // Positions count from 1 as in the splitting rule, hence b - 1. A position must lie in 1..n: 0
    // would wrap around, and one above n would write past the name.
    std::string s = Chars(n);
    for (std::size_t b : blanks) s[b - 1] = ' ';
    return s;
}

// firstLength includes the blank that ends the first line, so it is also the offset where the
// second line starts.
struct SplitCase {
    const char* name;
    std::string subject;
    std::size_t firstLength;
};

class SplitSubject : public ::testing::TestWithParam<SplitCase> {};

// The cases together fix the rule: the first blank at position 35 or later ends the first line,
// even past 45. Without such a blank the cut falls at 45, or at the end of a shorter name.
TEST_P(SplitSubject, FirstLineEndsWithTheBlankFromCharacter35On) {
    const SplitCase& c = GetParam();
    const auto [first, second] = SplitSubjectName(c.subject);
    EXPECT_EQ(first, c.subject.substr(0, c.firstLength));
    // Nothing is trimmed or lost at the cut. In ShortNoBlank the offset 40 equals the size, for
    // which substr gives an empty string, so the second line must be empty.
    EXPECT_EQ(second, c.subject.substr(c.firstLength));
}

// In BlankAt38 the blanks are at 10, 38 and 44: 10 is too early and 38 wins over 44, so the first
// line is 38 long. BlankOnlyBefore35 has its last blank at 34, one short of the limit, and is cut
// at 45 inside the run of letters. In the Cyrillic name the words end at 13, 20 and 35, so the
// blank at 36 is the first that counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitSubject,
    ::testing::Values(SplitCase{"BlankAt38", NameWithBlanks(50, {10, 38, 44}), 38},
                      SplitCase{"BlankExactlyAt35", NameWithBlanks(50, {35}), 35},
                      SplitCase{"BlankOnlyBefore35", NameWithBlanks(50, {20, 34}), 45},
                      SplitCase{"NoBlank", Chars(50), 45},
                      SplitCase{"BlankAfter45", NameWithBlanks(60, {48}), 48},
                      SplitCase{"Cyrillic", W("Теоретические основы электротехники и электроники"), 36},
                      SplitCase{"ShortNoBlank", Chars(40), 40}),
    [](const auto& info) { return std::string(info.param.name); });

// A name is compared with the one before it, not with the whole list, so "a", "b", "a" keeps both
// "a". A subject shows up once as long as its tasks stand together.
TEST(SubjectsOnce, KeepsOrderAndDropsRepeatsOfThePreviousName) {
    EXPECT_EQ(SubjectsOnce({"a", "a", "a", "b", "b", "c"}), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(SubjectsOnce({"a", "b", "a"}), (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(SubjectsOnce({}).empty());
}

// The two counts differ, so the tests can find each number by its text, "14" and "9". With mode
// "mmt" the windows list names; with "total" they show subject.
TResultValues Values(const char* mode, std::string subject, std::vector<std::string> names = {}) {
    TResultValues v;
    v.TestMode = mode;
    v.GosSubjName = std::move(subject);
    v.TaskSubjectNames = std::move(names);
    v.TaskCount = 14;
    v.AnsweredCount = 9;
    return v;
}

// The whole text must match, leading and trailing blanks included, and the first match wins. The
// pointer refers into texts, so it may be used only while that vector lives; null means no such
// text.
const TResultText* Find(const std::vector<TResultText>& texts, const QString& text) {
    for (const auto& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

// lineTops holds one y for a name on one line and two for a split name.
struct DemoSubjectCase {
    const char* name;
    std::size_t length;
    std::vector<int> lineTops;  // of the subject lines
    int pointSize;
};

class DemoSubjectLines : public ::testing::TestWithParam<DemoSubjectCase> {};

TEST_P(DemoSubjectLines, SizeAndLinesFollowTheNameLength) {
    const DemoSubjectCase& c = GetParam();
    // Only names longer than 40 get the blank at 37, which would lie outside a name of 30 or 31.
    // The name of 45 has that blank too and still stays on one line, so the length decides whether
    // to split, not the blank.
    const std::string subject =
        NameWithBlanks(c.length, c.length > 40 ? std::initializer_list<std::size_t>{12, 37}
                                               : std::initializer_list<std::size_t>{12});
    const auto texts = FormEndDemoTexts(Values("total", subject));
    std::vector<int> tops;
    // Subject lines are picked by place, since a split name has no single text to search for. The
    // limit on y keeps the totals rows at 85 and 105 out.
    for (const auto& t : texts)
        if (t.x == 150 && t.y < 80) {
            tops.push_back(t.y);
            EXPECT_EQ(t.pointSize, c.pointSize);
            EXPECT_EQ(t.rgb, 0u);
        }
    // Comparing the vectors checks the number of lines and their order as well as their places.
    // The heading and the totals below must stay put in every case: the two lines at 61 and 73 lie
    // evenly about 67, the place of a single small line.
    EXPECT_EQ(tops, c.lineTops);
    const TResultText* heading = Find(texts, U("ДИСЦИПЛИНА:"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->y, 65);
    EXPECT_EQ(Find(texts, U("ВСЕГО ЗАДАНИЙ:"))->y, 85);
    EXPECT_EQ(Find(texts, U("14"))->y, 85);
    EXPECT_EQ(Find(texts, U("ДАНО ОТВЕТОВ:"))->y, 105);
    EXPECT_EQ(Find(texts, U("9"))->y, 105);
}

// The lengths sit on both sides of the limits: 30 and 31 for the change from 11 to 9 points, 45
// and 46 for the second line.
INSTANTIATE_TEST_SUITE_P(Cases, DemoSubjectLines,
                         ::testing::Values(DemoSubjectCase{"Length30", 30, {65}, 11},
                                           DemoSubjectCase{"Length31", 31, {67}, 9},
                                           DemoSubjectCase{"Length45", 45, {67}, 9},
                                           DemoSubjectCase{"Length46", 46, {61, 73}, 9},
                                           DemoSubjectCase{"Length50", 50, {61, 73}, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DemoTexts, FiftyCharacterNameIsSplitAtTheBlankFrom35) {
    const std::string subject = W("Теоретические основы электротехники и электроники");
    // The name has 49 characters, above the 45 that fit on one line. Its first blank from 35 on is
    // at 36, so the first line keeps a trailing blank, which the text searched for below must have
    // too.
    ASSERT_EQ(subject.size(), 49u);
    const auto texts = FormEndDemoTexts(Values("total", subject));
    EXPECT_NE(Find(texts, U("Теоретические основы электротехники ")), nullptr);
    EXPECT_NE(Find(texts, U("и электроники")), nullptr);
}

TEST(DemoTexts, MultiSubjectTestListsEachSubjectOnce) {
    const auto texts = FormEndDemoTexts(Values("mmt", W("не показывается"),
                                               {W("Информатика"), W("Информатика"), W("Информатика"),
                                                W("Математический анализ"), W("Математический анализ")}));
    ASSERT_NE(Find(texts, U("ДИСЦИПЛИНЫ:")), nullptr);
    EXPECT_EQ(Find(texts, U("ДИСЦИПЛИНЫ:"))->y, 45);
    EXPECT_EQ(Find(texts, U("ДИСЦИПЛИНА:")), nullptr);
    EXPECT_EQ(Find(texts, U("не показывается")), nullptr);
    // Find stops at the first match and would not notice a repeat, so the lines are counted: five
    // tasks must leave two.
    int subjects = 0;
    for (const auto& t : texts)
        subjects += t.text == U("Информатика") || t.text == U("Математический анализ");
    EXPECT_EQ(subjects, 2);
    EXPECT_EQ(Find(texts, U("Информатика"))->y, 45);
    EXPECT_EQ(Find(texts, U("Математический анализ"))->y, 60);
    // b = 30: the totals at 30 + 5 + 45 and 20 below.
    EXPECT_EQ(Find(texts, U("ВСЕГО ЗАДАНИЙ:"))->y, 80);
    EXPECT_EQ(Find(texts, U("ДАНО ОТВЕТОВ:"))->y, 100);
    EXPECT_EQ(Find(texts, U("ВСЕГО ЗАДАНИЙ:"))->x, 25);
    EXPECT_EQ(Find(texts, U("ДАНО ОТВЕТОВ:"))->x, 32);
}

// The captions of this window begin with blanks that belong to the text, so they have to be
// written out for Find.
TEST(FormEndTexts, OneSubjectLineOrTheListMovesTheTotals) {
    const auto single = FormEndTexts(Values("total", W("Физика")));
    ASSERT_NE(Find(single, U("     ДИСЦИПЛИНА:")), nullptr);
    EXPECT_EQ(Find(single, U("Физика"))->y, 45);
    EXPECT_EQ(Find(single, U("Физика"))->x, 220);
    EXPECT_EQ(Find(single, U("ВСЕГО ЗАДАНИЙ:"))->y, 65);
    EXPECT_EQ(Find(single, U("  ДАНО ОТВЕТОВ:"))->y, 85);
    const TResultText* note =
        Find(single, U("Результаты тестирования будут доступны после обработки данных на сайте"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->y, 430);
    EXPECT_TRUE(note->bold);
    EXPECT_EQ(note->pointSize, 10);

    const auto list =
        FormEndTexts(Values("mmt", W("Физика"), {W("Информатика"), W("Информатика"), W("Химия")}));
    ASSERT_NE(Find(list, U("     ДИСЦИПЛИНЫ:")), nullptr);
    EXPECT_EQ(Find(list, U("Физика")), nullptr);
    EXPECT_EQ(Find(list, U("Информатика"))->y, 45);
    EXPECT_EQ(Find(list, U("Химия"))->y, 60);
    EXPECT_EQ(Find(list, U("ВСЕГО ЗАДАНИЙ:"))->y, 80);
    EXPECT_EQ(Find(list, U("  ДАНО ОТВЕТОВ:"))->y, 100);
    // The closing line is 25 lower than the 430 of a single subject, the same 25 that
    // FormEndHeightCut takes off the window for one subject.
    EXPECT_EQ(Find(list, U("Результаты тестирования будут доступны после обработки данных на сайте"))->y,
              455);

    const auto none = FormEndTexts(Values("mmt", W("Физика")));
    EXPECT_EQ(Find(none, U("ВСЕГО ЗАДАНИЙ:"))->y, 65) << "an empty list counts as one line";
}

TEST(FormEndTexts, TitleIsBoldWhiteInTheBand) {
    for (const auto& texts : {FormEndTexts(Values("total", "x")), FormEndDemoTexts(Values("total", "x"))}) {
        const TResultText* title = Find(texts, U("Результаты тестирования"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->x, 10);
        EXPECT_EQ(title->y, 3);
        EXPECT_TRUE(title->bold);
        EXPECT_EQ(title->rgb, 0xFFFFFFu);
    }
}

// The names must arrive as the model has them, repeats included; repeats are dropped later, when
// the lines are formed.
TEST(ResultValues, ComeFromTheStudentTheModelAndTheRun) {
    TSessionContext ctx;
    ctx.Student.TestMode = "mmt";
    ctx.Student.GosSubjName = W("Физика");
    ctx.Run.AnsweredCount = 3;
    TTestModel m;
    m.ShowOrder = {2, 0, 1, 3, 4};
    m.TaskSubjectNames = {"a", "a", "b", "b", "b"};
    const TResultValues v = ResultValuesOf(ctx, m);
    EXPECT_EQ(v.TaskCount, 5);
    EXPECT_EQ(v.AnsweredCount, 3);
    EXPECT_EQ(v.TaskSubjectNames, m.TaskSubjectNames);
    EXPECT_FALSE(SingleSubject(v));
    EXPECT_EQ(FormEndHeightCut(v), 0);
    // Only the mode changes here, and the same names now count as a single subject. The values are
    // built anew because v was made under the old mode.
    ctx.Student.TestMode = "total";
    EXPECT_TRUE(SingleSubject(ResultValuesOf(ctx, m)));
    EXPECT_EQ(FormEndHeightCut(ResultValuesOf(ctx, m)), 25);
    EXPECT_EQ(FormEndShift(ResultValuesOf(ctx, m)), 30);
}

struct WindowCase {
    const char* name;
    const char* pimDbType;
    const char* actMode;
    bool hasQuestionnaire;
    bool questionnaire;
};

class ResultWindowChoice : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ResultWindowChoice, QuestionnaireOnlyForLumoControlTestsThatHaveOne) {
    TSessionContext ctx;
    ctx.PimDbType = GetParam().pimDbType;
    ctx.ActMode = GetParam().actMode;
    ctx.HasQuestionnaire = GetParam().hasQuestionnaire;
    EXPECT_EQ(UsesQuestionnaireWindow(ctx), GetParam().questionnaire);
}

// The first case meets all three conditions: type "c", mode "lumo" and a questionnaire. Each of
// the others breaks exactly one, so a dropped condition fails its own case.
INSTANTIATE_TEST_SUITE_P(Cases, ResultWindowChoice,
                         ::testing::Values(WindowCase{"LumoControl", "c", "lumo", true, true},
                                           WindowCase{"NoQuestionnaire", "c", "lumo", false, false},
                                           WindowCase{"OtherProgramme", "c", "ko", true, false},
                                           WindowCase{"Rehearsal", "v", "lumo", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The second argument is the height the window has gained. The closing line moves down by all of
// it, here 120, while the totals stay under the subjects.
TEST(FormEndTexts, TheClosingLineFollowsTheWindowsGrowth) {
    for (const char* mode : {"total", "mmt"}) {
        SCOPED_TRACE(mode);
        const auto texts = Values(mode, W("Физика"), {W("Химия")});
        const QString closing = U("Результаты тестирования будут доступны после обработки данных на сайте");
        EXPECT_EQ(Find(FormEndTexts(texts, 120), closing)->y, Find(FormEndTexts(texts), closing)->y + 120);
        EXPECT_EQ(Find(FormEndTexts(texts, 120), U("ВСЕГО ЗАДАНИЙ:"))->y,
                  Find(FormEndTexts(texts), U("ВСЕГО ЗАДАНИЙ:"))->y);
    }
}

// Zero subjects stands for the single-subject mode, not for an empty list.
struct DemoHeightCase {
    const char* name;
    int subjects;
    int height;
};

class DemoHeight : public ::testing::TestWithParam<DemoHeightCase> {};

// The answered line stands at 45 + 15 n + 25 for n subjects; up to four leave the design height.
TEST_P(DemoHeight, GrowsJustEnoughForTheListAndTheTotals) {
    const DemoHeightCase& c = GetParam();
    std::vector<std::string> names;
    // The names are numbered to differ from their neighbours; equal ones would collapse into one
    // line and the height would not grow.
    for (int i = 0; i < c.subjects; ++i) names.push_back(W("Предмет ") + std::to_string(i + 1));
    const TResultValues v = Values(c.subjects > 0 ? "mmt" : "total", W("Физика"), names);
    const int h = FormEndDemoHeight(v, 215);
    EXPECT_EQ(h, c.height);
    const auto texts = FormEndDemoTexts(v);
    const int answered = Find(texts, U("ДАНО ОТВЕТОВ:"))->y;
    EXPECT_LE(answered + kResultRowStep, h - kDemoFooterHeight - kDemoFooterGap);
    // Below the answered line the row, the gap and the footer take 82. Five subjects put that line
    // at 45 + 75 + 25 = 145, so the height is 227; eight put it at 190, giving 272. Four need 130
    // + 82 = 212, which fits into 215 with room to spare, so equality is asked for only once the
    // window has grown.
    if (h > 215) {
        EXPECT_EQ(answered + kResultRowStep, h - kDemoFooterHeight - kDemoFooterGap)
            << "no taller than needed";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoHeight,
                         ::testing::Values(DemoHeightCase{"OneSubject", 0, 215},
                                           DemoHeightCase{"Three", 3, 215}, DemoHeightCase{"Four", 4, 215},
                                           DemoHeightCase{"Five", 5, 227}, DemoHeightCase{"Eight", 8, 272}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dm
