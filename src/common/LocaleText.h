// Dates and times in the system's own formats (log lines, the task database's date on screen).
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace dm {

QString SystemShortDate(const QDate& d);
// The long time format without the time-zone part.
QString SystemLongTime(const QTime& t);

}  // namespace dm
