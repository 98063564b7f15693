// The end of a test in the results database: the session row closed and the student counted in the
// group's row, in one guarded write.
#pragma once

#include <QDateTime>
#include <functional>
#include <string>

#include "db/GuardedWrite.h"

namespace dm {

class EventLog;
class MessageSink;
struct TSessionContext;
namespace db {
class Row;
}

// The results writes of the end of a test work on the services alone.
using TCompletionEnv = TServices;

// The date-time every earlier date is later than (day 0 of the engine's date-time as a number).
QDateTime ZeroDate();
// The group's end date of a row: NULL or an empty text reads as ZeroDate().
QDateTime GroupEndDate(const db::Row& row, const std::string& column = "enddate");

// The fifth failure's texts: "Код 4" with ". " before the error, the three-line box.
db::FatalTexts CloseSessionFatalTexts();

// The session finished and its group counted, in one guarded write (answer-save pauses). In control
// mode the session row is checked first, as a save checks it: taken over, finished or gone, nothing is
// written and the program ends with the guard's message. False after a fatal ending; the session row
// then stays as it was.
bool CloseSession(TCompletionEnv& env);

// "<login> завершил тестирование", then an empty line. Never throws.
void LogTestEnd(EventLog* log, const std::string& keptLogin);

}  // namespace dm
