/*
 * Runs one CardDAV synchronisation between a phone book's persons and one server address book,
 * then applies the outcome to the book. Session drives the run: it lists the server (a
 * sync-collection delta, or every ETag), reads the changed cards in batches, lets PlanSync build
 * the actions, and stops on a mass deletion unless it was accepted. It then carries each action
 * out through DavCardStore, whose writes are all conditional, journalling each confirmed server
 * write, and it keeps the new sync token only when the server's delta shows nothing but its own
 * writes. SyncOpenBook loads the state, runs the session and calls FinishSync. FinishSync applies
 * the outcome to the book: it keeps deleted persons in a vCard file, edits the lines, removes and
 * writes notes files, then saves the book before the state. FindAddressBook picks or creates the
 * collection to synchronise.
 */
#include "core/sync/syncengine.h"

#include "core/interchange/bookcontacts.h"
#include "core/notes/notefile.h"
#include "core/notes/notesfolder.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/files/fileio.h"
#include "core/files/paths.h"
#include "core/files/cp1252.h"
#include "core/phonebook/statefolder.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace {

// Picks the singular text only when n is exactly 1; both texts carry %1 for n, so counted(0, ...)
// gives the plural "0 personnes".
QString counted(int n, const QString &one, const QString &many)
{
    return (n == 1 ? one : many).arg(n);
}


// One synchronisation: list, read the changed cards, plan, guard, carry the
// plan out, then the new token.
class Session
{
public:
    // Every member except store and colPath is a reference, so the Session must not outlive its
    // arguments; RunSync builds it as a temporary. s aliases out.summary, so every counter lands
    // directly in the outcome.
    Session(DavClient &c, const QHash<QByteArray, SyncPerson> &book, SyncState &state, const QString &statePath,
            const SyncOptions &opt, SyncOutcome &out)
        : c(c), store(c, opt.collection), book(book), state(state), statePath(statePath), opt(opt), out(out),
          s(out.summary)
    {
        // The decoded collection path with exactly one trailing slash, e.g. "/dav/book" becomes
        // "/dav/book/"; it is handed to the planner as collectionPath.
        colPath = opt.collection.path(QUrl::FullyDecoded);
        if (!colPath.endsWith(u'/'))
            colPath += u'/';
    }

    void run();

private:
    void say(const QString &what)
    {
        if (opt.progress)
            opt.progress(what);
    }
    DavListing listing();
    QHash<QString, PlanCard> fetch(const QStringList &hrefs);
    void execute(const SyncAction &a, int attempt = 0);
    void bookTakes(const SyncPerson &from, const SyncPerson &to);
    bool refetch(const QString &href, PlanCard *card);
    void send(const SyncAction &a, int attempt);
    void create(const SyncAction &a);
    void removeThere(const SyncAction &a);
    void keep(const SyncRecord &rec, bool journal);
    void drop(const QString &href, bool journal);

    DavClient &c;
    DavCardStore store;
    const QHash<QByteArray, SyncPerson> &book;
    SyncState &state;
    const QString &statePath;
    const SyncOptions &opt;
    SyncOutcome &out;
    SyncSummary &s;
    QString colPath;
    QHash<QString, SyncRecord> next; // the records after this synchronisation
    int writes = 0;                  // confirmed writes to the server
};

// Recursion happens at most once: the retry runs with an empty token, so a second Precondition
// falls to the rethrow. The cleared token stays cleared in state. Forbidden and Server fall
// through to the PROPFIND listing; every other kind propagates.
DavListing Session::listing()
{
    try {
        return c.syncCollection(opt.collection, state.token);
    } catch (const ESyncError &e) {
        if (e.kind() == ESyncError::Precondition && !state.token.isEmpty()) {
            // The server forgot the token: everything is compared again.
            state.token.clear();
            return listing();
        }
        if (e.kind() != ESyncError::Forbidden && e.kind() != ESyncError::Server)
            throw;
    }
    // No sync-collection here: the ETags of every member.
    return c.listMembers(opt.collection);
}

