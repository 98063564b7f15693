#include "screen/forms/TaskPresenter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <algorithm>
#include <exception>

#include "app/forms/Artwork.h"
#include "app/forms/MainForm.h"
#include "common/Cp1251.h"
#include "common/MessageSink.h"
#include "screen/AnswerLayout.h"
#include "screen/AnswerLogic.h"
#include "screen/TaskDisplay.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/FilteredLineEdit.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace dm {

TaskPresenter::TaskPresenter(TestingScreen& screen) : QObject(nullptr), screen_(screen) {}

TaskPresenter::~TaskPresenter() = default;  // the controls belong to the answer area

void TaskPresenter::LabelOnClickQuestions(QObject* sender) {
    if (onLeaveTask) onLeaveTask();
    LabelOnClick(sender);
}

void TaskPresenter::showError(const std::exception& e) {
    // The application's own error report: the message, then the program goes on.
    screen_.sink().show(MsgKind::Error, QString(), QString::fromLocal8Bit(e.what()), MsgButtons::Ok);
}

void TaskPresenter::LabelOnClick(QObject* sender) {
    try {
        if (beforeShow && !beforeShow()) return;
    } catch (const std::exception& e) {
        showError(e);
        return;
    }
    TMainForm& form = screen_.form();
    TTestModel& m = screen_.model();
    ClearImageCache(screen_.imageCache());
    if (auto* b = qobject_cast<PictureButton*>(sender); b && b->tag() > 0) m.CurrentPos = b->tag() - 1;
    // The window's repaint ("Задание N") is queued, not run here: painting now would draw the
    // controls of the task left, which are destroyed below; the queued paint draws the new ones once.
    form.update();
    const int answered = screen_.navigation().Refresh();
    screen_.Label6->setText(QStringLiteral("Дано ответов: %1").arg(answered));
    destroyControls();
    try {
        showTask();
    } catch (const std::exception& e) {
        showError(e);
    }
}

void TaskPresenter::destroyControls() {
    for (std::size_t i = 0; i < SingleChoiceBoxes.size(); ++i) delete SingleChoiceBoxes[i];
    for (std::size_t i = 0; i < MultiChoiceBoxes.size(); ++i) delete MultiChoiceBoxes[i];
    for (std::size_t i = 0; i < RankButtons.size(); ++i) delete RankButtons[i];
    for (HtmlView* v : AnswerViewers) delete v;
    SingleChoiceBoxes.clear();
    MultiChoiceBoxes.clear();
    RankButtons.clear();
    AnswerViewers.clear();
    delete AnswerEdit;
    AnswerEdit = nullptr;
    delete AnswerLabel;
    AnswerLabel = nullptr;
    delete AnswerHintViewer;
    AnswerHintViewer = nullptr;
    screen_.AnswerArea->resize(screen_.ScrollBoxAnswers->viewport()->size());
}

HtmlView* TaskPresenter::newViewer(int left, int top, int width) {
    auto* v = new HtmlView(screen_.AnswerArea);
    v->setFont(ViewerFont());
    v->setImageRequest(
        [this](const QString& name, bool* found) { return screen_.ImageRequest(name, found); });
    v->setGeometry(left, top, width, 1);
    // Fitted views never scroll. Shown before its text is loaded, the view takes its size at once
    // and lays the text out only when it is loaded (a hidden one lays it out again when shown);
    // nothing is painted before the display ends.
    v->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    v->show();
    connect(v, &HtmlView::fittedSizeChanged, this, &TaskPresenter::RelayoutAnswers);
    return v;
}

