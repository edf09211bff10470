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

QString counted(int n, const QString &one, const QString &many)
{
    return (n == 1 ? one : many).arg(n);
}


class Session
{
public:
    Session(DavClient &c, const QHash<QByteArray, SyncPerson> &book, SyncState &state, const QString &statePath,
            const SyncOptions &opt, SyncOutcome &out)
        : c(c), book(book), state(state), statePath(statePath), opt(opt), out(out), s(out.summary)
    {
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
    void fetch(const QStringList &hrefs);
    void guard(const QHash<QString, QString> &current, const QSet<QString> &wanted);
    void bookTakes(const SyncPerson &from, const SyncPerson &to);
    void reconcile(SyncRecord rec, const SyncPerson &local, const DavCard &card, const SyncPerson &server, int attempt = 0);
    bool refetch(const QString &href, DavCard *card, CardPerson *cp);
    void create(const SyncPerson &local);
    void keep(const SyncRecord &rec, bool journal);
    void drop(const QString &href, bool journal);

    DavClient &c;
    const QHash<QByteArray, SyncPerson> &book;
    SyncState &state;
    const QString &statePath;
    const SyncOptions &opt;
    SyncOutcome &out;
    SyncSummary &s;
    QString colPath;
    QHash<QString, DavCard> cards;
    QHash<QString, CardPerson> read;
    QHash<QString, SyncRecord> next; // the records after this synchronisation
    int writes = 0;                  // confirmed writes to the server
};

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

void Session::fetch(const QStringList &hrefs)
{
    for (qsizetype i = 0; i < hrefs.size(); i += opt.batch) {
        say(QStringLiteral("Lecture des fiches du serveur : %1 / %2").arg(i).arg(hrefs.size()));
        for (DavCard &card : c.multiget(opt.collection, hrefs.mid(i, opt.batch))) {
            read.insert(card.href, ReadPersonCard(card.text));
            cards.insert(card.href, std::move(card));
        }
    }
}

bool Session::refetch(const QString &href, DavCard *card, CardPerson *cp)
{
    const QList<DavCard> got = c.multiget(opt.collection, {href});
    if (got.isEmpty())
        return false;
    *card = got.first();
    *cp = ReadPersonCard(card->text);
    return cp->readable;
}

// Counts the deletions the loop below makes on each side, by the same
// rules, before anything is written; throws ESyncGuard when they need the
// user's word.
void Session::guard(const QHash<QString, QString> &current, const QSet<QString> &wanted)
{
    if (opt.acceptDeletions)
        return;
    SyncDeletions d;
    d.bookPersons = int(book.size());
    d.serverPersons = int(current.size());
    for (const SyncRecord &rec : std::as_const(state.records)) {
        const auto local = book.constFind(rec.person.name);
        const bool localGone = local == book.cend() || local->lines.isEmpty();
        if (!current.contains(rec.href)) {
            if (!localGone && *local == rec.person)
                ++d.book;
            continue;
        }
        if (!localGone)
            continue;
        const auto card = read.constFind(rec.href);
        if (card == read.cend()) {
            if (!wanted.contains(rec.href))
                ++d.server; // unchanged there
        } else if (card->readable && card->person == rec.person) {
            ++d.server;
        }
    }
    const QString why = MassDeletion(d);
    if (!why.isEmpty())
        throw ESyncGuard(why, d);
}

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
    if (to.hasNotes && (!from.hasNotes || from.notes != to.notes || from.name != to.name))
        out.notes.insert(to.name, to.notes);
    if (from.lines.isEmpty()) {
        ++s.bookAdded;
    } else if (to.lines.isEmpty()) {
        ++s.bookDeleted;
        out.deleted.append(from);
    } else {
        ++s.bookChanged;
    }
}

void Session::keep(const SyncRecord &rec, bool journal)
{
    next.insert(rec.href, rec);
    if (journal && !opt.dryRun)
        SyncState::journal(statePath, rec, false);
}

void Session::drop(const QString &href, bool journal)
{
    const SyncRecord rec = state.records.value(href);
    next.remove(href);
    if (journal && !opt.dryRun)
        SyncState::journal(statePath, rec, true);
}

