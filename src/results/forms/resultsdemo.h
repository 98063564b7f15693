// TFormEndDemo: the result window of every test without the questionnaire: the
// subject or subjects, the number of tasks and of answered tasks.
#pragma once

#include "results/ResultTexts.h"
#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

namespace dm {

class PictureButton;

class TFormEndDemo : public TFixedDialog {
    Q_OBJECT

  public:
    explicit TFormEndDemo(const Bitmaps& bitmaps, QWidget* parent = nullptr);

    // The values of the finishing student; set before every showing.
    void setValues(const TResultValues& v);
    const TResultValues& values() const { return values_; }

    PictureButton* EzRgnBtn1 = nullptr;  // OK, caption "Ок" not drawn

  public slots:
    void EzRgnBtn1Click();

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    const Bitmaps& bitmaps_;
    TResultValues values_;
};

// The client size of the two closing windows and the place of their button.
inline constexpr int kClosingWidth = 465;
inline constexpr int kClosingHeight = 215;
inline constexpr int kClosingButtonLeft = 368;
inline constexpr int kClosingButtonTop = 177;

}  // namespace dm
