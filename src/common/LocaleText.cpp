/*
 * Formats dates and times by the system locale, leaving the zone out of long times.
 */
#include "common/LocaleText.h"

#include <QLocale>

namespace dm {

QString SystemShortDate(const QDate& d) { return QLocale::system().toString(d, QLocale::ShortFormat); }

QString SystemLongTime(const QTime& t) {
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    // Trimming drops the space the zone leaves.
    return QLocale::system().toString(t, f.trimmed());
}

}  // namespace dm
