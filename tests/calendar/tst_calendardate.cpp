// The French date line and the rules of the calendar grid's date, without
// any widget.
#include "core/calendar/datesteps.h"
#include "core/calendar/frenchdate.h"

#include <QDate>
#include <QTest>

namespace {

// Counts the changes, as the grid raises OnChange for each.
class CountingDate : public CalendarDate
{
public:
    using CalendarDate::CalendarDate;
    // Incremented by DateChanged; setters() expects one increment when a setter returns true, and
    // none when it returns false or throws.
    int changes = 0;

protected:
    // Overrides the hook that CalendarDate calls after a change, so the counter measures how often
    // the base class reports a change.
    void DateChanged() override { ++changes; }
};

// Builds "day/month/year" with no zero padding, the same shape as the start and after strings in
// the data tables: 1 February 2001 gives "1/2/2001".
QString dmy(const CalendarDate &d)
{
    return QStringLiteral("%1/%2/%3").arg(d.Day()).arg(d.Month()).arg(d.Year());
}

} // namespace

// Runs the date formatter, the weekday and month-length functions, the CalendarDate setters and
// the DateSteps moves on plain values, with no window.
class TestCalendarDate : public QObject
{
    Q_OBJECT
private slots:
    void formatTheDate_data();
    void formatTheDate();
    void weekdayAndMonthLengthAgreeWithQDate();
    void setters_data();
    void setters();
    void steps_data();
    void steps();
    void resetTo_data();
    void resetTo();
};

// The rows span years 1 to 9999 in the proleptic Gregorian calendar. 4 and 15 October 1582 are
// both valid dates eleven days apart, so Monday plus eleven days gives Friday. The first of a
// month is written "1°" and other days as plain numbers. An impossible date yields an empty
// string.
void TestCalendarDate::formatTheDate_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("expected");

    // Every month name and every weekday name appears at least once.
    QTest::newRow("year 1, first day") << 1 << 1 << 1 << QStringLiteral("Le lundi 1° janvier 1");
    QTest::newRow("year 1, December") << 1 << 12 << 1 << QStringLiteral("Le samedi 1° décembre 1");
    QTest::newRow("6th century") << 10 << 3 << 500 << QStringLiteral("Le mercredi 10 mars 500");
    QTest::newRow("before the Gregorian reform") << 4 << 10 << 1582 << QStringLiteral("Le lundi 4 octobre 1582");
    QTest::newRow("first Gregorian day") << 15 << 10 << 1582 << QStringLiteral("Le vendredi 15 octobre 1582");
    QTest::newRow("leap day of a 400th year") << 29 << 2 << 1600 << QStringLiteral("Le mardi 29 fevrier 1600");
    QTest::newRow("18th century") << 14 << 7 << 1789 << QStringLiteral("Le mardi 14 juillet 1789");
    QTest::newRow("19th century") << 2 << 12 << 1804 << QStringLiteral("Le dimanche 2 décembre 1804");
    QTest::newRow("first of August") << 1 << 8 << 1914 << QStringLiteral("Le samedi 1° août 1914");
    QTest::newRow("November") << 11 << 11 << 1918 << QStringLiteral("Le lundi 11 novembre 1918");
    QTest::newRow("September") << 3 << 9 << 1939 << QStringLiteral("Le dimanche 3 septembre 1939");
    QTest::newRow("June") << 6 << 6 << 1944 << QStringLiteral("Le mardi 6 juin 1944");
    QTest::newRow("May") << 8 << 5 << 1945 << QStringLiteral("Le mardi 8 mai 1945");
    QTest::newRow("15 March 1999") << 15 << 3 << 1999 << QStringLiteral("Le lundi 15 mars 1999");
    QTest::newRow("1 April 1999") << 1 << 4 << 1999 << QStringLiteral("Le jeudi 1° avril 1999");
    QTest::newRow("1 January 2000") << 1 << 1 << 2000 << QStringLiteral("Le samedi 1° janvier 2000");
    QTest::newRow("leap day 2000") << 29 << 2 << 2000 << QStringLiteral("Le mardi 29 fevrier 2000");
    QTest::newRow("21st century") << 15 << 12 << 2026 << QStringLiteral("Le mardi 15 décembre 2026");
    QTest::newRow("year 9999, first day") << 1 << 1 << 9999 << QStringLiteral("Le vendredi 1° janvier 9999");
    QTest::newRow("last day") << 31 << 12 << 9999 << QStringLiteral("Le vendredi 31 décembre 9999");
    // 1900 is divisible by 100 but not by 400, so it has no leap day, whereas 1600 and 2000 do.
    QTest::newRow("no 29 February 1900") << 29 << 2 << 1900 << QString();
    QTest::newRow("no 31 April") << 31 << 4 << 1999 << QString();
    QTest::newRow("no year 0") << 1 << 1 << 0 << QString();
    QTest::newRow("no year 10000") << 1 << 1 << 10000 << QString();
}

void TestCalendarDate::formatTheDate()
{
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(QString, expected);
    // FormatTheDate takes day, month and year as separate ints and returns the whole sentence, or
    // an empty QString for the last four rows.
    QCOMPARE(FormatTheDate(day, month, year), expected);
}

