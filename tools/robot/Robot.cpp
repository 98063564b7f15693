/*
 * Plays a student in the real client: a short timer looks at which window is active and posts the
 * matching action, from signing in through answering and moving to the questionnaire and the way
 * out. Around each save it expects, it writes a "save" line with the predicted state before the
 * triggering action and a "saved" line once the client shows the save was made. A journal cut off
 * between the two therefore shows which save was under way. Counters are rebuilt from the journal
 * at construction, so a robot started again carries on its numbering and its quota of saves.
 */
#include "Robot.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <stdexcept>

#include "app/forms/MainForm.h"
#include "assembly/StartStatements.h"
#include "assembly/TestModel.h"
#include "common/SessionContext.h"
#include "results/forms/EndOfTest.h"
#include "results/forms/Thanks.h"
#include "results/forms/results.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "screen/forms/TestSession.h"
#include "screen/forms/TestingScreen.h"
#include "signin/forms/SignInLoop.h"
#include "signin/forms/Test_info.h"
#include "signin/forms/enter.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace dm::robot {

namespace {

// These must equal the client's own box texts: handleBox takes a box it does not recognise as a
// coded ending and stops the run.
const QString kRecovery = QStringLiteral("Ранее ваш сеанс тестирования был прерван! Восстановить?");
const QString kEndQuestion = QStringLiteral("Вы действительно хотите закончить тестирование?");
const QString kAlreadyTested = QStringLiteral("Вы уже проходили тестирование.");

void Click(QWidget* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center()); }

// Each character travels as the text of a key event with an unknown key code, so letters that have
// no Qt key of their own can be typed too.
void TypeText(QWidget* w, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Seconds left of the test: 40 minutes allowed with 3:10 elapsed give 2400 - 180 - 10 = 2210.
int Remaining(const TSessionContext& c) {
    return c.Student.SolTime * 60 - c.Run.ElapsedMinutes * 60 - c.Run.ElapsedSeconds;
}

}  // namespace

// Picks up where earlier runs on this journal stopped. A last "life n=3" makes this life 4, and
// seq_ goes on from the last "save", whether or not it was confirmed. savesDone_ counts confirmed
// saves and those the checker resolved as applied.
Robot::Robot(TMainForm& w, RobotOptions o)
    : w_(w), session_(*w.session()), o_(std::move(o)), journal_(o_.journal) {
    loop_ = w.findChild<TSignInLoop*>(QStringLiteral("SignInLoop"));
    end_ = w.endOfTest();
    if (!loop_ || !end_) throw std::runtime_error("the main window has no sign-in loop");
    for (const Entry& e : ReadJournal(o_.journal)) {
        if (e.kind == "life") life_ = static_cast<int>(e.num("n")) + 1;
        if (e.kind == "save") seq_ = static_cast<int>(e.num("k"));
        if (e.kind == "saved" || (e.kind == "resolved" && e.get("applied") == "1")) ++savesDone_;
        if (e.kind == "finished" || e.kind == "already") finishedBefore_ = true;
    }
    // The life is part of the seed, so a restarted robot draws other choices than before, while
    // the same seed and life repeat theirs. The quota depends on the seed alone and spans all
    // lives: seed 20 gives 12 + 3 = 15 saves.
    rng_.seed(o_.seed * 1000003u + static_cast<std::uint32_t>(life_));
    savesWanted_ = 12 + static_cast<int>(o_.seed % 17);
    w.services().ticks = nullptr;  // the robot ticks the countdown itself
}

// The "life" line comes before anything else, so that even a run killed at once is counted by the
// next constructor.
void Robot::start() {
    journal_.append("life", {{"n", std::to_string(life_)}, {"pid", std::to_string(::getpid())}});
    clock_.start();
    poll_.setInterval(5);
    connect(&poll_, &QTimer::timeout, this, &Robot::poll);
    poll_.start();
    w_.resize(1280, 800);
    w_.show();
    w_.activateWindow();
}

