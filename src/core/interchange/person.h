#pragma once
// A person as other address books see one: the book's entries of one name
// gathered, with their numbers, their notes and an identifier that stays the
// same from one export to the next. One person is one vCard card (export,
// CardDAV); reading a card gives a person back.
#include "core/interchange/contact.h"

#include <QByteArray>
#include <QList>
#include <QString>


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

// "urn:uuid:" and a name-based UUID (version 5) of the book's file name
// (without its folder) and the entry name: the same for the same person in
// the same book, on every machine, from one export to the next. GroupPersons
// gives a name longer than 20 characters the UID of its first 20 (what it was
// before names went out whole) unless another person shares them.
QString PersonUid(const QString &bookName, const QString &name);

// The persons of a book's entries as ExportContacts reads them (in list
// order): entries whose names (the whole name field) are the same become one
// person, at the place of the first, with one phone per entry and its notes
// once; persons whose names differ only after the 20th character share one
// notes file, and each carries it.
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
