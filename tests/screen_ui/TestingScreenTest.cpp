// The testing screen over a real task database: placement, the navigation panel, every task type's
// controls built from the answer state, clicks and keys changing that state.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QTest>
#include <QTextDocument>

#include "ScreenFixture.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TaskPresenter.h"
#include "widgets/Artwork.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace dm::test {
namespace {

// Gives the text without its markup, so a search is not thrown off by tags between words.
QString Plain(HtmlView* v) { return v->document()->toPlainText(); }

// Start is not called, so captions, sizes and the hidden state come from building the screen
// alone. The captions are set even though the buttons do not draw them.
TEST(TestingScreen, HiddenButtonsCarryTheirCaptionsAndSizes) {
    ScreenRig rig;
    TestingScreen& s = *rig.screen;
    EXPECT_EQ(s.ButtonEnd->text(), QStringLiteral("Завершить"));
    EXPECT_EQ(s.ButtonNext->text(), QStringLiteral("Следующий"));
    EXPECT_EQ(s.ButtonPrev->text(), QStringLiteral("Предыдущий"));
    for (auto* b : {s.ButtonEnd, s.ButtonNext, s.ButtonPrev}) {
        EXPECT_FALSE(b->captionVisible());
        EXPECT_TRUE(b->isHidden());
    }
    EXPECT_EQ(s.ButtonEnd->size(), QSize(181, 25));
    EXPECT_EQ(s.ButtonNext->size(), QSize(109, 25));
    EXPECT_EQ(s.ButtonPrev->size(), QSize(109, 25));
    EXPECT_EQ(s.btnHelp->size(), QSize(82, 25));
    EXPECT_EQ(s.Clock->size(), QSize(37, 37));
    EXPECT_EQ(s.EzRgnBtnDefault->size(), QSize(19, 19));
}

// Pins the layout for 1280 x 800. The two areas are 606 wide with margins of 17 at the outer
// edges: 17 + 606 = 623 and 657 + 606 = 1263 = 1280 - 17. They end at 66 + 567 = 633, and the
// button row starts 30 below, at 663. Buttons next to each other are 10 apart: 17 + 109 + 10 = 136
// for ButtonNext, and btnHelp ends at 990 + 82 = 1072, with ButtonEnd at 1082.
TEST(TestingScreen, InitPlacesTheControlsAndShowsTheFirstPosition) {
    ScreenRig rig;
    rig.Start();
    TestingScreen& s = *rig.screen;
    TMainForm& f = *rig.form;
    EXPECT_TRUE(f.ctx().Run.TestScreenShown());
    // isVisibleTo asks whether the control would be seen if the form were shown, so the result
    // does not depend on the window being on a display.
    EXPECT_FALSE(s.ProgressBar2->isVisibleTo(&f));
    EXPECT_EQ(s.ScrollBoxTask->geometry(), QRect(17, 66, 606, 567));
    EXPECT_EQ(s.ScrollBoxAnswers->geometry(), QRect(657, 66, 606, 567));
    EXPECT_EQ(s.timer->geometry(), QRect(1152, 713, 61, 25));
    EXPECT_EQ(s.Clock->pos(), QPoint(1226, 706));
    EXPECT_EQ(s.ButtonPrev->pos(), QPoint(17, 663));
    EXPECT_EQ(s.ButtonNext->pos(), QPoint(136, 663));
    EXPECT_EQ(s.bg_field_answ->pos(), QPoint(255, 663));
    EXPECT_EQ(s.bg_field_quiz->pos(), QPoint(364, 663));
    EXPECT_EQ(s.ButtonEnd->pos(), QPoint(1280 - 181 - 17, 663));
    EXPECT_EQ(s.btnHelp->pos(), QPoint(1280 - 82 - 181 - 27, 663));
    for (QWidget* w : {static_cast<QWidget*>(s.ScrollBoxTask), static_cast<QWidget*>(s.ScrollBoxAnswers),
                       static_cast<QWidget*>(s.timer), static_cast<QWidget*>(s.Clock),
                       static_cast<QWidget*>(s.ButtonEnd), static_cast<QWidget*>(s.btnHelp)})
        EXPECT_TRUE(w->isVisibleTo(&f)) << w->objectName().toStdString();

    EXPECT_EQ(s.Label3->text(), QStringLiteral("Заданий: 6"));
    EXPECT_EQ(s.Label6->text(), QStringLiteral("Дано ответов: 0"));
    EXPECT_EQ(s.LabelMin->text() + s.Label9->text() + s.LabelSek->text(), QStringLiteral("00:00"));

    const auto& nav = s.navigation().buttons();
    ASSERT_EQ(nav.size(), 6u);
    // Captions and tags count from 1 while positions count from 0. The buttons stand 20 pixels
    // apart, so position 5 is at x = 117; mapTo turns their place inside the parent into form
    // coordinates. Position 0 alone has the picture of the current task, as nothing is answered
    // yet.
    for (std::size_t p = 0; p < nav.size(); ++p) {
        EXPECT_TRUE(nav[p]->isVisibleTo(&f));
        EXPECT_EQ(nav[p]->text(), QString::number(p + 1));
        EXPECT_EQ(nav[p]->tag(), static_cast<int>(p) + 1);
        EXPECT_EQ(nav[p]->mapTo(&f, QPoint()), QPoint(17 + 20 * static_cast<int>(p), 700));
        EXPECT_TRUE(SamePicture(nav[p]->picture(), p == 0 ? art::NavButton(art::NavKind::Current)
                                                          : art::NavButton(art::NavKind::Unanswered)))
            << p;
    }
    EXPECT_EQ(rig.model.CurrentPos, 0);
    // Position 0 shows slot 3 (matching, three options, two ranks).
    EXPECT_EQ(s.presenter().RankButtons.size(), 3u);
    // An empty sink shows that the first task was loaded without an error message.
    EXPECT_TRUE(rig.sink.entries.empty());
}

// The offset of 50 goes to the top edge and comes off the height: 66 + 50 = 116 and 567 - 50 =
// 517. The bottom edge stays at 633, so the buttons below need not move.
TEST(TestingScreen, ActModeKoMovesTheAreasDown) {
    ScreenRig rig(1280, 800, "ko");
    rig.Start();
    EXPECT_EQ(rig.screen->ScrollBoxTask->geometry(), QRect(17, 116, 606, 517));
    EXPECT_EQ(rig.screen->ScrollBoxAnswers->geometry(), QRect(657, 116, 606, 517));
}

// Walks through the slots in slot order, which jumps about in display order, and checks that a
// move leaves just the controls of the new type. A control list left over from the task before
// would fail the size checks, since a list that the type does not use must be empty.
TEST(TestingScreen, EachTaskTypeGetsItsControls) {
    ScreenRig rig;
    rig.Start();
    TaskPresenter& tp = rig.screen->presenter();
    for (int slot = 0; slot < kSlots; ++slot) {
        const int pos = rig.PositionOfSlot(slot);
        ASSERT_EQ(rig.ShowPosition(pos), slot);
        EXPECT_EQ(rig.model.CurrentPos, pos);
        const auto& nav = rig.screen->navigation().buttons();
        // Exactly one navigation button may carry the current picture, so the one left behind must
        // have been redrawn as well.
        for (int p = 0; p < kSlots; ++p)
            EXPECT_EQ(SamePicture(nav[p]->picture(), art::NavButton(art::NavKind::Current)), p == pos);

        const int type = kSlotTypes[slot];
        const std::size_t n = static_cast<std::size_t>(OptionCount(slot));
        SCOPED_TRACE("type " + std::to_string(type));
        // Types 1 and 6 take typed input: they get an edit and a label but no option viewers,
        // although the database holds one answer row for them.
        const bool typed = type == 1 || type == 6;
        EXPECT_EQ(tp.AnswerViewers.size(), typed ? 0u : n);
        EXPECT_EQ(tp.SingleChoiceBoxes.size(), type == 2 ? n : 0u);
        EXPECT_EQ(tp.MultiChoiceBoxes.size(), type == 3 ? n : 0u);
        EXPECT_EQ(tp.RankButtons.size(), type == 4 || type == 5 ? n : 0u);
        EXPECT_EQ(tp.AnswerHintViewer != nullptr, type >= 3 && type <= 5);
        EXPECT_EQ(tp.AnswerEdit != nullptr, typed);
        EXPECT_EQ(tp.AnswerLabel != nullptr, typed);
        if (typed) {
            EXPECT_EQ(tp.AnswerLabel->text(), QStringLiteral("Введите ответ"));
            EXPECT_EQ(tp.AnswerEdit->geometry(), QRect(10, 30, 606 - 20, 25));
            EXPECT_TRUE(tp.AnswerEdit->text().isEmpty());
        }
        // Options in display order, each viewer fitted and 20 pixels below the one above.
        int expectTop = tp.AnswerHintViewer ? tp.AnswerHintViewer->geometry().bottom() + 1 + 20 : 20;
        // Follows the column downwards. The first viewer starts 20 below the hint, or at 20
        // without one; bottom() is the last row inside the hint, hence the + 1 above. A viewer at
        // y = 20 with height 30 puts the next one at 70.
        for (std::size_t j = 0; j < tp.AnswerViewers.size(); ++j) {
            HtmlView* v = tp.AnswerViewers[j];
            // Goes from display place to stored option to answer id. In slot 1, place 0 is stored
            // option 3, so the first viewer must carry id 1013.
            const int id = rig.model.TaskAnswers[slot][rig.model.AnswerOrder[slot][j]].AnswerId;
            EXPECT_EQ(v->tag(), id);
            EXPECT_EQ(v->x(), 35);
            EXPECT_EQ(v->y(), expectTop);
            EXPECT_GT(v->height(), 10);
            // No overflow means that the viewer is tall enough to show its text without scrolling.
            EXPECT_EQ(v->VerticalOverflow(), 0);
            expectTop = v->y() + v->height() + 20;
            if (type == 2 || type == 3) {
                // The box fills the 20 pixels left of the viewer, from 15 to 35, and is as tall as
                // the viewer. Boxes of a single choice share group 1, those of a multiple choice
                // have group 0.
                GlyphCheckBox* b = type == 2 ? tp.SingleChoiceBoxes[j] : tp.MultiChoiceBoxes[j];
                EXPECT_EQ(b->tag(), id);
                EXPECT_EQ(b->geometry(), QRect(15, v->y(), 20, v->height()));
                EXPECT_EQ(b->groupIndex(), type == 2 ? 1 : 0);
                EXPECT_FALSE(b->isChecked());
            } else {
                // A rank button keeps its own size and its top lies 12 above the middle of the
                // viewer: with y = 20 and height 30 it is at 23.
                PictureButton* b = tp.RankButtons[j];
                EXPECT_EQ(b->tag(), id);
                EXPECT_EQ(b->geometry(), QRect(15, v->y() + v->height() / 2 - 12, 19, 19));
                EXPECT_TRUE(b->text().isEmpty());
            }
        }
        if (tp.AnswerHintViewer) {
            EXPECT_EQ(tp.AnswerHintViewer->width(), 606 - 1 + 1);
        }
    }
    // Display order of slot 1 is reversed: its first viewer shows the last option.
    rig.ShowPosition(rig.PositionOfSlot(1));
    EXPECT_TRUE(Plain(tp.AnswerViewers[0]).contains(QStringLiteral("ускорение")));
    EXPECT_TRUE(rig.sink.entries.empty());
}

// Checks the task text of a group, in which the preamble must come before the task, and the life
// of the picture cache.
TEST(TestingScreen, GroupedTaskShowsThePreambleARuleAndTheTaskWithItsPicture) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(0));
    const QString text = Plain(rig.screen->Questions);
    const auto pre = text.indexOf(QStringLiteral("Задания этой группы"));
    const auto task = text.indexOf(QStringLiteral("Какой ток"));
    // indexOf gives -1 for a missing text. Once the preamble is known to be found, a greater index
    // for the task proves both that it is there and that it comes later.
    ASSERT_GE(pre, 0);
    EXPECT_GT(task, pre);
    EXPECT_TRUE(rig.screen->Questions->toHtml().contains(QStringLiteral("<hr")));
    // The picture asked for as "pic/Circuits/SERIES.png" came from the cache entry "PIC/circuits/series.png".
    ASSERT_EQ(rig.cache.size(), 1u);
    EXPECT_EQ(rig.cache[0].Name, "PIC/circuits/series.png");
    // Asks the document under the name written in the HTML, not the cached one, because that is
    // the name it uses when it draws the picture.
    const QVariant img = rig.screen->Questions->document()->resource(
        QTextDocument::ImageResource, QUrl(QStringLiteral("pic/Circuits/SERIES.png")));
    QImage expected;
    ASSERT_TRUE(expected.loadFromData(QByteArray::fromStdString(PicturePng())));
    ASSERT_TRUE(img.canConvert<QImage>());
    EXPECT_EQ(img.value<QImage>().size(), expected.size());
    // Another task empties the cache.
    rig.ShowPosition(rig.PositionOfSlot(1));
    EXPECT_TRUE(rig.cache.empty());
    EXPECT_FALSE(Plain(rig.screen->Questions).contains(QStringLiteral("Задания этой группы")));
}