// Both sides may have changed since rec: merge, let the book take the
// result and send it unless the server already holds it.
void Session::reconcile(SyncRecord rec, const SyncPerson &local, const DavCard &card, const SyncPerson &server, int attempt)
{
    const SyncRecord base = rec;
    const SyncPerson m = MergePerson(rec.person, local, server);
    if (m != local && m != server && local != rec.person)
        ++s.conflicts;
    bookTakes(local, m);
    rec.person = m;
    rec.etag = card.etag;
    if (m == server) {
        keep(rec, false);
        return;
    }
    ++s.serverChanged;
    if (opt.dryRun) {
        keep(rec, false);
        return;
    }
    try {
        rec.etag = c.put(opt.collection, card.href, UpdatePersonCard(card.text, m), card.etag);
        ++writes;
    } catch (const ESyncError &e) {
        if (e.kind() == ESyncError::Forbidden) {
            s.problems.append(e.message());
            return;
        }
        if (e.kind() != ESyncError::Precondition)
            throw;
        --s.serverChanged;
        DavCard again;
        CardPerson cp;
        if (attempt > 0 || !refetch(card.href, &again, &cp)) {
            s.problems.append(QStringLiteral("La fiche « %1 » change sur le serveur pendant la synchronisation : elle "
                                             "sera reprise la prochaine fois.")
                                  .arg(Cp1252::decode(local.name)));
            return;
        }
        // The book now holds m: merge again from there.
        reconcile(base, m, again, cp.person, attempt + 1);
        return;
    }
    keep(rec, m == local);
}

