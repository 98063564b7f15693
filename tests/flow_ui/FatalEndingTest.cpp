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

#include "../signin_ui/UiScript.h"
#include "DbTestEnv.h"
#include "ProgramDir.h"
#include "app/forms/MainForm.h"
#include "db/GuardedWrite.h"
#include "screen/forms/TestSession.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"

namespace dm::test {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Answers every message box that opens with its default button and keeps the texts shown.
class BoxAnswerer {
  public:
    BoxAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == last_) return;
            last_ = box;
            texts.push_back(box->text());
            QTimer::singleShot(0, box, [box] {
                if (QAbstractButton* b = box->defaultButton()) b->click();
            });
        });
        timer_.start();
    }
    QStringList texts;

  private:
    QTimer timer_;
    QMessageBox* last_ = nullptr;
};

struct Case {
    const char* name;
    std::function<void(const std::string& prog)> prepare;
    bool startFails;  // the start's write fails every attempt
    const char* expected;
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
    w.session()->setSleeper(&pauses);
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
    bool hung = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        hung = true;
        UiScript::rejectAll();
        QCoreApplication::exit(99);
    });
    watchdog.start(kHangMs);
    w.resize(1024, 768);
    w.show();
    w.activateWindow();
    const int code = QApplication::exec();
    db::FaultInjector::failNext(0);
    EXPECT_FALSE(hung) << "the program did not end after the box";
    EXPECT_EQ(code, 1);
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts.last().startsWith(U(c.expected))) << boxes.texts.last().toStdString();
    EXPECT_TRUE(w.isVisible()) << "the main window was open when the box came";
}

INSTANTIATE_TEST_SUITE_P(
    Callers, FatalEnding,
    ::testing::Values(Case{"ResultsFolderMissing",
                           [](const std::string& p) {
                               QDir(QString::fromStdString(p + "/ResBase")).removeRecursively();
                           },
                           false, "Код 1. Ошибка создания файла результатов (*.res)."},
                      Case{"BlankResultsDatabaseDamaged",
                           [](const std::string& p) {
                               // The blank results database follows the key file's 14-byte header: spoil its
                               // header page.
                               QFile f(QString::fromStdString(p + "/dalmirot.bin"));
                               ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                               ASSERT_TRUE(f.seek(14));
                               f.write(QByteArray(1024, 'x'));
                           },
                           false, "Код 16. Ошибка подключения к базе результатов (*.res)."},
                      Case{"StartWriteFailsFiveTimes", [](const std::string&) {}, true,
                           "Код 11. Ошибка инициализации сеанса тестирования."}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace dm::test
