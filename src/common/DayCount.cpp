/*
 * Splits a day count into a date and a time of day and joins them back.
 */
#include "common/DayCount.h"

#include <cmath>

namespace dm {

namespace {

constexpr qint64 kMsPerDay = 86400000;

QDate DayZero() { return QDate(1899, 12, 30); }

}  // namespace

DayParts DayPartsOf(double days) {
    const double whole = std::trunc(days);
    qint64 day = static_cast<qint64>(whole);
    // The fraction loses its sign here: -1.25 gives 29.12.1899, 06:00.
    qint64 ms = std::llround(std::fabs(days - whole) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {  // rounded up to the next midnight
        ms -= kMsPerDay;
        ++day;
    }
    return {DayZero().addDays(day), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms))};
}

QDateTime LocalDateTimeOfDays(double days) {
    const DayParts p = DayPartsOf(days);
    return QDateTime(p.date, p.time);
}

double DaysOfDateTime(const QDateTime& t) {
    const QDateTime local = t.toLocalTime();
    const auto day = static_cast<double>(DayZero().daysTo(local.date()));
    const double frac = local.time().msecsSinceStartOfDay() / static_cast<double>(kMsPerDay);
    // Below zero the fraction is subtracted, mirroring DayPartsOf: 29.12.1899 06:00 becomes -1 -
    // 0.25 = -1.25.
    return day >= 0 ? day + frac : day - frac;
}

}  // namespace dm
