// Button pictures of the sign-in subsystem's windows that the shared artwork does not carry, drawn in
// the same glossy style.
#pragma once

#include <QPixmap>

namespace dm::art {

QPixmap ButtonStartTest();  // «Начать тестирование», green with a right triangle, 156 x 25
QPixmap ButtonHelpRules();  // "Помощь", blue with "?", 82 x 25
QPixmap ButtonOkRules();    // «OK», green with a check mark, 82 x 25

}  // namespace dm::art
