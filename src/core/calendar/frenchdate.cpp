/*
 * Builds the French date line "Le <weekday> <day> <month> <year>" from a numeric day, month and
 * year. FormatTheDate checks the date, gets its weekday number from GregorianWeekday, then looks
 * up the weekday and month names in tables indexed from 1. A date that does not exist gives an
 * empty text.
 */
#include "core/calendar/frenchdate.h"

#include "core/calendar/datesteps.h"

namespace {

const char16_t *const MonthNames[12] = {
    u"janvier", u"fevrier", u"mars",      u"avril",   u"mai",      u"juin",
    u"juillet", u"août",    u"septembre", u"octobre", u"novembre", u"décembre",
};

const char16_t *const WeekdayNames[7] = {
    u"dimanche", u"lundi", u"mardi", u"mercredi", u"jeudi", u"vendredi", u"samedi",
};

} // namespace

int GregorianWeekday(int day, int month, int year)
{
    // Sakamoto's method: 0 = Sunday. January and February count as months of
    // the previous year, so that the leap day falls at the end of the year.
    static const int offsets[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (!CalendarDate::IsValidDate(day, month, year))
        return 0;
    if (month < 3)
        --year;
    // Example: 15 March 1999 gives 1999+499-19+4+2+15 = 2500, and 2500 % 7 = 1, a Monday.
    const int w = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
    // Moves 0..6 to 1..7, which leaves 0 free to mean an invalid date.
    return w + 1;
}

QString FrenchMonthName(int month)
{
    if (month < 1 || month > 12)
        return QString();
    // The tables start at 0, so the month is shifted down by one.
    return QString::fromUtf16(MonthNames[month - 1]);
}

QString FrenchWeekdayName(int weekday)
{
    if (weekday < 1 || weekday > 7)
        return QString();
    return QString::fromUtf16(WeekdayNames[weekday - 1]);
}

QString FormatTheDate(int day, int month, int year)
{
    if (!CalendarDate::IsValidDate(day, month, year))
        return QString();
    const QString dayText = day == 1 ? QStringLiteral("1°") : QString::number(day);
    return QStringLiteral("Le ") + FrenchWeekdayName(GregorianWeekday(day, month, year)) + u' ' + dayText + u' '
        + FrenchMonthName(month) + u' ' + QString::number(year);
}
