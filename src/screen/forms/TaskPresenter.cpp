#include "screen/forms/TaskPresenter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <exception>

#include "common/Cp1251.h"
#include "common/Fatal.h"
#include "common/MessageSink.h"
#include "common/SessionContext.h"
#include "screen/AnswerLayout.h"
#include "screen/AnswerLogic.h"
#include "screen/TaskDisplay.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/Artwork.h"
#include "widgets/FilteredLineEdit.h"
#include "widgets/FormLook.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace dm {

TaskPresenter::TaskPresenter(TestingScreen& screen) : QObject(nullptr), screen_(screen) {}

TaskPresenter::~TaskPresenter() = default;  // the controls, used or not, belong to the answer area

void TaskPresenter::LabelOnClickQuestions(QObject* sender) {
    if (onLeaveTask) onLeaveTask();
    LabelOnClick(sender);
}

void TaskPresenter::showError(const std::exception& e) {
    // The application's own error report: the message, then the program goes on.
    ReportError(screen_.services().log, &screen_.sink(), MsgKind::Error, QString(),
                QString::fromLocal8Bit(e.what()));
}

void TaskPresenter::LabelOnClick(QObject* sender) {
    auto* b = qobject_cast<PictureButton*>(sender);
    ShowAt(b && b->tag() > 0 ? b->tag() - 1 : screen_.model().CurrentPos);
}

bool TaskPresenter::ShowAt(int pos) {
    try {
        if (beforeShow && !beforeShow()) return false;
    } catch (const std::exception& e) {
        // The task left is not live past a failed guard: nothing typed afterwards belongs to it.
        clearTask();
        showError(e);
        return false;
    }
    TTestModel& m = screen_.model();
    ClearImageCache(screen_.imageCache());
    m.CurrentPos = pos;
    // The window's repaint ("Задание N") is queued, not run here: painting now would draw the
    // controls of the task left, which are hidden below; the queued paint draws the new ones once.
    // The title bar is the only part of the window's own painting that follows the position.
    screen_.host().update(screen_.TaskTitleRect());
    const int answered = screen_.navigation().Refresh();
    screen_.SetCounterText(screen_.Label6, QStringLiteral("Дано ответов: %1").arg(answered));
    TRunState& run = screen_.services().ctx.Run;
    run.TaskOnScreen = false;
    releaseControls();
    bool shown = false;
    try {
        shown = showTask();
    } catch (const std::exception& e) {
        clearTask();
        showError(e);
        return false;
    }
    if (!shown) {
        clearTask();
        return false;
    }
    hideUnused();
    run.TaskOnScreen = true;
    return true;
}

void TaskPresenter::clearTask() {
    screen_.services().ctx.Run.TaskOnScreen = false;
    releaseControls();
    hideUnused();
    screen_.Questions->clear();
}

namespace {

// What a control may have been given while in use that the display does not set every time.
void ResetCommon(QWidget* w) {
    w->setEnabled(true);
    w->setToolTip(QString());
}

}  // namespace

void TaskPresenter::releaseControls() {
    // The controls stay where they are until the new task has taken what it needs: one hidden now
    // and shown again for the next task would be drawn away and back for nothing. Nothing is painted
    // before the display ends, and what the new task leaves unused is hidden then.
    for (HtmlView* v : AnswerViewers) v->Reset();
    if (AnswerHintViewer) AnswerHintViewer->Reset();
    SingleChoiceBoxes.clear();
    MultiChoiceBoxes.clear();
    RankButtons.clear();
    AnswerViewers.clear();
    AnswerEdit = nullptr;
    AnswerLabel = nullptr;
    AnswerHintViewer = nullptr;
    // The next task starts at the top. The scrolled content keeps its size until the new controls
    // give it theirs: shrunk in between, it would hide and show the scroll bars once more.
    screen_.ScrollBoxAnswers->verticalScrollBar()->setValue(0);
    screen_.ScrollBoxAnswers->horizontalScrollBar()->setValue(0);
}

