// TFormEnter: the control-mode sign-in form, login and password.
#pragma once

#include <memory>

#include "app/forms/Decoration.h"
#include "signin/SignIn.h"
#include "signin/forms/SignInDialog.h"

class QLineEdit;

namespace dm {

class PictureButton;

class TFormEnter : public TSignInDialog {
    Q_OBJECT

  public:
    TFormEnter(SignInEnv env, const Bitmaps& bitmaps, QWidget* parent = nullptr);

    QLineEdit* login = nullptr;
    QLineEdit* pass = nullptr;
    PictureButton* EzRgnBtn1 = nullptr;  // "Отмена"
    PictureButton* EzRgnBtn2 = nullptr;  // "Далее"

    TSignIn& core() { return core_; }

  public slots:
    void EzRgnBtn1Click();  // the exit path
    void EzRgnBtn2Click();  // "Далее"

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    TSignIn core_;
    const Bitmaps& bitmaps_;
    bool busy_ = false;
};

}  // namespace dm
