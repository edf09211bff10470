/*
 * Plans one synchronisation from three inputs: the records of the last one, the persons of the
 * book and the server's listing of hrefs with ETags. scan walks the records once to find the cards
 * that must be fetched (wanted) and the records the planner must examine (attention). ScanRecords
 * stores that result in PlanInput and sets scanned. With scanned set, PlanSync can skip records
 * outside attention, and it can skip the search for persons without a card when allClaimed is
 * true. PlanSync then emits actions in three groups: known records sorted by href, then book
 * persons without a card, then new server cards. MergePerson is the three-way merge used by
 * MergeAction, and MassDeletion words the deletion guard from the plan's counts.
 */
#include "core/sync/syncplan.h"

#include "core/interchange/bookcontacts.h"
#include "core/files/cp1252.h"

#include <QUuid>

#include <algorithm>
#include <vector>

namespace {

// What scan returns: wanted holds the sorted hrefs whose cards must be fetched, attention holds
// the record hrefs PlanSync must examine, and allClaimed is true when every person of the book is
// named by some record.
struct Scan
{
    QStringList wanted, attention;
    bool allClaimed = false;
};

// A hint that p is read soon (its cache line fetched meanwhile).
inline void prefetch(const void *p)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(p);
#else
    Q_UNUSED(p);
#endif
}

// How many different pointers ps holds (two records may name one person),
// in a flat open-addressing set: sorting them costs more.
qsizetype distinct(const std::vector<const SyncPerson *> &ps)
{
    // The table gets at least twice as many slots as pointers and never fewer than 16, so it is at
    // most half full and probes stay short: 10 pointers give bits 5, that is 32 slots.
    int bits = 4;
    while ((size_t(1) << bits) < 2 * ps.size())
        ++bits;
    const size_t n = size_t(1) << bits;
    std::vector<const SyncPerson *> set(n, nullptr);
    qsizetype count = 0;
    for (const SyncPerson *p : ps) {
        // Multiplicative hashing: the top bits of the product pick the slot, and a collision steps
        // to the next slot, wrapping through the mask because n is a power of two.
        size_t i = size_t((quint64(quintptr(p)) * 0x9E3779B97F4A7C15ull) >> (64 - bits));
        while (set[i] && set[i] != p)
            i = (i + 1) & (n - 1);
        // Only an empty slot means the pointer was not seen before; finding an equal pointer ends
        // the probe without counting it.
        if (!set[i])
            set[i] = p, ++count;
    }
    return count;
}

// Over the records: a card changed there (or without ETag), or a
// person changed here whose card is still there, is read; a card gone there
// or a person gone here needs the plan too. Then the cards new there, looked
// for only when the server lists more than the records hold.
Scan scan(const QHash<QString, SyncRecord> &records, const QHash<QByteArray, SyncPerson> &book,
          const QHash<QString, QString> &current)
{
    Scan out;
    qsizetype known = 0;
    // One pointer is kept for each record whose name is in the book; distinct removes repeats,
    // because two records may name the same person.
    std::vector<const SyncPerson *> claimed; // persons of the book with a record
    claimed.reserve(size_t(records.size()));
    // In passes, each of independent look-ups, so that their memory
    // accesses overlap.
    struct Row
    {
        const QString *href;
        const SyncRecord *rec;
        const SyncPerson *local;
        const QString *etag;
    };
    std::vector<Row> rows;
    rows.reserve(size_t(records.size()));
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        rows.push_back({&it.key(), &it.value(), nullptr, nullptr});
    // Two steps ahead: first the node holding a pointer, then what it
    // points to.
    constexpr size_t ahead = 8;
    // First pass: finds each record's person in the book by name, prefetching the name data ahead
    // so the hash look-ups overlap.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + 2 * ahead < rows.size()) {
            prefetch(&rows[i + 2 * ahead].rec->person.name);
            prefetch(&rows[i + 2 * ahead].rec->etag);
        }
        if (i + ahead < rows.size())
            prefetch(rows[i + ahead].rec->person.name.constData());
        Row &r = rows[i];
        const auto local = book.constFind(r.rec->person.name);
        r.local = local != book.cend() ? &*local : nullptr;
    }
    // Second pass: finds the ETag the server lists for each record's href.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + ahead < rows.size())
            prefetch(rows[i + ahead].href->constData());
        Row &r = rows[i];
        const auto etag = current.constFind(*r.href);
        r.etag = etag != current.cend() ? &*etag : nullptr;
    }
    // Third pass: classifies each row. The prefetches are only hints, so the results never depend
    // on them.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i + 2 * ahead < rows.size() && rows[i + 2 * ahead].etag)
            prefetch(rows[i + 2 * ahead].etag);
        if (i + 2 * ahead < rows.size() && rows[i + 2 * ahead].local)
            prefetch(&rows[i + 2 * ahead].local->digest);
        if (i + ahead < rows.size()) {
            prefetch(rows[i + ahead].rec->etag.constData());
            if (rows[i + ahead].etag)
                prefetch(rows[i + ahead].etag->constData());
        }
        const Row &r = rows[i];
        if (r.local)
            claimed.push_back(r.local);
        // No listed ETag means the card is gone from the server. The planner must still decide
        // between DeleteHere, Forget and Reupload, but there is nothing to fetch.
        if (!r.etag) {
            out.attention.append(*r.href);
            continue;
        }
        ++known;
        // An empty ETag cannot prove the card unchanged, so the card is fetched. A book person
        // that SamePerson finds different from the record also gets its card fetched, so the merge
        // has the server side.
        if (r.etag->isEmpty() || *r.etag != r.rec->etag || (r.local && !SamePerson(*r.local, r.rec->person))) {
            out.wanted.append(*r.href);
            out.attention.append(*r.href);
        } else if (!r.local) {
            out.attention.append(*r.href);
        }
    }
    // known counts the listed hrefs that match a record, so new cards can exist only when the
    // listing is longer. For example, 5 records all listed in a listing of 7 leave two new cards,
    // which are then wanted.
    if (known < current.size())
        for (auto it = current.cbegin(); it != current.cend(); ++it)
            if (!records.contains(it.key()))
                out.wanted.append(it.key());
    std::sort(out.wanted.begin(), out.wanted.end());
    // Equal counts mean every person of the book has a record, so PlanSync can skip the search for
    // persons without a card.
    out.allClaimed = distinct(claimed) == book.size();
    return out;
}

} // namespace

