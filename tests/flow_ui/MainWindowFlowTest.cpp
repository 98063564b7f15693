// The whole flow through the real windows on a kit-made program directory: sign-in form, information
// screen, «Начать тестирование», then the testing screen driven with the mouse.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <algorithm>
#include <set>

#include "../signin_ui/UiScript.h"
#include "Materials.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "app/forms/MainForm.h"
#include "common/Cp1251.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "widgets/Artwork.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"

namespace dm::test {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Both pixmaps are brought to one pixel format first, because QImage's == also depends on the
// format, so equal drawings held in different formats could otherwise compare as different.
bool SamePicture(const QPixmap& a, const QPixmap& b) {
    return a.toImage().convertToFormat(QImage::Format_ARGB32) ==
           b.toImage().convertToFormat(QImage::Format_ARGB32);
}

void MouseClick(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); }

// Signs the student in through the forms and presses «Начать тестирование».
void SignInAndStart(TMainForm& w, const char* login, const char* password) {
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    // A failed ASSERT leaves only this helper, not the test that called it. That is why both tests
    // check w.session() again before using it.
    ASSERT_NE(loop, nullptr);
    UiScript s;
    // The steps are only queued here. They run while the wait at the end spins the event loop, so
    // the locals they capture by reference are still alive.
    s.when(loop->FormEnter, [&] {
        TypeText(loop->FormEnter->login, U(login));
        TypeText(loop->FormEnter->pass, U(password));
        Click(loop->FormEnter->EzRgnBtn2);
    });
    s.when(loop->TestInfo, [&] { Click(loop->TestInfo->EzRgnBtn4); });
    w.resize(1280, 800);
    w.show();
    w.activateWindow();
    // Both conditions are needed: the script being done means the last click was sent, while the
    // flag says that the testing screen has come up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done() && w.ctx().Run.TestScreenShown(); }, kHangMs));
}

// The plain text of an HTML page as the view shows it.
QString PlainOf(const std::string& cp1251Html) {
    // Source and screen are both reduced to plain text with runs of white space collapsed, so
    // markup and line breaks do not affect the comparison.
    QTextDocument d;
    d.setHtml(FromCp1251(cp1251Html));
    return d.toPlainText().simplified();
}