void TaskPresenter::showTask() {
    TMainForm& form = screen_.form();
    const TTestModel& m = screen_.model();
    const TContentEnv env{form.ctx(), &form.log(), &screen_.sink()};
    const TTaskDisplay d = ReadTaskDisplay(form.taskDb(), m, m.CurrentSlot(), env, screen_.imageCache());
    if (d.Status != TaskDisplayStatus::Ready) return;

    screen_.Questions->Clear();
    screen_.Questions->LoadFromCp1251(d.PageHtml);
    if (d.Instruction) {
        AnswerHintViewer = newViewer(0, 0, screen_.ScrollBoxAnswers->width() - 1);
        AnswerHintViewer->setBackgroundColor(QColor(0xE2, 0xE8, 0xF8));
        AnswerHintViewer->LoadFitted(*d.Instruction);
    }
    // A typed-answer task gets one edit however many options it has, also when it has none.
    if (IsTypedTask(d.TaskType)) {
        buildTypedAnswer(d.Slot);
    } else if (HasOptionViewers(d.TaskType)) {
        for (const TDisplayedOption& option : d.Options) buildOption(d.Slot, d.TaskType, option);
    }
    RelayoutAnswers();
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
        OptionViewerStart(screen_.ScrollBoxAnswers->width(), static_cast<int>(AnswerViewers.size()),
                          AnswerViewers.empty() ? nullptr : &prev, AnswerHintViewer ? &hint : nullptr);
    HtmlView* v = newViewer(start.left, start.top, start.width);
    v->setTag(answerId);
    if (type == kTaskOrdering || type == kTaskMatching) v->setViewCursor(Qt::PointingHandCursor);
    AnswerViewers.push_back(v);
    v->LoadFitted(option.Html);
    const AreaRect fitted{v->x(), v->y(), v->width(), v->height()};

    if (type == kTaskSingleChoice || type == kTaskMultiChoice) {
        const bool single = type == kTaskSingleChoice;
        GlyphCheckBox* tmpl = single ? screen_.glCheckBox3 : screen_.glCheckBox4;
        auto* box = new GlyphCheckBox(screen_.AnswerArea);
        const AreaRect r = ChoiceBoxRect(fitted);
        box->setGeometry(r.left, r.top, r.width, r.height);
        box->setGroupIndex(single ? 1 : 0);
        box->setTransparent(true);
        box->setGlyph(GlyphCheckBox::Glyph::Off, tmpl->glyph(GlyphCheckBox::Glyph::Off));
        box->setGlyph(GlyphCheckBox::Glyph::On, tmpl->glyph(GlyphCheckBox::Glyph::On));
        box->setText(QString());
        box->setBackgroundColor(Qt::white);
        box->setActiveBackgroundColor(Qt::white);
        box->setFont(FormFont(10));
        box->setCursor(Qt::PointingHandCursor);
        box->setTag(answerId);
        if (single) {
            box->setChecked(m.SingleChoice[slot] == answerId);
            SingleChoiceBoxes.push_back(box);
        } else {
            box->setChecked(IsMultiChecked(m, slot, answerId));
            MultiChoiceBoxes.push_back(box);
        }
        connect(box, &GlyphCheckBox::clicked, this, [this, box] { AnswerClick(box); });
        box->show();
        return;
    }
    auto* b = new PictureButton(screen_.AnswerArea);
    b->setPicture(screen_.form().EzRgnBtnType4->picture());
    const AreaRect r = RankButtonRect(fitted);
    b->setGeometry(r.left, r.top, r.width, r.height);
    b->setFont(FormFont(10, true));
    b->setCaptionColor(Qt::black);
    b->setCaptionVisible(true);
    b->setTag(answerId);
    const int rank = RankOf(m, slot, answerId);
    b->setText(rank > 0 ? QString::number(rank) : QString());
    connect(b, &PictureButton::clicked, this, [this, b] { AnswerClick(b); });
    RankButtons.push_back(b);
    b->show();
}

void TaskPresenter::buildTypedAnswer(int slot) {
    TTestModel& m = screen_.model();
    const int w = screen_.ScrollBoxAnswers->width() - 20;
    auto* edit = new FilteredLineEdit(screen_.AnswerArea);
    AnswerEdit = edit;
    AnswerEdit->setObjectName(QStringLiteral("AnswerEdit"));
    AnswerEdit->setGeometry(10, 30, w, 25);
    AnswerEdit->setFrame(false);
    AnswerEdit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #7F9DB9; background: white; }"));
    AnswerEdit->setFont(FormFont(12));
    if (static_cast<std::size_t>(slot) < m.InputAnswers.size() && !m.InputAnswers[slot].empty())
        AnswerEdit->setText(FromCp1251(m.InputAnswers[slot]));
    // Attached only now, so that restoring the text is not a change.
    connect(AnswerEdit, &QLineEdit::textChanged, this, [this] { AnswerClick(AnswerEdit); });
    edit->setKeyFilter([this](QKeyEvent* e) { return EditUserAnsKeyPress(e); });
    AnswerEdit->show();

    AnswerLabel = new QLabel(QStringLiteral("Введите ответ"), screen_.AnswerArea);
    AnswerLabel->setGeometry(10, 10, w, 25);
    AnswerLabel->setFont(FormFont(11, true));
    AnswerLabel->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    AnswerLabel->show();
    AnswerEdit->raise();
}

void TaskPresenter::RelayoutAnswers() {
    if (relayingOut_) return;
    relayingOut_ = true;
    AreaRect hint;
    if (AnswerHintViewer)
        hint = {AnswerHintViewer->x(), AnswerHintViewer->y(), AnswerHintViewer->width(),
                AnswerHintViewer->height()};
    AreaRect prev;
    int right = 0, bottom = 0;
    if (AnswerHintViewer) {
        right = hint.left + hint.width;
        bottom = hint.bottom();
    }
    const int areaWidth = screen_.ScrollBoxAnswers->width();
    for (std::size_t j = 0; j < AnswerViewers.size(); ++j) {
        HtmlView* v = AnswerViewers[j];
        const AreaRect start = OptionViewerStart(areaWidth, static_cast<int>(j), j > 0 ? &prev : nullptr,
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
        right = std::max(right, r.left + r.width);
        bottom = std::max(bottom, r.bottom());
    }
    if (AnswerEdit) {
        right = std::max(right, AnswerEdit->geometry().right() + 1);
        bottom = std::max(bottom, AnswerEdit->geometry().bottom() + 1);
    }
    // The scrolled content covers every control plus the bottom gap.
    const QSize viewport = screen_.ScrollBoxAnswers->viewport()->size();
    screen_.AnswerArea->resize(
        std::max(viewport.width(), right),
        std::max(viewport.height(), bottom + (AnswerViewers.empty() ? 0 : kAnswerGap)));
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
    screen_.form().ctx().Run.AnswerChanged = true;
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
    if (text.isEmpty() || !AnswerEdit) return true;  // not a character key (arrows, Delete, ...)
    // A key carrying several characters passes only when each would pass typed one by one.
    int length = static_cast<int>(AnswerEdit->text().size());
    for (QChar c : text) {
        if (!AnswerKeyAccepted(length, c.unicode())) return false;
        length = c == u'\b' ? std::max(0, length - 1) : length + 1;
    }
    return true;
}

}  // namespace dm
