// Common shape of the windows at the end of a test: borderless, fixed client size, centred on the
// desktop, modal through exec(). Only the window's own OK button closes it: Escape, Alt+F4 and close
// requests from outside are refused.
#pragma once

#include <QDialog>
#include <QString>

class QColor;
class QPainter;

namespace dm {

class PictureButton;

struct TResultText;

class TEndDialog : public QDialog {
    Q_OBJECT

  public:
    TEndDialog(int width, int height, const QString& caption, QWidget* parent = nullptr);

    void setClientSize(int width, int height);
    // The OK picture button (82 x 25, caption "Ок" carried by the picture) at (left, top).
    PictureButton* AddOkButton(int left, int top);

  public slots:
    // Refused: a plain dialog rejects itself on Escape and on a close request.
    void reject() override;

  protected:
    // Enter or the keypad's Enter; nothing by default.
    virtual void enterPressed() {}

    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void centreOnDesktop();
};

// The window background #DDE6F7.
inline constexpr unsigned kEndWindowRgb = 0xDDE6F7;

// One text of a result window in the form font, transparent.
void DrawResultText(QPainter& p, const TResultText& t);
// Rectangles as (left, top, right, bottom), right and bottom exclusive: a plain fill, and a box outlined
// #336699 and filled #9999CC.
void FillBox(QPainter& p, int left, int top, int right, int bottom, const QColor& c);
void FramedBox(QPainter& p, int left, int top, int right, int bottom);

}  // namespace dm