TEST(MainWindowFlow, Student2SignsInStartsAndWorksTheTestingScreen) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    SignInAndStart(w, "student2", "o'neil");
    ASSERT_NE(w.session(), nullptr);
    TTestModel& m = w.session()->model();
    TestingScreen& screen = w.session()->screen();
    const std::size_t n = m.TaskCount();
    EXPECT_EQ(n, 8u) << "the task groups 11 and 12 of group ТЭ-201";
    EXPECT_EQ(w.ctx().Student.SolTime, 25);
    EXPECT_EQ(screen.Label3->text(), QStringLiteral("Заданий: %1").arg(n));
    EXPECT_EQ(screen.Label6->text(), QStringLiteral("Дано ответов: 0"));
    const auto& buttons = screen.navigation().buttons();
    ASSERT_EQ(buttons.size(), n);
    // Positions count from 0 and captions from 1: position 0 reads "1" and position 7 reads "8".
    for (std::size_t p = 0; p < n; ++p) {
        EXPECT_TRUE(buttons[p]->isVisible()) << p;
        EXPECT_EQ(buttons[p]->text(), QString::number(p + 1));
    }
    EXPECT_EQ(m.CurrentPos, 0);
    EXPECT_TRUE(SamePicture(buttons[0]->picture(), art::NavButton(art::NavKind::Current)));

    // Button 3 shows the third task and becomes the current one.
    MouseClick(buttons[2]);
    // Fatal on failure, since the text check below reads whichever task is current.
    ASSERT_EQ(m.CurrentPos, 2);
    EXPECT_TRUE(SamePicture(buttons[2]->picture(), art::NavButton(art::NavKind::Current)));
    EXPECT_FALSE(SamePicture(buttons[0]->picture(), art::NavButton(art::NavKind::Current)));
    kamkit::Materials src;
    std::string error;
    ASSERT_TRUE(kamkit::LoadMaterials(MaterialsDir("control"), &src, &error)) << error;
    // Finds the source text of a slot's task: the slot gives TaskId, the database row gives its
    // set and task number, and the source variant matching both supplies the HTML. The screen is
    // thus compared with the materials themselves, not with what the model loaded.
    auto sourceHtml = [&](int slot) -> std::string {
        db::Transaction tx(w.taskDb());
        tx.begin();
        const auto rows = db::Query(
            tx, "select tsetid, taskno from t_tasks where id=" + std::to_string(m.TaskVariants[slot].TaskId));
        tx.commit();
        for (const auto& s : src.taskSets)
            for (const auto& v : s.variants)
                if (s.id == rows.at(0).int32("tsetid") && v.taskNo == rows.at(0).int32("taskno"))
                    return v.content.html;
        // ASSERT cannot be used in a lambda that returns a value, so the failure is recorded and
        // the test goes on.
        ADD_FAILURE() << "no source variant";
        return {};
    };
    const QString shown = screen.Questions->document()->toPlainText().simplified();
    EXPECT_TRUE(shown.contains(PlainOf(sourceHtml(m.CurrentSlot())))) << shown.toStdString();

    // Answer controls change the answer state of the task shown, for each kind of task in the test.
    std::set<int> kindsTried;
    // Every position is opened and its text checked, but the answer controls are tried only on the
    // first task of each kind.
    for (std::size_t p = 0; p < n; ++p) {
        MouseClick(buttons[p]);
        ASSERT_EQ(m.CurrentPos, static_cast<int>(p));
        // The model's per-task arrays are indexed by slot, not by position on the panel, so the
        // slot has to be read again after each move.
        const int slot = m.CurrentSlot();
        const int type = m.TaskTypes[slot];
        SCOPED_TRACE("position " + std::to_string(p) + " type " + std::to_string(type));
        EXPECT_TRUE(
            screen.Questions->document()->toPlainText().simplified().contains(PlainOf(sourceHtml(slot))));
        TaskPresenter& tp = screen.presenter();
        // Turns a place on screen into an answer id through the display order. With
        // AnswerOrder[slot] = {2, 0, 1}, place 1 gives TaskAnswers[slot][0].AnswerId.
        auto shownId = [&](std::size_t j) { return m.TaskAnswers[slot][m.AnswerOrder[slot][j]].AnswerId; };
        if (kindsTried.count(type)) continue;
        kindsTried.insert(type);
        switch (type) {
            case kTaskSingleChoice: {
                ASSERT_EQ(tp.SingleChoiceBoxes.size(), m.TaskAnswers[slot].size());
                MouseClick(tp.SingleChoiceBoxes[1]);
                EXPECT_EQ(m.SingleChoice[slot], shownId(1));
                EXPECT_EQ(m.TaskVariants[slot].Answered, 1);
                break;
            }
            case kTaskMultiChoice: {
                ASSERT_GE(tp.MultiChoiceBoxes.size(), 3u);
                MouseClick(tp.MultiChoiceBoxes[0]);
                MouseClick(tp.MultiChoiceBoxes[2]);
                std::vector<std::int32_t> ids = m.MultiChoice[slot];
                // An unchosen entry is -1, so two ticks must leave all but two at -1: with four
                // entries, two remain. The ids are then searched for anywhere in the list, as
                // their places are not fixed by this test.
                EXPECT_EQ(std::count(ids.begin(), ids.end(), -1), static_cast<long>(ids.size()) - 2);
                EXPECT_NE(std::find(ids.begin(), ids.end(), shownId(0)), ids.end());
                EXPECT_NE(std::find(ids.begin(), ids.end(), shownId(2)), ids.end());
                EXPECT_EQ(m.TaskVariants[slot].Answered, 1);
                break;
            }
            case kTaskOrdering:
            case kTaskMatching: {
                ASSERT_EQ(tp.RankButtons.size(), m.TaskAnswers[slot].size());
                MouseClick(tp.RankButtons[1]);
                // Ranks are given in order of clicking, not by place. The second button clicked
                // first takes rank 1: its id goes to entry 0, that rank is marked used with -1,
                // and the button shows "1".
                EXPECT_EQ(m.RankChoice[slot].at(0), shownId(1));
                EXPECT_EQ(m.FreeRanks[slot].at(0), -1);
                EXPECT_EQ(tp.RankButtons[1]->text(), QStringLiteral("1"));
                break;
            }
            case kTaskTypedAnswer: {
                ASSERT_NE(tp.AnswerEdit, nullptr);
                tp.AnswerEdit->setFocus();
                QTest::keyClicks(tp.AnswerEdit, QStringLiteral("12"));
                // Checked before any move to another task: the typed text must reach the model
                // during typing, not only on leaving the task.
                EXPECT_EQ(m.InputAnswers[slot], "12");
                EXPECT_EQ(m.TaskVariants[slot].Answered, 1);
                break;
            }
            default:
                break;
        }
    }
    // Without this check, a kind missing from the test would skip its case in the switch
    // unnoticed.
    EXPECT_EQ(kindsTried, (std::set<int>{2, 3, 4, 5, 6})) << "the kinds of student2's test";
    // Moving on counts the answers given.
    MouseClick(buttons[0]);
    EXPECT_EQ(screen.Label6->text(), QStringLiteral("Дано ответов: %1").arg(m.AnsweredCount()));
    // Three is the sure minimum: the single choice, multiple choice and typed tasks were each seen
    // with Answered at 1. The ordering and matching tasks got one rank each, and their Answered
    // state is not checked above.
    EXPECT_GE(m.AnsweredCount(), 3);

    MouseClick(buttons[2]);
    // Lets pending events be handled before the window is grabbed.
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.grab().save(QStringLiteral("/tmp/flow_student2.png")));
    w.closeByProgram();
    // Waits with the event loop running until the window is hidden, before the window object is
    // destroyed at the end of the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, kHangMs));
}

