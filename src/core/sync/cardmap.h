#pragma once
// One person of the book (every entry of one name, and its notes) as one
// vCard on a CardDAV server, and back.
//
// Our cards: VERSION 3.0, UID, FN and N from the name, one TEL per entry
// with a number, each in its own group with an X-ABLabel holding the
// entry's remark exactly (the label other address books show), NOTE with
// the notes. A person whose only entry has no number keeps its remark in
// X-PARLIVRE-REMARQUE.
//
// Cards from elsewhere are fitted as an import fits them (name cut to 20,
// closest letters...). Updating a server card changes only what the user
// changed: a TEL whose fitted entry is still in the book, a name or notes
// that still fit to what the book holds, PHOTO and every unknown property
// stay byte for byte, so a card is never written back cut.
#include <QByteArray>
#include <QList>
#include <QString>

struct SyncPerson
{
    QByteArray name;         // trimmed name bytes, as the entry lines hold it
    QList<QByteArray> lines; // the entry lines of that name, sorted
    QString notes;           // '\n' between lines
    bool hasNotes = false;

    bool operator==(const SyncPerson &o) const = default;
};

struct CardPerson
{
    QString uid;
    SyncPerson person;
    bool readable = false; // false: not a card we can fit (no name...)
};

// Reads one card from the server and fits it into entry lines.
CardPerson ReadPersonCard(const QByteArray &card);

// A new card for p.
QByteArray BuildPersonCard(const QString &uid, const SyncPerson &p);

// serverCard changed to hold p, keeping what p does not change.
QByteArray UpdatePersonCard(const QByteArray &serverCard, const SyncPerson &p);

// The notes text a notes file can hold: closest letters, the others dropped.
QString FitNotes(const QString &notes);
