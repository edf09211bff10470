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
// Cards from elsewhere are fitted as an import fits them (name cut to 22,
// closest letters...). Updating a server card changes only what the user
// changed: a TEL whose fitted entry is still in the book, a name or notes
// that still fit to what the book holds, PHOTO and every unknown property
// stay byte for byte, so a card is never written back cut.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

struct SyncPerson
{
    QByteArray name;         // the whole name field (EntryName) of its lines
    QList<QByteArray> lines; // the entry lines of that name, sorted
    QString notes;           // '\n' between lines
    bool hasNotes = false;
    // SealPerson's digest of the fields above, 0 = none. Whoever changes a
    // field of a sealed person seals it again (or sets 0). Not part of ==.
    quint64 digest = 0;

    bool operator==(const SyncPerson &o) const
    {
        return name == o.name && lines == o.lines && hasNotes == o.hasNotes && notes == o.notes;
    }
};

// Sets p.digest, never 0: DigestEnd(DigestStart(p) + the sum of
// DigestLine over p.lines, p.lines.size()). Each part is a 64-bit hash
// keyed with this process's random seed (qHashBits); the lines are summed,
// so whoever builds a person line by line (BookPersons) digests each line
// while it is at hand. Kept in memory only: never written anywhere.
void SealPerson(SyncPerson &p);
quint64 DigestStart(const SyncPerson &p); // name, hasNotes and notes
quint64 DigestLine(const QByteArray &line);
quint64 DigestEnd(quint64 sum, qsizetype lines);

// a == b, told by the digests when both are sealed (with the sizes of every
// field, which they hold at hand): a changed person is taken for unchanged
// only if two different persons of equal sizes share a keyed 64-bit digest
// (the lines' hashes, summed, differing by a multiple of 2^64).
inline bool SamePerson(const SyncPerson &a, const SyncPerson &b)
{
    if (a.digest && b.digest)
        return a.digest == b.digest && a.name.size() == b.name.size() && a.lines.size() == b.lines.size()
               && a.notes.size() == b.notes.size() && a.hasNotes == b.hasNotes;
    return a == b;
}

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

// The name of p's notes file: the name window (ShownName) of its entries.
// Persons whose names differ only after the 20th character share it.
QByteArray NotesName(const SyncPerson &p);

// Notes for a notes file that already receives other: other alone when it
// holds notes already, else both, one after the other (two persons that
// share one notes file both changed): no text is lost.
QString JoinNotes(const QString &other, const QString &notes);

// A person recorded by a version that sent names cut to 20 characters: the
// record holds the cut name with the book's lines, and the server card the
// cut name. Makes it the whole name (so that the book's person is found)
// with lines as the server card reads back, so that the person counts as
// changed in the book and its card takes the whole name. False, nothing
// changed, for any other record. A sealed person changed is sealed again.
bool UncutRecord(SyncPerson &recorded);

// The notes text a notes file can hold: closest letters, the others dropped.
QString FitNotes(const QString &notes);
