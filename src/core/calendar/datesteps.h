#pragma once
// The date of the calendar grid and the rules by which it is set, one element
// at a time, plus the steps of the calendar window's buttons. Years 1 to 9999
// of the Gregorian calendar, extended backwards to year 1.
#include "core/errors.h"

// Raised when a setting would give a date that does not exist; the date is
// kept as it was.
class EDateError : public Exception
{
public:
    using Exception::Exception;
};

class CalendarDate
{
public:
    // Starts on the given date; throws EDateError when it does not exist.
    CalendarDate(int day, int month, int year);
    virtual ~CalendarDate() = default;

    int Day() const { return m_day; }
    int Month() const { return m_month; }
    int Year() const { return m_year; }

    // Each setter changes one element and keeps the other two:
    // - a value below 1 changes nothing;
    // - a month above 12, or a day beyond the days of the month shown,
    //   changes nothing;
    // - the value already set changes nothing and calls no DateChanged;
    // - otherwise, when the result exists, the element changes, DateChanged
    //   runs and true is returned; when it does not (a year above 9999, or a
    //   day that the new month or year does not have), EDateError is thrown
    //   and the previous date is kept.
    // Returns false when nothing changed.
    bool SetDay(int value);
    bool SetMonth(int value);
    bool SetYear(int value);

    int DaysThisMonth() const { return DaysInMonth(m_month, m_year); }

    static bool IsLeapYear(int year);
    // Days of month in year; 0 for a month outside 1..12.
    static int DaysInMonth(int month, int year);
    static bool IsValidDate(int day, int month, int year);

protected:
    // Runs after every change of the date, never after a setting that
    // changed nothing.
    virtual void DateChanged() {}

private:
    void assign(int day, int month, int year);

    int m_day = 1;
    int m_month = 1;
    int m_year = 1;
};

// The calendar window's buttons. Each first sets the day to 1, so a step by
// month or year lands on the first of the target month. The elements are set
// one by one under the rules above: a step below year 1 leaves the year as it
// is, a step beyond 31 December 9999 throws EDateError after the settings
// that did succeed.
namespace DateSteps {

void MoisPlus(CalendarDate &date);
void MoisMoins(CalendarDate &date);
void AnPlus(CalendarDate &date);
void AnMoins(CalendarDate &date);

// Sets day, then month, then year, each under the rules: a day that the month
// shown lacks is skipped, and a month that lacks the day shown throws
// EDateError before the year is set.
void ResetTo(CalendarDate &date, int day, int month, int year);

} // namespace DateSteps
