#include "results/forms/results.h"

#include <QPainter>
#include <algorithm>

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

QRect RectOf(const TBox& b) { return QRect(QPoint(b.left, b.top), QPoint(b.right - 1, b.bottom - 1)); }

void Wrapped(QPainter& p, const TBox& box, const QString& text) {
    p.drawText(RectOf(box), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
}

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
    buildBoxes();
}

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
    setClientSize(kFormEndWidth, kFormEndHeight - cut);
    EzRgnBtn1->move(EzRgnBtn1->x(), kFormEndButtonTop - cut);
    places_ = LayoutQuestionnaire(quests_, width(), FormEndShift(values_));
    for (std::size_t i = 0; i < places_.size(); ++i)
        for (std::size_t k = 0; k < places_[i].options.size(); ++k) {
            GlyphCheckBox* b = boxes_[i][k];
            b->move(places_[i].options[k].boxLeft, places_[i].options[k].boxTop);
            b->show();
        }
}

void TFormEnd::showEvent(QShowEvent* e) {
    FormActivate();
    TFixedDialog::showEvent(e);
}

void TFormEnd::EzRgnBtn1Click() {
    if (save && !save(Ticks())) {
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
    TileBitmap(p, 1, top, w - 6, std::min(top + 159, h - 53), bitmaps_.Image14Bitmap);
    FillBox(p, 1, h - 52, w - 6, h - 6, kButtonBand);
}

void TFormEnd::paintQuestions(QPainter& p, int shift) {
    p.setPen(Qt::black);
    p.setFont(FormFont(10));
    Wrapped(p, {15, 166 - shift, width() - 10, 221 - shift}, QuestionnaireInvitation());
    for (std::size_t i = 0; i < places_.size() && i < quests_.size(); ++i) {
        p.setFont(FormFont(10, true));
        Wrapped(p, places_[i].text,
                QString::number(i + 1) + QStringLiteral(". ") + FromCp1251(quests_[i].Text));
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
    for (const TResultText& t : FormEndTexts(values_)) DrawResultText(p, t);
    paintQuestions(p, shift);
}

}  // namespace dm
