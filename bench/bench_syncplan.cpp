// The synchronisation's plan for a 32,768-entry book (its persons recorded
// by a last synchronisation), with nothing changed and with 1,000 persons
// changed (half in the book, half on the server, their cards already read),
// against opening the same book (OpenBook), in the same run; and what
// sealing the persons costs where they are built (BookPersons, the state).
// usage: bench_syncplan [entries] [runs]
#include "benchdata.h"
#include "filesupport.h"
#include "core/phonebook/openbook.h"
#include "core/sync/cardmap.h"
#include "core/sync/syncengine.h"
#include "core/sync/syncplan.h"
#include "core/sync/syncstate.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

static double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A person with its own copies of every string, as one read from the state
// file is (sealed as its load does): a record sharing the book's lines
// would compare equal at once.
static SyncPerson unshared(const SyncPerson &p)
{
    SyncPerson c;
    c.name = QByteArray(p.name.constData(), p.name.size());
    for (const QByteArray &line : p.lines)
        c.lines.append(QByteArray(line.constData(), line.size()));
    c.notes = QString(p.notes.constData(), p.notes.size());
    c.hasNotes = p.hasNotes;
    SealPerson(c);
    return c;
}

// ScanRecords then PlanSync, as Session::run calls them; the cards read
// come from server.
// The plan made with every digest dropped (persons compared in full) and
// without the scan's shortcuts (every record looked at) holds the same
// actions, in the same order.
static bool samePlans(const SyncPlan &a, PlanInput in, const QHash<QString, PlanCard> &server)
{
    for (SyncPerson &p : in.book)
        p.digest = 0;
    for (SyncRecord &r : in.records)
        r.person.digest = 0;
    in.cards.clear();
    for (const QString &href : ScanRecords(in))
        in.cards.insert(href, server.value(href));
    in.scanned = false;
    const SyncPlan b = PlanSync(in);
    if (a.unchanged != b.unchanged || a.actions.size() != b.actions.size()
        || a.deletions.book != b.deletions.book || a.deletions.server != b.deletions.server)
        return false;
    for (qsizetype i = 0; i < a.actions.size(); ++i) {
        const SyncAction &x = a.actions[i], &y = b.actions[i];
        if (x.kind != y.kind || x.href != y.href || x.person != y.person || x.etag != y.etag || x.text != y.text)
            return false;
    }
    return true;
}

static double timePlan(PlanInput in, const QHash<QString, PlanCard> &server, int *actions)
{
    QElapsedTimer t;
    t.start();
    const QStringList wanted = ScanRecords(in);
    for (const QString &href : wanted)
        in.cards.insert(href, server.value(href));
    const SyncPlan plan = PlanSync(in);
    const double ms = t.nsecsElapsed() / 1e6;
    *actions = 0;
    for (const SyncAction &a : plan.actions)
        *actions += a.kind != SyncAction::Nothing;
    if (!samePlans(plan, in, server)) {
        std::fprintf(stderr, "the scanned plan differs from the plain one\n");
        std::exit(1);
    }
    return ms;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? atoi(argv[1]) : 32768;
    const int runs = argc > 2 ? atoi(argv[2]) : 11;
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("List.dat"));
    const QList<QByteArray> lines = makeBenchBook(entries);
    WriteBook(book, lines);

    // The last synchronisation recorded every person as the book holds it.
    PlanInput same;
    same.collectionPath = QStringLiteral("/ab/");
    same.book = BookPersons(lines, dir.path());
    QList<QByteArray> names = same.book.keys();
    std::sort(names.begin(), names.end());
    for (const QByteArray &name : std::as_const(names)) {
        const QString href = QStringLiteral("/ab/") + QString::fromLatin1(name.toHex()) + QStringLiteral(".vcf");
        same.records.insert(href, SyncRecord{href, href, QStringLiteral("e1"), unshared(same.book[name])});
        same.current.insert(href, QStringLiteral("e1"));
    }

    // 1,000 changes: 500 persons take a number in the book, 500 others one
    // on the server (a new ETag, the card read).
    PlanInput changed = same;
    QHash<QString, PlanCard> server;
    for (int i = 0; i < 1000 && i < names.size(); ++i) {
        const QByteArray &name = names[i * (names.size() / 1000)];
        const QString href = QStringLiteral("/ab/") + QString::fromLatin1(name.toHex()) + QStringLiteral(".vcf");
        SyncPerson p = same.book[name];
        p.lines.append(BuildEntryLine(name, "ajouté", QByteArray("07 00 00 ") + QByteArray::number(1000 + i)));
        std::sort(p.lines.begin(), p.lines.end());
        SealPerson(p); // as BookPersons does
        const QByteArray recorded = BuildPersonCard(href, same.book[name]);
        if (i % 2 == 0) {
            changed.book[name] = p;
            server.insert(href, PlanCard{QStringLiteral("e1"), recorded, ReadPersonCard(recorded)});
        } else {
            const QByteArray text = BuildPersonCard(href, p);
            changed.current[href] = QStringLiteral("e2");
            server.insert(href, PlanCard{QStringLiteral("e2"), text, ReadPersonCard(text)});
        }
    }

    // What the digests cost where persons are built: BookPersons, and the
    // state's load (its records saved as a synchronisation leaves them).
    SyncState state;
    state.records = same.records;
    const QString statePath = dir.filePath(QStringLiteral("sync/List.json"));
    state.save(statePath);
    QList<double> persons, personsSeal, stateLoad, stateSeal;
    const auto sealAll = [](auto &hash, auto person) {
        QElapsedTimer t;
        t.start();
        for (auto &v : hash)
            SealPerson(person(v));
        return t.nsecsElapsed() / 1e6;
    };

    QList<double> load, nothing, thousand;
    int nothingActions = 0, thousandActions = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        OpenBook open(dir.path() + u'/');
        open.open(book);
        load << t.nsecsElapsed() / 1e6;
        if (open.lines().size() != entries)
            return 1;
        QElapsedTimer p;
        p.start();
        QHash<QByteArray, SyncPerson> built = BookPersons(lines, dir.path());
        persons << p.nsecsElapsed() / 1e6;
        personsSeal << sealAll(built, [](SyncPerson &x) -> SyncPerson & { return x; });
        p.restart();
        SyncState loaded = SyncState::load(statePath);
        stateLoad << p.nsecsElapsed() / 1e6;
        stateSeal << sealAll(loaded.records, [](SyncRecord &r) -> SyncPerson & { return r.person; });
        if (loaded.records.size() != same.records.size())
            return 1;
        nothing << timePlan(same, server, &nothingActions);
        thousand << timePlan(changed, server, &thousandActions);
    }
    const double l = median(load), n = median(nothing), c = median(thousand);
    std::printf("entries %d (%d persons), runs %d\n"
                "open the book (OpenBook) median:       %8.2f ms\n"
                "plan, nothing changed median:          %8.2f ms (%d actions)  ratio to open %.3f\n"
                "plan, 1,000 persons changed median:    %8.2f ms (%d actions)  ratio to open %.3f\n",
                entries, int(same.book.size()), runs, l, n, nothingActions, n / l, c, thousandActions, c / l);
    std::printf("BookPersons median:                    %8.2f ms, sealing its persons again %.2f ms\n"
                "load the state (SyncState::load):      %8.2f ms, sealing its records again %.2f ms\n",
                median(persons), median(personsSeal), median(stateLoad), median(stateSeal));
    return 0;
}
