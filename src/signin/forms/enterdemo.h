// TFormEnterDemo: the rehearsal-mode entry form, speciality, subject and name.
#pragma once

#include "signin/Rehearsal.h"
#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

class QComboBox;
class QLineEdit;

namespace dm {

class PictureButton;

class TFormEnterDemo : public TFixedDialog {
    Q_OBJECT

  public:
    // Builds both lists from the task database.
    TFormEnterDemo(TServices& services, const Bitmaps& bitmaps, QWidget* parent = nullptr);

    QComboBox* ComboBox1 = nullptr;      // specialities
    QComboBox* ComboBox2 = nullptr;      // subjects
    QLineEdit* login = nullptr;          // the student's name
    PictureButton* EzRgnBtn1 = nullptr;  // "Отмена"
    PictureButton* EzRgnBtn2 = nullptr;  // "Далее"

  public slots:
    void EzRgnBtn1Click();
    void EzRgnBtn2Click();

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    TServices& services_;
    TRehearsalLists lists_;
    const Bitmaps& bitmaps_;
    bool busy_ = false;
};

}  // namespace dm
