#pragma once
// Contacts read from another address book's file, before they are fitted
// into entry lines (FitContacts, bookcontacts.h). The readers are in vcard.h and csv.h.
#include "core/errors.h"

#include <QList>
#include <QString>

// One phone number of a card or row: a card with three numbers gives three.
struct Contact
{
    QString name;   // as the file gives it; empty when the card has none
    QString remark; // the number's type in French, or the organisation
    QString number; // as written in the file
    QString notes;  // '\n' between lines; meaningful when hasNotes
    bool hasNotes = false;
    int line = 0;   // line of the file where the card or row begins
};

struct ContactFile
{
    QList<Contact> contacts;  // in file order
    int withoutNumber = 0;    // cards or rows left out for want of a number
};

// A contacts file that cannot be read as vCard or CSV: not one of them,
// truncated, binary or too large. The French message names the file and,
// when there is one, the line.
class EImportError : public EFileError
{
public:
    EImportError(const QString &fileName, int line, const QString &reason);
    int line() const { return m_line; }

private:
    int m_line;
};

// Larger files are refused before they are read.
constexpr qint64 MaxContactsFileBytes = 64 * 1024 * 1024;

// Reads the vCard or CSV file at path: vCard when its text begins with
// BEGIN:VCARD (or its name ends with .vcf or .vcard), CSV otherwise.
// Throws EFileError when it cannot be read, EImportError when it is not a
// valid contacts file; returns every contact of the file otherwise.
ContactFile ReadContactsFile(const QString &path);

// True for the names that ReadContactsFile takes: .vcf, .vcard, .csv, in any
// letter case.
bool IsContactsFileName(const QString &path);

// French words for a phone number's type, from the words of a label or of a
// vCard TYPE ("cell", "home", "Work Fax", "Téléphone (bureau)"...): "mobile",
// "domicile", "travail", "bureau", "fax bureau"... Returns "" when the words
// say nothing about the number ("voice", "pref", "other"); returns the label
// itself, trimmed, when it holds words of its own ("Maman", "Chalet").
QString FrenchPhoneType(const QString &label);
