#pragma once
// Contacts as CSV, the table that address books and spreadsheets export.
//
// Reading: the first line names the columns. Known names, compared without
// letter case, accents or punctuation:
//   Google Contacts: First Name, Middle Name, Last Name (or Given Name,
//     Additional Name, Family Name), Name, Organization Name (Organization 1 -
//     Name), Notes, Phone N - Label / Type with Phone N - Value (several
//     numbers in one value are separated by " ::: "), Custom Field N - Label /
//     Type with Custom Field N - Value;
//   Outlook: First Name, Middle Name, Last Name, Company, Notes and its phone
//     columns (Mobile Phone, Business Phone, Home Fax...), also in French
//     (Prénom, Nom, Société, Téléphone (bureau)...);
//   simple tables: Nom, Téléphone, Remarque (also Name, Phone, Numéro, Société,
//     Notes...).
// "Nom" is the family name when a given-name column exists, else the whole
// name. Any column whose name speaks of a phone (téléphone, phone, mobile,
// fax...) is a number column; its name gives the number's type.
// The separator is the comma, the semicolon or the tab, whichever the first
// line holds most. Quoted fields may hold separators, doubled quotes and line
// breaks. The text is UTF-8 (with or without byte order mark; UTF-16 with one)
// when it is valid UTF-8, else Windows-1252.
// Each number of a row gives one contact: name = the name column, else given,
// middle and family names, else the organisation; remark = the Remarque column
// (or a custom field labelled "Remarque") when there is one, else the number's
// type in French, else the organisation; notes = the Notes column when not
// empty. A row without number gives no contact and is counted, unless the
// table has a remark (then it is an entry without number).
//
// Writing: UTF-8 without byte order mark, CR LF between rows, Google Contacts'
// columns: First Name (the whole name), Notes, Phone 1 - Label (Mobile, Home,
// Work... when the remark is such a type), Phone 1 - Value (the number as
// stored), Custom Field 1 - Label ("Remarque") and Custom Field 1 - Value (the
// remark, given back exactly on reading). An empty notes file and no notes
// file both give an empty Notes field; a number holding " ::: " reads back as
// two numbers.
#include "core/interchange/contact.h"

#include <QByteArray>

// Throws EImportError (naming fileName and the line) for a first line that
// names no number column or no name column, a quoted field left open at the
// end (a truncated file), binary or oversized input; returns the contacts.
ContactFile ReadCsv(const QByteArray &data, const QString &fileName);

// The table of the given entries, as described above.
QByteArray WriteCsv(const QList<Contact> &entries);
