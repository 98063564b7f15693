// Driving the real main window through a student's whole test: the sign-in forms, the message boxes
// and the windows of the end, all answered from inside their modal loops.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>

#include "../signin_ui/UiScript.h"
#include "app/forms/MainForm.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"

namespace dm::test {

inline QString U(const char* s) { return QString::fromUtf8(s); }

// Answers every message box that opens; the answer of a Yes/No or OK/Cancel box comes from `yes`
// (true: Yes/OK), the texts shown are kept in order.
class BoxAnswerer {
  public:
    BoxAnswerer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Boxes live on the stack and may reuse an address: each is marked once answered.
            if (!box || !box->isVisible() || box->property("dmAnswered").toBool()) return;
            box->setProperty("dmAnswered", true);
            texts.push_back(box->text());
            const bool answerYes = yes ? yes(box->text()) : true;
            QTimer::singleShot(0, box, [box, answerYes] {
                for (QAbstractButton* b : box->buttons()) {
                    const auto role = box->buttonRole(b);
                    const bool positive = role == QMessageBox::YesRole || role == QMessageBox::AcceptRole;
                    if (positive == answerYes || box->buttons().size() == 1) {
                        b->click();
                        return;
                    }
                }
            });
        });
        timer_.start();
    }
    std::function<bool(const QString& text)> yes;
    QStringList texts;

  private:
    QTimer timer_;
};

// Queues the sign-in of a student and the start on the information screen.
inline void ScriptSignIn(UiScript& s, TMainForm& w, const char* login, const char* password) {
    auto* loop = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    ASSERT_NE(loop, nullptr);
    s.when(loop->FormEnter, [loop, login, password] {
        TypeText(loop->FormEnter->login, U(login));
        TypeText(loop->FormEnter->pass, U(password));
        Click(loop->FormEnter->EzRgnBtn2);
    });
    s.when(loop->TestInfo, [loop] { Click(loop->TestInfo->EzRgnBtn4); });
}

// Shows the window and waits until the student's testing screen is up.
inline void ShowAndWaitForTest(TMainForm& w, UiScript& s) {
    if (!w.isVisible()) {
        w.resize(1280, 800);
        w.show();
        w.activateWindow();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.done() && w.ctx().Run.TestScreenShown(); }, kHangMs));
}

// Shows the window and runs the event loop as the program does, until the program ends it or kHangMs
// passes (then every modal window is rejected and the loop ends with 99). The event loop's code.
struct ProgramRun {
    int code = 0;
    bool hung = false;
};
inline ProgramRun RunLikeTheProgram(TMainForm& w) {
    ProgramRun run;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        run.hung = true;
        UiScript::rejectAll();
        QCoreApplication::exit(99);
    });
    watchdog.start(kHangMs);
    w.resize(1024, 768);
    w.show();
    w.activateWindow();
    run.code = QApplication::exec();
    return run;
}

}  // namespace dm::test
