// TFormEnd: the result window of a "lumo" control test with its questionnaire. Built once
// with its boxes and reused for every student; OK (or Enter) writes the ticks and closes it.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <functional>
#include <vector>

#include "results/Questionnaire.h"
#include "results/ResultTexts.h"
#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

class QScrollArea;

namespace dm {

class GlyphCheckBox;
class PictureButton;

class TFormEnd : public TFixedDialog {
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
    // The area the questions scroll in when the window, grown up to the screen, cannot hold them;
    // hidden (or not made yet) while they fit.
    QScrollArea* QuestionArea() const { return scroll_; }
    // Where the questions and options stand, in the window's coordinates; when they scroll, the
    // content's coordinates are these less QuestionOrigin().
    const std::vector<TAnkQuestionPlace>& Places() const { return places_; }
    QPoint QuestionOrigin() const { return origin_; }
    // How much taller than its design the window is for its questions.
    int Growth() const { return grow_; }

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
    // The questions and their options in window coordinates.
    void paintQuestions(QPainter& p);
    // The questions scroll in an area between the invitation and the closing line: the boxes move
    // into it; without scrolling they stand on the window itself.
    void holdQuestions(bool scroll, int shift, int closingTop);
    void makeQuestionArea();
    int roomToGrow(int height) const;

    const Bitmaps& bitmaps_;
    std::vector<TAnkQuests> quests_;
    std::vector<std::vector<GlyphCheckBox*>> boxes_;
    std::vector<TAnkQuestionPlace> places_;
    TResultValues values_;
    int grow_ = 0;
    QScrollArea* scroll_ = nullptr;
    QWidget* scrolled_ = nullptr;  // the area's content: paints the questions, holds the boxes
    QPoint origin_;                // where the content's origin stands on the window, unscrolled
};

}  // namespace dm