void TaskPresenter::hideUnused() {
    const auto hideFrom = [](const auto& pool, std::size_t used) {
        for (std::size_t i = used; i < pool.size(); ++i) pool[i]->hide();
    };
    // Each list takes its pool's controls in order, so the unused ones are those after it.
    hideFrom(viewers_, AnswerViewers.size());
    hideFrom(singleBoxes_, SingleChoiceBoxes.size());
    hideFrom(multiBoxes_, MultiChoiceBoxes.size());
    hideFrom(rankButtons_, RankButtons.size());
    if (hintViewer_ && !AnswerHintViewer) hintViewer_->hide();
    if (edit_ && !AnswerEdit) edit_->hide();
    if (editLabel_ && !AnswerLabel) editLabel_->hide();
}

HtmlView* TaskPresenter::newViewer() {
    auto* v = new HtmlView(screen_.AnswerArea);
    v->hide();
    v->setFont(ViewerFont());
    v->setImageRequest(
        [this](const QString& name, bool* found) { return screen_.ImageRequest(name, found); });
    v->setPictures(&screen_.pictures());
    // Fitted views never scroll.
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(v, &HtmlView::fittedSizeChanged, this, &TaskPresenter::RelayoutAnswers);
    return v;
}

HtmlView* TaskPresenter::takeViewer(int left, int top) {
    const std::size_t i = AnswerViewers.size();
    if (i == viewers_.size()) viewers_.push_back(newViewer());
    HtmlView* v = viewers_[i];
    ResetCommon(v);
    v->setSelectable(false);
    v->unsetCursor();
    v->setTag(0);
    // Its size is given by the load that fits it: set here, it would lay out the text of the task
    // before once more, or lay the view out twice.
    v->move(left, top);
    // Shown before its text is loaded, the view takes its size at once and lays the text out only
    // when it is loaded; nothing is painted before the display ends.
    v->show();
    AnswerViewers.push_back(v);
    return v;
}

bool TaskPresenter::showTask() {
    const TServices& s = screen_.services();
    const TTestModel& m = screen_.model();
    const TTaskDisplay d =
        ReadTaskDisplay(s.taskDb, m, m.CurrentSlot(), ContentEnvOf(s), screen_.imageCache());
    if (d.Status != TaskDisplayStatus::Ready) return false;

    screen_.Questions->LoadFromCp1251(d.PageHtml);
    narrowed_ = false;
    controlsWidth_ = viewportWidth(false);
    if (d.Instruction) {
        if (!hintViewer_) {
            hintViewer_ = newViewer();
            hintViewer_->setBackgroundColor(QColor(0xE2, 0xE8, 0xF8));
        }
        AnswerHintViewer = hintViewer_;
        ResetCommon(AnswerHintViewer);
        AnswerHintViewer->move(0, 0);
        AnswerHintViewer->show();
        AnswerHintViewer->LoadFitted(*d.Instruction, controlsWidth_ - 1);
    }
    // A typed-answer task gets one edit however many options it has, also when it has none.
    if (IsTypedTask(d.TaskType)) {
        buildTypedAnswer(d.Slot);
    } else if (HasOptionViewers(d.TaskType)) {
        for (const TDisplayedOption& option : d.Options) buildOption(d.Slot, d.TaskType, option);
    }
    RelayoutAnswers();
    return true;
}