void TestCalendarDate::weekdayAndMonthLengthAgreeWithQDate()
{
    // QDate counts in the proleptic Gregorian calendar as well: every day of
    // years 1 to 9999 must agree (QDate: Monday = 1 ... Sunday = 7).
    for (int year = 1; year <= 9999; ++year) {
        for (int month = 1; month <= 12; ++month) {
            // The month length must match QDate before the days of that month are tested, so the
            // inner loop's bound is known to be right.
            const int days = CalendarDate::DaysInMonth(month, year);
            if (days != QDate(year, month, 1).daysInMonth())
                QFAIL(qPrintable(QStringLiteral("length of %1/%2").arg(month).arg(year)));
            for (int day = 1; day <= days; ++day) {
                // Maps QDate's Monday = 1 ... Sunday = 7 onto Sunday = 1 ... Saturday = 7, the
                // numbering GregorianWeekday is checked against. For example, Sunday gives 7 % 7 +
                // 1 = 1, Monday gives 1 % 7 + 1 = 2, and Saturday gives 6 % 7 + 1 = 7.
                const int expected = QDate(year, month, day).dayOfWeek() % 7 + 1;
                // A QFAIL whose message names the date, rather than a bare comparison, reports
                // which of the roughly 3.65 million days disagrees.
                if (GregorianWeekday(day, month, year) != expected)
                    QFAIL(qPrintable(QStringLiteral("weekday of %1/%2/%3").arg(day).arg(month).arg(year)));
            }
            // The day after the last must be rejected, for example 32 January, or 29 February
            // 1999.
            if (CalendarDate::IsValidDate(days + 1, month, year))
                QFAIL(qPrintable(QStringLiteral("day after %1/%2/%3").arg(days).arg(month).arg(year)));
        }
    }
    // Weekday 0 marks an invalid date: a thirteenth month, 29 February of a year without a leap
    // day, or year 0.
    QCOMPARE(GregorianWeekday(1, 13, 2000), 0);
    QCOMPARE(GregorianWeekday(29, 2, 1900), 0);
    QCOMPARE(GregorianWeekday(1, 1, 0), 0);
}

// Each row starts from a valid date and calls one setter ('d', 'm' or 'y') with value. It then
// expects the return value, whether EDateError was thrown, and the resulting date. Out-of-range
// values and unchanged values quietly return false. A month or year that would leave the current
// day invalid, and a year above 9999, throw instead and keep the date.
void TestCalendarDate::setters_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<char>("element");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("error");
    QTest::addColumn<QString>("after");

    QTest::newRow("day below 1") << "15/3/1999" << 'd' << 0 << false << false << "15/3/1999";
    QTest::newRow("month below 1") << "15/3/1999" << 'm' << 0 << false << false << "15/3/1999";
    QTest::newRow("year below 1") << "15/3/1999" << 'y' << 0 << false << false << "15/3/1999";
    QTest::newRow("negative year") << "15/3/1999" << 'y' << -4 << false << false << "15/3/1999";
    // A month of 13 returns false quietly, while a year of 10000 throws, as the last row shows.
    QTest::newRow("month above 12") << "15/3/1999" << 'm' << 13 << false << false << "15/3/1999";
    QTest::newRow("day beyond April") << "15/4/1999" << 'd' << 31 << false << false << "15/4/1999";
    QTest::newRow("day 29 in a short February") << "1/2/1999" << 'd' << 29 << false << false << "1/2/1999";
    QTest::newRow("same day") << "15/3/1999" << 'd' << 15 << false << false << "15/3/1999";
    QTest::newRow("same month") << "15/3/1999" << 'm' << 3 << false << false << "15/3/1999";
    QTest::newRow("same year") << "15/3/1999" << 'y' << 1999 << false << false << "15/3/1999";
    QTest::newRow("day") << "15/3/1999" << 'd' << 31 << true << false << "31/3/1999";
    // A new month keeps the day when it still fits: 29 January 2000 becomes 29 February 2000,
    // since 2000 is a leap year.
    QTest::newRow("month keeping the day") << "29/1/2000" << 'm' << 2 << true << false << "29/2/2000";
    QTest::newRow("year to 9999") << "1/1/1" << 'y' << 9999 << true << false << "1/1/9999";
    QTest::newRow("month without the day") << "31/3/1999" << 'm' << 4 << false << true << "31/3/1999";
    QTest::newRow("year without 29 February") << "29/2/2000" << 'y' << 2001 << false << true << "29/2/2000";
    QTest::newRow("year above 9999") << "15/3/1999" << 'y' << 10000 << false << true << "15/3/1999";
}