// The choice goes into the model at once, but the counter and the navigation picture wait until
// the student leaves the task.
TEST(TestingScreen, SingleChoiceClickRecordsTheBoxAndClearsTheOthers) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(0));
    // Reset after the move, so that the flag checked next can come only from the click.
    rig.form->ctx().Run.AnswerChanged = false;
    auto& boxes = rig.screen->presenter().SingleChoiceBoxes;
    boxes[1]->click();
    EXPECT_TRUE(rig.form->ctx().Run.AnswerChanged);
    EXPECT_EQ(rig.model.SingleChoice[0], boxes[1]->tag());
    EXPECT_EQ(rig.model.TaskVariants[0].Answered, 1);
    boxes[2]->click();
    EXPECT_EQ(rig.model.SingleChoice[0], boxes[2]->tag());
    EXPECT_FALSE(boxes[1]->isChecked());
    EXPECT_TRUE(boxes[2]->isChecked());
    // The counter and the pictures change only when the student moves.
    EXPECT_EQ(rig.screen->Label6->text(), QStringLiteral("Дано ответов: 0"));
    // Remembers the position of slot 0 for the way back; its button is checked after the move has
    // made another one current.
    const int left = rig.model.CurrentPos;
    rig.ShowPosition(rig.PositionOfSlot(1));
    EXPECT_EQ(rig.screen->Label6->text(), QStringLiteral("Дано ответов: 1"));
    EXPECT_TRUE(SamePicture(rig.screen->navigation().buttons()[left]->picture(),
                            art::NavButton(art::NavKind::Answered)));
    // Back again: the box chosen is checked, the others not.
    rig.ShowPosition(left);
    for (GlyphCheckBox* b : rig.screen->presenter().SingleChoiceBoxes)
        EXPECT_EQ(b->isChecked(), b->tag() == rig.model.SingleChoice[0]);
}