GlyphCheckBox* TaskPresenter::takeChoiceBox(bool single) {
    std::vector<GlyphCheckBox*>& pool = single ? singleBoxes_ : multiBoxes_;
    const std::size_t i = single ? SingleChoiceBoxes.size() : MultiChoiceBoxes.size();
    if (i == pool.size()) {
        GlyphCheckBox* tmpl = single ? screen_.glCheckBox3 : screen_.glCheckBox4;
        auto* box = new GlyphCheckBox(screen_.AnswerArea);
        box->hide();
        box->setGroupIndex(single ? 1 : 0);
        box->setTransparent(true);
        box->setGlyph(GlyphCheckBox::Glyph::Off, tmpl->glyph(GlyphCheckBox::Glyph::Off));
        box->setGlyph(GlyphCheckBox::Glyph::On, tmpl->glyph(GlyphCheckBox::Glyph::On));
        box->setText(QString());
        box->setBackgroundColor(Qt::white);
        box->setActiveBackgroundColor(Qt::white);
        box->setFont(FormFont(10));
        box->setCursor(Qt::PointingHandCursor);
        connect(box, &GlyphCheckBox::clicked, this, [this, box] { AnswerClick(box); });
        pool.push_back(box);
    }
    GlyphCheckBox* box = pool[i];
    ResetCommon(box);
    box->setDown(false);
    (single ? SingleChoiceBoxes : MultiChoiceBoxes).push_back(box);
    return box;
}

PictureButton* TaskPresenter::takeRankButton() {
    const std::size_t i = RankButtons.size();
    if (i == rankButtons_.size()) {
        auto* b = new PictureButton(screen_.AnswerArea);
        b->hide();
        b->setPicture(screen_.EzRgnBtnType4->picture());
        b->setFont(FormFont(10, true));
        b->setCaptionColor(Qt::black);
        b->setCaptionVisible(true);
        connect(b, &PictureButton::clicked, this, [this, b] { AnswerClick(b); });
        rankButtons_.push_back(b);
    }
    PictureButton* b = rankButtons_[i];
    ResetCommon(b);
    b->setDown(false);
    RankButtons.push_back(b);
    return b;
}

void TaskPresenter::buildOption(int slot, int type, const TDisplayedOption& option) {
    const TTestModel& m = screen_.model();
    const std::int32_t answerId = option.AnswerId;
    AreaRect prev, hint;
    if (!AnswerViewers.empty())
        prev = {AnswerViewers.back()->x(), AnswerViewers.back()->y(), AnswerViewers.back()->width(),
                AnswerViewers.back()->height()};
    if (AnswerHintViewer)
        hint = {AnswerHintViewer->x(), AnswerHintViewer->y(), AnswerHintViewer->width(),
                AnswerHintViewer->height()};
    const AreaRect start =
        OptionViewerStart(controlsWidth_, static_cast<int>(AnswerViewers.size()),
                          AnswerViewers.empty() ? nullptr : &prev, AnswerHintViewer ? &hint : nullptr);
    HtmlView* v = takeViewer(start.left, start.top);
    v->setTag(answerId);
    if (type == kTaskOrdering || type == kTaskMatching) v->setViewCursor(Qt::PointingHandCursor);
    v->LoadFitted(option.Html, start.width);
    // Past the area's bottom the vertical bar will show: the controls so far follow the width it
    // leaves, and the options after this one are laid out only there.
    if (!narrowed_ && needsBar(v->y() + v->height())) {
        narrowControls();
        placeControls();
    }
    const AreaRect fitted{v->x(), v->y(), v->width(), v->height()};

    if (type == kTaskSingleChoice || type == kTaskMultiChoice) {
        const bool single = type == kTaskSingleChoice;
        GlyphCheckBox* box = takeChoiceBox(single);
        const AreaRect r = ChoiceBoxRect(fitted);
        box->setGeometry(r.left, r.top, r.width, r.height);
        box->setTag(answerId);
        box->setChecked(single ? m.SingleChoice[slot] == answerId : IsMultiChecked(m, slot, answerId));
        box->show();
        return;
    }
    PictureButton* b = takeRankButton();
    const AreaRect r = RankButtonRect(fitted);
    b->setGeometry(r.left, r.top, r.width, r.height);
    b->setTag(answerId);
    const int rank = RankOf(m, slot, answerId);
    b->setText(rank > 0 ? QString::number(rank) : QString());
    b->show();
}

