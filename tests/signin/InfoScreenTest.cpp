// The information screen's data and rows.
#include "SignInFixture.h"
#include "signin/InfoScreen.h"
#include "signin/SignIn.h"

namespace dm::test {
namespace {

// Gives the first entry whose text matches exactly, or null. The pointer refers into the vector
// passed in, so it is valid only while that vector lives unchanged. Where a text occurs twice, the
// later one cannot be reached this way.
const TInfoText* Find(const std::vector<TInfoText>& t, const QString& text) {
    for (const TInfoText& x : t)
        if (x.text == text) return &x;
    return nullptr;
}

TEST(TestInfo, TaskCountsOfTheThreeKindsOfTest) {
    // One Program serves all the cases, and each sign-in replaces the student in p.ctx. The check
    // after the loop reads what the last case left there, so student3, the multi-subject one, has
    // to stay last.
    Program p("control");
    struct Case {
        const char* login;
        const char* password;
        int tasks;
    };
    // Programme 1 has 14 tasks; the second group picks its own task groups; the third is multi-subject.
    for (const Case& c :
         {Case{"student1", "alpha1", 14}, Case{"student2", "o'neil", 8}, Case{"student3", "ммт2", 6}}) {
        SCOPED_TRACE(c.login);
        TSignIn s(p.Env());
        ASSERT_EQ(s.EnterNext(U(c.login), U(c.password)), TEnterOutcome::Accepted);
        const TTestInfoData d = PrepareTestInfo(p.taskDb, p.ctx);
        EXPECT_EQ(d.TaskCount, c.tasks);
        // Two truth values are compared, which tests both directions: the names are empty for each
        // mode other than "mmt" and filled for "mmt".
        EXPECT_EQ(d.TaskSubjectNames.empty(), p.ctx.Student.TestMode != "mmt");
    }
    // The multi-subject student: subjects in programme order, then task order.
    const TTestInfoData d = PrepareTestInfo(p.taskDb, p.ctx);
    QStringList names;
    for (const std::string& n : d.TaskSubjectNames) names << FromCp1251(n);
    EXPECT_EQ(names,
              (QStringList{U("Информатика"), U("Информатика"), U("Информатика"), U("Математический анализ"),
                           U("Математический анализ"), U("Математический анализ")}));
}

TEST(TestInfo, TaskSubjectNames) {
    // Subject 3 gets a fixed short name whatever names are passed in. For subject 5 the first name
    // wins and the second is used only when the first is empty.
    EXPECT_EQ(FromCp1251(TaskSubjectName(3, W("Концепции"), W("x"))), U("КСЕ"));
    EXPECT_EQ(TaskSubjectName(5, "", "Fallback"), "Fallback");
    // The boundary of the cut: 30 characters stay whole, while 31 become the first 30 plus three
    // dots, so a shortened name is 33 characters long.
    EXPECT_EQ(TaskSubjectName(5, std::string(30, 'a'), ""), std::string(30, 'a'));
    EXPECT_EQ(TaskSubjectName(5, std::string(31, 'b'), ""), std::string(30, 'b') + "...");
    // The length is counted in CP1251 bytes, one for each letter, so Cyrillic is cut at 30 letters
    // too: 6 + 1 + 12 + 1 make 20, and 10 letters of the last word remain.
    EXPECT_EQ(FromCp1251(TaskSubjectName(5, W("Основы безопасности жизнедеятельности"), "")),
              U("Основы безопасности жизнедеяте..."));
}

TEST(TestInfo, RowsOfControlMode) {
    TSessionContext ctx;
    ctx.PimDbType = "c";
    ctx.ActMode = "lumo";
    TStudentRecord& s = ctx.Student;
    s.SpecKod = "010400";
    s.SpecName = W("Прикладная математика");
    s.UserFio = W("Иванов И. И.");
    s.GroupName = W("ПМ-101");
    s.GosSubjName = W("Физика");
    s.SolTime = 60;
    TTestInfoData d;
    d.TaskCount = 14;
    // Asserted first because the group row takes y 100 in the table below, and without it the
    // later rows would all stand 20 pixels higher.
    ASSERT_TRUE(InfoShowsGroupRow(ctx));
    const auto t = TestInfoTexts(ctx, d, true);
    struct Expect {
        const char* text;
        int x, y;
        std::uint32_t rgb;
        bool bold;
    };
    // The order matters, as the rows are compared index by index. Captions have their own x,
    // values start at x 180, and each row after the type of test is 20 pixels below the one
    // before, from y 40 down to y 160. The unit after the duration is a text of its own at x 200.
    const Expect rows[] = {
        {"Информация о тесте", 10, 3, 0xFFFFFF, true},
        {"ТИП ТЕСТИРОВАНИЯ:", 15, 40, kInfoCaptionRgb, false},
        {"контрольное", 180, 40, 0x7F0F14, true},
        {"СПЕЦИАЛЬНОСТЬ:", 39, 60, kInfoCaptionRgb, false},
        {"010400 (Прикладная математика)", 180, 60, 0, false},
        {"ФИО:", 131, 80, kInfoCaptionRgb, false},
        {"Иванов И. И.", 180, 80, 0, false},
        {"ГРУППА:", 108, 100, kInfoCaptionRgb, false},
        {"ПМ-101", 180, 100, 0, false},
        {"     ДИСЦИПЛИНА:", 50, 120, kInfoCaptionRgb, false},
        {"Физика", 180, 120, 0, false},
        {"ВСЕГО ЗАДАНИЙ:", 47, 140, kInfoCaptionRgb, false},
        {"14", 180, 140, 0, false},
        {"ДЛИТЕЛЬНОСТЬ:", 49, 160, kInfoCaptionRgb, false},
        {"60", 180, 160, 0, false},
        {"мин", 200, 160, 0, false},
    };
    // Fatal on purpose of the loop below: it runs to t.size() and indexes rows, so a longer t
    // would read past the end of the table.
    ASSERT_EQ(t.size(), std::size(rows));
    for (std::size_t i = 0; i < t.size(); ++i) {
        SCOPED_TRACE(rows[i].text);
        EXPECT_EQ(t[i].text, U(rows[i].text));
        EXPECT_EQ(t[i].x, rows[i].x);
        EXPECT_EQ(t[i].y, rows[i].y);
        EXPECT_EQ(t[i].rgb, rows[i].rgb);
        EXPECT_EQ(t[i].bold, rows[i].bold);
    }
}

TEST(TestInfo, RehearsalAndKoLeaveOutTheGroupRow) {
    // The speciality and the student's name are left empty here, which is what brings out the dash
    // checked below.
    TSessionContext ctx;
    ctx.PimDbType = "v";
    ctx.Student.GroupName = "demo";
    ctx.Student.GosSubjName = "Phys";
    EXPECT_FALSE(InfoShowsGroupRow(ctx));
    const auto t = TestInfoTexts(ctx, {}, false);
    ASSERT_NE(Find(t, U("репетиционое")), nullptr);
    EXPECT_EQ(Find(t, U("репетиционое"))->rgb, 0x232E5Fu);
    EXPECT_EQ(Find(t, U("ГРУППА:")), nullptr);
    // Find returns the first match, so this also shows that no earlier row consists of the bare
    // dash.
    EXPECT_EQ(Find(t, U(" - "))->y, 80) << "an empty name shows a dash";
    EXPECT_EQ(Find(t, U("     ДИСЦИПЛИНА:"))->y, 100) << "20 pixels higher without the group row";
    EXPECT_EQ(Find(t, U("ВСЕГО ЗАДАНИЙ:"))->y, 120);

    // The database type stays "c" in both checks, so the act mode alone decides: "ko" drops the
    // group row and "lumo" keeps it.
    TSessionContext ko;
    ko.PimDbType = "c";
    ko.ActMode = "ko";
    EXPECT_FALSE(InfoShowsGroupRow(ko));
    ko.ActMode = "lumo";
    EXPECT_TRUE(InfoShowsGroupRow(ko));
}

TEST(TestInfo, MultiSubjectDisciplineLines) {
    TSessionContext ctx;
    ctx.PimDbType = "c";
    ctx.Student.TestMode = "mmt";
    TTestInfoData d;
    // Five tasks in two runs of equal names: A three times and B twice give two discipline lines.
    d.TaskSubjectNames = {"A", "A", "A", "B", "B"};
    d.TaskCount = 5;
    const auto t = TestInfoTexts(ctx, d, true);
    ASSERT_NE(Find(t, U("     ДИСЦИПЛИНЫ:")), nullptr);
    int lines = 0;
    for (const TInfoText& x : t)
        if (x.x == 180 && (x.text == "A" || x.text == "B")) ++lines;
    EXPECT_EQ(lines, 2);
    // Discipline lines are 15 pixels apart and the next caption comes 20 below the last of them.
    // With A at y, B is at y + 15 and the task count at y + 35, so each further line moves the
    // rest down by 15.
    EXPECT_EQ(Find(t, U("B"))->y - Find(t, U("A"))->y, 15);
    EXPECT_EQ(Find(t, U("ВСЕГО ЗАДАНИЙ:"))->y - Find(t, U("A"))->y, 35);
    EXPECT_EQ(Find(t, U("5"))->y, Find(t, U("ВСЕГО ЗАДАНИЙ:"))->y);
    // A name seen again after another one is drawn again.
    d.TaskSubjectNames = {"A", "B", "A"};
    // Only neighbouring names are merged: A, B, A has no equal neighbours and gives three lines,
    // where a set of distinct names would give two.
    const auto t2 = TestInfoTexts(ctx, d, true);
    int count = 0;
    for (const TInfoText& x : t2)
        if (x.x == 180 && (x.text == "A" || x.text == "B")) ++count;
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace dm::test
