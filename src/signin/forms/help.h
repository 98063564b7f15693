// TFormHelp: the testing rules with inactive sample buttons.
#pragma once

#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

namespace dm {

class PictureButton;

class TFormHelp : public TFixedDialog {
    Q_OBJECT

  public:
    explicit TFormHelp(const Bitmaps& bitmaps, QWidget* parent = nullptr);

    PictureButton* EzRgnBtn1 = nullptr;  // «OK»
    // The samples: EzRgnBtn2 .. EzRgnBtn9 and EzRgnBtn11.
    PictureButton* EzRgnBtn2 = nullptr;
    PictureButton* EzRgnBtn3 = nullptr;
    PictureButton* EzRgnBtn4 = nullptr;
    PictureButton* EzRgnBtn5 = nullptr;
    PictureButton* EzRgnBtn6 = nullptr;
    PictureButton* EzRgnBtn7 = nullptr;
    PictureButton* EzRgnBtn8 = nullptr;
    PictureButton* EzRgnBtn9 = nullptr;
    PictureButton* EzRgnBtn11 = nullptr;

  public slots:
    void EzRgnBtn1Click();

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    const Bitmaps& bitmaps_;
};

}  // namespace dm
