// Common shape of the sign-in subsystem's windows: borderless, fixed client size, centred on the
// desktop, modal through exec(). Keys and close requests are refused as each window needs.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "signin/SignIn.h"

class QPainter;

namespace dm {

class TSignInDialog : public QDialog {
    Q_OBJECT

  public:
    TSignInDialog(int width, int height, const QString& caption, QWidget* parent = nullptr);

    void setClientSize(int width, int height);
    // Alt+F4 (and Escape) do nothing; close requests the program did not start are refused.
    void setRefuseClose(bool on) { refuseClose_ = on; }
    bool refusesClose() const { return refuseClose_; }
    // After an attempt of «Далее»: accept, take the exit path, end, or stay open.
    void finishAttempt(TEnterOutcome o, const std::function<void()>& exitPath);

  protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void centreOnDesktop();

    bool refuseClose_ = false;
};

// The outline of a rectangle given as (left, top, right, bottom), right and bottom exclusive.
void OutlineRect(QPainter& p, int left, int top, int right, int bottom);

}  // namespace dm
