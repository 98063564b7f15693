/*
 * Lays out, paints and collects a questionnaire whose length varies, in a window that first grows
 * and then scrolls. The constructor makes one hidden check box per option; showing the window runs
 * FormActivate(), which measures the questions, resizes the window and lets holdQuestions() place
 * the boxes. Painting reads the same places_, shift and grow_, so text and boxes agree only after
 * that layout. The OK handler passes the ticks to save and resets the boxes for the next showing.
 */
#include "results/forms/results.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <functional>

#include "common/Cp1251.h"
#include "results/forms/EndWindow.h"
#include "widgets/Artwork.h"
#include "widgets/FormLook.h"
#include "widgets/GlyphCheckBox.h"
#include "widgets/PictureButton.h"

namespace dm {

namespace {

const QColor kAnkInner(0xF3, 0xF3, 0xFB);
const QColor kButtonBand(0xE2, 0xE2, 0xFE);

// Turns exclusive right and bottom edges into QRect's inclusive corners: left 15 and right 25
// cover pixels 15 to 24.
QRect RectOf(const TBox& b) { return QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1)); }

// Shared by measuring and drawing; different flags would break lines differently and make the
// measured heights wrong.
constexpr int kWrapped = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

void Wrapped(QPainter& p, const TBox& box, const QString& text) { p.drawText(RectOf(box), kWrapped, text); }

// The height of a text as Wrapped draws it at a width.
int WrappedHeight(const QString& text, int width, bool bold) {
    // Size 10 has to match the fonts set in paintQuestions().
    const QFontMetrics fm(FormFont(10, bold));
    return fm.boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), kWrapped, text).height();
}

// A widget painted by a function.
class PaintedArea : public QWidget {
  public:
    using QWidget::QWidget;
    std::function<void(QPainter&)> paint;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (paint) paint(p);
    }
};

// Where the scrolled questions begin, under the invitation, and how far above the closing line they end.
constexpr int kScrollTop = 211;
constexpr int kScrollAboveClosing = 6;

}  // namespace

TFormEnd::TFormEnd(const Bitmaps& bitmaps, std::vector<TAnkQuests> quests, QWidget* parent)
    : TFixedDialog(kFormEndWidth, kFormEndHeight, QStringLiteral("Результаты тестирования"), parent),
      bitmaps_(bitmaps),
      quests_(std::move(quests)) {
    MakeEndWindow(*this);
    setAttribute(Qt::WA_OpaquePaintEvent);
    EzRgnBtn1 = AddOkButton(*this, kFormEndWidth - 20 - 82, kFormEndButtonTop);
    connect(EzRgnBtn1, &QAbstractButton::clicked, this, &TFormEnd::EzRgnBtn1Click);

    Image1 = art::RoundGlyph(false);
    Image2 = art::RoundGlyph(true);
    Image3 = art::SquareGlyph(false);
    Image4 = art::SquareGlyph(true);
    // Comes after the glyphs are loaded, because buildBoxes() hands them to the boxes.
    buildBoxes();
}

// Keeps boxes_[i][k] parallel to quests_[i].Answers[k]; Ticks() and holdQuestions() depend on that
// order.
void TFormEnd::buildBoxes() {
    using Glyph = GlyphCheckBox::Glyph;
    for (std::size_t i = 0; i < quests_.size(); ++i) {
        std::vector<GlyphCheckBox*> row;
        for (std::size_t k = 0; k < quests_[i].Answers.size(); ++k) {
            auto* b = new GlyphCheckBox(this);
            b->setObjectName(QStringLiteral("AnkBox_%1_%2").arg(i).arg(k));
            b->resize(14, 14);
            b->setTag(quests_[i].Answers[k].Id);
            if (quests_[i].QuestType == kAnkOneOption) {
                // One group number per question, starting at 1 because the many-option boxes use
                // 0.
                b->setGroupIndex(static_cast<int>(i) + 1);
                b->setTransparent(false);
                b->setGlyph(Glyph::Normal, Image1);
                b->setGlyph(Glyph::Disabled, Image1);
                b->setGlyph(Glyph::Off, Image1);
                b->setGlyph(Glyph::On, Image2);
                b->setBackgroundColor(kAnkInner);
                b->setActiveBackgroundColor(kAnkInner);
            } else {
                b->setGroupIndex(0);
                b->setTransparent(true);
                b->setGlyph(Glyph::Normal, Image3);
                b->setGlyph(Glyph::Disabled, Image3);
                b->setGlyph(Glyph::Off, Image3);
                b->setGlyph(Glyph::On, Image4);
            }
            b->hide();
            row.push_back(b);
        }
        boxes_.push_back(std::move(row));
    }
}