// One ticked box is kept in the model but does not count as an answer; the second makes the task
// answered, and unticking one takes that back. The entries follow the display order: slot 1 is
// shown reversed, so boxes 0 and 3 give {1013, -1, -1, 1010}. An unticked box returns its entry to
// -1.
TEST(TestingScreen, MultiChoiceNeedsTwoBoxes) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(1));
    auto& boxes = rig.screen->presenter().MultiChoiceBoxes;
    boxes[0]->click();
    EXPECT_EQ(rig.model.MultiChoice[1][0], boxes[0]->tag());
    EXPECT_EQ(rig.model.TaskVariants[1].Answered, 0);
    boxes[3]->click();
    EXPECT_EQ(rig.model.TaskVariants[1].Answered, 1);
    EXPECT_EQ(rig.model.MultiChoice[1],
              (std::vector<std::int32_t>{boxes[0]->tag(), -1, -1, boxes[3]->tag()}));
    boxes[0]->click();
    EXPECT_EQ(rig.model.MultiChoice[1][0], -1);
    EXPECT_EQ(rig.model.TaskVariants[1].Answered, 0);
}

// A click on a blank button gives it the lowest free rank. Clicking buttons 2, 0, 1 hands out
// ranks 1, 2, 3, which reads "2|3|1" from top to bottom. The task counts as answered when the
// three ranks are given.
TEST(TestingScreen, RankButtonsNumberAndTakeBack) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(2));  // three options, three ranks
    // Refers to the presenter's list, not to the buttons in it, so captions() reads the buttons
    // now in the list even after the test has moved away and back.
    auto& b = rig.screen->presenter().RankButtons;
    auto captions = [&] { return b[0]->text() + "|" + b[1]->text() + "|" + b[2]->text(); };
    b[2]->click();
    b[0]->click();
    b[1]->click();
    EXPECT_EQ(captions(), QStringLiteral("2|3|1"));
    EXPECT_EQ(rig.model.TaskVariants[2].Answered, 1);
    // Taking back a rank also frees the higher ones, so no gap is left: button 0 held 2 and button
    // 1 held 3. RankChoice keeps the answer id of rank r at index r - 1, hence the id of button 2
    // in front.
    b[0]->click();  // takes back 2 and 3
    EXPECT_EQ(captions(), QStringLiteral("||1"));
    EXPECT_EQ(rig.model.RankChoice[2], (std::vector<std::int32_t>{b[2]->tag(), -1, -1}));
    EXPECT_EQ(rig.model.TaskVariants[2].Answered, 0);
    // Moving away and back shows the ranks given before.
    b[1]->click();
    rig.ShowPosition(0);
    rig.ShowPosition(rig.PositionOfSlot(2));
    EXPECT_EQ(captions(), QStringLiteral("|2|1"));
}