QStringList CardsToRead(const QHash<QString, SyncRecord> &records, const QHash<QByteArray, SyncPerson> &book,
                        const QHash<QString, QString> &current)
{
    return scan(records, book, current).wanted;
}

// Stores the scan in the input so that PlanSync can use attention and allClaimed; returns the
// sorted hrefs to fetch before planning.
QStringList ScanRecords(PlanInput &in)
{
    Scan s = scan(in.records, in.book, in.current);
    in.wanted = QSet<QString>(s.wanted.cbegin(), s.wanted.cend());
    in.attention = std::move(s.attention);
    in.allClaimed = s.allClaimed;
    in.scanned = true;
    return s.wanted;
}

SyncAction MergeAction(const SyncRecord &rec, const SyncPerson &local, const QString &href, const PlanCard &card)
{
    const SyncPerson &server = card.read.person;
    SyncAction a;
    a.href = href;
    a.record = rec;
    a.local = local;
    a.person = MergePerson(rec.person, local, server);
    a.etag = card.etag;
    // The record's person is the base of the merge. If the book side is unchanged, MergePerson
    // returns the server's person, so the book takes it (TakeHere).
    if (a.person == server) {
        a.kind = SyncAction::TakeHere;
        return a;
    }
    // Otherwise, when both sides changed and the merge differs from the book's person, the action
    // is a Conflict. When the merge equals the book's person, the server takes it (UpdateThere).
    a.kind = a.person != local && local != rec.person ? SyncAction::Conflict : SyncAction::UpdateThere;
    a.text = UpdatePersonCard(card.text, a.person);
    return a;
}

namespace {

// Builds a card for a book person under a new UUID, with the record's href made from the
// collection path and that UUID. With old given (Reupload), the action keeps the old href while
// the record names the new one.
SyncAction upload(SyncAction::Kind kind, const QString &collectionPath, const SyncPerson &local, const QString &old = {})
{
    SyncAction a;
    a.kind = kind;
    a.local = local;
    a.person = local;
    a.record.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    a.record.href = collectionPath + a.record.uid + QStringLiteral(".vcf");
    a.record.person = local;
    a.href = old.isEmpty() ? a.record.href : old;
    a.text = BuildPersonCard(a.record.uid, local);
    return a;
}

// An action that only carries the French problem line; it has no person and no record.
SyncAction aside(const QString &href, const QString &problem)
{
    SyncAction a;
    a.kind = SyncAction::LeftAside;
    a.href = href;
    a.problem = problem;
    return a;
}

} // namespace

