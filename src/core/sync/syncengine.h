#pragma once
// Two-way synchronisation of a book with a CardDAV address book.
//
// Each person of the book (its entries of one name and its notes) is one
// card. Against the state of the last synchronisation:
// - changed on one side only: the other side takes it;
// - changed on both sides: both are kept. The entries are merged line by
//   line (an entry added on either side is kept, one removed on either side
//   is removed, so a number changed differently on both sides gives two
//   entries); notes changed on both sides are kept one after the other;
// - deleted on one side, unchanged on the other: deleted there (a deletion
//   sent to the server carries If-Match);
// - deleted on one side, changed on the other: the changed one is kept;
// - a person of the book and a card of the server met for the first time
//   with the same name are one person: their entries are merged (the same
//   line once), nothing is replaced.
// A write the server refuses with 412 is a conflict: the card is read
// again and merged, never overwritten.
//
// The guard: deletions that would take every person of one side, or more
// than half of a side of at least MassDeletionFloor persons, are made only
// with the user's word (SyncOptions::acceptDeletions); otherwise RunSync
// throws ESyncGuard before writing anything. An emptied book, a phone reset
// or a wrong account thus never spreads to the other side silently.
//
// Persons the synchronisation deletes from the book are kept first, with
// their notes, as vCard cards in the user's state folder (DeletedKeptFile);
// only then do their notes files go, as the Delete command removes them.
//
// RunSync talks to the server and changes nothing of the book: it returns
// what the book must take. The caller applies it (ApplySync), saves the
// book, then saves the state; until then the journal of the server writes
// keeps the next synchronisation right.
#include "core/sync/davclient.h"
#include "core/sync/syncplan.h"
#include "core/sync/syncstate.h"
#include "core/phonebook/openbook.h"

#include <QHash>
#include <QList>
#include <QString>
#include <functional>


struct SyncSummary
{
    int bookAdded = 0, bookChanged = 0, bookDeleted = 0;
    int serverAdded = 0, serverChanged = 0, serverDeleted = 0;
    int conflicts = 0;
    QStringList problems; // French, one a line: cards left aside
    QString keptIn;       // the file that keeps the persons deleted from the book

    bool nothing() const;
    // French summary, one point a line.
    QString text(bool dryRun = false) const;
};

struct SyncOutcome
{
    QList<QByteArray> removeLines;
    QList<QByteArray> addLines;
    QHash<QByteArray, QString> notes; // notes file name (NotesName) -> notes to write
    QList<SyncPerson> deleted;        // persons deleted from the book, as it held them
    SyncState state;
    SyncSummary summary;
};

struct SyncOptions
{
    QUrl collection;
    bool dryRun = false;
    int batch = 200; // cards per addressbook-multiget
    // The user said yes to deletions the guard stops (see MassDeletion).
    bool acceptDeletions = false;
    // Progress: what is being done, in French.
    std::function<void(const QString &)> progress;
};

// Thrown by RunSync when the guard stops a synchronisation: nothing was
// written anywhere.
class ESyncGuard : public Exception
{
public:
    ESyncGuard(const QString &message, const SyncDeletions &d) : Exception(message), m_deletions(d) {}
    const SyncDeletions &deletions() const { return m_deletions; }

private:
    SyncDeletions m_deletions;
};

// The persons of the book: every line with a name, grouped by name, with
// the notes files found in dataDir. Throws EFileError when a notes file
// cannot be read.
QHash<QByteArray, SyncPerson> BookPersons(const QList<QByteArray> &lines, const QString &dataDir);

// One synchronisation. state is the last one's (SyncState::load); writes to
// the server are journalled into statePath as they are confirmed. Throws
// ESyncError (French) when the server cannot be reached or read, or a write
// fails for want of room or of a working server; the book is then left as
// it is, and the next synchronisation finishes the work.
SyncOutcome RunSync(DavClient &client, const QHash<QByteArray, SyncPerson> &book, SyncState state,
                    const QString &statePath, const SyncOptions &options);

// Where the persons a synchronisation deletes from bookFile are kept: a new
// vCard file in the user's state folder (0600 in 0700), named after the book
// and the time.
QString DeletedKeptFile(const QString &bookFile);

// Applies the outcome to the open book (one edit) and writes the notes.
// Persons deleted from the book are first written to DeletedKeptFile
// (outcome.summary.keptIn then names it); their notes files are removed only
// once they are kept there. Returns French messages of notes files that
// could not be written or removed.
QStringList ApplySync(OpenBook &book, SyncOutcome &outcome);

// The window's and the tool's sequence after RunSync: ApplySync, the book
// saved as kind says, then the state (pending cleared). When the book lost
// persons, the save does not touch the backup: it keeps the entries deleted
// elsewhere. Throws what the save and the state's write throw; the summary
// gets the problems of ApplySync.
void FinishSync(OpenBook &book, SyncOutcome &outcome, const QString &statePath, OpenBook::SaveKind saveKind);

// A whole synchronisation of the open book: RunSync on its persons (its
// state file from SyncState::pathFor), then FinishSync. A dry run changes nothing anywhere. Throws
// ESyncError, ESyncGuard, EFileError and what the save throws; the summary's problems
// also list notes files that could not be written.
SyncSummary SyncOpenBook(OpenBook &book, DavClient &client, const SyncOptions &options,
                         OpenBook::SaveKind saveKind);

// When FindAddressBook may create the address book "Parlivre" (MKCOL).
enum class CreateBook {
    Never,
    WhenNone, // only when the server holds no address book at all
    Asked,    // the user asked for it: one named "Parlivre" is taken if
              // there is one, else it is created
};

struct AddressBookRequest
{
    QString wanted;  // a display name or URL the user gave; "" for none
    QUrl remembered; // the address book of the last synchronisation
    CreateBook create = CreateBook::Never;
};

// The address book to synchronise with, from the address the user typed
// (a server or a collection): the one wanted (by name or URL), else the
// collection itself or the only one found, else the remembered one, else
// as request.create says. Throws ESyncError Choice, its message naming
// every address book found and choices() listing them, when the user must
// choose (several and none chosen, or the wanted one absent); NotFound
// when there is none and none may be created.
QUrl FindAddressBook(DavClient &client, const QUrl &address, const AddressBookRequest &request = {});

// The address books found, one a line: "name (URL)", French.
QString AddressBookLines(const QList<AddressBookInfo> &books);

// The address as a URL: "https://" is assumed when no scheme is given.
QUrl ServerUrl(const QString &typed);

// True when a sync state beside statePath (another book's) names the account
// user on host, or cannot be read (it may): its password must stay.
bool AccountStillUsed(const QString &statePath, const QString &user, const QString &host);
