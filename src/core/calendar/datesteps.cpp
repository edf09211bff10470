/*
 * Validates and changes the calendar date one element at a time, over years 1 to 9999 of the
 * Gregorian calendar. Every change goes through assign, which checks the whole date first, so a
 * failed setting throws EDateError and leaves all three elements as they were; DateChanged runs
 * only after a real change. The month and year steps first set the day to 1, which every month
 * has, so only their year setting can fail.
 */
#include "core/calendar/datesteps.h"

namespace {

QString dateText(int day, int month, int year)
{
    return QStringLiteral("%1/%2/%3").arg(day, 2, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0')).arg(year);
}

[[noreturn]] void throwInvalid(int day, int month, int year)
{
    // Years beyond 9999 get their own message; every other failure names the date that does not
    // exist.
    if (year > 9999)
        throw EDateError(QStringLiteral("Date incorrecte : l'année %1 dépasse 9999, la dernière année du calendrier")
                             .arg(year));
    throw EDateError(QStringLiteral("Date incorrecte : le %1 n'existe pas").arg(dateText(day, month, year)));
}

} // namespace

CalendarDate::CalendarDate(int day, int month, int year)
{
    if (!IsValidDate(day, month, year))
        throwInvalid(day, month, year);
    m_day = day;
    m_month = month;
    m_year = year;
}

bool CalendarDate::IsLeapYear(int year)
{
    // For example, year 100 is not leap and year 400 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int CalendarDate::DaysInMonth(int month, int year)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Returning 0 makes IsValidDate fail for any day in such a month.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool CalendarDate::IsValidDate(int day, int month, int year)
{
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year);
}

void CalendarDate::assign(int day, int month, int year)
{
    if (!IsValidDate(day, month, year))
        throwInvalid(day, month, year);
    m_day = day;
    m_month = month;
    m_year = year;
    DateChanged();
}

bool CalendarDate::SetDay(int value)
{
    // Bounded by the current month, so SetDay never reaches a throwing assign.
    if (value < 1 || value > DaysThisMonth() || value == m_day)
        return false;
    assign(value, m_month, m_year);
    return true;
}

bool CalendarDate::SetMonth(int value)
{
    if (value < 1 || value > 12 || value == m_month)
        return false;
    assign(m_day, value, m_year);
    return true;
}

bool CalendarDate::SetYear(int value)
{
    // No upper bound here: 10000 reaches assign and throws, and so does moving 29 February to a
    // non-leap year.
    if (value < 1 || value == m_year)
        return false;
    assign(m_day, m_month, value);
    return true;
}

namespace DateSteps {

void MoisPlus(CalendarDate &date)
{
    date.SetDay(1);
    // At December 9999 the month becomes January before SetYear(10000) throws, which leaves
    // January of 9999.
    if (date.Month() == 12) {
        date.SetMonth(1);
        date.SetYear(date.Year() + 1);
    } else {
        date.SetMonth(date.Month() + 1);
    }
}

void MoisMoins(CalendarDate &date)
{
    date.SetDay(1);
    if (date.Month() == 1) {
        date.SetMonth(12);
        // From January of year 1, SetYear(0) returns false, so the date ends in December of year
        // 1.
        date.SetYear(date.Year() - 1);
    } else {
        date.SetMonth(date.Month() - 1);
    }
}

void AnPlus(CalendarDate &date)
{
    date.SetDay(1);
    date.SetYear(date.Year() + 1);
}

void AnMoins(CalendarDate &date)
{
    date.SetDay(1);
    date.SetYear(date.Year() - 1);
}

void ResetTo(CalendarDate &date, int day, int month, int year)
{
    date.SetDay(day);
    date.SetMonth(month);
    date.SetYear(year);
}

} // namespace DateSteps