// A multi-subject test through the windows: the information screen's subject of every task reaches the
// test, so the subjects keep their order on screen and the navigation panel labels them.
TEST(MainWindowFlow, Student3SubjectsKeepTheirOrderAndAreLabelled) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    SignInAndStart(w, "student3", "ммт2");
    ASSERT_NE(w.session(), nullptr);
    const TTestModel& m = w.session()->model();
    ASSERT_EQ(m.TaskCount(), 6u);
    ASSERT_EQ(m.TaskSubjectNames.size(), 6u);
    EXPECT_EQ(FromCp1251(m.TaskSubjectNames[0]), U("Информатика"));
    EXPECT_EQ(FromCp1251(m.TaskSubjectNames[5]), U("Математический анализ"));
    // Slots 0 to 2 must fill the first three positions, in any order among themselves: {2, 0, 1,
    // 5, 3, 4} passes, while {0, 3, 1, 2, 4, 5} fails at position 1.
    for (std::size_t p = 0; p < 6; ++p) EXPECT_EQ(m.ShowOrder[p] < 3, p < 3) << "position " << p;
    // One caption per subject, each subject on a row of its own.
    const TNavLayout& nav = w.session()->screen().navigation().layout();
    ASSERT_EQ(nav.Subjects.size(), 2u);
    EXPECT_EQ(FromCp1251(nav.Subjects[0].Text), U("Информатика"));
    // Counted from 0, so the second subject starts at the fourth button.
    EXPECT_EQ(nav.Subjects[1].FirstPosition, 3);
    ASSERT_EQ(nav.Buttons.size(), 6u);
    // Buttons 2 and 3 are neighbours on either side of the subject boundary, so a larger Top shows
    // that the new subject began a new row.
    EXPECT_GT(nav.Buttons[3].Top, nav.Buttons[2].Top);
    w.grab().save(QStringLiteral("/tmp/flow_student3.png"));
    w.closeByProgram();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w.isVisible(); }, kHangMs));
}

}  // namespace
}  // namespace dm::test
