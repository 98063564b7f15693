// The shape of the program's smaller windows: borderless, a fixed client size, centred on the desktop,
// modal through exec(), in the form font. Escape never rejects them; a window that refuses closing
// also swallows Alt+F4 and refuses close requests from outside and reject(), so that only the program
// ends it (done()).
#pragma once

#include <QDialog>
#include <QString>

namespace dm {

class TFixedDialog : public QDialog {
    Q_OBJECT

  public:
    TFixedDialog(int width, int height, const QString& caption, QWidget* parent = nullptr);

    void setClientSize(int width, int height);
    void setRefuseClose(bool on) { refuseClose_ = on; }
    bool refusesClose() const { return refuseClose_; }

  public slots:
    void reject() override;

  protected:
    // Enter or the keypad's Enter with no other modifier; nothing by default.
    virtual void enterPressed() {}

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void centreOnDesktop();

    bool refuseClose_ = false;
};

}  // namespace dm