// Runs inside the nested event loops of modal windows too, which is how the robot can answer a box
// that its own click opened. The windows are tested before acting_ for that reason: acting_ is
// still true while such a click waits for its box. Actions are posted with a zero timer, so poll
// returns before a click can block, and a window is marked or flagged first so that the next poll
// does not post the action twice.
void Robot::poll() {
    // The sign-in windows are reused: one taken is free again once it has closed.
    for (QWidget* f : {static_cast<QWidget*>(loop_->FormEnter), static_cast<QWidget*>(loop_->TestInfo)})
        if (f && !f->isVisible()) f->setProperty("dmTaken", false);
    QWidget* m = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(m)) {
        // Boxes live on the stack and may reuse an address: each is marked once taken.
        if (!box->isVisible() || box->property("dmTaken").toBool()) return;
        box->setProperty("dmTaken", true);
        QTimer::singleShot(0, box, [this, box] { handleBox(box); });
        return;
    }
    // While the robot is signed in but not done, the form stays unmarked and nothing is posted; a
    // later poll takes it once done_ or thanksDone_ is set.
    if (m && m == loop_->FormEnter && m->isVisible() && !m->property("dmTaken").toBool()) {
        // Signed in once: the form again means the test is over or the sign-in was refused.
        if (!signedIn_ || done_ || thanksDone_) m->setProperty("dmTaken", true);
        if (!signedIn_) QTimer::singleShot(0, this, [this] { signIn(); });
        if (signedIn_ && (done_ || thanksDone_)) QTimer::singleShot(0, this, [this] { leave(); });
        return;
    }
    if (m && m == loop_->TestInfo && m->isVisible() && !m->property("dmTaken").toBool()) {
        m->setProperty("dmTaken", true);
        QTimer::singleShot(0, this, [this] {
            journal_.append("begin");
            Click(loop_->TestInfo->EzRgnBtn4);
        });
        return;
    }
    // A flag instead of the dmTaken property: the questionnaire is filled in once per life, even
    // if its window is still visible at later polls.
    if (m && end_ && m == end_->FormEnd() && m->isVisible() && !formEndDone_) {
        formEndDone_ = true;
        QTimer::singleShot(0, this, [this] { fillQuestionnaire(); });
        return;
    }
    // The appearance of this window is what the journal takes as the end of the questionnaire.
    // done_ is set before the click, so the sign-in form that follows leads to leave().
    if (m && end_ && m == end_->ThanksForm() && m->isVisible() && !thanksDone_) {
        thanksDone_ = true;
        QTimer::singleShot(0, this, [this] {
            journal_.append("questdone");
            done_ = true;
            Click(end_->ThanksForm()->EzRgnBtn1);
        });
        return;
    }
    // Any other modal window, an action still running, or a test being ended keeps the robot from
    // starting a new action.
    if (m || acting_ || done_ || ending_) return;
    const TSessionContext& c = w_.ctx();
    if (!c.Run.TestScreenShown() || c.Run.EndRunning() || w_.sink().terminateRequested) return;
    // The first poll that finds the test screen only records the starting state; actions begin
    // with a later one.
    if (!ready_) {
        journalReady();
        return;
    }
    if (clock_.elapsed() < nextActionAt_) return;
    acting_ = true;
    // acting_ is cleared only after act() returns, and the pause is counted from then. With waits
    // of 100 to 300 ms, pick(201) adds 0 to 200 to the 100.
    QTimer::singleShot(0, this, [this] {
        act();
        acting_ = false;
        nextActionAt_ = clock_.elapsed() + o_.minWaitMs + pick(o_.maxWaitMs - o_.minWaitMs + 1);
    });
}

// Journals what the box means before pressing its button, so the line is on disk even if the robot
// is killed during what the button starts. Only the already-tested text is matched by its
// beginning; the other two must match in full.
void Robot::handleBox(QMessageBox* box) {
    const QString text = box->text();
    if (text == kRecovery) {
        journal_.append("recovery");
    } else if (text == kEndQuestion) {
        // The task was saved before the question opened.
        if (pending_) journalSaved();
        journal_.append("ending");
    } else if (text.startsWith(kAlreadyTested)) {
        journal_.append("already");
        done_ = true;
    } else {
        // Any other box is a coded ending or a refusal: this run of the robot ends with it (its one
        // button, or the positive one).
        journal_.append("box", {{"text", Hex(text.toStdString())}});
        done_ = true;
        exit_ = kCodedEnding;
    }
    // Presses the first button with a positive role, or the only button whatever its role, and
    // stops there so that no second one is pressed.
    for (QAbstractButton* b : box->buttons()) {
        const auto role = box->buttonRole(b);
        const bool positive = role == QMessageBox::YesRole || role == QMessageBox::AcceptRole;
        if (positive || box->buttons().size() == 1) {
            b->click();
            break;
        }
    }
    // A refused sign-in leaves its form open: it is taken again, to leave.
    if (done_) loop_->FormEnter->setProperty("dmTaken", false);
}