// Reads the wanted hrefs in batches of opt.batch, e.g. 250 hrefs with a batch of 100 make three
// reads of 100, 100 and 50, reported as 0, 100 and 200 out of 250. Members the server no longer
// has are simply absent from the result.
QHash<QString, PlanCard> Session::fetch(const QStringList &hrefs)
{
    QHash<QString, PlanCard> read;
    for (qsizetype i = 0; i < hrefs.size(); i += opt.batch) {
        say(QStringLiteral("Lecture des fiches du serveur : %1 / %2").arg(i).arg(hrefs.size()));
        for (DavCard &card : store.read(hrefs.mid(i, opt.batch)))
            read.insert(card.href, PlanCard{card.etag, card.text, ReadPersonCard(card.text)});
    }
    return read;
}

// Returns false when the card is gone or cannot be parsed; *card is overwritten even in the
// unreadable case.
bool Session::refetch(const QString &href, PlanCard *card)
{
    const QList<DavCard> got = store.read({href});
    if (got.isEmpty())
        return false;
    *card = PlanCard{got.first().etag, got.first().text, ReadPersonCard(got.first().text)};
    return card->read.readable;
}

// Turns one person's change into book edits by set difference: lines of from missing in to are
// removed, lines of to missing in from are added. Notes are merged into out.notes under the notes
// file name, so persons sharing a file accumulate into one text. An empty from counts as an
// addition, and an empty to counts as a deletion and keeps from in out.deleted for ApplySync's
// copy.
void Session::bookTakes(const SyncPerson &from, const SyncPerson &to)
{
    if (from.lines == to.lines && from.notes == to.notes && from.hasNotes == to.hasNotes)
        return;
    const QSet<QByteArray> f(from.lines.cbegin(), from.lines.cend());
    const QSet<QByteArray> t(to.lines.cbegin(), to.lines.cend());
    for (const QByteArray &x : from.lines)
        if (!t.contains(x))
            out.removeLines.append(x);
    for (const QByteArray &x : to.lines)
        if (!f.contains(x))
            out.addLines.append(x);
    if (to.hasNotes && (!from.hasNotes || from.notes != to.notes || from.name != to.name)) {
        QString &notes = out.notes[NotesName(to)];
        notes = JoinNotes(notes, to.notes);
    }
    if (from.lines.isEmpty()) {
        ++s.bookAdded;
    } else if (to.lines.isEmpty()) {
        ++s.bookDeleted;
        out.deleted.append(from);
    } else {
        ++s.bookChanged;
    }
}

// Records the person's new state in next; the journal is written only when asked and never in a
// dry run.
void Session::keep(const SyncRecord &rec, bool journal)
{
    next.insert(rec.href, rec);
    if (journal && !opt.dryRun)
        SyncState::journal(statePath, rec, false);
}

// The journal entry takes the record as it stood before this synchronisation; an href with no
// record gives a default-constructed one.
void Session::drop(const QString &href, bool journal)
{
    const SyncRecord rec = state.records.value(href);
    next.remove(href);
    if (journal && !opt.dryRun)
        SyncState::journal(statePath, rec, true);
}

