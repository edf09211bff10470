#pragma once
// The calendar window's date line, written out in French:
// "Le lundi 15 mars 1999", "Le jeudi 1° avril 1999".
#include <QString>

// Weekday of a date in the Gregorian calendar, extended backwards to year 1:
// 1 for Sunday to 7 for Saturday; 0 for a date that does not exist (years
// 1 to 9999 only).
int GregorianWeekday(int day, int month, int year);

// French month name, 1 = "janvier" ... 12 = "décembre" ("fevrier" carries no
// accent); "" outside 1..12.
QString FrenchMonthName(int month);

// French weekday name, 1 = "dimanche" ... 7 = "samedi"; "" outside 1..7.
QString FrenchWeekdayName(int weekday);

// "Le " + weekday + " " + day + " " + month + " " + year, the first of the
// month written "1°"; numbers without leading zeros; no comma, no final
// period. Returns "" for a date that does not exist.
QString FormatTheDate(int day, int month, int year);