void Session::create(const SyncPerson &local)
{
    SyncRecord rec;
    rec.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    rec.href = colPath + rec.uid + QStringLiteral(".vcf");
    rec.person = local;
    ++s.serverAdded;
    if (!opt.dryRun) {
        try {
            rec.etag = c.put(opt.collection, rec.href, BuildPersonCard(rec.uid, local), QString());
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

void Session::run()
{
    say(QStringLiteral("Liste des fiches du serveur…"));
    const DavListing l = listing();
    QHash<QString, QString> current;
    if (l.complete) {
        current = l.etags;
    } else {
        for (const SyncRecord &r : std::as_const(state.records))
            current.insert(r.href, r.etag);
        for (const QString &h : l.removed)
            current.remove(h);
        for (auto it = l.etags.cbegin(); it != l.etags.cend(); ++it)
            current.insert(it.key(), it.value());
    }
    next = state.records;

    // What must be read: cards new or changed on the server, and the cards
    // of persons changed in the book (to change them, not rewrite them).
    QStringList wanted;
    for (auto it = current.cbegin(); it != current.cend(); ++it) {
        const auto rec = state.records.constFind(it.key());
        if (rec == state.records.cend() || rec->etag != it.value() || it.value().isEmpty())
            wanted.append(it.key());
    }
    QSet<QString> wantedSet(wanted.cbegin(), wanted.cend());
    QSet<QByteArray> claimed;
    for (const SyncRecord &r : std::as_const(state.records)) {
        claimed.insert(r.person.name);
        const auto local = book.constFind(r.person.name);
        if (local != book.cend() && *local != r.person && current.contains(r.href) && !wantedSet.contains(r.href))
            wanted.append(r.href), wantedSet.insert(r.href);
    }
    std::sort(wanted.begin(), wanted.end());
    fetch(wanted);

    // Cards met for the first time, by name, for persons without a card.
    QHash<QByteArray, QString> fresh;
    QStringList freshOrder;
    for (const QString &href : std::as_const(wanted)) {
        if (state.records.contains(href))
            continue;
        const CardPerson &cp = read[href];
        if (!cards.contains(href))
            continue;
        if (!cp.readable) {
            s.problems.append(QStringLiteral("Une fiche du serveur (%1) n'a pas de nom : laissée de côté.").arg(href));
            continue;
        }
        if (fresh.contains(cp.person.name) || claimed.contains(cp.person.name)) {
            s.problems.append(QStringLiteral("La fiche « %1 » du serveur (%2) porte le nom d'une autre : laissée de côté.")
                                  .arg(Cp1252::decode(cp.person.name), href));
            continue;
        }
        fresh.insert(cp.person.name, href);
        freshOrder.append(href);
    }

    guard(current, wantedSet);

    int done = 0;
    const int total = int(state.records.size() + book.size());
    const auto step = [&] {
        if (++done % 100 == 0)
            say(QStringLiteral("Synchronisation : %1 / %2").arg(done).arg(total));
    };

    // Persons known from the last synchronisation.
    QStringList known = state.records.keys();
    std::sort(known.begin(), known.end());
    for (const QString &href : std::as_const(known)) {
        step();
        const SyncRecord rec = state.records.value(href);
        const SyncPerson local = book.value(rec.person.name);
        const bool localGone = local.lines.isEmpty();
        const bool localChanged = !localGone && local != rec.person;
        if (!current.contains(href)) {
            // Deleted on the server.
            if (localChanged) {
                // Deleted there, changed here: the changed one is kept.
                drop(href, true);
                create(local);
            } else {
                bookTakes(local, SyncPerson());
                drop(href, !localGone);
            }
            continue;
        }
        const bool fetched = cards.contains(href);
        if (wantedSet.contains(href) && !fetched)
            continue; // gone between the listing and the reading: next time
        if (fetched && !read[href].readable) {
            s.problems.append(QStringLiteral("La fiche « %1 » du serveur est devenue illisible : laissée de côté.")
                                  .arg(Cp1252::decode(rec.person.name)));
            continue;
        }
        const SyncPerson server = fetched ? read[href].person : rec.person;
        const bool serverChanged = server != rec.person;
        if (localGone) {
            if (serverChanged) {
                // Deleted here, changed there: the changed one is kept.
                bookTakes(SyncPerson(), server);
                SyncRecord r = rec;
                r.person = server;
                r.etag = cards[href].etag;
                keep(r, false);
            } else {
                ++s.serverDeleted;
                if (!opt.dryRun) {
                    try {
                        c.remove(opt.collection, href, fetched ? cards[href].etag : rec.etag);
                        ++writes;
                    } catch (const ESyncError &e) {
                        if (e.kind() == ESyncError::Forbidden) {
                            --s.serverDeleted;
                            s.problems.append(e.message());
                            continue;
                        }
                        if (e.kind() != ESyncError::Precondition)
                            throw;
                        --s.serverDeleted;
                        DavCard card;
                        CardPerson cp;
                        if (refetch(href, &card, &cp)) {
                            bookTakes(SyncPerson(), cp.person);
                            SyncRecord r = rec;
                            r.person = cp.person;
                            r.etag = card.etag;
                            keep(r, false);
                        }
                        continue;
                    }
                }
                drop(href, true);
            }
            continue;
        }
        if (!localChanged && !serverChanged) {
            if (fetched && cards[href].etag != rec.etag) {
                SyncRecord r = rec;
                r.etag = cards[href].etag;
                keep(r, false);
            }
            continue;
        }
        reconcile(rec, local, cards[href], server);
    }

    // Persons of the book without a card yet.
    QList<QByteArray> names = book.keys();
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        if (claimed.contains(name))
            continue;
        step();
        const SyncPerson &local = book[name];
        if (const QString href = fresh.take(name); !href.isEmpty()) {
            SyncRecord rec;
            rec.href = href;
            rec.uid = read[href].uid;
            reconcile(rec, local, cards[href], read[href].person);
            continue;
        }
        create(local);
    }
    // Cards of the server not in the book yet.
    for (const QString &href : std::as_const(freshOrder)) {
        const CardPerson &cp = read[href];
        if (!fresh.contains(cp.person.name))
            continue;
        bookTakes(SyncPerson(), cp.person);
        keep(SyncRecord{href, cp.uid, cards[href].etag, cp.person}, false);
    }

    // After our own writes the token must be one that follows them: a
    // server may leave out of later deltas a card created and deleted after
    // the token. The delta since the first token must show our writes only.
    QString token = l.token;
    if (writes > 0 && !opt.dryRun && !token.isEmpty()) {
        const DavListing after = c.syncCollection(opt.collection, l.token);
        bool ours = after.removed.isEmpty() || std::all_of(after.removed.cbegin(), after.removed.cend(), [&](const QString &h) {
            return !next.contains(h);
        });
        for (auto it = after.etags.cbegin(); ours && it != after.etags.cend(); ++it)
            ours = next.contains(it.key()) && next[it.key()].etag == it.value() && !it.value().isEmpty();
        token = ours ? after.token : QString();
    }
    state.records = next;
    state.token = token;
    out.state = state;
}

} // namespace

SyncPerson MergePerson(const SyncPerson &base, const SyncPerson &local, const SyncPerson &server)
{
    if (local == base)
        return server;
    if (server == base)
        return local;
    const QSet<QByteArray> b(base.lines.cbegin(), base.lines.cend());
    const QSet<QByteArray> s(server.lines.cbegin(), server.lines.cend());
    SyncPerson m;
    m.name = local.name.isEmpty() ? server.name : local.name;
    QSet<QByteArray> taken;
    for (const QByteArray &x : local.lines)
        if ((s.contains(x) || !b.contains(x)) && !taken.contains(x))
            m.lines.append(x), taken.insert(x);
    for (const QByteArray &x : server.lines)
        if (!b.contains(x) && !taken.contains(x))
            m.lines.append(x), taken.insert(x);
    std::sort(m.lines.begin(), m.lines.end());
    // Notes: one side's change wins; both changed: both kept, unless one
    // already holds the other (a merge done before).
    const bool lChanged = local.hasNotes != base.hasNotes || local.notes != base.notes;
    const bool sChanged = server.hasNotes != base.hasNotes || server.notes != base.notes;
    if (!sChanged || (local.hasNotes == server.hasNotes && local.notes == server.notes)) {
        m.notes = local.notes, m.hasNotes = local.hasNotes;
    } else if (!lChanged) {
        m.notes = server.notes, m.hasNotes = server.hasNotes;
    } else if (!server.hasNotes || local.notes.contains(server.notes)) {
        m.notes = local.notes, m.hasNotes = local.hasNotes;
    } else if (!local.hasNotes || server.notes.contains(local.notes)) {
        m.notes = server.notes, m.hasNotes = true;
    } else {
        m.notes = local.notes + QStringLiteral("\n\n") + server.notes;
        m.hasNotes = true;
    }
    return m;
}

bool SyncSummary::nothing() const
{
    return bookAdded + bookChanged + bookDeleted + serverAdded + serverChanged + serverDeleted + conflicts == 0
           && problems.isEmpty();
}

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
        }
        p.lines.append(line);
    }
    for (SyncPerson &p : persons)
        std::sort(p.lines.begin(), p.lines.end());
    return persons;
}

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
    Session(client, book, state, statePath, options, out).run();
    return out;
}

