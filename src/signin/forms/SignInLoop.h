// The sign-in windows of the session mode and the loop that shows them while no test runs:
// sign-in (or rehearsal entry) → test information → start, until a test starts or the program exits.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "signin/SignInEnv.h"
#include "widgets/Decoration.h"

class QWidget;

namespace dm {

class TFormEnter;
class TFormEnterDemo;
class TFormHelp;
class TTestInfo;

class TSignInLoop : public QObject {
    Q_OBJECT

  public:
    // The windows work with the program's services, read at each use.
    TSignInLoop(TServices& services, const Bitmaps& bitmaps, QWidget* mainWindow);
    ~TSignInLoop() override;

    // Creates the windows of the mode, hidden, in the program's fixed order; the result windows come
    // from the two hooks (each returns the class names it created), after the rules and at the end.
    void CreateWindows();
    std::function<QStringList()> createResultsWindow;
    std::function<QStringList()> createClosingWindows;
    // The windows created, by class name, in creation order.
    const QStringList& CreationOrder() const { return order_; }

    // Shows the sign-in form of the mode until a test starts, the student leaves or the program ends.
    void Run();

    // The information screen, modal; true when the student pressed «Начать тестирование» (the sign-in
    // line is then in the log).
    bool ShowTestInfo();

    // Called after «Начать тестирование»; true when the test runs. Unset: no test can start yet and
    // the sign-in is shown again.
    std::function<bool()> startTest;
    // Ends the program after the exit path of a sign-in form.
    std::function<void()> closeMainWindow;

    TTestInfo* TestInfo = nullptr;
    TFormEnter* FormEnter = nullptr;
    TFormHelp* FormHelp = nullptr;
    TFormEnterDemo* FormEnterDemo = nullptr;

  private:
    // The information screen, then startTest; false sends the student back to the sign-in.
    bool BeginTest();
    bool Ending() const;

    TServices& services_;
    const Bitmaps& bitmaps_;
    QWidget* mainWindow_;
    QStringList order_;
};

}  // namespace dm
