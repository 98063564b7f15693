// TTestInfo: what the test is about to be, with start, back and the rules.
#pragma once

#include "signin/InfoScreen.h"
#include "signin/SignInEnv.h"
#include "widgets/Decoration.h"
#include "widgets/FixedDialog.h"

namespace dm {

class PictureButton;
class TFormHelp;

class TTestInfo : public TFixedDialog {
    Q_OBJECT

  public:
    // The height and the buttons follow the session mode, set once here.
    TTestInfo(TServices& services, const Bitmaps& bitmaps, TFormHelp* help, QWidget* parent = nullptr);

    PictureButton* EzRgnBtn4 = nullptr;  // «Начать тестирование»
    PictureButton* EzRgnBtn2 = nullptr;  // "Отмена"
    PictureButton* EzRgnBtn3 = nullptr;  // "Помощь"

    void setHelpForm(TFormHelp* help) { help_ = help; }
    bool ShowGroupRow() const { return showGroupRow_; }
    // The preparation of the last showing: task count and the per-task subject names.
    const TTestInfoData& data() const { return data_; }
    // Runs the preparation step; the form does it itself on every showing.
    void Prepare();

  public slots:
    void EzRgnBtn1Click();  // «Начать тестирование»
    void EzRgnBtn2Click();  // "Отмена"
    void EzRgnBtn3Click();  // "Помощь"

  protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

  private:
    TServices& services_;
    const Bitmaps& bitmaps_;
    TFormHelp* help_;
    bool showGroupRow_ = true;
    TTestInfoData data_;
};

}  // namespace dm