// Keys go to the edit one by one, so the filter sees them as it would from a keyboard. Letters,
// the apostrophe and the second minus are dropped, which leaves -123 of the eight keys.
TEST(TestingScreen, TypedAnswerPassesTheKeyFilterAndRestoresWithoutAChange) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(4));  // type 6
    QLineEdit* e = rig.screen->presenter().AnswerEdit;
    ASSERT_NE(e, nullptr);
    QTest::keyClicks(e, QStringLiteral("a-1-2'x3"));
    EXPECT_EQ(e->text(), QStringLiteral("-123"));
    EXPECT_EQ(rig.model.InputAnswers[4], "-123");
    EXPECT_EQ(rig.model.TaskVariants[4].Answered, 1);
    // Four characters and 17 digits would make 21, so the last digit is refused at the limit of
    // 20. Backspace must still get through when the edit is full.
    QTest::keyClicks(e, QStringLiteral("45678901234567890"));
    EXPECT_EQ(e->text().size(), 20);
    QTest::keyClick(e, Qt::Key_Backspace);
    EXPECT_EQ(e->text().size(), 19);

    rig.ShowPosition(0);
    // Filling the edit from the model also changes its text, but must not count as a change by the
    // student. The flag is cleared after leaving and must still be clear after the return.
    rig.form->ctx().Run.AnswerChanged = false;
    rig.ShowPosition(rig.PositionOfSlot(4));
    // The edit is fetched again because position 0 shows a task without one, so the earlier
    // pointer is no longer good.
    EXPECT_EQ(rig.screen->presenter().AnswerEdit->text(), QString::fromStdString(rig.model.InputAnswers[4]));
    EXPECT_FALSE(rig.form->ctx().Run.AnswerChanged);
    // Emptying the edit makes the task unanswered.
    rig.screen->presenter().AnswerEdit->clear();
    EXPECT_TRUE(rig.form->ctx().Run.AnswerChanged);
    EXPECT_EQ(rig.model.TaskVariants[4].Answered, 0);
}