// Carries out one action of the plan. Every write the server confirms is
// journalled at once, so a synchronisation cut here is finished by the next.
void Session::execute(const SyncAction &a, int attempt)
{
    switch (a.kind) {
    case SyncAction::Nothing:
        return;
    case SyncAction::LeftAside:
        s.problems.append(a.problem);
        return;
    // Only the record's ETag moves: neither the book nor the server is touched.
    case SyncAction::Refresh: {
        SyncRecord r = a.record;
        r.etag = a.etag;
        keep(r, false);
        return;
    }
    // The server's version goes into the book; the record follows it but is not journalled, since
    // nothing was written to the server.
    case SyncAction::TakeHere: {
        bookTakes(a.local, a.person);
        SyncRecord r = a.record;
        r.person = a.person;
        r.etag = a.etag;
        keep(r, false);
        return;
    }
    // Taking an empty person removes every line of the local one and counts a book deletion.
    case SyncAction::DeleteHere:
        bookTakes(a.local, SyncPerson());
        drop(a.href, true);
        return;
    // The record goes without a journal entry.
    case SyncAction::Forget:
        drop(a.href, false);
        return;
    // The old record is dropped (journalled) before the card is created again at the record's
    // href.
    case SyncAction::Reupload:
        drop(a.href, true);
        create(a);
        return;
    case SyncAction::Upload:
        create(a);
        return;
    case SyncAction::DeleteThere:
        removeThere(a);
        return;
    // Both send the merged person to the server; a conflict only adds to the conflict counter.
    case SyncAction::UpdateThere:
    case SyncAction::Conflict:
        send(a, attempt);
        return;
    }
}

// Both sides take the merge: the book, then the server (If-Match). A card
// changed meanwhile (412) is read again and merged, never overwritten.
void Session::send(const SyncAction &a, int attempt)
{
    if (a.kind == SyncAction::Conflict)
        ++s.conflicts;
    bookTakes(a.local, a.person);
    SyncRecord rec = a.record;
    rec.person = a.person;
    rec.etag = a.etag;
    // Counted before the write so a dry run reports it; a 412 takes it back below.
    ++s.serverChanged;
    if (opt.dryRun) {
        keep(rec, false);
        return;
    }
    try {
        // a.etag is the If-Match value; the returned ETag is "" when the server gives none.
        rec.etag = store.update(a.href, a.text, a.etag);
        ++writes;
    } catch (const ESyncError &e) {
        // A refused write is reported and the old record stays in next, as copied at the start of
        // run.
        if (e.kind() == ESyncError::Forbidden) {
            s.problems.append(e.message());
            return;
        }
        if (e.kind() != ESyncError::Precondition)
            throw;
        // Only one re-read and re-merge is tried (attempt 0). A second 412, or a card gone or
        // unreadable, leaves the old record in next, so the next synchronisation compares it
        // again.
        --s.serverChanged;
        PlanCard again;
        if (attempt > 0 || !refetch(a.href, &again)) {
            s.problems.append(QStringLiteral("La fiche « %1 » change sur le serveur pendant la synchronisation : elle "
                                             "sera reprise la prochaine fois.")
                                  .arg(Cp1252::decode(a.local.name)));
            return;
        }
        // The book now holds the merge: merge again from there.
        SyncAction retry = MergeAction(a.record, a.person, a.href, again);
        if (retry.kind == SyncAction::TakeHere) {
            execute(retry);
            return;
        }
        send(retry, attempt + 1);
        return;
    }
    // The write is journalled only when the book already held the sent person; otherwise the
    // record reaches disk only with the state saved after the book.
    keep(rec, a.person == a.local);
}

// A create uses If-None-Match, so a card already at href gives Precondition. That case and
// Forbidden are reported as problems, the counter is taken back and no record is kept.
void Session::create(const SyncAction &a)
{
    SyncRecord rec = a.record;
    ++s.serverAdded;
    if (!opt.dryRun) {
        try {
            rec.etag = store.create(rec.href, a.text);
            ++writes;
        } catch (const ESyncError &e) {
            if (e.kind() != ESyncError::Forbidden && e.kind() != ESyncError::Precondition)
                throw;
            --s.serverAdded;
            s.problems.append(e.message());
            return;
        }
    }
    keep(rec, true);
}

