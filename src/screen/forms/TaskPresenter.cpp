#include "screen/forms/TaskPresenter.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <exception>

#include "common/Cp1251.h"
#include "common/MessageSink.h"
#include "app/forms/Artwork.h"
#include "app/forms/MainForm.h"
#include "content/TaskContent.h"
#include "db/Database.h"
#include "screen/AnswerLayout.h"
#include "screen/AnswerLogic.h"
#include "screen/forms/NavigationPanel.h"
#include "screen/forms/TestingScreen.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/HtmlView.h"
#include "widgets/PictureButton.h"

namespace dm {

namespace {

// The row a statement that found nothing stands for: every column null, so the decoders take it
// for an empty blob and report the damaged task database.
db::Row NullRow(std::initializer_list<const char*> names) {
    db::Row r;
    for (const char* n : names) {
        db::Row::Col c;
        c.name = n;
        c.kind = 2;
        r.cols.push_back(c);
    }
    return r;
}

db::Row FirstOrNull(db::Transaction& tx, const std::string& sql, std::initializer_list<const char*> names) {
    std::vector<db::Row> rows = db::Query(tx, sql);
    if (rows.empty()) return NullRow(names);
    return std::move(rows.front());
}

}  // namespace

TaskPresenter::TaskPresenter(TestingScreen& screen) : QObject(nullptr), screen_(screen) {}

TaskPresenter::~TaskPresenter() = default;  // the controls belong to the answer area

void TaskPresenter::LabelOnClickQuestions(QObject* sender) {
    if (onLeaveTask) onLeaveTask();
    LabelOnClick(sender);
}

void TaskPresenter::LabelOnClick(QObject* sender) {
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
        // The application's own error report: the message, then the program goes on.
        screen_.sink().show(MsgKind::Error, QString(), QString::fromLocal8Bit(e.what()), MsgButtons::Ok);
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
    TTestModel& m = screen_.model();
    TSessionContext& ctx = form.ctx();
    const int slot = m.CurrentSlot();
    if (slot < 0 || static_cast<std::size_t>(slot) >= m.TaskVariants.size()) return;
    const int type = slot < static_cast<int>(m.TaskTypes.size()) ? m.TaskTypes[slot] : 0;
    const std::int32_t taskId = m.TaskVariants[slot].TaskId;
    MessageSink& sink = screen_.sink();
    TContentEnv env{ctx, &form.log(), &sink};
    TImageCache& cache = screen_.imageCache();

    db::Transaction tx(form.taskDb());
    tx.begin();

    // The statements first, in their order, then the decoding and the controls: the rows of the
    // options are read together, before any widget is built.
    const bool grouped =
        static_cast<std::size_t>(slot) < m.TaskLinks.size() && m.TaskLinks[slot].TSetGroupId != 0;
    const auto& options = static_cast<std::size_t>(slot) < m.TaskAnswers.size() ? m.TaskAnswers[slot]
                                                                                : std::vector<TAnswerItem>{};
    const auto& order = static_cast<std::size_t>(slot) < m.AnswerOrder.size() ? m.AnswerOrder[slot]
                                                                              : std::vector<std::uint8_t>{};
    db::Row task =
        FirstOrNull(tx, "select HtmlImgCont,HtmlContCmpr from t_tasks where id=" + std::to_string(taskId),
                    {"HTMLIMGCONT", "HTMLCONTCMPR"});
    db::Row pre;
    if (grouped)
        pre = FirstOrNull(
            tx,
            "select tts.id as id, tts.htmlcontcmpr as htmlcontcmpr, tts.htmlimgcont as htmlimgcont from "
            "((t_tasks tt left join t_tsets ts on ts.id=tt.tsetid) left join t_tsetgrptasks tts on "
            "tts.tsetgroupid= ts.tsetgroupid) where tts.taskno=tt.taskno and tt.id=" +
                std::to_string(taskId),
            {"ID", "HTMLCONTCMPR", "HTMLIMGCONT"});
    std::vector<db::Row> optionRows(order.size());
    for (std::size_t j = 0; j < order.size(); ++j) {
        if (order[j] >= options.size()) continue;
        optionRows[j] = FirstOrNull(tx,
                                    "select HtmlImgCont,HtmlContCmpr from t_answers where id=" +
                                        std::to_string(options[order[j]].AnswerId),
                                    {"HTMLIMGCONT", "HTMLCONTCMPR"});
    }

    // Task text, and the set group's preamble for a grouped task.
    ExtractImgToStream("HtmlImgCont", task, cache, &sink);
    const std::string taskHtml = GetHtmlCont(task, slot, env);
    if (sink.terminateRequested) return;
    std::string preamble;
    if (grouped) {
        ExtractImgToStream("htmlimgcont", pre, cache, &sink);
        preamble = GetHtmlContWithGlobalKey(pre, env);
        if (sink.terminateRequested) return;
    }
    screen_.Questions->Clear();
    screen_.Questions->LoadFromCp1251(ComposeTaskHtml(grouped, preamble, taskHtml));

    const int areaWidth = screen_.ScrollBoxAnswers->width();
    if (HasInstructionLine(type)) {
        AnswerHintViewer = newViewer(0, 0, areaWidth - 1);
        AnswerHintViewer->setBackgroundColor(QColor(0xE2, 0xE8, 0xF8));
        AnswerHintViewer->LoadFitted(InstructionHtml(type));
    }

    const QPixmap rankPicture = form.EzRgnBtnType4->picture();
    for (std::size_t j = 0; j < order.size(); ++j) {
        if (order[j] >= options.size()) continue;
        const std::int32_t answerId = options[order[j]].AnswerId;
        const db::Row& row = optionRows[j];
        ExtractImgToStream("HtmlImgCont", row, cache, &sink);
        std::string html;
        if (type != kTaskTypedAnswer) {
            html = WrapPage(GetHtmlCont(row, slot, env));
            if (sink.terminateRequested) return;
        }
        if (IsTypedTask(type)) {
            if (j == 0) buildTypedAnswer(slot);
            continue;
        }
        if (!HasOptionViewers(type)) continue;

        AreaRect prev, hint;
        if (!AnswerViewers.empty())
            prev = {AnswerViewers.back()->x(), AnswerViewers.back()->y(), AnswerViewers.back()->width(),
                    AnswerViewers.back()->height()};
        if (AnswerHintViewer)
            hint = {AnswerHintViewer->x(), AnswerHintViewer->y(), AnswerHintViewer->width(),
                    AnswerHintViewer->height()};
        const AreaRect start =
            OptionViewerStart(areaWidth, static_cast<int>(AnswerViewers.size()),
                              AnswerViewers.empty() ? nullptr : &prev, AnswerHintViewer ? &hint : nullptr);
        HtmlView* v = newViewer(start.left, start.top, start.width);
        v->setTag(answerId);
        if (type == kTaskOrdering || type == kTaskMatching) v->setViewCursor(Qt::PointingHandCursor);
        AnswerViewers.push_back(v);
        v->LoadFitted(html);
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
        } else {
            auto* b = new PictureButton(screen_.AnswerArea);
            b->setPicture(rankPicture);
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
    }
    // A typed-answer task always gets its edit, also when it has no option rows.
    if (IsTypedTask(type) && !AnswerEdit) buildTypedAnswer(slot);
    tx.commit();
    RelayoutAnswers();
}

void TaskPresenter::buildTypedAnswer(int slot) {
    TTestModel& m = screen_.model();
    const int w = screen_.ScrollBoxAnswers->width() - 20;
    AnswerEdit = new QLineEdit(screen_.AnswerArea);
    AnswerEdit->setObjectName(QStringLiteral("AnswerEdit"));
    AnswerEdit->setGeometry(10, 30, w, 25);
    AnswerEdit->setFrame(false);
    AnswerEdit->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #7F9DB9; background: white; }"));
    AnswerEdit->setFont(FormFont(12));
    AnswerEdit->setContextMenuPolicy(Qt::NoContextMenu);
    if (static_cast<std::size_t>(slot) < m.InputAnswers.size() && !m.InputAnswers[slot].empty())
        AnswerEdit->setText(FromCp1251(m.InputAnswers[slot]));
    // Attached only now, so that restoring the text is not a change.
    connect(AnswerEdit, &QLineEdit::textChanged, this, [this] { AnswerClick(AnswerEdit); });
    AnswerEdit->installEventFilter(this);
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
    return AnswerKeyAccepted(static_cast<int>(AnswerEdit->text().size()), text.at(0).unicode());
}

bool TaskPresenter::eventFilter(QObject* watched, QEvent* e) {
    if (watched == AnswerEdit && e->type() == QEvent::KeyPress) {
        if (!EditUserAnsKeyPress(static_cast<QKeyEvent*>(e))) return true;
    }
    return QObject::eventFilter(watched, e);
}

}  // namespace dm
