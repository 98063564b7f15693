// TFormEnd: the result window of a "lumo" control test with its questionnaire. Built once
// with its boxes and reused for every student; OK (or Enter) writes the ticks and closes it.
#pragma once

#include <QPixmap>
#include <functional>
#include <vector>

#include "app/forms/Decoration.h"
#include "results/Questionnaire.h"
#include "results/ResultTexts.h"
#include "results/forms/EndDialog.h"

namespace dm {

class GlyphCheckBox;
class PictureButton;

class TFormEnd : public TEndDialog {
    Q_OBJECT

  public:
    // Builds the button, the glyphs and one box per option of the questionnaire.
    TFormEnd(const Bitmaps& bitmaps, std::vector<TAnkQuests> quests, QWidget* parent = nullptr);

    // The values of the finishing student; set before every showing.
    void setValues(const TResultValues& v);
    const TResultValues& values() const { return values_; }
    // The write of the ticks on OK: false when the program is ending (the window then closes rejected).
    // Unset, OK only closes the window.
    std::function<bool(const TAnkTicks&)> save;

    PictureButton* EzRgnBtn1 = nullptr;  // OK, caption "Ок" not drawn
    // Glyphs of one-option questions (unchecked, checked) and of many-option questions.
    QPixmap Image1, Image2, Image3, Image4;

    const std::vector<TAnkQuests>& AnkQuests() const { return quests_; }
    // Boxes[i][k]: the box of option k of question i.
    const std::vector<std::vector<GlyphCheckBox*>>& Boxes() const { return boxes_; }
    TAnkTicks Ticks() const;
    bool SingleSubjectLayout() const { return SingleSubject(values_); }

  public slots:
    void EzRgnBtn1Click();

  protected:
    void enterPressed() override { EzRgnBtn1Click(); }
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    void FormActivate();
    void buildBoxes();
    void paintFrame(QPainter& p, int shift);
    void paintQuestions(QPainter& p, int shift);

    const Bitmaps& bitmaps_;
    std::vector<TAnkQuests> quests_;
    std::vector<std::vector<GlyphCheckBox*>> boxes_;
    std::vector<TAnkQuestionPlace> places_;
    TResultValues values_;
};

}  // namespace dm