// On 412 the card changed on the server is re-read and taken into the book as a new person, since
// local is empty. When it cannot be read again, nothing is dropped and its record stays in next.
void Session::removeThere(const SyncAction &a)
{
    ++s.serverDeleted;
    if (!opt.dryRun) {
        try {
            store.remove(a.href, a.etag);
            ++writes;
        } catch (const ESyncError &e) {
            --s.serverDeleted;
            if (e.kind() == ESyncError::Forbidden) {
                s.problems.append(e.message());
                return;
            }
            if (e.kind() != ESyncError::Precondition)
                throw;
            // Changed there meanwhile: the changed one is kept.
            PlanCard card;
            if (refetch(a.href, &card)) {
                SyncAction take = a;
                take.kind = SyncAction::TakeHere;
                take.local = SyncPerson();
                take.person = card.read.person;
                take.etag = card.etag;
                execute(take);
            }
            return;
        }
    }
    drop(a.href, true);
}

void Session::run()
{
    say(QStringLiteral("Liste des fiches du serveur…"));
    const DavListing l = listing();
    PlanInput in;
    // A complete listing replaces everything. A delta is laid over the recorded ETags: e.g.
    // records {a:1, b:1}, removed [b] and etags {c:2} give current {a:1, c:2}.
    if (l.complete) {
        in.current = l.etags;
    } else {
        for (const SyncRecord &r : std::as_const(state.records))
            in.current.insert(r.href, r.etag);
        for (const QString &h : l.removed)
            in.current.remove(h);
        for (auto it = l.etags.cbegin(); it != l.etags.cend(); ++it)
            in.current.insert(it.key(), it.value());
    }
    in.book = book;
    in.records = state.records;
    in.collectionPath = colPath;
    // ScanRecords chooses which hrefs need their cards read; only those are fetched.
    in.cards = fetch(ScanRecords(in));

    const SyncPlan plan = PlanSync(in);
    // The guard throws before any write, carrying the planned deletions so the caller can ask for
    // confirmation.
    if (!opt.acceptDeletions) {
        const QString why = MassDeletion(plan.deletions);
        if (!why.isEmpty())
            throw ESyncGuard(why, plan.deletions);
    }

    // next starts as a copy of the old records, so actions that leave a record alone keep it
    // unchanged.
    next = state.records;
    int done = plan.unchanged;
    // total only scales the progress message; done starts at the unchanged count and a message
    // goes out every 100 counted actions.
    const int total = int(state.records.size() + book.size());
    for (const SyncAction &a : plan.actions) {
        if (a.counted && ++done % 100 == 0)
            say(QStringLiteral("Synchronisation : %1 / %2").arg(done).arg(total));
        execute(a);
    }

    // After our own writes the token must be one that follows them: a
    // server may leave out of later deltas a card created and deleted after
    // the token. The delta since the first token must show our writes only.
    QString token = l.token;
    // The delta since the old token must contain only our writes: every removed href must be
    // absent from next, and every changed href must be in next with the same non-empty ETag. E.g.
    // our PUT of x returned "e2" and the delta shows only x:"e2", so the new token is kept. An
    // extra y from another client clears it, and the next run then lists everything. A failure
    // here throws out of run before state is updated.
    if (writes > 0 && !opt.dryRun && !token.isEmpty()) {
        const DavListing after = c.syncCollection(opt.collection, l.token);
        bool ours = after.removed.isEmpty() || std::all_of(after.removed.cbegin(), after.removed.cend(), [&](const QString &h) {
            return !next.contains(h);
        });
        for (auto it = after.etags.cbegin(); ours && it != after.etags.cend(); ++it)
            ours = next.contains(it.key()) && next[it.key()].etag == it.value() && !it.value().isEmpty();
        token = ours ? after.token : QString();
    }
    // With no write, the token from the first listing is kept as is.
    state.records = next;
    state.token = token;
    out.state = state;
}

} // namespace

// keptIn is not checked: a run that only kept deleted persons is still "nothing" if no counter
// moved.
bool SyncSummary::nothing() const
{
    return bookAdded + bookChanged + bookDeleted + serverAdded + serverChanged + serverDeleted + conflicts == 0
           && problems.isEmpty();
}