void TaskPresenter::buildTypedAnswer(int slot) {
    TTestModel& m = screen_.model();
    const int w = controlsWidth_ - 20;
    if (!edit_) {
        edit_ = new FilteredLineEdit(screen_.AnswerArea);
        edit_->hide();
        edit_->setObjectName(QStringLiteral("AnswerEdit"));
        edit_->setFrame(false);
        edit_->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #7F9DB9; background: white; }"));
        edit_->setFont(FormFont(12));
        // Restoring the text from the model is not a change.
        connect(edit_, &QLineEdit::textChanged, this, [this] {
            if (!restoringText_) AnswerClick(AnswerEdit);
        });
        edit_->setKeyFilter([this](QKeyEvent* e) { return EditUserAnsKeyPress(e); });
        editLabel_ = new QLabel(QStringLiteral("Введите ответ"), screen_.AnswerArea);
        editLabel_->hide();
        editLabel_->setFont(FormFont(11, true));
        editLabel_->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    }
    AnswerEdit = edit_;
    ResetCommon(AnswerEdit);
    AnswerEdit->setGeometry(10, 30, w, 25);
    // Setting the text also drops the selection, the undo history and the modified mark.
    restoringText_ = true;
    AnswerEdit->setText(static_cast<std::size_t>(slot) < m.InputAnswers.size()
                            ? FromCp1251(m.InputAnswers[slot])
                            : QString());
    restoringText_ = false;
    AnswerEdit->show();

    AnswerLabel = editLabel_;
    AnswerLabel->setGeometry(10, 10, w, 25);
    AnswerLabel->show();
    AnswerEdit->raise();
}

int TaskPresenter::viewportWidth(bool withBar) const {
    const QScrollArea* box = screen_.ScrollBoxAnswers;
    return box->maximumViewportSize().width() - (withBar ? box->verticalScrollBar()->sizeHint().width() : 0);
}

bool TaskPresenter::needsBar(int bottom) const {
    const int content = bottom + (AnswerViewers.empty() ? 0 : kAnswerGap);
    return content > screen_.ScrollBoxAnswers->maximumViewportSize().height();
}

void TaskPresenter::narrowControls() {
    narrowed_ = true;
    controlsWidth_ = viewportWidth(true);
    // A view whose lines break at the narrower width as they do now and that ends inside the viewport
    // keeps its size: laid out again, it would look the same.
    const auto narrow = [this](HtmlView* v, int w) {
        if (v->x() + v->width() <= controlsWidth_ && v->BreaksAlikeAt(w)) return;
        v->FitAt(w);
    };
    if (AnswerHintViewer) narrow(AnswerHintViewer, controlsWidth_ - 1);
    const int optionWidth = OptionViewerStart(controlsWidth_, 0, nullptr, nullptr).width;
    for (HtmlView* v : AnswerViewers) narrow(v, optionWidth);
    if (AnswerEdit) AnswerEdit->resize(controlsWidth_ - 20, AnswerEdit->height());
    if (AnswerLabel) AnswerLabel->resize(controlsWidth_ - 20, AnswerLabel->height());
}