// signedIn_ is not cleared again in this life, so the form coming back leads to leaving and not to
// a second sign-in.
void Robot::signIn() {
    journal_.append("signin");
    signedIn_ = true;
    TypeText(loop_->FormEnter->login, QString::fromStdString(o_.login));
    TypeText(loop_->FormEnter->pass, QString::fromStdString(o_.password));
    Click(loop_->FormEnter->EzRgnBtn2);
}

// "finished" is written only when the thanks window was reached; the next life reads it into
// finishedBefore_. A run stopped by a box leaves without it.
void Robot::leave() {
    if (thanksDone_) journal_.append("finished");
    if (!thanksDone_ && !done_) exit_ = kCodedEnding;  // the sign-in was refused
    done_ = true;
    Click(loop_->FormEnter->EzRgnBtn1);
}

// Ticks about one box in three and journals the expected row counts before the click that sends
// the form, so they are known even if the robot is killed during the write.
void Robot::fillQuestionnaire() {
    TFormEnd* f = end_->FormEnd();
    bool any = false;
    for (const auto& boxes : f->Boxes())
        for (std::size_t k = 0; k < boxes.size(); ++k)
            if (pick(3) == 0) {
                Click(boxes[k]);
                any = true;
            }
    // At least one tick, so that the write always has rows to lose.
    if (!any && !f->Boxes().empty() && !f->Boxes().front().empty()) Click(f->Boxes().front().front());
    // What the write inserts: one a_quests row per question ticked, one a_answs row per tick (the first
    // only for a question of one option).
    int quests = 0, answers = 0;
    // Counted from the form's state after the clicks, not from the clicks themselves. Two ticks in
    // a one-option question and two in another kind give q=2 and a=3.
    const TAnkTicks ticks = f->Ticks();
    for (std::size_t i = 0; i < f->AnkQuests().size() && i < ticks.size(); ++i) {
        int n = 0;
        for (bool t : ticks[i]) n += t ? 1 : 0;
        if (n > 0 && f->AnkQuests()[i].QuestType == kAnkOneOption) n = 1;
        quests += n > 0 ? 1 : 0;
        answers += n;
    }
    journal_.append("quest", {{"q", std::to_string(quests)}, {"a", std::to_string(answers)}});
    Click(f->EzRgnBtn1);
}

// Writes the baseline for this life: "started", a "state" line per task in shown order, then
// "ready". A group without its "ready" was cut short. ready_ makes this happen once per life.
void Robot::journalReady() {
    ready_ = true;
    const TSessionContext& c = w_.ctx();
    const TTestModel& m = session_.model();
    journal_.append("started", {{"fio", std::to_string(c.ResFioId)},
                                {"resumed", c.PrevFinished == "n" ? "1" : "0"},
                                {"remain", std::to_string(Remaining(c))},
                                {"n", std::to_string(m.ShowOrder.size())}});
    // p is the place in the shown order, slot the index into the model's arrays; the two differ
    // when the tasks are shuffled.
    for (std::size_t p = 0; p < m.ShowOrder.size(); ++p) {
        const std::size_t slot = m.ShowOrder[p];
        const TTaskVariant& v = m.TaskVariants.at(slot);
        const TAnswerRowSpan span =
            AnswerRowSpan(m.TaskTypes[slot], v.NTrueAnsw, m.TaskAnswers.at(slot).size());
        auto fields =
            StateFields({v.TaskId, m.TaskTypes[slot], v.SolTime, v.Answered == 1, AnswerText(m, slot)});
        fields.push_back({"p", std::to_string(p)});
        // The span includes both ends: rows 2 to 4 count as 3, and a last before first means no
        // rows.
        fields.push_back({"rows", std::to_string(span.last >= span.first ? span.last - span.first + 1 : 0)});
        journal_.append("state", fields);
    }
    journal_.append("ready");
    checkControls();
}

