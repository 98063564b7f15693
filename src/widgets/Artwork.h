// The program's own pictures, drawn at run time: window decoration, button faces, glyphs.
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <vector>

namespace dm::art {

// Decoration picture number n (1..15); an empty pixmap for 9 and unknown numbers.
QPixmap Image(int n);

// Command buttons with their words on them.
QPixmap ButtonCancel();     // "Отмена", red with a cross, 82 x 25
QPixmap ButtonProceed();    // "Далее", green with a right triangle, 82 x 25
QPixmap ButtonOk();         // "Ок", 82 x 25
QPixmap ButtonPrev();       // "Предыдущий", 109 x 25
QPixmap ButtonNext();       // "Следующий", 109 x 25
QPixmap ButtonEnd();        // "Завершить", 181 x 25
QPixmap ButtonHelp();       // "Справка", 82 x 25
QPixmap ButtonStartTest();  // «Начать тестирование», green with a right triangle, 156 x 25
QPixmap ButtonHelpRules();  // "Помощь", blue with "?", 82 x 25 (test information screen)
QPixmap ButtonOkRules();    // «OK», green with a check mark, 82 x 25 (rules screen)
QPixmap Clock();            // 37 x 37 round clock face

// The words of every command button above, the part of the button they are drawn in and their font.
struct ButtonCaption {
    QString text;
    QRectF room;
    QFont font;
};
std::vector<ButtonCaption> ButtonCaptions();

enum class NavKind { Unanswered, Answered, Current };
QPixmap NavButton(NavKind kind);  // 19 x 19
QPixmap RankButton();             // 19 x 19

// Answer box glyphs, 14 x 14.
QPixmap RoundGlyph(bool checked);
QPixmap SquareGlyph(bool checked);

// Font family used by the artwork's lettering.
QString LetteringFamily();

}  // namespace dm::art
