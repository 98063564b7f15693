// TThanksForm: the closing picture and one button, after every result window.
#pragma once

#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

namespace dm {

class PictureButton;

class TThanksForm : public TFixedDialog {
    Q_OBJECT

  public:
    explicit TThanksForm(const Bitmaps& bitmaps, QWidget* parent = nullptr);

    PictureButton* EzRgnBtn1 = nullptr;  // OK

  public slots:
    void EzRgnBtn1Click();

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    const Bitmaps& bitmaps_;
};

}  // namespace dm
