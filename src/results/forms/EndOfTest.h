// The end of a test after the testing screen has closed: the session closed in the results database,
// the log lines, the result window of the mode, the results connection closed, the thank-you window.
// Owns the three windows of the end, created once and reused for every student.
#pragma once

#include <QObject>
#include <QStringList>
#include <string>

#include "common/Services.h"

class QWidget;

namespace dm {

class TFormEnd;
class TFormEndDemo;
class TThanksForm;
struct Bitmaps;
struct TTestModel;

class TEndOfTest : public QObject {
    Q_OBJECT

  public:
    // Creates no window yet. The windows are the host's children and work with the program's
    // services, read at each use.
    TEndOfTest(TServices& services, QWidget& host, const Bitmaps& bitmaps);

    // TFormEnd, hidden, with the questionnaire loaded from the task database: only in control mode for
    // the programme "lumo" with a questionnaire. Engine errors of the load propagate.
    void CreateFormEnd();
    // TFormEndDemo, then TThanksForm, hidden.
    void CreateClosingWindows();
    // The class names of the windows created, in order.
    const QStringList& CreationOrder() const { return created_; }

    // The session closed, "<login> завершил тестирование" and an empty line logged, the main window
    // repainted, the result window of the mode shown modally, the results connection closed and the
    // thank-you window shown modally; then TestInProgress is cleared. Windows not yet created are created
    // first. False when the program is ending (a fatal ending happened); nothing after it runs.
    bool Run(const TTestModel& model, const std::string& keptLogin);

    TFormEnd* FormEnd() const { return formEnd_; }
    TFormEndDemo* FormEndDemo() const { return formEndDemo_; }
    TThanksForm* ThanksForm() const { return thanks_; }

  private:
    bool ending() const;

    TServices& services_;
    QWidget& host_;
    const Bitmaps& bitmaps_;
    TFormEnd* formEnd_ = nullptr;
    TFormEndDemo* formEndDemo_ = nullptr;
    TThanksForm* thanks_ = nullptr;
    QStringList created_;
};

}  // namespace dm
