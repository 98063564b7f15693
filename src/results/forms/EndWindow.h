// What the windows at the end of a test share: the background, the refusals (only the window's own OK
// button closes it: Escape, Alt+F4, close requests from outside and reject() are refused), the OK
// button and the result texts.
#pragma once

class QDialog;
class QPainter;

namespace dm {

class PictureButton;
class TFixedDialog;

struct TResultText;

// The window background #DDE6F7.
inline constexpr unsigned kEndWindowRgb = 0xDDE6F7;

// The background and the refusals of an end window.
void MakeEndWindow(TFixedDialog& w);
// The OK picture button (82 x 25, caption "Ок" carried by the picture) at (left, top).
PictureButton* AddOkButton(QDialog& w, int left, int top);

// One text of a result window in the form font, transparent.
void DrawResultText(QPainter& p, const TResultText& t);

}  // namespace dm
