// The main window's one services value: a clock set on it once reaches every date of a student's run,
// the sign-in's included, and its countdown beats with the window's own timer.
#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <QTime>
#include <string>

#include "DbTestEnv.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "Waits.h"
#include "db/Database.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

double Days(const QDateTime& t) {
    return static_cast<double>(QDate(1899, 12, 30).daysTo(t.date())) +
           t.time().msecsSinceStartOfDay() / 86400000.0;
}

db::Row SessionRow(TMainForm& w) {
    db::Transaction tx(w.resultsDb());
    tx.begin();
    const auto rows =
        db::Query(tx, "select startdate, enddate from r_fios where id=" + std::to_string(w.ctx().ResFioId));
    tx.commit();
    return rows.at(0);
}

TEST(Services, TheClockSetOnceReachesTheSignInTheStartAndTheSaves) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    QDateTime now(QDate(2031, 8, 14), QTime(9, 5, 0));
    w.services().sleeper = &pauses;
    w.services().ticks = nullptr;  // ticks by direct calls
    w.services().clock = [&now] { return now; };
    UiScript s;
    ScriptSignIn(s, w, "student1", "alpha1");
    ShowAndWaitForTest(w, s);

    // The sign-in named the new results file by the clock's day; the start wrote its time.
    EXPECT_NE(w.ctx().ResFileName.find("/ResBase/2031_08_14_"), std::string::npos) << w.ctx().ResFileName;
    EXPECT_DOUBLE_EQ(SessionRow(w).timestamp("startdate"), Days(now));

    // A move saves the task left at the clock's time.
    now = now.addSecs(125);
    QTest::mouseClick(w.session()->screen().ButtonNext, Qt::LeftButton);
    EXPECT_EQ(w.session()->model().CurrentPos, 1);
    EXPECT_DOUBLE_EQ(SessionRow(w).timestamp("enddate"), Days(now));
}

TEST(Services, TheCountdownBeatsWithTheWindowsTimer) {
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    UiScript s;
    ScriptSignIn(s, w, "student1", "alpha1");
    ShowAndWaitForTest(w, s);
    ASSERT_TRUE(w.session()->countdownRunning());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ctx().Run.ElapsedSeconds >= 1; }, 5000));
    EXPECT_EQ(w.session()->screen().LabelSek->text(), QStringLiteral("59"));
}

}  // namespace
}  // namespace dm::test
