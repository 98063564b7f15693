// Two students one after the other in one run of the program, each from the sign-in to the thank-you
// window, with their rows in the results database and their lines in the log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

#include "DbTestEnv.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "common/Cp1251.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/GlyphCheckBox.h"

namespace dm::test {
namespace {

// Gives an empty string unless the folder holds exactly one log file, so the log checks at the end
// of the test fail if the run leaves no log or starts a second one.
QString LogText(const std::string& prog) {
    const QDir logs(QString::fromStdString(prog + "/Logs"));
    const QStringList files = logs.entryList({"*.log"}, QDir::Files);
    if (files.size() != 1) return QString();
    QFile f(logs.filePath(files.front()));
    if (!f.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = f.readAll();
    return FromCp1251(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

// Both students go through one TMainForm and one loop body. The first sign-in is driven before the
// loop, the second from inside the first pass, so the second pass begins with the second test
// already on screen. The database and the log are read only after both have finished.
TEST(TwoStudents, OneAfterTheOtherFromSignInToTheThankYouWindow) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    w.services().sleeper = &pauses;
    w.services().ticks = nullptr;  // ticks by direct calls
    BoxAnswerer boxes;             // "Закончить тестирование?": Yes
    TEndOfTest& end = *w.endOfTest();
    ASSERT_NE(end.FormEnd(), nullptr) << "the programme lumo with a questionnaire";

    struct Student {
        const char* login;
        const char* password;
    };
    // The second password contains an apostrophe, so the sign-in has to carry a quote character
    // through.
    const Student students[] = {{"student1", "alpha1"}, {"student2", "o'neil"}};
    std::vector<int> fioIds;
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    {
        UiScript s;
        ScriptSignIn(s, w, students[0].login, students[0].password);
        ShowAndWaitForTest(w, s);
    }
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(students[k].login);
        ASSERT_TRUE(w.ctx().Run.TestScreenShown());
        fioIds.push_back(w.ctx().ResFioId);
        EXPECT_EQ(w.ctx().Student.UserLogin, students[k].login);
        EXPECT_EQ(w.ctx().Run.AnsweredCount, 0) << "a clean run state";
        EXPECT_FALSE(w.ctx().Run.EndRunning()) << "a clean run state";
        EXPECT_FALSE(w.ctx().Run.TestEnded()) << "a clean run state";
        TTestSession& session = *w.session();
        // One answered task: a single-choice one.
        TTestModel& m = session.model();
        // ShowOrder turns a position on the panel into a task slot: types are looked up by slot,
        // buttons by position. If ShowOrder[0] is 3, the type comes from TaskTypes[3] but button 0
        // is clicked. The loop stops at the first match, so one task is answered.
        for (std::size_t p = 0; p < m.ShowOrder.size(); ++p) {
            if (m.TaskTypes[m.ShowOrder[p]] != 2) continue;
            session.screen().navigation().buttons()[p]->click();
            QTest::mouseClick(session.screen().presenter().SingleChoiceBoxes.at(0), Qt::LeftButton);
            break;
        }
        // Automatic ticks are switched off above, so the test makes this one itself.
        session.Timer1Timer();

        // The end: the questionnaire (blank for every student), the thank-you window, then the sign-in of
        // the next student (the windows open inside one another's loops, so the script drives them all).
        UiScript e;
        // Both flags are written by the script while the windows are open, so they are read only
        // after the wait below. The second starts false: its check passes only if the thank-you
        // step really ran.
        bool blank = true;
        bool closedBeforeThanks = false;
        e.when(end.FormEnd(), [&, k] {
            for (const auto& q : end.FormEnd()->Boxes())
                for (GlyphCheckBox* b : q) blank = blank && !b->isChecked();
            // Only the first student ticks an option; the blank check on the second pass then
            // shows that the tick was not carried over.
            if (k == 0) QTest::mouseClick(end.FormEnd()->Boxes().at(0).at(0), Qt::LeftButton);
            Click(end.FormEnd()->EzRgnBtn1);
        });
        e.when(end.ThanksForm(), [&] {
            closedBeforeThanks = !db::IsConnectionAlive(w.resultsDb());
            Click(end.ThanksForm()->EzRgnBtn1);
        });
        // After the first student the same script also signs in the second. After the last one
        // nobody follows, so the next sign-in window is dismissed.
        if (k == 0)
            ScriptSignIn(e, w, students[1].login, students[1].password);
        else
            e.when(loop->FormEnter, [] { UiScript::rejectAll(); });
        // Posted rather than called, so that the click runs inside the wait's event processing,
        // with the script already set up.
        QTimer::singleShot(0, w.session()->screen().ButtonEnd,
                           [&] { w.session()->screen().ButtonEnd->click(); });
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return e.done() && (k == 1 || w.ctx().Run.TestScreenShown()); }, kHangMs));
        EXPECT_TRUE(blank) << "the questionnaire starts blank";
        EXPECT_TRUE(closedBeforeThanks) << "the results connection closed before the thank-you window";
    }
    EXPECT_FALSE(w.ctx().Run.TestInProgress());
    EXPECT_TRUE(w.ctx().Student.UserLogin.empty());
    EXPECT_EQ(boxes.texts.size(), 2) << boxes.texts.join("|").toStdString();
    EXPECT_TRUE(pauses.pauses.empty()) << "no write failed";

    SideDb side(w.ctx().ResFileName);
    const auto fios = side.Rows("select id, name, finished, resgrpid from r_fios order by id");
    ASSERT_EQ(fios.size(), 2u);
    for (const db::Row& r : fios) EXPECT_EQ(r.bytes("finished"), "y") << r.bytes("name");
    const auto quests = side.Rows("select fioid, id from a_quests");
    ASSERT_EQ(quests.size(), 1u) << "only the first student ticked an option";
    EXPECT_EQ(quests[0].int32("fioid"), fioIds[0]);
    EXPECT_EQ(
        side.Rows("select id from a_answs where questid=" + std::to_string(quests[0].int32("id"))).size(),
        1u);
    for (const db::Row& r : fios) {
        const auto answered = side.Rows("select count(*) as n from r_results where result=0 and fioid=" +
                                        std::to_string(r.int32("id")));
        EXPECT_EQ(answered.at(0).int32("n"), 1) << r.bytes("name");
        // Holds whether or not the students share a group: one group gives nfios 2, two groups
        // give 1 and 1. The sum below is 2 in both cases.
        const auto g =
            side.Rows("select nfios from r_resgrps where id=" + std::to_string(r.int32("resgrpid")));
        EXPECT_GE(g.at(0).int32("nfios"), 1);
    }
    const auto total = side.Rows("select sum(nfios) as n from r_resgrps");
    EXPECT_EQ(total.at(0).int32("n"), 2) << "each student counted once";

    const QString log = LogText(prog);
    for (const char* login : {"student1", "student2"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(login) + U(" завершил тестирование\r\n\r\n")))
            << log.toStdString();
}

}  // namespace
}  // namespace dm::test
