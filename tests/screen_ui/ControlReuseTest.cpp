// The answer controls are kept between displays and taken again by the next task: whatever a task
// left on them (checks, ranks, typed text, selections, scrolling, a disabled state, a tooltip), the
// task shown next shows exactly its own answer state and nothing else. Decoded pictures are kept by
// their bytes across displays.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>
#include <stdexcept>
#include <string>

#include "ScreenFixture.h"
#include "common/Cp1251.h"
#include "content/CryptUnit.h"
#include "content/URecode.h"
#include "db/Database.h"
#include "screen/AnswerLayout.h"
#include "screen/AnswerLogic.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/DecodedPictures.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

// The plain text of option k of a slot, as the fixture's task database holds it.
QString OptionText(int slot, int k) { return QString::fromUtf8(OptionWord(slot, k)); }

template <class W>
int VisibleOf(QWidget* area) {
    int n = 0;
    for (W* w : area->findChildren<W*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(area)) ++n;
    return n;
}

void ExpectClean(QWidget* w) {
    EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(w->toolTip().isEmpty());
    EXPECT_TRUE(w->isVisibleTo(w->parentWidget()));
}

// Every control of the task shown against the model, and no control of another task in sight.
void ExpectShowsModel(ScreenRig& rig) {
    TaskPresenter& tp = rig.screen->presenter();
    const TTestModel& m = rig.model;
    const int slot = m.CurrentSlot();
    const int type = m.TaskTypes[slot];
    SCOPED_TRACE("slot " + std::to_string(slot));
    QWidget* area = rig.screen->AnswerArea;
    const bool typed = IsTypedTask(type);
    const int options = typed ? 0 : OptionCount(slot);
    const bool hint = type >= 3 && type <= 5;
    EXPECT_EQ(VisibleOf<HtmlView>(area), options + (hint ? 1 : 0));
    EXPECT_EQ(VisibleOf<GlyphCheckBox>(area), type == 2 || type == 3 ? options : 0);
    EXPECT_EQ(VisibleOf<PictureButton>(area), type == 4 || type == 5 ? options : 0);
    EXPECT_EQ(VisibleOf<QLineEdit>(area), typed ? 1 : 0);
    EXPECT_EQ(VisibleOf<QLabel>(area), typed ? 1 : 0);
    EXPECT_EQ(rig.screen->ScrollBoxAnswers->verticalScrollBar()->value(), 0);
    ASSERT_EQ(tp.AnswerViewers.size(), static_cast<std::size_t>(options));

    for (int j = 0; j < options; ++j) {
        HtmlView* v = tp.AnswerViewers[j];
        const int k = m.AnswerOrder[slot][j];
        const int id = m.TaskAnswers[slot][k].AnswerId;
        ExpectClean(v);
        EXPECT_EQ(v->tag(), id);
        EXPECT_EQ(v->document()->toPlainText(), OptionText(slot, k));
        EXPECT_FALSE(v->textCursor().hasSelection());
        EXPECT_EQ(v->verticalScrollBar()->value(), 0);
        EXPECT_EQ(v->horizontalScrollBar()->value(), 0);
        EXPECT_EQ(v->VerticalOverflow(), 0);
        EXPECT_EQ(v->viewport()->cursor().shape(),
                  type == 4 || type == 5 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        if (type == 2 || type == 3) {
            GlyphCheckBox* b = type == 2 ? tp.SingleChoiceBoxes.at(j) : tp.MultiChoiceBoxes.at(j);
            ExpectClean(b);
            EXPECT_EQ(b->tag(), id);
            EXPECT_EQ(b->isChecked(), type == 2 ? m.SingleChoice[slot] == id : IsMultiChecked(m, slot, id));
            EXPECT_FALSE(b->isDown());
            EXPECT_EQ(b->geometry(), QRect(15, v->y(), 20, v->height()));
        } else {
            PictureButton* b = tp.RankButtons.at(j);
            ExpectClean(b);
            EXPECT_EQ(b->tag(), id);
            const int rank = RankOf(m, slot, id);
            EXPECT_EQ(b->text(), rank > 0 ? QString::number(rank) : QString());
        }
    }
    ASSERT_EQ(tp.AnswerHintViewer != nullptr, hint);
    if (hint) {
        ExpectClean(tp.AnswerHintViewer);
        EXPECT_EQ(tp.AnswerHintViewer->pos(), QPoint(0, 0));
        EXPECT_FALSE(tp.AnswerHintViewer->document()->toPlainText().isEmpty());
    }
    ASSERT_EQ(tp.AnswerEdit != nullptr, typed);
    if (typed) {
        QLineEdit* e = tp.AnswerEdit;
        ExpectClean(e);
        EXPECT_EQ(e->text(), FromCp1251(m.InputAnswers[slot]));
        EXPECT_FALSE(e->hasSelectedText());
        EXPECT_FALSE(e->isUndoAvailable());
        EXPECT_FALSE(e->isModified());
        EXPECT_EQ(e->cursorPosition(), e->text().size());
        EXPECT_EQ(tp.AnswerLabel->text(), QStringLiteral("Введите ответ"));
    }
}

// Leaves on every control of the task shown what a student or the program could leave there.
void Dirty(ScreenRig& rig) {
    TaskPresenter& tp = rig.screen->presenter();
    for (HtmlView* v : tp.AnswerViewers) {
        QTextCursor c(v->document());
        c.select(QTextCursor::Document);
        v->setTextCursor(c);
        v->verticalScrollBar()->setRange(0, 100);
        v->verticalScrollBar()->setValue(40);
        v->setToolTip(QStringLiteral("left over"));
        v->setEnabled(false);
    }
    for (auto* list : {&tp.SingleChoiceBoxes, &tp.MultiChoiceBoxes})
        for (GlyphCheckBox* b : *list) {
            b->setToolTip(QStringLiteral("left over"));
            b->setDown(true);
        }
    for (PictureButton* b : tp.RankButtons) b->setEnabled(false);
    if (tp.AnswerEdit) {
        tp.AnswerEdit->selectAll();
        tp.AnswerEdit->setToolTip(QStringLiteral("left over"));
    }
    rig.screen->AnswerArea->resize(rig.screen->AnswerArea->width(), 3000);
    rig.screen->ScrollBoxAnswers->verticalScrollBar()->setValue(200);
}

// Gives the task shown an answer through its own controls.
void Answer(ScreenRig& rig) {
    TaskPresenter& tp = rig.screen->presenter();
    if (!tp.SingleChoiceBoxes.empty()) tp.SingleChoiceBoxes.back()->click();
    for (std::size_t j = 0; j < tp.MultiChoiceBoxes.size(); j += 2) tp.MultiChoiceBoxes[j]->click();
    for (PictureButton* b : tp.RankButtons) b->click();
    if (tp.AnswerEdit) {
        tp.AnswerEdit->setFocus();
        QTest::keyClicks(tp.AnswerEdit,
                         rig.model.CurrentSlot() == 4 ? QStringLiteral("12") : QStringLiteral("9"));
    }
}

TEST(ControlReuse, EveryTaskShowsOnlyItsOwnStateOnTheControlsOfTheTaskBefore) {
    ScreenRig rig;
    rig.Start();
    // Multi (4 options) -> single (3) -> matching (3 options, 2 ranks) -> ordering (3 ranks) -> typed
    // -> unrecorded typed -> back through all of them with the answers given on the way.
    const int tour[] = {1, 0, 3, 2, 4, 5, 4, 2, 3, 0, 1, 5};
    QSet<QObject*> seen;
    for (int i = 0; i < static_cast<int>(std::size(tour)); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        rig.form->ctx().Run.AnswerChanged = false;
        ASSERT_EQ(rig.ShowPosition(rig.PositionOfSlot(tour[i])), tour[i]);
        EXPECT_FALSE(rig.form->ctx().Run.AnswerChanged);  // showing the state is no change of it
        ExpectShowsModel(rig);
        for (QObject* v : rig.screen->presenter().AnswerViewers) seen.insert(v);
        if (i < kSlots) Answer(rig);
        Dirty(rig);
    }
    // The answers given are in the model (type 1 records none): the checks above compared them.
    EXPECT_EQ(rig.model.InputAnswers[4], "12");
    EXPECT_TRUE(rig.model.InputAnswers[5].empty());
    EXPECT_EQ(rig.model.RankChoice[2], (std::vector<std::int32_t>{1020, 1021, 1022}));
    // Four option viewers at most in the test, so four serve every display, and one instruction line.
    EXPECT_EQ(seen.size(), 4);
    EXPECT_EQ(rig.screen->AnswerArea->findChildren<HtmlView*>(Qt::FindDirectChildrenOnly).size(), 5);
    EXPECT_TRUE(rig.sink.entries.empty());
}

TEST(ControlReuse, AStateChangedWhileAwayIsShownAsTheModelHoldsIt) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(0));
    rig.screen->presenter().SingleChoiceBoxes[1]->click();
    rig.ShowPosition(rig.PositionOfSlot(4));
    QTest::keyClicks(rig.screen->presenter().AnswerEdit, QStringLiteral("7"));
    rig.ShowPosition(rig.PositionOfSlot(1));
    // What the controls once showed is gone from the model.
    rig.model.SingleChoice[0] = -1;
    rig.model.InputAnswers[4].clear();
    rig.ShowPosition(rig.PositionOfSlot(0));
    ExpectShowsModel(rig);
    for (GlyphCheckBox* b : rig.screen->presenter().SingleChoiceBoxes) EXPECT_FALSE(b->isChecked());
    rig.ShowPosition(rig.PositionOfSlot(4));
    ExpectShowsModel(rig);
    rig.screen->presenter().AnswerEdit->undo();
    EXPECT_TRUE(rig.screen->presenter().AnswerEdit->text().isEmpty());
}

