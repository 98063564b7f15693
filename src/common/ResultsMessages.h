// The coded messages of the results writes and of the session guard, kept in one place.
#pragma once

#include <QString>

namespace dm::msg {

// The answer save's fifth failure: the error text follows the log line with no separator.
inline QString Code4SaveLog() {
    return QString::fromUtf8("Код 4. Ошибка сохранения ответа в файл результатов");
}
// The end of the test's fifth failure: ". " and then the error text.
inline QString Code4EndLog() {
    return QString::fromUtf8("Код 4. Ошибка сохранения ответа в файл результатов. ");
}
// The box of both, three lines separated by carriage returns.
inline QString Code4Box() {
    return QString::fromUtf8(
        "Код 4. Ошибка сохранения ответа в файл результатов (*.res).\r"
        "Попробуйте перезапустить программу и продолжить тестирование (под теми же логином и паролем).\r"
        "Обратитесь к организатору тестирования.");
}

// The questionnaire write's fifth failure; the box text ends in a carriage return.
inline QString Code5Log() { return QString::fromUtf8("Код 5. Ошибка сохранения результатов анкеты. "); }
inline QString Code5Box() { return QString::fromUtf8("Код 5. Ошибка сохранения результатов анкеты.\r"); }

// The session guard: the session row is gone, or another station has taken the session over. The log
// holds the first line of Код 18 only.
inline QString Code19() { return QString::fromUtf8("Код 19. Ошибка идентификации сеанса тестирования"); }
inline QString Code18Log() {
    return QString::fromUtf8(
        "Код 18. Ошибка. Зафиксирован ввод Вашего логина и пароля с другого компьютера!");
}
inline QString Code18Box() {
    return Code18Log() + QString::fromUtf8(
                             "\r\nСеанс тестирования прерван.\r\nОбратитесь к ответственному за проведение "
                             "тестирования.");
}

}  // namespace dm::msg
