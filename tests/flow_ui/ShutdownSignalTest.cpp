// A shutdown signal that arrives while a modal window of the running test is open (the end question, the
// questionnaire): the program's own event loop returns 1 with the signal logged, no box follows, and
// the session is left as the signal found it (unfinished under the question, finished under the
// questionnaire).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <csignal>
#include <functional>

#include "DbTestEnv.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "app/forms/MainForm.h"
#include "common/Cp1251.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/results.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"

namespace dm::test {
namespace {

struct Case {
    const char* name;
    std::function<bool(TMainForm& w)> open;  // true once the modal window the signal comes under is up
    const char* finished;                    // r_fios.finished afterwards
};

bool EndQuestionOpen(TMainForm&) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->text().startsWith(U("Вы действительно"));
}

bool QuestionnaireOpen(TMainForm& w) {
    TFormEnd* f = w.endOfTest()->FormEnd();
    return f && QApplication::activeModalWidget() == f;
}

class ShutdownUnderAWindow : public ::testing::TestWithParam<Case> {};

TEST_P(ShutdownUnderAWindow, TheEventLoopReturnsOneWithTheSignalLogged) {
    const Case& c = GetParam();
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    w.services().sleeper = &pauses;
    w.services().ticks = nullptr;  // ticks by direct calls
    UiScript s;
    ScriptSignIn(s, w, "student1", "alpha1");
    QStringList boxes;  // the texts of every box that opened
    const bool toQuestionnaire = std::string(c.name) == "Questionnaire";
    bool clicked = false, answered = false, raised = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && (boxes.isEmpty() || boxes.last() != box->text())) boxes << box->text();
        if (!clicked && w.ctx().Run.TestScreenShown() && !QApplication::activeModalWidget()) {
            clicked = true;
            QTimer::singleShot(0, &w, [&w] { w.session()->screen().ButtonEnd->click(); });
        } else if (clicked && !raised && c.open(w)) {
            raised = true;
            ::raise(SIGTERM);
        } else if (toQuestionnaire && !answered && EndQuestionOpen(w)) {
            answered = true;
            for (QAbstractButton* b : box->buttons())
                if (box->buttonRole(b) == QMessageBox::YesRole) QTimer::singleShot(0, b, [b] { b->click(); });
        }
    });
    poll.start();
    const ProgramRun run = RunLikeTheProgram(w);
    poll.stop();
    EXPECT_FALSE(run.hung);
    EXPECT_TRUE(raised);
    EXPECT_EQ(run.code, 1);
    for (const QString& b : boxes) EXPECT_TRUE(b.startsWith(U("Вы действительно"))) << b.toStdString();

    QFile f(QString::fromStdString(w.log().path()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const QString log =
        FromCp1251(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    EXPECT_TRUE(log.contains(U("Программа завершается по сигналу SIGTERM"))) << log.toStdString();
    EXPECT_FALSE(log.contains(U("Код "))) << log.toStdString();
    EXPECT_FALSE(w.resultsDb().connected());
    SideDb side(w.ctx().ResFileName);
    EXPECT_EQ(side.Rows("select finished from r_fios where id=" + std::to_string(w.ctx().ResFioId))
                  .at(0)
                  .bytes("finished"),
              c.finished);
}

INSTANTIATE_TEST_SUITE_P(Windows, ShutdownUnderAWindow,
                         ::testing::Values(Case{"EndQuestion", EndQuestionOpen, "n"},
                                           Case{"Questionnaire", QuestionnaireOpen, "y"}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dm::test
