// Date-times held as days since 30.12.1899: the whole days give the date, the fraction the time of day
// (below zero the fraction still counts forward from midnight). The conversions build the date and the
// time of day apart, so no local date-time of 1899 enters: the offset a zone had then (Moscow +2:30:17)
// never shifts a date of today.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace dm {

struct DayParts {
    QDate date;
    QTime time;  // to the millisecond
};

// The date and time of day the count stands for, with no time zone at all.
DayParts DayPartsOf(double days);
// The same as a local date-time.
QDateTime LocalDateTimeOfDays(double days);
// A date-time's local date and time of day as days since 30.12.1899.
double DaysOfDateTime(const QDateTime& t);

}  // namespace dm