// Each side gets a line only when one of its counts is non-zero, e.g. "- sur le serveur : 1
// personne ajoutée, 0 modifiées, 0 supprimées".
QString SyncSummary::text(bool dryRun) const
{
    QStringList out;
    if (nothing())
        return dryRun ? QStringLiteral("Rien à synchroniser : le bottin et le carnet d'adresses sont identiques.")
                      : QStringLiteral("Le bottin et le carnet d'adresses étaient déjà identiques.");
    const QString head = dryRun ? QStringLiteral("La synchronisation ferait :") : QStringLiteral("Synchronisation faite :");
    out << head;
    const auto side = [&](const QString &where, int added, int changed, int deleted) {
        if (added + changed + deleted == 0)
            return;
        out << QStringLiteral("%1 : %2, %3, %4")
                   .arg(where, counted(added, QStringLiteral("%1 personne ajoutée"), QStringLiteral("%1 personnes ajoutées")),
                        counted(changed, QStringLiteral("%1 modifiée"), QStringLiteral("%1 modifiées")),
                        counted(deleted, QStringLiteral("%1 supprimée"), QStringLiteral("%1 supprimées")));
    };
    side(QStringLiteral("- dans le bottin"), bookAdded, bookChanged, bookDeleted);
    side(QStringLiteral("- sur le serveur"), serverAdded, serverChanged, serverDeleted);
    if (conflicts > 0)
        out << counted(conflicts,
                       QStringLiteral("- %1 personne modifiée des deux côtés : les deux versions sont gardées."),
                       QStringLiteral("- %1 personnes modifiées des deux côtés : les deux versions sont gardées."));
    for (const QString &p : problems)
        out << QStringLiteral("- ") + p;
    if (!keptIn.isEmpty())
        out << QStringLiteral("- Les personnes supprimées du bottin sont gardées, avec leurs notes, dans « %1 » "
                              "(à importer pour les retrouver).")
                   .arg(QDir::toNativeSeparators(keptIn));
    return out.join(u'\n');
}

// Groups the book's lines into persons by EntryName, skipping lines with no name. The first line
// of a name reads its notes and starts the digest, and each line adds its part to the digest.
// Afterwards the lines are sorted and the digest is closed with the line count.
QHash<QByteArray, SyncPerson> BookPersons(const QList<QByteArray> &lines, const QString &dataDir)
{
    QHash<QByteArray, SyncPerson> persons;
    for (const QByteArray &line : lines) {
        const QByteArray name = EntryName(line);
        if (name.isEmpty())
            continue;
        SyncPerson &p = persons[name];
        if (p.name.isEmpty()) {
            p.name = name;
            bool exists = false;
            p.notes = EntryNotes(dataDir, line, &exists);
            p.hasNotes = exists;
            p.digest = DigestStart(p);
        }
        p.lines.append(line);
        p.digest += DigestLine(line); // SealPerson's, while the line is at hand
    }
    for (SyncPerson &p : persons) {
        std::sort(p.lines.begin(), p.lines.end());
        p.digest = DigestEnd(p.digest, p.lines.size());
    }
    return persons;
}

// state arrives by value. A different collection address (user info removed before comparing)
// discards records and token, so everything is compared afresh.
SyncOutcome RunSync(DavClient &client, const QHash<QByteArray, SyncPerson> &book, SyncState state,
                    const QString &statePath, const SyncOptions &options)
{
    SyncOutcome out;
    const QString collection = options.collection.toString(QUrl::RemoveUserInfo);
    if (state.collection != collection) {
        state.records.clear();
        state.token.clear();
        state.collection = collection;
    }
    for (SyncRecord &r : state.records)
        UncutRecord(r.person);
    Session(client, book, state, statePath, options, out).run();
    return out;
}