// One step: up to two ticks of the clock, then an answer in four cases of ten or a move in the
// other six. The screen is tested again after the ticks, since a tick can end the test. Once the
// quota of saves is reached, the step ends the test instead.
void Robot::act() {
    if (!w_.ctx().Run.TestScreenShown()) return;
    ticks(pick(3));
    if (done_ || !w_.ctx().Run.TestScreenShown()) return;
    if (savesDone_ >= savesWanted_) return endTest();
    const int r = pick(10);
    if (r < 4) {
        answerCurrent();
        if (pick(4) == 0) ticks(w_.ctx().AutosaveSeconds);  // long enough on one task for its autosave
    } else {
        move();
    }
}

// Advances the countdown by up to n seconds, stopping early when two seconds or fewer remain or
// the client asks to terminate.
void Robot::ticks(int n) {
    const TSessionContext& c = w_.ctx();
    for (int i = 0; i < n; ++i) {
        if (Remaining(c) <= 2) return;  // the robot ends its test itself
        // Must be asked before the tick: the autosave happens inside Timer1Timer, and its "save"
        // line has to be on disk by then.
        const bool autosave = session_.running().NextTickSaves();
        if (autosave) journalPending("auto", true);
        session_.Timer1Timer();
        // ElapsedTicks back at 0 is the sign that the save went through. Otherwise the "save" line
        // stays unconfirmed and pending_ stays set.
        if (autosave && c.Run.ElapsedTicks == 0 && !w_.sink().terminateRequested) journalSaved();
        if (w_.sink().terminateRequested) return;
    }
}

// Clicks random controls of the current task without journalling the answer; it reaches the
// journal with the next save. The same box or rank button may be drawn twice, so several clicks
// need not leave several marks.
void Robot::answerCurrent() {
    TaskPresenter& tp = session_.screen().presenter();
    const TTestModel& m = session_.model();
    const int slot = m.CurrentSlot();
    if (slot < 0) return;
    switch (m.TaskTypes[static_cast<std::size_t>(slot)]) {
        case kTaskSingleChoice:
            if (!tp.SingleChoiceBoxes.empty()) Click(tp.SingleChoiceBoxes[pick(tp.SingleChoiceBoxes.size())]);
            break;
        case kTaskMultiChoice:
            for (int k = 0, n = 1 + pick(3); k < n && !tp.MultiChoiceBoxes.empty(); ++k)
                Click(tp.MultiChoiceBoxes[pick(tp.MultiChoiceBoxes.size())]);
            break;
        case kTaskOrdering:
        case kTaskMatching:
            for (int k = 0, n = 1 + pick(4); k < n && !tp.RankButtons.empty(); ++k)
                Click(tp.RankButtons[pick(tp.RankButtons.size())]);
            break;
        default:
            typeAnswer();
    }
    checkControls();
}

// Removes up to three characters, then adds one to four digits. A minus is typed only into an
// empty field, so it can stand only at the front.
void Robot::typeAnswer() {
    QLineEdit* edit = session_.screen().presenter().AnswerEdit;
    if (!edit) return;
    for (int k = pick(4); k > 0; --k) QTest::keyClick(edit, Qt::Key_Backspace);
    QString digits;
    if (edit->text().isEmpty() && pick(3) == 0) digits += QLatin1Char('-');
    for (int k = 1 + pick(4); k > 0; --k) digits += QChar(u'0' + pick(10));
    TypeText(edit, digits);
}

// Draws 0 for back, 1 for forward, and 2 or 3 for a jump by the navigation buttons, which must
// number at least as many as the shown tasks. The jump may land on the task already open.
void Robot::move() {
    const TTestModel& m = session_.model();
    const int n = static_cast<int>(m.ShowOrder.size());
    const int how = pick(4);
    // Has to come before the click: afterwards the current slot may be another task, and the line
    // would describe the wrong one.
    journalPending(how == 0 ? "prev" : how == 1 ? "next" : "goto", false);
    if (how == 0)
        Click(session_.screen().ButtonPrev);
    else if (how == 1)
        Click(session_.screen().ButtonNext);
    else
        session_.screen().navigation().buttons().at(static_cast<std::size_t>(pick(n)))->click();
    const TSessionContext& c = w_.ctx();
    // Both signs are needed: the tick count is back at 0 and no changed answer is waiting. If
    // either fails, the save is left unconfirmed and the next one takes a new number.
    if (!w_.sink().terminateRequested && c.Run.ElapsedTicks == 0 && !c.Run.AnswerChanged) journalSaved();
    if (!w_.sink().terminateRequested) checkControls();
}