TEST(ControlReuse, APictureIsDecodedOnceForTheWholeRun) {
    ScreenRig rig;
    rig.Start();
    DecodedPictures& pictures = rig.screen->pictures();
    // The picture as the task view's layout and paint ask for it.
    const auto show = [&](int slot) {
        rig.ShowPosition(rig.PositionOfSlot(slot));
        return rig.screen->Questions->document()
            ->resource(QTextDocument::ImageResource, QUrl(QStringLiteral("pic/Circuits/SERIES.png")))
            .value<QImage>();
    };
    const QImage first = show(0);
    EXPECT_EQ(pictures.decodings(), 1);
    show(1);
    EXPECT_TRUE(rig.cache.empty());  // the bytes go with their task
    const QImage again = show(0);
    EXPECT_EQ(pictures.decodings(), 1);
    EXPECT_EQ(pictures.count(), 1);
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(QByteArray::fromStdString(PicturePng())));
    for (const QImage& shown : {first, again})
        EXPECT_EQ(shown.convertToFormat(QImage::Format_ARGB32),
                  expected.convertToFormat(QImage::Format_ARGB32));
}

// --- displays after one another ------------------------------------------------------------------

// Replaces the stored text of a task (table t_tasks) or of an option (t_answers), under its slot's key.
void StoreText(ScreenRig& rig, const char* table, int id, int slot, const QString& html) {
    const std::string& key = rig.form->ctx().Student.TestSetKeys.at(slot);
    db::Transaction tx(rig.form->taskDb());
    tx.begin();
    db::Statement st(
        tx, std::string("update ") + table + " set HtmlContCmpr = ? where id = " + std::to_string(id));
    st.bindBlob(0, EncryptWithSetKey(key, Unrecode(ToCp1251(html))));
    st.execute();
    tx.commit();
}

