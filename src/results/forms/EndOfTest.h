// The end of a test after the testing screen has closed: the session closed in the results database,
// the log lines, the result window of the mode, the results connection closed, the thank-you window.
// Owns the three windows of the end, created once and reused for every student.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <functional>
#include <string>

#include "common/Services.h"

namespace dm {

class MessageSink;
class TFormEnd;
class TFormEndDemo;
class TMainForm;
class TThanksForm;
struct TTestModel;
namespace db {
class Sleeper;
}

class TEndOfTest : public QObject {
    Q_OBJECT

  public:
    // Creates no window yet.
    explicit TEndOfTest(TMainForm& form);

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

    // The seams: the message boxes (the main window's when null), the pauses of the writes (the real
    // sleep when null), "now" of the dates written (the clock when empty).
    void setSink(MessageSink* sink) { sink_ = sink; }
    void setSleeper(db::Sleeper* sleeper) { sleeper_ = sleeper; }
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

    TFormEnd* FormEnd() const { return formEnd_; }
    TFormEndDemo* FormEndDemo() const { return formEndDemo_; }
    TThanksForm* ThanksForm() const { return thanks_; }

  private:
    MessageSink* sink() const;
    // The core's services as this end of a test uses them.
    TServices services() const;
    bool ending() const;

    TMainForm& form_;
    MessageSink* sink_ = nullptr;
    db::Sleeper* sleeper_ = nullptr;
    std::function<QDateTime()> now_;
    TFormEnd* formEnd_ = nullptr;
    TFormEndDemo* formEndDemo_ = nullptr;
    TThanksForm* thanks_ = nullptr;
    QStringList created_;
};

}  // namespace dm
