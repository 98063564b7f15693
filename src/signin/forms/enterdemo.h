// TFormEnterDemo: the rehearsal-mode entry form, speciality, subject and name.
#pragma once

#include "app/forms/Decoration.h"
#include "signin/Rehearsal.h"
#include "signin/forms/SignInDialog.h"

class QComboBox;
class QLineEdit;

namespace dm {

class PictureButton;

class TFormEnterDemo : public TSignInDialog {
    Q_OBJECT

  public:
    // Builds both lists from the task database.
    TFormEnterDemo(SignInEnv env, const Bitmaps& bitmaps, QWidget* parent = nullptr);

    QComboBox* ComboBox1 = nullptr;      // specialities
    QComboBox* ComboBox2 = nullptr;      // subjects
    QLineEdit* login = nullptr;          // the student's name
    PictureButton* EzRgnBtn1 = nullptr;  // "Отмена"
    PictureButton* EzRgnBtn2 = nullptr;  // "Далее"

    TRehearsalEntry& core() { return *core_; }

  public slots:
    void EzRgnBtn1Click();
    void EzRgnBtn2Click();

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    SignInEnv env_;
    std::unique_ptr<TRehearsalEntry> core_;
    const Bitmaps& bitmaps_;
    bool busy_ = false;
};

}  // namespace dm