int TaskPresenter::placeControls() {
    AreaRect hint;
    if (AnswerHintViewer)
        hint = {AnswerHintViewer->x(), AnswerHintViewer->y(), AnswerHintViewer->width(),
                AnswerHintViewer->height()};
    AreaRect prev;
    int bottom = AnswerHintViewer ? hint.bottom() : 0;
    for (std::size_t j = 0; j < AnswerViewers.size(); ++j) {
        HtmlView* v = AnswerViewers[j];
        const AreaRect start = OptionViewerStart(controlsWidth_, static_cast<int>(j), j > 0 ? &prev : nullptr,
                                                 AnswerHintViewer ? &hint : nullptr);
        v->move(v->x(), start.top);
        const AreaRect r{v->x(), v->y(), v->width(), v->height()};
        if (j < SingleChoiceBoxes.size()) {
            const AreaRect b = ChoiceBoxRect(r);
            SingleChoiceBoxes[j]->setGeometry(b.left, b.top, b.width, b.height);
        }
        if (j < MultiChoiceBoxes.size()) {
            const AreaRect b = ChoiceBoxRect(r);
            MultiChoiceBoxes[j]->setGeometry(b.left, b.top, b.width, b.height);
        }
        if (j < RankButtons.size()) {
            const AreaRect b = RankButtonRect(r);
            RankButtons[j]->move(b.left, b.top);
        }
        prev = r;
        bottom = std::max(bottom, r.bottom());
    }
    if (AnswerEdit) bottom = std::max(bottom, AnswerEdit->geometry().bottom() + 1);
    return bottom;
}

void TaskPresenter::RelayoutAnswers() {
    if (relayingOut_) return;
    relayingOut_ = true;
    if (controlsWidth_ == 0) controlsWidth_ = viewportWidth(false);
    int bottom = placeControls();
    if (!narrowed_ && needsBar(bottom)) {
        narrowControls();
        bottom = placeControls();
    }
    // The scrolled content is as wide as the viewport, never wider: the area does not scroll
    // sideways. It covers every control plus the bottom gap, and at least the viewport's height.
    const int height = screen_.ScrollBoxAnswers->maximumViewportSize().height();
    screen_.AnswerArea->resize(controlsWidth_,
                               std::max(height, bottom + (AnswerViewers.empty() ? 0 : kAnswerGap)));
    relayingOut_ = false;
}

void TaskPresenter::refreshRankCaptions(int slot) {
    const TTestModel& m = screen_.model();
    for (PictureButton* b : RankButtons) {
        const int rank = RankOf(m, slot, b->tag());
        b->setText(rank > 0 ? QString::number(rank) : QString());
        b->update();
    }
}

void TaskPresenter::AnswerClick(QObject* sender) {
    TTestModel& m = screen_.model();
    screen_.services().ctx.Run.AnswerChanged = true;
    const int slot = m.CurrentSlot();
    if (slot < 0 || static_cast<std::size_t>(slot) >= m.TaskTypes.size()) return;
    switch (m.TaskTypes[slot]) {
        case kTaskSingleChoice:
            if (auto* box = qobject_cast<GlyphCheckBox*>(sender)) ChooseSingle(m, slot, box->tag());
            break;
        case kTaskMultiChoice: {
            std::vector<std::pair<std::int32_t, bool>> boxes;
            boxes.reserve(MultiChoiceBoxes.size());
            for (GlyphCheckBox* box : MultiChoiceBoxes) boxes.emplace_back(box->tag(), box->isChecked());
            SetMultiChoice(m, slot, boxes);
            break;
        }
        case kTaskOrdering:
        case kTaskMatching:
            if (auto* b = qobject_cast<PictureButton*>(sender)) {
                RankClick(m, slot, b->tag());
                refreshRankCaptions(slot);
            }
            break;
        case kTaskTypedAnswer:
            if (AnswerEdit) SetInputAnswer(m, slot, ToCp1251(AnswerEdit->text()));
            break;
        default:  // type 1 records nothing
            break;
    }
}

bool TaskPresenter::EditUserAnsKeyPress(QKeyEvent* e) {
    const QString text = e->text();
    if (text.isEmpty() || !AnswerEdit) return true;  // not a character key (arrows, Home, ...)
    TypedAnswerEdit edit;
    edit.text = AnswerEdit->text().toStdU16String();
    edit.cursor = AnswerEdit->cursorPosition();
    edit.selectionStart = AnswerEdit->selectionStart();
    edit.selectionLength = static_cast<int>(AnswerEdit->selectedText().size());
    return TypedKeyAccepted(edit, text.toStdU16String());
}

}  // namespace dm