void TFormEnd::setValues(const TResultValues& v) {
    values_ = v;
    // A hidden window waits for showEvent() to lay itself out; a visible one must do it now.
    if (isVisible()) FormActivate();
    update();
}

TAnkTicks TFormEnd::Ticks() const {
    TAnkTicks ticks;
    for (const auto& row : boxes_) {
        std::vector<bool> t;
        for (const GlyphCheckBox* b : row) t.push_back(b->isChecked());
        ticks.push_back(std::move(t));
    }
    return ticks;
}

void TFormEnd::FormActivate() {
    const int cut = FormEndHeightCut(values_);
    const int shift = FormEndShift(values_);
    const int height = kFormEndHeight - cut;
    const int closingTop = kFormEndClosingTop - cut;
    places_ = LayoutQuestionnaire(quests_, kFormEndWidth, shift, WrappedHeight);
    // This first layout assumes the full width without a scroll bar; its bottom decides how far to
    // grow and whether to scroll.
    const TAnkFit fit = FitQuestionnaire(QuestionsBottom(places_, 0), closingTop, roomToGrow(height));
    grow_ = fit.grow;
    setClientSize(kFormEndWidth, height + grow_);
    // The button follows the bottom edge: with a cut of 40 and a growth of 100 it stands 60 pixels
    // below its design place.
    EzRgnBtn1->move(EzRgnBtn1->x(), kFormEndButtonTop - cut + grow_);
    holdQuestions(fit.scroll, shift, closingTop + grow_);
    update();
}

int TFormEnd::roomToGrow(int height) const {
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    // Uses the area free of taskbars. The result is negative when the window is already taller
    // than that, and 0 without a screen.
    return screen ? screen->availableGeometry().height() - height : 0;
}

void TFormEnd::makeQuestionArea() {
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("QuestionArea"));
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The bar's width is subtracted from the layout in advance, so the bar has to be there even if
    // the content would fit.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidgetResizable(false);
    // The window's questionnaire ground shows through the area and its content.
    scroll_->viewport()->setAutoFillBackground(false);
    auto* content = new PaintedArea;
    content->setObjectName(QStringLiteral("QuestionContent"));
    content->setAutoFillBackground(false);
    content->paint = [this](QPainter& p) {
        // Lets paintQuestions() keep drawing in window coordinates although the content widget
        // starts at its own (0, 0).
        p.translate(-origin_);
        paintQuestions(p);
    };
    scrolled_ = content;
    scroll_->setWidget(scrolled_);
}

void TFormEnd::holdQuestions(bool scroll, int shift, int closingTop) {
    QWidget* host = this;
    origin_ = QPoint(0, 0);
    if (scroll) {
        if (!scroll_) makeQuestionArea();
        // The bar takes its width from the right-hand column.
        const int bar = scroll_->verticalScrollBar()->sizeHint().width();
        // The narrower column can wrap into more lines, so the places are computed again before
        // the content is sized.
        places_ = LayoutQuestionnaire(quests_, kFormEndWidth - bar, shift, WrappedHeight);
        const int top = kScrollTop - shift;
        const int bottom = closingTop - kScrollAboveClosing;
        scroll_->setGeometry(1, top, kFormEndWidth - 7, bottom - top);
        // With shift 0 the origin is (1, 211): a box at window position (20, 250) goes to (19, 39)
        // in the content.
        origin_ = QPoint(1, top);
        scrolled_->resize(kFormEndWidth - 7 - bar, QuestionsBottom(places_, top) + kAnkClosingGap - top);
        // The area is reused, so the next student starts at the first question.
        scroll_->verticalScrollBar()->setValue(0);
        scroll_->show();
        host = scrolled_;
    } else if (scroll_) {
        scroll_->hide();
    }
    for (std::size_t i = 0; i < places_.size(); ++i)
        for (std::size_t k = 0; k < places_[i].options.size(); ++k) {
            GlyphCheckBox* b = boxes_[i][k];
            // Boxes move in both directions, since one showing may scroll and the next may not.
            // setParent() hides a widget, which is why show() follows.
            if (b->parentWidget() != host) b->setParent(host);
            b->move(QPoint(places_[i].options[k].boxLeft, places_[i].options[k].boxTop) - origin_);
            b->show();
        }
}

