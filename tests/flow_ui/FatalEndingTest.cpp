// A coded fatal message with the main window open: after the box is answered the program really ends
// (the application's event loop returns 1), whichever routine reported it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "DbTestEnv.h"
#include "FlowUi.h"
#include "ProgramDir.h"
#include "app/forms/MainForm.h"
#include "common/Cp1251.h"
#include "db/GuardedWrite.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/results.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"

namespace dm::test {
namespace {

// Shows the window, runs the event loop as the program does and expects it to return 1 once a box
// starting with `expected` was answered.
void ExpectProgramEndsWith(TMainForm& w, const BoxAnswerer& boxes, const char* expected) {
    const ProgramRun run = RunLikeTheProgram(w);
    db::FaultInjector::failNext(0);
    EXPECT_FALSE(run.hung) << "the program did not end after the box";
    EXPECT_EQ(run.code, 1);
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts.last().startsWith(U(expected))) << boxes.texts.last().toStdString();
}

struct Case {
    const char* name;
    std::function<void(const std::string& prog)> prepare;
    bool startFails;  // the start's write fails every attempt
    const char* expected;
    bool withCause;  // the log line carries the error's own text after the coded text
};

class FatalEnding : public ::testing::TestWithParam<Case> {};

// Signs student1 in (and starts when the sign-in gets that far), then runs the event loop as the
// program does; the loop must return 1 once the coded box is answered.
TEST_P(FatalEnding, TheEventLoopReturnsOneAfterTheBox) {
    const Case& c = GetParam();
    const std::string prog = MakeProgramDir("control");
    c.prepare(prog);
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    w.services().sleeper = &pauses;
    if (c.startFails) db::FaultInjector::failNext(5);
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    UiScript s;
    s.when(loop->FormEnter, [&] {
        TypeText(loop->FormEnter->login, U("student1"));
        TypeText(loop->FormEnter->pass, U("alpha1"));
        Click(loop->FormEnter->EzRgnBtn2);
    });
    if (c.startFails) s.when(loop->TestInfo, [&] { Click(loop->TestInfo->EzRgnBtn4); });
    BoxAnswerer boxes;
    ExpectProgramEndsWith(w, boxes, c.expected);
    EXPECT_TRUE(w.isVisible()) << "the main window was open when the box came";
    // The coded line is the log's last line but the empty one, the engine's text after it.
    const QStringList logs = QDir(QString::fromStdString(prog + "/Logs")).entryList({"*.log"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    QFile f(QString::fromStdString(prog + "/Logs/") + logs[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = FromCp1251(f.readAll().toStdString());
    const qsizetype at = log.lastIndexOf(U(c.expected));
    ASSERT_GE(at, 0) << log.toStdString();
    const qsizetype end = log.indexOf(QStringLiteral("\r\n"), at);
    EXPECT_EQ(end > at + U(c.expected).size() + 1, c.withCause) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Callers, FatalEnding,
    ::testing::Values(Case{"ResultsFolderMissing",
                           [](const std::string& p) {
                               QDir(QString::fromStdString(p + "/ResBase")).removeRecursively();
                           },
                           false, "Код 1. Ошибка создания файла результатов (*.res).", false},
                      Case{"ResultsFileDamaged",
                           [](const std::string& p) {
                               QFile f(QString::fromStdString(p + "/ResBase/2025_01_01_A.res"));
                               ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                               f.write(QByteArray(8192, 'x'));
                           },
                           false, "Код 16. Ошибка подключения к базе результатов (*.res).", true},
                      Case{"StartWriteFailsFiveTimes", [](const std::string&) {}, true,
                           "Код 11. Ошибка инициализации сеанса тестирования.", true}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The coded endings of a running test: each must end the program after its box, with the main window
// open. `act` runs once the testing screen is up, inside the program's own event loop.
struct RunningCase {
    const char* name;
    std::function<void(TMainForm& w)> act;
    std::function<bool(const QString& box)> yes;  // the answer to a question box (null: Yes)
    const char* expected;
};

class RunningTestFatal : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningTestFatal, TheEventLoopReturnsOneAfterTheBox) {
    const RunningCase& c = GetParam();
    const std::string prog = MakeProgramDir("control");
    TMainForm w(prog, {});
    ASSERT_TRUE(w.ctx().StartupOk);
    RecordingSleeper pauses;
    w.services().sleeper = &pauses;
    w.services().ticks = nullptr;  // ticks by direct calls
    UiScript s;
    ScriptSignIn(s, w, "student1", "alpha1");
    BoxAnswerer boxes;
    boxes.yes = c.yes;
    bool acted = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (acted || !w.ctx().Run.TestScreenShown() || QApplication::activeModalWidget()) return;
        acted = true;
        c.act(w);
    });
    poll.start();
    ExpectProgramEndsWith(w, boxes, c.expected);
    EXPECT_TRUE(acted);
    EXPECT_FALSE(w.session()->countdownRunning()) << "the countdown stops before the box";
}

void ChangeSession(TMainForm& w, const std::string& sql) {
    SideDb side(w.ctx().ResFileName);
    side.Exec(sql + std::to_string(w.ctx().ResFioId));
}

bool YesAndFailTheEnd(const QString& text) {
    if (text.startsWith(U("Вы действительно"))) db::FaultInjector::failNext(5);
    return true;
}

INSTANTIATE_TEST_SUITE_P(
    Callers, RunningTestFatal,
    ::testing::Values(
        RunningCase{"SaveFailsFiveTimes",
                    [](TMainForm& w) {
                        db::FaultInjector::failNext(5);
                        w.session()->screen().ButtonNext->click();
                    },
                    nullptr, "Код 4. Ошибка сохранения ответа в файл результатов (*.res)."},
        RunningCase{"EndWriteFailsFiveTimes", [](TMainForm& w) { w.session()->screen().ButtonEnd->click(); },
                    YesAndFailTheEnd, "Код 4. Ошибка сохранения ответа в файл результатов (*.res)."},
        RunningCase{"QuestionnaireWriteFailsFiveTimes",
                    [](TMainForm& w) {
                        // OK on the questionnaire with every attempt of its write failing.
                        auto* t = new QTimer(&w);
                        t->setInterval(10);
                        QObject::connect(t, &QTimer::timeout, t, [&w, t] {
                            TFormEnd* f = w.endOfTest()->FormEnd();
                            if (!f || QApplication::activeModalWidget() != f) return;
                            t->stop();
                            db::FaultInjector::failNext(5);
                            Click(f->EzRgnBtn1);
                        });
                        t->start();
                        w.session()->screen().ButtonEnd->click();
                    },
                    nullptr, "Код 5. Ошибка сохранения результатов анкеты."},
        RunningCase{"SessionTakenOver",
                    [](TMainForm& w) {
                        ChangeSession(w, "update r_fios set session_id = session_id + 1 where id=");
                        w.session()->screen().ButtonNext->click();
                    },
                    nullptr,
                    "Код 18. Ошибка. Зафиксирован ввод Вашего логина и пароля с другого компьютера!"},
        RunningCase{"SessionRowGone",
                    [](TMainForm& w) {
                        ChangeSession(w, "update r_fios set id = -id where id=");
                        w.session()->screen().navigation().buttons().at(1)->click();
                    },
                    nullptr, "Код 19. Ошибка идентификации сеанса тестирования"}),
    [](const ::testing::TestParamInfo<RunningCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dm::test
