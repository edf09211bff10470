#pragma once
// Contacts read from another address book's file, before they are fitted
// into entry lines (bookcontacts.h). The readers are in vcardreader.h and
// csv.h; contacts.h picks one for a file.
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
    QString family; // the family name when the file gives it apart (N, Last Name)
};

// A card or row that could not be read, passed over while the others were
// read: its line and the French reason.
struct SkippedCard
{
    int line = 0;
    QString reason;
};

struct ContactFile
{
    QList<Contact> contacts;  // in file order
    int withoutNumber = 0;    // cards or rows left out for want of a number
    QList<SkippedCard> skipped; // unreadable cards, in file order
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