void TFormEnd::showEvent(QShowEvent* e) {
    // Done before the base handler, so that it already meets the final size.
    FormActivate();
    TFixedDialog::showEvent(e);
}

void TFormEnd::EzRgnBtn1Click() {
    if (save && !save(Ticks())) {
        // The ticks stay set here, and the Rejected result makes TEndOfTest::Run() return false.
        done(QDialog::Rejected);
        return;
    }
    // Cleared only once the ticks are committed: every attempt of the write sees all of them.
    for (const auto& row : boxes_)
        for (GlyphCheckBox* b : row) b->setChecked(false);
    accept();
}

void TFormEnd::paintFrame(QPainter& p, int shift) {
    const int w = width(), h = height();
    // The three shadows, offset by 5 pixels, come before all the boxes because each box must cover
    // part of the shadow above it.
    FillBox(p, 5, 5, w, 32, kFrameFill);
    FillBox(p, 5, 34, w, 155 - shift, kFrameFill);
    FillBox(p, 5, 157 - shift, w, h, kFrameFill);
    FramedBox(p, 0, 0, w - 5, 27);
    FramedBox(p, 0, 29, w - 5, 150 - shift);
    FramedBox(p, 0, 152 - shift, w - 5, h - 5);
    TileBitmap(p, 1, 1, w - 6, 26, bitmaps_.Image15Bitmap);
    TileBitmap(p, 1, 30, w - 6, 149 - shift, bitmaps_.Image14Bitmap);
    const int top = 153 - shift;
    FillBox(p, 1, top, w - 6, h - 53, kAnkInner);
    // The picture covers at most 159 rows and stops above the button band; in a taller window
    // plain kAnkInner continues below it.
    TileBitmap(p, 1, top, w - 6, std::min(top + 159, h - 53), bitmaps_.Image14Bitmap);
    // Starts one row below the end of the ground above, so row h - 53 keeps the frame fill as a
    // dividing line.
    FillBox(p, 1, h - 52, w - 6, h - 6, kButtonBand);
}

void TFormEnd::paintQuestions(QPainter& p) {
    p.setPen(Qt::black);
    for (std::size_t i = 0; i < places_.size() && i < quests_.size(); ++i) {
        p.setFont(FormFont(10, true));
        Wrapped(p, places_[i].text, AnkQuestionLine(i, quests_[i]));
        p.setFont(FormFont(10));
        for (std::size_t k = 0; k < places_[i].options.size(); ++k)
            Wrapped(p, places_[i].options[k].text, FromCp1251(quests_[i].Answers[k].Text));
    }
}

void TFormEnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    const int shift = FormEndShift(values_);
    paintFrame(p, shift);
    p.setRenderHint(QPainter::TextAntialiasing);
    for (const TResultText& t : FormEndTexts(values_, grow_)) DrawResultText(p, t);
    p.setPen(Qt::black);
    p.setFont(FormFont(10));
    Wrapped(p, {15, 166 - shift, width() - 10, 221 - shift}, QuestionnaireInvitation());
    // While the scroll area is shown its content paints the questions; drawing them here too would
    // double them at unscrolled positions.
    if (!scroll_ || scroll_->isHidden()) paintQuestions(p);
}

}  // namespace dm