// In slot 5 typing works and raises the change flag, as with type 6, but the model keeps an empty
// answer and the task stays unanswered.
TEST(TestingScreen, TypeOneAcceptsInputButRecordsNothing) {
    ScreenRig rig;
    rig.Start();
    rig.ShowPosition(rig.PositionOfSlot(5));
    QLineEdit* e = rig.screen->presenter().AnswerEdit;
    ASSERT_NE(e, nullptr);
    rig.form->ctx().Run.AnswerChanged = false;
    QTest::keyClicks(e, QStringLiteral("42"));
    EXPECT_EQ(e->text(), QStringLiteral("42"));
    EXPECT_TRUE(rig.form->ctx().Run.AnswerChanged);
    EXPECT_TRUE(rig.model.InputAnswers[5].empty());
    EXPECT_EQ(rig.model.TaskVariants[5].Answered, 0);
}

// Answers are put into the model before Start, as if given earlier, and the controls must show
// them when their task comes up.
TEST(TestingScreen, ControlsAreBuiltFromTheAnswerStateInMemory) {
    ScreenRig rig;
    TTestModel& m = rig.model;
    m.SingleChoice[0] = kAnswerIdBase + 2;
    // These ids are not at their display places: slot 1 shows 1013 first and 1010 last. Both boxes
    // must still be checked, so the lookup has to go by id and not by index.
    m.MultiChoice[1] = {kAnswerIdBase + 10, -1, kAnswerIdBase + 13, -1};
    // Rank 1 belongs to answer 1032, so FreeRanks has -1 in its place and 2 is still free. The two
    // vectors have to agree.
    m.RankChoice[3] = {kAnswerIdBase + 32, -1};
    m.FreeRanks[3] = {-1, 2};
    m.InputAnswers[4] = "-7";
    m.TaskVariants[4].Answered = 1;
    rig.Start();
    // Five slots hold some answer state but one has Answered set, so the counter goes by that flag
    // and not by the stored choices.
    EXPECT_EQ(rig.screen->Label6->text(), QStringLiteral("Дано ответов: 1"));
    TaskPresenter& tp = rig.screen->presenter();

    rig.ShowPosition(rig.PositionOfSlot(0));
    for (GlyphCheckBox* b : tp.SingleChoiceBoxes) EXPECT_EQ(b->isChecked(), b->tag() == kAnswerIdBase + 2);
    rig.ShowPosition(rig.PositionOfSlot(1));
    for (GlyphCheckBox* b : tp.MultiChoiceBoxes)
        EXPECT_EQ(b->isChecked(), b->tag() == kAnswerIdBase + 10 || b->tag() == kAnswerIdBase + 13);
    rig.ShowPosition(rig.PositionOfSlot(3));
    for (PictureButton* b : tp.RankButtons)
        EXPECT_EQ(b->text(), b->tag() == kAnswerIdBase + 32 ? QStringLiteral("1") : QString());
    rig.ShowPosition(rig.PositionOfSlot(4));
    EXPECT_EQ(tp.AnswerEdit->text(), QStringLiteral("-7"));
}