// Builds the state-folder path <book base name>-<first 8 hex digits of SHA-1 of the absolute book
// path>-supprimees-<yyyyMMdd-HHmmss>.vcf, adding -2, -3, and so on while that name exists. The
// hash keeps books with the same base name apart. It returns "" when the state folder is
// unavailable.
QString DeletedKeptFile(const QString &bookFile)
{
    const QString folder = StateFolder::path();
    if (folder.isEmpty())
        return {};
    const QFileInfo info(bookFile);
    const QByteArray id = QCryptographicHash::hash(info.absoluteFilePath().toUtf8(), QCryptographicHash::Sha1)
                              .toHex()
                              .left(8);
    const QString stem = folder + info.completeBaseName() + u'-' + QString::fromLatin1(id)
                         + QStringLiteral("-supprimees-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = stem + QStringLiteral(".vcf");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("-%1.vcf").arg(n);
    return name;
}

namespace {

// Used as WriteOptions.message to word a failed write of the kept file.
QString keptMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Les personnes supprimées du bottin par la synchronisation n'ont pas pu être "
                          "gardées dans « %1 » : %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Writes the persons as vCard cards to path, readable by the user alone.
void keepDeleted(const QString &path, const QList<SyncPerson> &persons)
{
    // Each person becomes a card with a freshly generated UUID; the file is written with mode
    // 0600.
    QByteArray text;
    for (const SyncPerson &p : persons)
        text += BuildPersonCard(QUuid::createUuid().toString(QUuid::WithoutBraces), p);
    WriteOptions o;
    o.mode = 0600;
    o.message = keptMessage;
    WriteFile(path, WholeData(text), o);
}

} // namespace

// Order matters: the copy of deleted persons first, then the lines, then notes removal (only if
// the copy succeeded), then notes writes. Failures of the copy and of notes files are collected
// and returned rather than thrown.
QStringList ApplySync(OpenBook &book, SyncOutcome &o)
{
    QStringList failed;
    // The deleted persons are kept before anything goes; without that copy
    // their notes files stay.
    bool kept = false;
    if (!o.deleted.isEmpty()) {
        const QString path = DeletedKeptFile(book.file());
        try {
            if (path.isEmpty())
                throw EFileError(QStringLiteral("Le dossier d'état de Parlivre n'a pas pu être créé : les personnes "
                                                "supprimées du bottin par la synchronisation n'y sont pas gardées."));
            keepDeleted(path, o.deleted);
            kept = true;
            o.summary.keptIn = path;
        } catch (const Exception &e) {
            failed.append(e.message());
        }
    }
    // Inside this block kept is the new line list, hiding the flag of the same name. Removal is
    // counted per copy: removeLines [A, A] against a book with A three times leaves one A.
    // Additions skip lines already present and stop at MaxBookEntries.
    if (!o.removeLines.isEmpty() || !o.addLines.isEmpty()) {
        QList<QByteArray> lines = book.lines();
        QHash<QByteArray, int> remove;
        for (const QByteArray &x : o.removeLines)
            ++remove[x];
        QSet<QByteArray> present;
        QList<QByteArray> kept;
        kept.reserve(lines.size() + o.addLines.size());
        for (const QByteArray &x : lines) {
            if (auto it = remove.find(x); it != remove.end() && it.value() > 0) {
                --it.value();
                continue;
            }
            kept.append(x);
            present.insert(x);
        }
        for (const QByteArray &x : o.addLines)
            if (!present.contains(x) && kept.size() < MaxBookEntries)
                kept.append(x), present.insert(x);
        book.assign(std::move(kept));
    }
    const NotesFolder folder(book.dataDir());
    if (kept) {
        for (const SyncPerson &p : std::as_const(o.deleted)) {
            // One notes file serves every name sharing its first characters:
            // it goes only when no entry left in the book uses it.
            const QByteArray file = NotesName(p);
            // A file is kept when the person had no notes, an entry still uses the file's name, or
            // this sync writes that file.
            if (!p.hasNotes || book.findName(file) >= 0 || o.notes.contains(file))
                continue;
            try {
                folder.remove(file);
            } catch (const Exception &e) {
                failed.append(e.message());
            }
        }
    }
    // Keys for which the folder gives no path are skipped.
    for (auto it = o.notes.cbegin(); it != o.notes.cend(); ++it) {
        if (folder.path(it.key()).isEmpty())
            continue;
        try {
            folder.write(it.key(), it.value());
        } catch (const Exception &e) {
            failed.append(e.message());
        }
    }
    return failed;
}

// A dry run returns the summary without touching the book or the state file.
SyncSummary SyncOpenBook(OpenBook &book, DavClient &client, const SyncOptions &options,
                         OpenBook::SaveKind saveKind)
{
    const QString statePath = SyncState::pathFor(book.file());
    SyncState state = SyncState::load(statePath);
    SyncOutcome out = RunSync(client, BookPersons(book.lines(), book.dataDir()), state, statePath, options);
    if (options.dryRun)
        return out.summary;
    FinishSync(book, out, statePath, saveKind);
    return out.summary;
}

// pending is cleared before saving, and the book is saved before the state.
void FinishSync(OpenBook &book, SyncOutcome &outcome, const QString &statePath, OpenBook::SaveKind saveKind)
{
    outcome.state.pending.clear();
    outcome.summary.problems += ApplySync(book, outcome);
    // Deletions made elsewhere do not reach the backup: it keeps the last
    // copy that held them.
    if (!outcome.deleted.isEmpty())
        saveKind = OpenBook::SaveKind::Auto;
    book.save(saveKind);
    outcome.state.save(statePath);
}

QUrl ServerUrl(const QString &typed)
{
    QString t = typed.trimmed();
    if (!t.contains(QStringLiteral("://")))
        t.prepend(QStringLiteral("https://"));
    QUrl u(t, QUrl::TolerantMode);
    if (u.path().isEmpty())
        u.setPath(QStringLiteral("/"));
    return u;
}

// Scans the other *.json files beside statePath for one with the same user whose pending address
// (or its collection when none is pending) is on the same host. A file that cannot be loaded
// counts as using the account.
bool AccountStillUsed(const QString &statePath, const QString &user, const QString &host)
{
    const QDir dir = QFileInfo(statePath).absoluteDir();
    const QString own = QFileInfo(statePath).fileName();
    for (const QString &f : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        if (f == own)
            continue;
        try {
            const SyncState other = SyncState::load(dir.filePath(f));
            const QString address = other.pending.isEmpty() ? other.collection : other.pending;
            if (other.user == user && ServerUrl(address).host() == host)
                return true;
        } catch (const Exception &) {
            return true; // unreadable: it may use it
        }
    }
    return false;
}

// One indented line per book: its display name, or "sans nom", followed by its address without
// user info.
QString AddressBookLines(const QList<AddressBookInfo> &books)
{
    QStringList lines;
    for (const AddressBookInfo &b : books)
        lines << QStringLiteral("  %1 (%2)").arg(b.displayName.isEmpty() ? QStringLiteral("sans nom") : b.displayName,
                                                b.url.toDisplayString(QUrl::RemoveUserInfo));
    return lines.join(u'\n');
}

namespace {

// Compares only decoded paths, ignoring host and one trailing slash, so "/a/b" matches "/a/b/".
bool samePath(const QUrl &a, const QUrl &b)
{
    QString x = a.path(QUrl::FullyDecoded), y = b.path(QUrl::FullyDecoded);
    if (!x.endsWith(u'/'))
        x += u'/';
    if (!y.endsWith(u'/'))
        y += u'/';
    return x == y;
}

// A segment for a new address book that no address book found uses.
QString freeSegment(const QList<AddressBookInfo> &books)
{
    // The collection's own segment is the second-to-last '/' section, e.g. "/dav/parlivre/" gives
    // "parlivre"; the tries are parlivre, parlivre-2, parlivre-3, and so on until one is unused.
    QString segment = QStringLiteral("parlivre");
    for (int n = 2;; ++n) {
        bool used = false;
        for (const AddressBookInfo &b : books)
            used = used || b.url.path(QUrl::FullyDecoded).section(u'/', -2, -2) == segment;
        if (!used)
            return segment;
        segment = QStringLiteral("parlivre-%1").arg(n);
    }
}

} // namespace

// With a wanted text: one containing '/' is resolved against address and matched by path first.
// Otherwise exact display names count, then case-insensitive ones. A single match is returned; no
// match creates "Parlivre" only when that was the name asked for, creation is allowed and a home
// is known. Several matches or none throw Choice.
QUrl FindAddressBook(DavClient &client, const QUrl &address, const AddressBookRequest &request)
{
    QUrl home;
    const QList<AddressBookInfo> books = client.discover(address, &home);
    const QString where = address.toDisplayString(QUrl::RemoveUserInfo);
    const QString wanted = request.wanted.trimmed();
    if (!wanted.isEmpty()) {
        const QUrl asUrl = wanted.contains(u'/') ? address.resolved(QUrl(wanted)) : QUrl();
        QList<AddressBookInfo> named, namedAnyCase;
        for (const AddressBookInfo &b : books) {
            if (asUrl.isValid() && !asUrl.isEmpty() && samePath(b.url, asUrl))
                return b.url;
            if (b.displayName == wanted)
                named << b;
            else if (b.displayName.compare(wanted, Qt::CaseInsensitive) == 0)
                namedAnyCase << b;
        }
        if (named.isEmpty())
            named = namedAnyCase;
        if (named.size() == 1)
            return named.first().url;
        if (named.isEmpty() && request.create != CreateBook::Never && !home.isEmpty()
            && wanted.compare(u"Parlivre", Qt::CaseInsensitive) == 0)
            return client.createAddressBook(home, freeSegment(books), QStringLiteral("Parlivre"));
        if (named.size() > 1)
            throw ESyncError(ESyncError::Choice,
                             QStringLiteral("Plusieurs carnets d'adresses s'appellent « %1 » sur %2 ; donnez "
                                            "l'adresse de l'un d'eux :\n%3")
                                 .arg(wanted, where, AddressBookLines(named)),
                             books);
        throw ESyncError(ESyncError::Choice,
                         books.isEmpty()
                             ? QStringLiteral("Le carnet d'adresses « %1 » n'est pas sur %2, qui n'en a aucun.").arg(wanted, where)
                             : QStringLiteral("Le carnet d'adresses « %1 » n'est pas sur %2 ; carnets trouvés :\n%3")
                                   .arg(wanted, where, AddressBookLines(books)),
                         books);
    }
    // Reuses a book only when exactly one is named exactly "Parlivre"; with zero or several, a new
    // one is created under a free segment.
    const auto parlivre = [&]() -> QUrl {
        QList<AddressBookInfo> ours;
        for (const AddressBookInfo &b : books)
            if (b.displayName == u"Parlivre")
                ours << b;
        if (ours.size() == 1)
            return ours.first().url;
        return client.createAddressBook(home, freeSegment(books), QStringLiteral("Parlivre"));
    };
    // Without a wanted name the order is: an asked creation, a single book, the remembered path,
    // creation when there are no books, then NotFound or Choice.
    if (request.create == CreateBook::Asked && !home.isEmpty())
        return parlivre();
    if (books.size() == 1)
        return books.first().url;
    if (!request.remembered.isEmpty())
        for (const AddressBookInfo &b : books)
            if (samePath(b.url, request.remembered))
                return b.url;
    if (books.isEmpty() && request.create != CreateBook::Never)
        return parlivre();
    if (books.isEmpty())
        throw ESyncError(ESyncError::NotFound,
                         QStringLiteral("Aucun carnet d'adresses sur %1 : demandez la création du carnet « Parlivre ».")
                             .arg(where));
    throw ESyncError(ESyncError::Choice,
                     QStringLiteral("Plusieurs carnets d'adresses sur %1 ; choisissez celui du bottin :\n%2")
                         .arg(where, AddressBookLines(books)),
                     books);
}
