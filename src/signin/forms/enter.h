// TFormEnter: the control-mode sign-in form, login and password.
#pragma once

#include <memory>

#include "signin/SignIn.h"
#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

class QLineEdit;

namespace dm {

class PictureButton;

class TFormEnter : public TFixedDialog {
    Q_OBJECT

  public:
    TFormEnter(TServices& services, const Bitmaps& bitmaps, QWidget* parent = nullptr);

    QLineEdit* login = nullptr;
    QLineEdit* pass = nullptr;
    PictureButton* EzRgnBtn1 = nullptr;  // "Отмена"
    PictureButton* EzRgnBtn2 = nullptr;  // "Далее"

  public slots:
    void EzRgnBtn1Click();  // the exit path
    void EzRgnBtn2Click();  // "Далее"

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    TServices& services_;
    const Bitmaps& bitmaps_;
    bool busy_ = false;
};

}  // namespace dm