QString MassDeletion(const SyncDeletions &d)
{
    const auto persons = [](int n) {
        return n == 1 ? QStringLiteral("1 personne") : QStringLiteral("%1 personnes").arg(FrenchCount(n));
    };
    const auto massive = [](int deleted, int of) {
        return deleted > 0 && (deleted >= of || (of >= MassDeletionFloor && 2 * deleted > of));
    };
    QStringList out;
    if (massive(d.book, d.bookPersons)) {
        if (d.serverPersons == 0)
            out << QStringLiteral("Le carnet d'adresses du serveur est vide alors que le bottin contient %1 : la "
                                  "synchronisation %2 du bottin.")
                       .arg(persons(d.bookPersons),
                            d.book == 1 ? QStringLiteral("la supprimerait") : QStringLiteral("les supprimerait"));
        else
            out << QStringLiteral("%1 des %2 du bottin ont disparu du carnet d'adresses du serveur : la "
                                  "synchronisation les supprimerait aussi du bottin.")
                       .arg(FrenchCount(d.book), persons(d.bookPersons));
    }
    if (massive(d.server, d.serverPersons)) {
        if (d.bookPersons == 0)
            out << QStringLiteral("Le bottin est vide alors que le carnet d'adresses du serveur contient %1 : la "
                                  "synchronisation %2 du serveur.")
                       .arg(persons(d.serverPersons),
                            d.server == 1 ? QStringLiteral("la supprimerait") : QStringLiteral("les supprimerait"));
        else
            out << QStringLiteral("%1 des %2 du carnet d'adresses du serveur ont disparu du bottin : la "
                                  "synchronisation les supprimerait aussi du serveur.")
                       .arg(FrenchCount(d.server), persons(d.serverPersons));
    }
    return out.join(u'\n');
}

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

QString keptMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Les personnes supprimées du bottin par la synchronisation n'ont pas pu être "
                          "gardées dans « %1 » : %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

// Writes the persons as vCard cards to path, readable by the user alone.
void keepDeleted(const QString &path, const QList<SyncPerson> &persons)
{
    QByteArray text;
    for (const SyncPerson &p : persons)
        text += BuildPersonCard(QUuid::createUuid().toString(QUuid::WithoutBraces), p);
    WriteOptions o;
    o.mode = 0600;
    o.message = keptMessage;
    WriteFile(path, WholeData(text), o);
}

} // namespace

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
            if (!p.hasNotes || book.findName(p.name) >= 0 || o.notes.contains(p.name))
                continue;
            try {
                folder.remove(p.name);
            } catch (const Exception &e) {
                failed.append(e.message());
            }
        }
    }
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

QString AddressBookLines(const QList<AddressBookInfo> &books)
{
    QStringList lines;
    for (const AddressBookInfo &b : books)
        lines << QStringLiteral("  %1 (%2)").arg(b.displayName.isEmpty() ? QStringLiteral("sans nom") : b.displayName,
                                                b.url.toDisplayString(QUrl::RemoveUserInfo));
    return lines.join(u'\n');
}

namespace {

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
    const auto parlivre = [&]() -> QUrl {
        QList<AddressBookInfo> ours;
        for (const AddressBookInfo &b : books)
            if (b.displayName == u"Parlivre")
                ours << b;
        if (ours.size() == 1)
            return ours.first().url;
        return client.createAddressBook(home, freeSegment(books), QStringLiteral("Parlivre"));
    };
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