void TestCalendarDate::setters()
{
    QFETCH(QString, start);
    QFETCH(char, element);
    QFETCH(int, value);
    QFETCH(bool, changed);
    QFETCH(bool, error);
    QFETCH(QString, after);

    const QStringList p = start.split(u'/');
    // Each start string has three parts, passed to the constructor as day, month and year in that
    // order.
    CountingDate date(p[0].toInt(), p[1].toInt(), p[2].toInt());
    bool result = false;
    bool raised = false;
    try {
        // Any element other than 'd' or 'm' selects SetYear. result stays false when the setter
        // throws, which is why every error row expects changed to be false.
        result = element == 'd' ? date.SetDay(value) : element == 'm' ? date.SetMonth(value) : date.SetYear(value);
    } catch (const EDateError &e) {
        raised = true;
        QVERIFY(!e.message().isEmpty());
    }
    QCOMPARE(raised, error);
    QCOMPARE(result, changed);
    QCOMPARE(dmy(date), after);
    QCOMPARE(date.changes, changed ? 1 : 0);
}

// Every step first moves the day to 1, then changes the month or the year: 31 January goes to 1
// February, and December goes to January of the next year. In year 1, AnMoins leaves the year at
// 1, and MoisMoins in January wraps to December of year 1 without error. Past 9999 EDateError is
// thrown after the day and month have already moved, so 15 December 9999 ends as 1 January 9999.
void TestCalendarDate::steps_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("error");

    QTest::newRow("31 January, month up") << "31/1/1999" << "MoisPlus" << "1/2/1999" << false;
    QTest::newRow("December, month up") << "15/12/1999" << "MoisPlus" << "1/1/2000" << false;
    QTest::newRow("31 December 9998, month up") << "31/12/9998" << "MoisPlus" << "1/1/9999" << false;
    QTest::newRow("January, month down") << "10/1/2000" << "MoisMoins" << "1/12/1999" << false;
    QTest::newRow("31 March, month down") << "31/3/1999" << "MoisMoins" << "1/2/1999" << false;
    QTest::newRow("29 February, year up") << "29/2/2000" << "AnPlus" << "1/2/2001" << false;
    QTest::newRow("29 February, year down") << "29/2/2000" << "AnMoins" << "1/2/1999" << false;
    QTest::newRow("year 1, year down") << "15/6/1" << "AnMoins" << "1/6/1" << false;
    QTest::newRow("January of year 1, month down") << "20/1/1" << "MoisMoins" << "1/12/1" << false;
    QTest::newRow("December 9999, month up") << "15/12/9999" << "MoisPlus" << "1/1/9999" << true;
    QTest::newRow("year 9999, year up") << "15/5/9999" << "AnPlus" << "1/5/9999" << true;
}

void TestCalendarDate::steps()
{
    QFETCH(QString, start);
    QFETCH(QString, step);
    QFETCH(QString, after);
    QFETCH(bool, error);

    const QStringList p = start.split(u'/');
    CalendarDate date(p[0].toInt(), p[1].toInt(), p[2].toInt());
    bool raised = false;
    try {
        if (step == u"MoisPlus")
            DateSteps::MoisPlus(date);
        else if (step == u"MoisMoins")
            DateSteps::MoisMoins(date);
        else if (step == u"AnPlus")
            DateSteps::AnPlus(date);
        else
            DateSteps::AnMoins(date);
    } catch (const EDateError &e) {
        raised = true;
        // The message must name the 9999 limit.
        QVERIFY(e.message().contains(u"9999"));
    }
    QCOMPARE(raised, error);
    QCOMPARE(dmy(date), after);
}

// ResetTo moves the shown date to today's day, month and year. The expected values match setting
// the day first, which is skipped silently when it does not fit the shown month, then the month
// and the year, which throw when the day no longer fits. For example, 30 April shown with today 31
// March keeps 30 and gives 30 March. 1 February 2001 shown with today 30 June 2026 keeps 1 and
// gives 1 June 2026.
void TestCalendarDate::resetTo_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("error");

    QTest::newRow("any date") << "10/10/1999" << "15/3/2026" << "15/3/2026" << false;
    QTest::newRow("30 April shown, today 31 March") << "30/4/1999" << "31/3/1999" << "30/3/1999" << false;
    QTest::newRow("1 February shown, today the 30th") << "1/2/2001" << "30/6/2026" << "1/6/2026" << false;
    QTest::newRow("1 February shown, today the 31st") << "1/2/2001" << "31/1/2027" << "1/1/2027" << false;
    // The day 29 fits March; February of 2001 lacks it: the year is never set.
    QTest::newRow("today 29 February, 2001 shown") << "15/3/2001" << "29/2/2000" << "29/3/2001" << true;
}

void TestCalendarDate::resetTo()
{
    QFETCH(QString, shown);
    QFETCH(QString, today);
    QFETCH(QString, after);
    QFETCH(bool, error);

    const QStringList s = shown.split(u'/');
    const QStringList t = today.split(u'/');
    CalendarDate date(s[0].toInt(), s[1].toInt(), s[2].toInt());
    bool raised = false;
    try {
        DateSteps::ResetTo(date, t[0].toInt(), t[1].toInt(), t[2].toInt());
    } catch (const EDateError &) {
        raised = true;
    }
    QCOMPARE(raised, error);
    // In the error row the date is left partly moved: 29 March 2001 has the new day, but neither
    // the month nor the year changed.
    QCOMPARE(dmy(date), after);
}

QTEST_APPLESS_MAIN(TestCalendarDate)
#include "tst_calendardate.moc"