// Runs the progress display before Start. The bar begins at 1, not 0, and the waiting text is
// placed from the bar, 30 to the right and 20 above, so the bar must be centred first. Start has
// to hide both again.
TEST(TestingScreen, ProgressDisplayDuringAssembly) {
    ScreenRig rig;
    TestingScreen& s = *rig.screen;
    s.ShowProgressCentred();
    EXPECT_EQ(s.ProgressBar2->pos(),
              QPoint((1280 - s.ProgressBar2->width()) / 2, (800 - s.ProgressBar2->height()) / 2));
    s.BeginProgress(10);
    EXPECT_EQ(s.ProgressBar2->maximum(), 10);
    EXPECT_EQ(s.ProgressBar2->value(), 1);
    EXPECT_TRUE(s.WaitText->isVisibleTo(rig.form.get()));
    EXPECT_EQ(s.WaitText->text(), QStringLiteral("Ждите! Идет формирование теста"));
    EXPECT_EQ(s.WaitText->pos(), QPoint(s.ProgressBar2->x() + 30, s.ProgressBar2->y() - 20));
    s.SetProgress(8);
    EXPECT_EQ(s.ProgressBar2->value(), 8);
    rig.Start();
    EXPECT_FALSE(s.WaitText->isVisibleTo(rig.form.get()));
    EXPECT_FALSE(s.ProgressBar2->isVisibleTo(rig.form.get()));
}

// No row has the id 9999. Slot 3 is the one at position 0, so Start itself runs into the missing
// row without a click. The message must reach the sink, ask for termination and leave no rank
// buttons behind.
TEST(TestingScreen, MissingTaskRowIsReportedAsDamagedBase) {
    ScreenRig rig;
    rig.model.TaskVariants[3].TaskId = 9999;  // the task at position 0
    rig.Start();
    // Stops the test here when nothing was reported, since the next check reads the first entry.
    ASSERT_FALSE(rig.sink.entries.empty());
    EXPECT_EQ(rig.sink.entries[0].text,
              QStringLiteral("Код 14.3. База тестовых заданий (base.kam) повреждена."));
    EXPECT_TRUE(rig.sink.terminateRequested);
    EXPECT_TRUE(rig.screen->presenter().RankButtons.empty());
}

}  // namespace
}  // namespace dm::test