// ending_ keeps poll from starting further actions once this one returns. The "end" save is
// confirmed in handleBox, when the closing question appears.
void Robot::endTest() {
    ending_ = true;
    journalPending("end", false);
    Click(session_.screen().ButtonEnd);
}

// Predicts the row the coming save should write. The time is what the task had plus the ticks
// since: 30 stored, 5 elapsed and the autosave's own tick give 36. That tick has not run yet, so
// extraTick adds it here and takes it off the remaining time. k rises with each attempt, confirmed
// or not.
void Robot::journalPending(const char* why, bool extraTick) {
    const TSessionContext& c = w_.ctx();
    const TTestModel& m = session_.model();
    const std::size_t slot = static_cast<std::size_t>(m.CurrentSlot());
    const TTaskVariant& v = m.TaskVariants.at(slot);
    const int extra = extraTick ? 1 : 0;
    auto fields = StateFields({v.TaskId, m.TaskTypes[slot], v.SolTime + c.Run.ElapsedTicks + extra,
                               v.Answered == 1, AnswerText(m, slot)});
    fields.insert(fields.begin(), {"k", std::to_string(++seq_)});
    fields.push_back({"why", why});
    fields.push_back({"changed", c.Run.AnswerChanged ? "1" : "0"});
    fields.push_back({"remain", std::to_string(Remaining(c) - extra)});
    journal_.append("save", fields);
    pending_ = true;
}

// Confirms the latest "save" line, since seq_ still holds its number; call it only after a
// journalPending and before the next.
void Robot::journalSaved() {
    journal_.append("saved", {{"k", std::to_string(seq_)}});
    pending_ = false;
    ++savesDone_;
}

// Compares what the current task's controls show with the model's answer. A difference is
// journalled and the robot carries on.
void Robot::checkControls() {
    const TTestModel& m = session_.model();
    const int slot = m.CurrentSlot();
    if (slot < 0) return;
    const auto s = static_cast<std::size_t>(slot);
    TaskPresenter& tp = session_.screen().presenter();
    std::string wrong;
    switch (m.TaskTypes[s]) {
        case kTaskSingleChoice:
            for (GlyphCheckBox* b : tp.SingleChoiceBoxes)
                if (b->isChecked() != (b->tag() == m.SingleChoice[s]))
                    wrong = "single box " + std::to_string(b->tag());
            break;
        case kTaskMultiChoice: {
            std::vector<std::int32_t> shown;
            for (GlyphCheckBox* b : tp.MultiChoiceBoxes)
                if (b->isChecked()) shown.push_back(b->tag());
            // Both sides are sorted the same way, so the order in which the boxes are drawn does
            // not matter, and no tick gives "_" on both.
            if (JoinIds(shown, true) != AnswerText(m, s)) wrong = "multi boxes " + JoinIds(shown, true);
            break;
        }
        case kTaskOrdering:
        case kTaskMatching:
            for (PictureButton* b : tp.RankButtons) {
                const auto& ranks = m.RankChoice[s];
                // A button shows its id's place counted from 1: with ranks {5, 9, -1}, button 9
                // must read "2", and an id not in the list must show no text.
                const auto it = std::find(ranks.begin(), ranks.end(), b->tag());
                const QString want = it == ranks.end() ? QString() : QString::number(it - ranks.begin() + 1);
                if (b->text() != want) wrong = "rank button " + std::to_string(b->tag());
            }
            break;
        case kTaskTypedAnswer:
            if (!tp.AnswerEdit || tp.AnswerEdit->text().toStdString() != m.InputAnswers[s])
                wrong = "typed answer";
            break;
        default:
            break;
    }
    // One line per call at most, naming the last control found wrong. The text goes through Hex
    // because it contains spaces.
    if (!wrong.empty())
        journal_.append("mismatch", {{"t", std::to_string(m.TaskVariants[s].TaskId)}, {"what", Hex(wrong)}});
}

}  // namespace dm::robot
