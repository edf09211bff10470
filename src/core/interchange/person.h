#pragma once
// A person as other address books see one: the book's entries of one name
// gathered, with their numbers, their notes and an identifier that stays the
// same from one export to the next. One person is one vCard card (export,
// CardDAV); reading a card gives a person back.
#include "core/interchange/contact.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

struct PersonPhone
{
    QString remark; // the entry's remark, exactly
    QString number; // as stored; empty for an entry without number
};

struct Person
{
    QString name;
    QList<PersonPhone> phones; // one per entry, in book (or card) order
    QString notes;             // '\n' between lines; meaningful when hasNotes
    bool hasNotes = false;
    QString uid;               // the card's UID; PersonUid for the book's persons
    QString family;            // read only: the family name when the card gives one
    int line = 0;              // read only: the line where the card begins
};

// The notes of an entry, by the name of its notes file (the name window,
// characters 1 to 20, trimmed): true and the text in *notes when the entry
// has a notes file (an empty one counts); false when there is none. May
// throw EFileError when one cannot be read.
using NotesReader = std::function<bool(const QString &name, QString *notes)>;

// "urn:uuid:" and a name-based UUID (version 5) of the book's file name
// (without its folder) and the entry name: the same for the same person in
// the same book, on every machine, from one export to the next. GroupPersons
// gives a name longer than 20 characters the UID of its first 20 (what it was
// before names went out whole) unless another person shares them.
QString PersonUid(const QString &bookName, const QString &name);

// The persons of a book's lines (in list order): entries whose names (the
// whole name field) are the same become one person, at the place of the
// first, with one phone per entry and the notes of its notes file once (read
// through notes, which may be empty: no notes); persons whose names differ
// only after the 20th character share one notes file, and each carries it. Lines whose name is empty are left out (counted in
// *skipped).
QList<Person> GroupPersons(const QList<QByteArray> &lines, const NotesReader &notes, const QString &bookName,
                           int *skipped = nullptr);

// The same from entries already read (ExportContacts): the entries of one
// name, wherever they are, gathered at the first.
QList<Person> GroupPersons(const QList<Contact> &entries, const QString &bookName);

// What starts each remark line of PersonNote; the vCard reader finds the
// remarks again by it.
inline const QString RemarkPrefix = QStringLiteral("Remarque : ");

// The note of a person's card (vCard NOTE): one "Remarque : remark" line per phone that
// has a remark (followed by " (number)" when the person has several phones
// and that one has a number), a blank line, then the notes; each part only
// when there is one; a null string when there is neither.
QString PersonNote(const Person &person);

// A person as contacts, one per phone (a person without phone gives none),
// each with the person's name, notes and line: what import fits into lines.
QList<Contact> PersonContacts(const Person &person);