SyncPlan PlanSync(const PlanInput &in)
{
    SyncPlan plan;
    QList<SyncAction> &out = plan.actions;

    // The names of the records, made only when a card or a person without
    // a record must be checked against them.
    QSet<QByteArray> claimed;
    // The set of names is built on the first call only, so it is skipped when nothing needs
    // checking against it.
    bool claimedMade = false;
    const auto isClaimed = [&](const QByteArray &name) {
        if (!claimedMade) {
            claimed.reserve(in.records.size());
            for (const SyncRecord &r : in.records)
                claimed.insert(r.person.name);
            claimedMade = true;
        }
        return claimed.contains(name);
    };

    // Cards met for the first time, by name, for persons without a card.
    QHash<QByteArray, QString> fresh;
    QStringList freshOrder;
    // Sorting makes fresh and freshOrder follow href order, whatever the set's iteration order.
    QStringList wanted(in.wanted.cbegin(), in.wanted.cend());
    std::sort(wanted.begin(), wanted.end());
    for (const QString &href : std::as_const(wanted)) {
        // Only cards without a record can be met for the first time; cards with a record are
        // handled by known.
        if (in.records.contains(href))
            continue;
        const auto card = in.cards.constFind(href);
        // A wanted href with no fetched card vanished between the listing and the reading; it is
        // skipped here.
        if (card == in.cards.cend())
            continue;
        const CardPerson &cp = card->read;
        if (!cp.readable) {
            out.append(aside(href, QStringLiteral("Une fiche du serveur (%1) n'a pas de nom : laissée de côté.").arg(href)));
            continue;
        }
        // A card whose name is already used by a record or by an earlier fresh card is set aside,
        // so each name maps to at most one card. Of two new cards with the same name, the smaller
        // href wins.
        if (fresh.contains(cp.person.name) || isClaimed(cp.person.name)) {
            out.append(aside(href, QStringLiteral("La fiche « %1 » du serveur (%2) porte le nom d'une autre : laissée de côté.")
                                       .arg(Cp1252::decode(cp.person.name), href)));
            continue;
        }
        fresh.insert(cp.person.name, href);
        freshOrder.append(href);
    }

    // Persons known from the last synchronisation, in the order of their
    // hrefs; those the same on both sides (most) are only counted. A card
    // still there and not read is unchanged there, and its person unchanged
    // here (CardsToRead reads the card of a person changed in the book).
    QList<SyncAction> knownActions;
    const auto known = [&](const QString &href, const SyncRecord &rec) {
        const auto found = in.book.constFind(rec.person.name);
        const bool read = !in.wanted.isEmpty() && in.wanted.contains(href);
        // The fast path: the person is still in the book, the card is still listed, and nothing
        // was fetched for it.
        if (found != in.book.cend() && !read && in.current.contains(href)) {
            ++plan.unchanged;
            return;
        }
        const SyncPerson local = found != in.book.cend() ? *found : SyncPerson();
        // A person missing from the book yields an empty SyncPerson, so having no lines means gone
        // here.
        const bool localGone = local.lines.isEmpty();
        const bool localChanged = !localGone && local != rec.person;
        SyncAction a;
        a.href = href;
        a.record = rec;
        a.local = local;
        if (!in.current.contains(href)) {
            if (localChanged) {
                // Deleted there, changed here: the changed one is kept.
                a = upload(SyncAction::Reupload, in.collectionPath, local, href);
            } else {
                // Forget is used when the person is gone on both sides, and only the record is
                // dropped. DeleteHere is used when the person is unchanged in the book, so it is
                // deleted there.
                a.kind = localGone ? SyncAction::Forget : SyncAction::DeleteHere;
            }
        } else if (const auto card = in.cards.constFind(href); card == in.cards.cend()) {
            // Not read: unchanged there, or gone between the listing and
            // the reading (then the next synchronisation sees it).
            // A person changed in the book always has its card read.
            if (localGone && !read)
                a.kind = SyncAction::DeleteThere, a.etag = rec.etag;
        } else if (!card->read.readable) {
            a = aside(href, QStringLiteral("La fiche « %1 » du serveur est devenue illisible : laissée de côté.")
                                .arg(Cp1252::decode(rec.person.name)));
        } else {
            const SyncPerson &server = card->read.person;
            const bool serverChanged = server != rec.person;
            if (localGone) {
                if (serverChanged) {
                    // Deleted here, changed there: the changed one is kept.
                    a.kind = SyncAction::TakeHere;
                    a.person = server;
                    a.etag = card->etag;
                } else {
                    a.kind = SyncAction::DeleteThere;
                    a.etag = card->etag;
                }
            } else if (!localChanged && !serverChanged) {
                // When both sides equal the record but the ETag moved, Refresh only updates the
                // stored ETag.
                if (card->etag != rec.etag)
                    a.kind = SyncAction::Refresh, a.etag = card->etag;
            } else {
                a = MergeAction(rec, local, href, *card);
            }
        }
        // A Nothing action adds to the unchanged count, for example a card that vanished before it
        // could be read.
        if (a.kind == SyncAction::Nothing) {
            ++plan.unchanged;
            return;
        }
        a.counted = true;
        // These counts feed MassDeletion.
        if (a.kind == SyncAction::DeleteHere)
            ++plan.deletions.book;
        else if (a.kind == SyncAction::DeleteThere)
            ++plan.deletions.server;
        knownActions.append(std::move(a));
    };
    if (in.scanned) {
        // Records outside attention were proven unchanged by the scan, so the count starts from
        // them, and known adds those in attention that turn out unchanged. For example, 100
        // records with 3 in attention start the count at 97.
        plan.unchanged = int(in.records.size() - in.attention.size());
        for (const QString &href : in.attention)
            known(href, in.records[href]);
    } else {
        for (auto it = in.records.cbegin(); it != in.records.cend(); ++it)
            known(it.key(), it.value());
    }
    // Sorting by href makes the order independent of the hash iteration order.
    std::sort(knownActions.begin(), knownActions.end(),
              [](const SyncAction &x, const SyncAction &y) { return x.href < y.href; });
    out.append(std::move(knownActions));

    // Persons of the book without a card yet.
    QList<QByteArray> names;
    // When every person of the book has a record, there is nothing to search for.
    if (!in.scanned || !in.allClaimed)
        for (auto it = in.book.cbegin(); it != in.book.cend(); ++it)
            if (!isClaimed(it.key()))
                names.append(it.key());
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        const SyncPerson &local = in.book[name];
        SyncAction a;
        // take removes the entry so that a card merged here is not also taken as a new person
        // below. With an empty base, the merge keeps each line of both sides once.
        if (const QString href = fresh.take(name); !href.isEmpty()) {
            const PlanCard &card = in.cards[href];
            SyncRecord rec;
            rec.href = href;
            rec.uid = card.read.uid;
            a = MergeAction(rec, local, href, card);
        } else {
            a = upload(SyncAction::Upload, in.collectionPath, local);
        }
        a.counted = true;
        out.append(std::move(a));
    }
    // Cards of the server not in the book yet.
    for (const QString &href : std::as_const(freshOrder)) {
        const PlanCard &card = in.cards[href];
        // Skips cards already merged with a person of the book.
        if (!fresh.contains(card.read.person.name))
            continue;
        SyncAction a;
        a.kind = SyncAction::TakeHere;
        a.href = href;
        a.record.href = href;
        a.record.uid = card.read.uid;
        a.person = card.read.person;
        a.etag = card.etag;
        out.append(std::move(a));
    }
    // The totals of each side, against which MassDeletion measures the deletions.
    plan.deletions.bookPersons = int(in.book.size());
    plan.deletions.serverPersons = int(in.current.size());
    return plan;
}

