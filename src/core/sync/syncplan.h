#pragma once
// The synchronisation's decisions, without a server: from what the server
// lists and the cards read, the state of the last synchronisation and the
// book's persons, the list of actions that a synchronisation carries out.
// A pure function (no network, no file): the rules of syncengine.h are
// tested on it as a table.
#include "core/sync/syncstate.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A card read from the server: its ETag, its text and the person fitted
// from it (ReadPersonCard).
struct PlanCard
{
    QString etag;
    QByteArray text;
    CardPerson read;
};

struct PlanInput
{
    QHash<QByteArray, SyncPerson> book; // the book's persons, by name
    QHash<QString, SyncRecord> records; // the last synchronisation's, by href
    QHash<QString, QString> current;    // every card on the server now: href -> ETag
    QSet<QString> wanted;               // the cards asked for (CardsToRead)
    QHash<QString, PlanCard> cards;     // the cards read (some wanted may be gone)
    QString collectionPath;             // decoded path of the address book, ending in '/'
    // Set by ScanRecords, so that the plan looks only at the records that
    // may need an action; without it (scanned false) it looks at them all.
    bool scanned = false;
    QStringList attention; // records wanted, gone there, or gone here
    bool allClaimed = false; // every person of the book has a record
};

// The cards to read: new or changed on the server, and the cards of persons
// changed in the book (to change them, not rewrite them). Sorted.
QStringList CardsToRead(const QHash<QString, SyncRecord> &records, const QHash<QByteArray, SyncPerson> &book,
                        const QHash<QString, QString> &current);

// CardsToRead on in's records, book and listing, in one pass that also
// sets in.wanted and what the plan needs to skip the persons the same on
// both sides (scanned, attention, allClaimed). Returns the cards to read,
// sorted; in.cards is then filled with those read.
QStringList ScanRecords(PlanInput &in);

struct SyncAction
{
    enum Kind {
        Nothing,     // the same on both sides (not in a plan)
        Refresh,     // the same, under a new ETag: the record takes it
        Upload,      // a person of the book without card: created on the server
        Reupload,    // deleted on the server, changed in the book: created again
        UpdateThere, // the server takes person (If-Match etag)
        Conflict,    // changed on both sides: both take the merge, person
        TakeHere,    // the book takes person (new there, changed there, or merged
                     // to what the server holds)
        DeleteHere,  // deleted on the server, unchanged in the book
        Forget,      // deleted on both sides: the record goes
        DeleteThere, // deleted in the book, unchanged there (If-Match etag)
        LeftAside,   // a card that cannot be synchronised: problem says why
    };
    Kind kind = Nothing;
    QString href;      // the card's (decoded path)
    SyncRecord record; // the record as the last synchronisation left it; for a
                       // card met for the first time: href and UID only
    SyncPerson local;  // the book's person (empty name: none)
    SyncPerson person; // what the sides hold afterwards
    QString etag;      // the server card's ETag (If-Match, or the record's new one)
    QByteArray text;   // the card sent (Upload, Reupload, UpdateThere, Conflict)
    QString problem;   // LeftAside: French
    bool counted = false; // a step of the progress (a record or a person of the book)
};

// What a synchronisation would delete on each side, and how many persons
// each side holds before it: the guard's figures.
struct SyncDeletions
{
    int book = 0;          // persons deleted from the book
    int bookPersons = 0;   // persons of the book
    int server = 0;        // cards deleted on the server
    int serverPersons = 0; // cards of the address book
};

struct SyncPlan
{
    QList<SyncAction> actions; // in the order they are carried out; none for
                               // the persons the same on both sides
    int unchanged = 0;         // those persons
    SyncDeletions deletions;   // counted from the actions
};

// The actions, in order: records known from the last synchronisation (by
// href; none for a person the same on both sides), then the book's persons without a card (by name), then the cards
// new on the server. A new card takes a fresh UID.
SyncPlan PlanSync(const PlanInput &in);

// The action for a person both sides may have changed since rec (rec.person
// empty: met for the first time): the merge (MergePerson), taken by the book
// and sent to the server unless it already holds it.
SyncAction MergeAction(const SyncRecord &rec, const SyncPerson &local, const QString &href, const PlanCard &card);

// The three-way merge of one person changed on both sides since base (the
// last synchronised version), as a pure function.
SyncPerson MergePerson(const SyncPerson &base, const SyncPerson &local, const SyncPerson &server);

// Below this many persons on a side, only deleting all of them needs the
// user's word: a handful removed by hand between two synchronisations is
// common, and the side becoming empty is what accidents look like.
constexpr int MassDeletionFloor = 10;

// French text, one sentence a side, naming the count and the side, when the
// deletions need the user's word: every person of a side (at least one), or
// more than half of a side of at least MassDeletionFloor; "" otherwise.
QString MassDeletion(const SyncDeletions &d);
