// What every window of the program shares besides its decoration: the form fonts and the key it swallows.
#pragma once

#include <QFont>

class QKeyEvent;

namespace dm {

// Registers the fallbacks of the form font "MS Sans Serif" (once per process).
void InstallFontSubstitutes();
// The form font at a point size.
QFont FormFont(int pointSize, bool bold = false);
// The font face "Tahoma" with its substitutes on this platform.
QFont TahomaFont(int pointSize, bool bold = false);

// Alt+F4, the key the windows of the program swallow.
bool IsAltF4(const QKeyEvent* e);

}  // namespace dm