SyncPerson MergePerson(const SyncPerson &base, const SyncPerson &local, const SyncPerson &server)
{
    // When one side equals the base, the other side is returned whole, notes included.
    if (local == base)
        return server;
    if (server == base)
        return local;
    const QSet<QByteArray> b(base.lines.cbegin(), base.lines.cend());
    const QSet<QByteArray> s(server.lines.cbegin(), server.lines.cend());
    SyncPerson m;
    m.name = local.name.isEmpty() ? server.name : local.name;
    QSet<QByteArray> taken;
    // A book line is kept if the server still has it or if it is new since the base, so a base
    // line the server removed is dropped. For example, base {A,B}, book {A,C} and server {A,D}
    // give {A,C,D}.
    for (const QByteArray &x : local.lines)
        if ((s.contains(x) || !b.contains(x)) && !taken.contains(x))
            m.lines.append(x), taken.insert(x);
    for (const QByteArray &x : server.lines)
        if (!b.contains(x) && !taken.contains(x))
            m.lines.append(x), taken.insert(x);
    // Sorting makes the result independent of either side's line order.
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
        // Both sides changed their notes and neither contains the other: the book's notes come
        // first, then a blank line, then the server's.
        m.notes = local.notes + QStringLiteral("\n\n") + server.notes;
        m.hasNotes = true;
    }
    return m;
}

// Returns one French line for each side whose deletions are massive, and an empty string when
// neither side's are.
QString MassDeletion(const SyncDeletions &d)
{
    const auto persons = [](int n) {
        return n == 1 ? QStringLiteral("1 personne") : QStringLiteral("%1 personnes").arg(FrenchCount(n));
    };
    const auto massive = [](int deleted, int of) {
        // Deleting every person of a side is always massive, for example 3 of 3. With of at or
        // above MassDeletionFloor, 6 of 10 is massive (12 > 10) and 5 of 10 is not.
        return deleted > 0 && (deleted >= of || (of >= MassDeletionFloor && 2 * deleted > of));
    };
    QStringList out;
    if (massive(d.book, d.bookPersons)) {
        // The message changes when the other side is empty.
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