QString Lines(const QString& word, int n) {
    QString html = QStringLiteral("<font size=\"3\">");
    for (int i = 0; i < n; ++i) html += QStringLiteral("%1 %2<br>").arg(word).arg(i);
    return html + QStringLiteral("</font>");
}

bool BarShown(const QScrollBar* b) { return b->isVisibleTo(b->parentWidget()->parentWidget()); }

TEST(ControlReuse, AQuestionScrolledDownShowsTheNextTaskFromItsTop) {
    ScreenRig rig;
    for (int slot : {0, 1})
        StoreText(rig, "t_tasks", kTaskIdBase + slot, slot, Lines(QStringLiteral("строка"), 120));
    rig.Start();
    rig.form->show();
    HtmlView* q = rig.screen->Questions;
    for (int slot : {1, 0, 1}) {
        SCOPED_TRACE(slot);
        q->verticalScrollBar()->setValue(q->verticalScrollBar()->maximum());
        ASSERT_EQ(rig.ShowPosition(rig.PositionOfSlot(slot)), slot);
        (void)q->document()->size();
        EXPECT_GT(q->verticalScrollBar()->maximum(), 0);  // the text is longer than the view
        EXPECT_EQ(q->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(q->document()->toPlainText().contains(QStringLiteral("строка 119")));
    }
    EXPECT_TRUE(rig.sink.entries.empty());
}

// Counts of the answer controls in sight and the plain texts of the option viewers in sight.
struct InSight {
    int viewers = 0, boxes = 0, rankButtons = 0, edits = 0, labels = 0;
    QStringList texts;
};

InSight Visible(ScreenRig& rig) {
    QWidget* area = rig.screen->AnswerArea;
    InSight s;
    s.viewers = VisibleOf<HtmlView>(area);
    s.boxes = VisibleOf<GlyphCheckBox>(area);
    s.rankButtons = VisibleOf<PictureButton>(area);
    s.edits = VisibleOf<QLineEdit>(area);
    s.labels = VisibleOf<QLabel>(area);
    for (HtmlView* v : area->findChildren<HtmlView*>(Qt::FindDirectChildrenOnly))
        if (v->isVisibleTo(area)) s.texts << v->document()->toPlainText();
    return s;
}

struct StopCase {
    const char* what;
    std::function<void(ScreenRig&, int slot)> spoil;  // makes the display of slot stop early
    bool fatal;
};

// A display that stops (damaged content, an error while loading) leaves nothing of the task before
// in sight: not its option viewers, boxes, rank buttons or typed answer; nor anything the stopped
// display had taken for itself: no task is live.
TEST(ControlReuse, ADisplayThatStopsEarlyLeavesNothingOfTheTaskBeforeInSight) {
    const StopCase cases[] = {
        {"damaged task row", [](ScreenRig& rig, int slot) { rig.model.TaskVariants[slot].TaskId = 9999; },
         true},
        {"damaged option row",
         [](ScreenRig& rig, int slot) {
             rig.model.TaskAnswers[slot][rig.model.AnswerOrder[slot][1]].AnswerId = 9999;
         },
         true},
        {"an option viewer's picture request throws",
         [](ScreenRig& rig, int slot) {
             const int k = rig.model.AnswerOrder[slot][1];
             StoreText(rig, "t_answers", rig.model.TaskAnswers[slot][k].AnswerId, slot,
                       QStringLiteral("<font size=\"3\">x <img src=\"x.png\"></font>"));
             for (HtmlView* v : rig.screen->AnswerArea->findChildren<HtmlView*>())
                 v->setImageRequest([](const QString&, bool*) -> QByteArray {
                     throw std::runtime_error("picture request failed");
                 });
         },
         false},
        {"task view's picture request throws",
         [](ScreenRig& rig, int) {
             rig.screen->Questions->setImageRequest([](const QString&, bool*) -> QByteArray {
                 throw std::runtime_error("picture request failed");
             });
         },
         false},
    };
    // Before: the ordering task (three options, ranks, instruction), the multiple choice (four options,
    // boxes) and the typed answer; the display that stops shows the grouped single choice.
    for (const StopCase& c : cases)
        for (int before : {2, 1, 4}) {
            SCOPED_TRACE(std::string(c.what) + ", after slot " + std::to_string(before));
            ScreenRig rig;
            rig.Start();
            rig.form->show();
            ASSERT_EQ(rig.ShowPosition(rig.PositionOfSlot(before)), before);
            const InSight was = Visible(rig);
            ASSERT_GT(was.viewers + was.edits, 0);
            c.spoil(rig, 0);
            rig.ShowPosition(rig.PositionOfSlot(0));
            ASSERT_FALSE(rig.sink.entries.empty());
            EXPECT_EQ(rig.sink.terminateRequested, c.fatal);
            const InSight now = Visible(rig);
            for (const QString& t : now.texts) EXPECT_FALSE(was.texts.contains(t)) << t.toStdString();
            const TaskPresenter& tp = rig.screen->presenter();
            EXPECT_TRUE(tp.AnswerViewers.empty());
            EXPECT_EQ(now.viewers, 0);
            EXPECT_TRUE(tp.SingleChoiceBoxes.empty());
            EXPECT_EQ(now.boxes, 0);
            EXPECT_TRUE(tp.MultiChoiceBoxes.empty());
            EXPECT_EQ(now.rankButtons, 0);
            EXPECT_EQ(now.edits, 0);
            EXPECT_EQ(now.labels, 0);
            EXPECT_FALSE(rig.form->ctx().Run.TaskOnScreen);
        }
}

TEST(ControlReuse, AfterATaskWithManyTallOptionsOneWithFewerShowsExactlyItsOwn) {
    ScreenRig rig;
    // The multiple choice's four options are taller together than the answers' area.
    for (int k = 0; k < OptionCount(1); ++k)
        StoreText(rig, "t_answers", kAnswerIdBase + 10 + k, 1, Lines(OptionText(1, k), 12));
    rig.Start();
    rig.form->show();
    QScrollArea* box = rig.screen->ScrollBoxAnswers;
    QWidget* area = rig.screen->AnswerArea;
    const auto expectNoNeedlessBars = [&] {
        const QSize room = box->maximumViewportSize();
        EXPECT_GE(area->height(), room.height());
        EXPECT_EQ(BarShown(box->verticalScrollBar()), area->height() > room.height());
        const int widthLeft =
            room.width() - (BarShown(box->verticalScrollBar()) ? box->verticalScrollBar()->width() : 0);
        // The area scrolls down only: its content fills the width the vertical bar leaves, no more,
        // and every control in sight stands inside it.
        EXPECT_EQ(area->width(), widthLeft);
        EXPECT_FALSE(BarShown(box->horizontalScrollBar()));
        EXPECT_LE(area->childrenRect().right() + 1, widthLeft);
    };
    struct Step {
        int slot;
        int viewers, boxes, rankButtons, edits;
    };
    // Viewers count the instruction line. Tall multiple choice, single choice, tall again, typed, matching,
    // ordering, tall again, typed.
    const Step steps[] = {{1, 5, 4, 0, 0}, {0, 3, 3, 0, 0}, {1, 5, 4, 0, 0}, {4, 0, 0, 0, 1},
                          {3, 4, 0, 3, 0}, {2, 4, 0, 3, 0}, {1, 5, 4, 0, 0}, {5, 0, 0, 0, 1}};
    for (const Step& st : steps) {
        SCOPED_TRACE("slot " + std::to_string(st.slot));
        ASSERT_EQ(rig.ShowPosition(rig.PositionOfSlot(st.slot)), st.slot);
        QTest::qWait(0);
        const InSight now = Visible(rig);
        EXPECT_EQ(now.viewers, st.viewers);
        EXPECT_EQ(now.boxes, st.boxes);
        EXPECT_EQ(now.rankButtons, st.rankButtons);
        EXPECT_EQ(now.edits, st.edits);
        EXPECT_EQ(now.labels, st.edits);
        if (st.slot == 1) {
            EXPECT_GT(area->height(), box->maximumViewportSize().height());  // it does need the vertical bar
        }
        expectNoNeedlessBars();
        EXPECT_EQ(box->verticalScrollBar()->value(), 0);
        box->verticalScrollBar()->setValue(box->verticalScrollBar()->maximum());
    }
    EXPECT_TRUE(rig.sink.entries.empty());
}

}  // namespace
}  // namespace dm::test
