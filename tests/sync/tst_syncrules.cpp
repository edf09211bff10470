// The synchronisation's rules without a server: the plan (every rule of the
// README as a row), the three-way merge of a person changed on both sides,
// the guard's threshold, and the settings the user gives kept in the state.
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/sync/syncengine.h"
#include "core/sync/syncplan.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Each UTF-8 argument is encoded to Cp1252 before BuildEntryLine, so literals with accents such as
// "Léa" reach the line as the book's bytes, the same bytes describe later decodes.
QByteArray L(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          Cp1252::encode(QString::fromUtf8(number)));
}

// Paul Martin with these numbers (each "06 11" style, remark "mobile") and
// notes (nullptr: no notes file).
SyncPerson P(const QList<const char *> &numbers, const char *notes = nullptr)
{
    // The name stays "Martin Paul" here; named() rewrites it and every line for other persons.
    SyncPerson p;
    p.name = "Martin Paul";
    for (const char *n : numbers)
        p.lines.append(L("Martin Paul", "mobile", n));
    // Sorting makes the person independent of the argument order, so P({"06 99", "06 12"}) in a
    // merge row equals a merge result holding the same two lines in any order.
    std::sort(p.lines.begin(), p.lines.end());
    // nullptr and "" differ: hasNotes is false for the first and true with empty notes for the
    // second, a difference the plan and digest rows rely on.
    p.hasNotes = notes != nullptr;
    p.notes = notes ? QString::fromUtf8(notes) : QString();
    return p;
}


// Builds P's person, then renames it. P's lines still carry "Martin Paul".
SyncPerson named(const char *name, const QList<const char *> &numbers, const char *notes = nullptr)
{
    SyncPerson p = P(numbers, notes);
    // The new name is encoded to Cp1252 once, and every line below is rebuilt with it.
    p.name = Cp1252::encode(QString::fromUtf8(name));
    for (QByteArray &line : p.lines)
        line = BuildEntryLine(p.name, EntryRemark(line), EntryNumber(line));
    return p;
}

// The first argument is the hex of the person's Cp1252 name, the same hex hrefOf puts in a path,
// so equal names give the same argument.
QByteArray card(const SyncPerson &p)
{
    return BuildPersonCard(QString::fromLatin1(p.name.toHex()), p);
}

// count persons "Personne 01"... with one number each.
QList<SyncPerson> persons(int count)
{
    QList<SyncPerson> out;
    for (int i = 1; i <= count; ++i)
        out << named(QStringLiteral("Personne %1").arg(i, 2, 10, QChar(u'0')).toUtf8().constData(), {"06 11"});
    return out;
}

QList<QByteArray> cards(const QList<SyncPerson> &ps)
{
    QList<QByteArray> out;
    for (const SyncPerson &p : ps)
        out << card(p);
    return out;
}

QString hrefOf(const QByteArray &name)
{
    // The name's hex keeps every href plain ASCII and distinct per distinct name. For example,
    // "Ab" is 0x41 0x62, giving "/ab/4162.vcf", under the collection path plan() sets.
    return QStringLiteral("/ab/") + QString::fromLatin1(name.toHex()) + QStringLiteral(".vcf");
}

// One action as the table writes it: "kind name", then what the sides hold
// afterwards ("= numbers + notes") when it is taken or sent.
QString describe(const SyncAction &a)
{
    // Indexed by a.kind, so the order of these words must follow the numeric order of SyncAction's
    // kinds. A kind added out of step would print the wrong word in every table row.
    static const char *kinds[] = {"nothing", "refresh", "upload", "reupload", "update there", "conflict",
                                  "take here", "delete here", "forget", "delete there", "aside"};
    // A card left aside has no person to show, only its problem, which the table rows spell out in
    // full.
    if (a.kind == SyncAction::LeftAside)
        return QStringLiteral("aside ") + a.problem;
    // The name is the first non-empty one of the action's person, its local person and its
    // record's person, so deletions and forgets, which print no numbers, still get a name.
    const QByteArray name = !a.person.name.isEmpty() ? a.person.name
                            : !a.local.name.isEmpty() ? a.local.name
                                                      : a.record.person.name;
    QString out = QString::fromLatin1(kinds[a.kind]) + u' ' + Cp1252::decode(name);
    // Only the kinds that leave a person on both sides print their numbers and notes. The others
    // print the kind and name alone.
    switch (a.kind) {
    case SyncAction::Upload:
    case SyncAction::Reupload:
    case SyncAction::UpdateThere:
    case SyncAction::Conflict:
    case SyncAction::TakeHere: {
        QStringList numbers;
        for (const QByteArray &line : a.person.lines)
            numbers << Cp1252::decode(EntryNumber(line).trimmed());
        out += QStringLiteral(" = ") + numbers.join(QStringLiteral(", "));
        // Notes are added only when the person has a notes file. Empty notes still print " + "
        // with nothing after.
        if (a.person.hasNotes)
            out += QStringLiteral(" + ") + a.person.notes;
        break;
    }
    default:
        break;
    }
    return out;
}

} // namespace

// Needed so SyncPerson can be a column of a data table and fetched with QFETCH in merge and
// digest.
Q_DECLARE_METATYPE(SyncPerson)

class TestSyncRules : public QObject
{
    Q_OBJECT
private slots:
    void plan_data();
    void plan();
    void merge_data();
    void merge();
    void guard_data();
    void guard();
    void settingsKeptWithTheState();
    void digest_data();
    void digest();
    void digestKeptFresh();
};

// Each row: the persons of the last synchronisation (its records), of the
// book and of the server (cards; a card holding its record's person is
// unchanged there), and the plan's actions, in order.
void TestSyncRules::plan_data()
{
    QTest::addColumn<QList<SyncPerson>>("base");
    QTest::addColumn<QList<SyncPerson>>("book");
    QTest::addColumn<QList<QByteArray>>("server");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QString>("sent");  // a text every card sent holds ("" none)
    QTest::addColumn<QString>("guard"); // MassDeletion of the plan
    using L = QList<SyncPerson>;
    // The base person of most rows: one number and notes "Code 12". Rows change one part of it on
    // one side or both.
    const SyncPerson b = P({"06 11"}, "Code 12");
    const L none;

    QTest::newRow("unchanged on both sides: nothing to do") << L{b} << L{b} << cards({b}) << QStringList{}
                                                      << "" << "";
    QTest::newRow("changed here only: the server takes it")
        << L{b} << L{P({"06 99"}, "Code 12")} << cards({b}) << QStringList{"update there Martin Paul = 06 99 + Code 12"}
        << "TEL" << "";
    // Changes that keep every size: the persons' digests must tell them.
    QTest::newRow("changed here in its notes only: the server takes it")
        << L{b} << L{P({"06 11"}, "Code 13")} << cards({b}) << QStringList{"update there Martin Paul = 06 11 + Code 13"}
        << "Code 13" << "";
    QTest::newRow("changed here in one line of two only: the server takes it")
        << L{P({"06 11", "07 77"})} << L{P({"06 11", "07 78"})} << cards({P({"06 11", "07 77"})})
        << QStringList{"update there Martin Paul = 06 11, 07 78"} << "07 78" << "";
    // Going from an empty notes file to none keeps every number. The plan must still see a change,
    // and the sent text is not checked.
    QTest::newRow("changed here from empty notes to no notes: the server takes it")
        << L{P({"06 11"}, "")} << L{P({"06 11"})} << cards({P({"06 11"}, "")})
        << QStringList{"update there Martin Paul = 06 11"} << "" << "";
    QTest::newRow("changed there only: the book takes it")
        << L{b} << L{b} << cards({P({"06 12"}, "Code 12")}) << QStringList{"take here Martin Paul = 06 12 + Code 12"}
        << "" << "";
    QTest::newRow("changed on both sides: each number added is kept")
        << L{b} << L{P({"06 11", "07 77"}, "Code 12")} << cards({P({"06 11", "05 55"}, "Code 12")})
        << QStringList{"conflict Martin Paul = 05 55, 06 11, 07 77 + Code 12"} << "" << "";
    QTest::newRow("changed on both sides: a number deleted on one side is deleted")
        << L{P({"06 11", "07 77"})} << L{P({"06 11"})} << cards({P({"06 11", "07 77", "05 55"})})
        << QStringList{"conflict Martin Paul = 05 55, 06 11"} << "" << "";
    // Neither side's number replaces the other: both 06 12 and 06 99 remain, and the base 06 11,
    // changed on both sides, is gone.
    QTest::newRow("changed on both sides: one number changed differently gives two entries")
        << L{b} << L{P({"06 99"}, "Code 12")} << cards({P({"06 12"}, "Code 12")})
        << QStringList{"conflict Martin Paul = 06 12, 06 99 + Code 12"} << "" << "";
    // The two notes are joined with a blank line, the book's first. The sent check asks only that
    // each sent card holds "Code 34".
    QTest::newRow("changed on both sides: two notes one after the other")
        << L{b} << L{P({"06 11"}, "Code 34")} << cards({P({"06 11"}, "Étage 2")})
        << QStringList{"conflict Martin Paul = 06 11 + Code 34\n\nÉtage 2"} << "Code 34" << "";
    // Both sides agree, so the book takes the server's version and nothing is sent back.
    QTest::newRow("the same change on both sides: taken once")
        << L{b} << L{P({"06 99"}, "Code 12")} << cards({P({"06 99"}, "Code 12")})
        << QStringList{"take here Martin Paul = 06 99 + Code 12"} << "" << "";
    // Another person stays: deleting every person of a side is the guard's.
    const SyncPerson o = named("Durand Léa", {"05 55"});
    QTest::newRow("deleted here, unchanged there: deleted there")
        << L{b, o} << L{o} << cards({b, o}) << QStringList{"delete there Martin Paul"} << "" << "";
    QTest::newRow("deleted there, unchanged here: deleted here")
        << L{b, o} << L{b, o} << cards({o}) << QStringList{"delete here Martin Paul"} << "" << "";
    // A deletion in the book loses to a change on the server: the server's version comes back into
    // the book.
    QTest::newRow("deleted here, changed there: the changed one is kept")
        << L{b} << none << cards({P({"06 12"}, "Code 12")}) << QStringList{"take here Martin Paul = 06 12 + Code 12"}
        << "" << "";
    // The server lost the card but the book changed the person, so the person is uploaded again
    // instead of deleted.
    QTest::newRow("deleted there, changed here: the changed one is sent again")
        << L{b} << L{P({"06 99"}, "Code 12")} << QList<QByteArray>{}
        << QStringList{"reupload Martin Paul = 06 99 + Code 12"} << "" << "";
    QTest::newRow("deleted on both sides: forgotten") << L{b} << none << QList<QByteArray>{}
                                                      << QStringList{"forget Martin Paul"} << "" << "";
    QTest::newRow("new in the book: uploaded") << none << L{b} << QList<QByteArray>{}
                                               << QStringList{"upload Martin Paul = 06 11 + Code 12"} << "" << "";
    QTest::newRow("new on the server: taken") << none << none << cards({b})
                                              << QStringList{"take here Martin Paul = 06 11 + Code 12"} << "" << "";
    // With no records, a book person and a card of the same name and number are one person. The
    // server's extra number is taken here.
    QTest::newRow("first synchronisation: same name and number are one entry")
        << none << L{P({"06 11"})} << cards({P({"06 11", "07 77"})}) << QStringList{"take here Martin Paul = 06 11, 07 77"}
        << "" << "";
    // With no records there is no base, so neither side's numbers are dropped: both numbers and
    // the book's notes form a conflict.
    QTest::newRow("first synchronisation: nothing replaced")
        << none << L{P({"06 11"}, "Code 12")} << cards({P({"06 99"})})
        << QStringList{"conflict Martin Paul = 06 11, 06 99 + Code 12"} << "" << "";
    QTest::newRow("first synchronisation: the same person on both sides")
        << none << L{b} << cards({b}) << QStringList{"take here Martin Paul = 06 11 + Code 12"} << "" << "";
    // plan() gives the second card of a name the href "/ab/new-1.vcf", its index in the server
    // list. The aside action comes before the take of the first card.
    QTest::newRow("same-name persons: a second card of that name is left aside")
        << none << none << cards({b, P({"06 99"})})
        << QStringList{"aside La fiche « Martin Paul » du serveur (/ab/new-1.vcf) porte le nom d'une autre : laissée de côté.",
                       "take here Martin Paul = 06 11 + Code 12"}
        << "" << "";
    QTest::newRow("same-name persons: a new card with the name of a known one is left aside")
        << L{b} << L{b} << cards({b, P({"06 99"})})
        << QStringList{"aside La fiche « Martin Paul » du serveur (/ab/new-1.vcf) porte le nom d'une autre : laissée de côté."}
        << "" << "";
    // A card with no FN or N gets "/ab/new-0.vcf", since its empty name matches no record.
    QTest::newRow("a card without a name is left aside")
        << none << none << QList<QByteArray>{"BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nTEL:06 11\r\nEND:VCARD\r\n"}
        << QStringList{"aside Une fiche du serveur (/ab/new-0.vcf) n'a pas de nom : laissée de côté."} << "" << "";
    // A card written elsewhere, with a long name, a typed TEL and a PHOTO. Reading it gives the
    // person the book would hold, called fitted.
    const QByteArray foreign = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ext-1\r\nFN:Marie-Bérénice de la Tour-Lévêque\r\n"
                               "N:de la Tour-Lévêque;Marie-Bérénice;;;\r\nTEL;TYPE=CELL:06 11 22 33 44\r\n"
                               "PHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\nEND:VCARD\r\n";
    const SyncPerson fitted = ReadPersonCard(foreign).person;
    SyncPerson fittedMore = fitted;
    // The added line has an empty remark. The lines are sorted again, as P sorts its own.
    fittedMore.lines << BuildEntryLine(fitted.name, "", "07 77");
    std::sort(fittedMore.lines.begin(), fittedMore.lines.end());
    QTest::newRow("a foreign card, fitted, unchanged: nothing sent")
        << L{fitted} << L{fitted} << QList<QByteArray>{foreign}
        << QStringList{} << "" << "";
    // The sent text must still hold the card's own FN and N lines, so the update is built on the
    // server's card instead of a card rebuilt from the fitted person alone.
    QTest::newRow("a foreign card changed here: sent back whole, not cut")
        << L{fitted} << L{fittedMore} << QList<QByteArray>{foreign}
        << QStringList{QStringLiteral("update there %1 = 07 77, 06 11 22 33 44").arg(Cp1252::decode(fitted.name))}
        << "FN:Marie-Bérénice de la Tour-Lévêque\r\nN:de la Tour-Lévêque;Marie-Bérénice;;;\r\n" << "";
    // The name has 22 characters and must reach FN whole in the uploaded card.
    QTest::newRow("a 22-character name is sent whole")
        << none << L{named("Marie-Bérénice Lévêque", {"06 11"})} << QList<QByteArray>{}
        << QStringList{"upload Marie-Bérénice Lévêque = 06 11"} << "FN:Marie-Bérénice Lévêque\r\n" << "";

    const L twelve = persons(12);
    QStringList deleteThere, deleteHere;
    for (const SyncPerson &p : twelve) {
        deleteThere << QStringLiteral("delete there ") + Cp1252::decode(p.name);
        deleteHere << QStringLiteral("delete here ") + Cp1252::decode(p.name);
    }
    // Every person is gone from the book while the server still holds all 12. The plan lists the
    // 12 deletions there, and MassDeletion must ask the user.
    QTest::newRow("guard: an emptied book deletes nothing on the server without the user")
        << twelve << none << cards(twelve) << deleteThere << ""
        << "Le bottin est vide alors que le carnet d'adresses du serveur contient 12 personnes : la synchronisation "
           "les supprimerait du serveur.";
    QTest::newRow("guard: an emptied address book deletes nothing in the book without the user")
        << twelve << twelve << QList<QByteArray>{} << deleteHere << ""
        << "Le carnet d'adresses du serveur est vide alors que le bottin contient 12 personnes : la synchronisation "
           "les supprimerait du bottin.";
    // Only the first two persons are dropped from the book: two deletions on the server out of 12,
    // and no question.
    QStringList few;
    for (int i = 0; i < 2; ++i)
        few << QStringLiteral("delete there ") + Cp1252::decode(twelve[i].name);
    QTest::newRow("guard: a few deleted by hand ask nothing")
        << twelve << twelve.mid(2) << cards(twelve) << few << "" << "";
}

void TestSyncRules::plan()
{
    QFETCH(QList<SyncPerson>, base);
    QFETCH(QList<SyncPerson>, book);
    QFETCH(QList<QByteArray>, server);
    QFETCH(QStringList, actions);
    QFETCH(QString, sent);
    QFETCH(QString, guard);

    PlanInput in;
    in.collectionPath = QStringLiteral("/ab/");
    for (const SyncPerson &p : base)
        in.records.insert(hrefOf(p.name), SyncRecord{hrefOf(p.name), QStringLiteral("uid"), QStringLiteral("e1"), p});
    for (const SyncPerson &p : book)
        in.book.insert(p.name, p);
    QHash<QString, PlanCard> onServer;
    for (int i = 0; i < server.size(); ++i) {
        const CardPerson cp = ReadPersonCard(server[i]);
        QString href = hrefOf(cp.person.name);
        const auto rec = in.records.constFind(href);
        // A card whose name has no record, or whose href a previous card of the same name already
        // took, gets "/ab/new-<index>.vcf". The card at index 1 gets "/ab/new-1.vcf".
        if (rec == in.records.cend() || onServer.contains(href))
            href = QStringLiteral("/ab/new-%1.vcf").arg(i);
        // "e1" only when the card holds exactly its record's person at that record's href. Any
        // other card gets "e2", which marks it as changed or new on the server.
        const QString etag = rec != in.records.cend() && rec->person == cp.person && rec->href == href
                                 ? QStringLiteral("e1")
                                 : QStringLiteral("e2");
        in.current.insert(href, etag);
        onServer.insert(href, PlanCard{etag, server[i], cp});
    }
    // Only the cards CardsToRead names are read. The plan sees no other card's contents, so a row
    // passes only if that choice covers every card needing an action.
    const QStringList wanted = CardsToRead(in.records, in.book, in.current);
    in.wanted = QSet<QString>(wanted.cbegin(), wanted.cend());
    for (const QString &href : wanted)
        in.cards.insert(href, onServer.value(href));

    const SyncPlan plan = PlanSync(in);
    QStringList got;
    for (const SyncAction &a : plan.actions) {
        got << describe(a);
        // When the row gives a sent text, every action with a card text must contain it. Actions
        // with no text are not checked.
        if (!a.text.isEmpty() && !sent.isEmpty())
            QVERIFY2(QString::fromUtf8(a.text).contains(sent), a.text.constData());
    }
    QCOMPARE(got, actions);
    // MassDeletion reads only the plan's deletion counts. Each row expects either its question or
    // an empty text.
    QCOMPARE(MassDeletion(plan.deletions), guard);

    // Scanned first (as a synchronisation does), the plan looks only at the
    // records that may need an action: the same plan.
    PlanInput scanned = in;
    // The cards and wanted set are cleared so ScanRecords must rebuild wanted from the records,
    // book and listing alone. It must name the same hrefs as CardsToRead.
    scanned.wanted.clear();
    scanned.cards.clear();
    QCOMPARE(ScanRecords(scanned), wanted);
    QCOMPARE(scanned.wanted, in.wanted);
    for (const QString &href : wanted)
        scanned.cards.insert(href, onServer.value(href));
    const SyncPlan fast = PlanSync(scanned);
    QStringList gotFast;
    for (const SyncAction &a : fast.actions)
        gotFast << describe(a);
    QCOMPARE(gotFast, got);
    QCOMPARE(fast.unchanged, plan.unchanged);
    QCOMPARE(fast.deletions.book, plan.deletions.book);
    QCOMPARE(fast.deletions.server, plan.deletions.server);

    // With the persons sealed, as BookPersons and the state's load leave
    // them, the scan compares digests: the same cards read, the same plan.
    PlanInput sealed = in;
    sealed.wanted.clear();
    sealed.cards.clear();
    // Sealing fills each person's digest. The scan must then choose the same cards as the unsealed
    // comparison did.
    for (SyncPerson &p : sealed.book)
        SealPerson(p);
    for (SyncRecord &r : sealed.records)
        SealPerson(r.person);
    QCOMPARE(ScanRecords(sealed), wanted);
    for (const QString &href : wanted)
        sealed.cards.insert(href, onServer.value(href));
    const SyncPlan fromSealed = PlanSync(sealed);
    QStringList gotSealed;
    for (const SyncAction &a : fromSealed.actions)
        gotSealed << describe(a);
    QCOMPARE(gotSealed, got);
    QCOMPARE(fromSealed.unchanged, plan.unchanged);

    // Carried out, the plan leaves both sides holding the same persons: the
    // plan of the result is empty.
    PlanInput after;
    after.collectionPath = in.collectionPath;
    after.records = in.records;
    after.book = in.book;
    for (const SyncAction &a : plan.actions) {
        switch (a.kind) {
        case SyncAction::Upload:
        case SyncAction::Reupload:
        case SyncAction::UpdateThere:
        case SyncAction::Conflict:
        case SyncAction::TakeHere:
            // The record is removed under the action's href before it is inserted under its
            // record's href, so a record whose href differs from the action's leaves no stale
            // entry.
            after.records.remove(a.href);
            after.records.insert(a.record.href, SyncRecord{a.record.href, a.record.uid, {}, a.person});
            // The book is keyed by name, so this insert replaces the person the action merged or
            // took.
            after.book.insert(a.person.name, a.person);
            break;
        case SyncAction::DeleteHere:
        case SyncAction::DeleteThere:
        case SyncAction::Forget:
            after.records.remove(a.href);
            // Deletions and forgets drop both the record and the book person, found by the
            // record's person name.
            after.book.remove(a.record.person.name);
            break;
        default:
            break;
        }
    }
    for (SyncRecord &r : after.records) {
        // All records get the same new etag in both the records and the listing, so every card
        // reads as unchanged since the last synchronisation.
        r.etag = QStringLiteral("e3");
        after.current.insert(r.href, r.etag);
    }
    const SyncPlan again = PlanSync(after);
    QCOMPARE(again.actions.size(), 0);
    // With nothing to do, the plan must count every record as unchanged.
    QCOMPARE(again.unchanged, int(after.records.size()));
}

void TestSyncRules::merge_data()
{
    QTest::addColumn<SyncPerson>("base");
    QTest::addColumn<SyncPerson>("local");
    QTest::addColumn<SyncPerson>("server");
    QTest::addColumn<SyncPerson>("merged");
    // The merge rows share this base: one number, notes "Code 12".
    const SyncPerson b = P({"06 11"}, "Code 12");
    QTest::newRow("changed here only: the book's") << b << P({"06 99"}, "Code 12") << b << P({"06 99"}, "Code 12");
    QTest::newRow("changed there only: the server's") << b << b << P({"06 12"}, "Code 12") << P({"06 12"}, "Code 12");
    QTest::newRow("same change on both sides: once") << b << P({"06 99"}, "Code 12") << P({"06 99"}, "Code 12")
                                                     << P({"06 99"}, "Code 12");
    QTest::newRow("number changed differently: both kept")
        << b << P({"06 99"}, "Code 12") << P({"06 12"}, "Code 12") << P({"06 99", "06 12"}, "Code 12");
    QTest::newRow("added here, another added there: all")
        << b << P({"06 11", "07 77"}, "Code 12") << P({"06 11", "05 55"}, "Code 12")
        << P({"06 11", "07 77", "05 55"}, "Code 12");
    // 07 77 was in the base and is gone from the book, so it stays gone even though the server
    // still holds it. The server's new 05 55 is added.
    QTest::newRow("removed here, added there: removal kept")
        << P({"06 11", "07 77"}, "Code 12") << P({"06 11"}, "Code 12") << P({"06 11", "07 77", "05 55"}, "Code 12")
        << P({"06 11", "05 55"}, "Code 12");
    QTest::newRow("removed there, added here: removal kept")
        << P({"06 11", "07 77"}) << P({"06 11", "07 77", "04 44"}) << P({"07 77"}) << P({"07 77", "04 44"});
    QTest::newRow("notes here, number there") << b << P({"06 11"}, "Code 34") << P({"06 12"}, "Code 12")
                                              << P({"06 12"}, "Code 34");
    // Changed notes on both sides are joined with a blank line, the book's notes first.
    QTest::newRow("notes changed on both sides: both, one after the other")
        << b << P({"06 99"}, "Code 34") << P({"06 12"}, "Étage 2") << P({"06 99", "06 12"}, "Code 34\n\nÉtage 2");
    // One side's notes already contain the other's, so the fuller notes are kept instead of being
    // joined again.
    QTest::newRow("notes holding the other side's: the fuller")
        << b << P({"06 99"}, "Code 34\n\nÉtage 2") << P({"06 12"}, "Étage 2")
        << P({"06 99", "06 12"}, "Code 34\n\nÉtage 2");
    // The book removed its notes and the server changed them: the changed notes win.
    QTest::newRow("notes removed here, changed there: the changed")
        << b << P({"06 99"}) << P({"06 12"}, "Étage 2") << P({"06 99", "06 12"}, "Étage 2");
    QTest::newRow("notes added on a person that had none, on one side")
        << P({"06 11"}) << P({"06 99"}, "Code 34") << P({"06 12"}) << P({"06 99", "06 12"}, "Code 34");
}

// Every row is also checked the other way round (book and server swapped):
// the merge holds the same lines, and the notes when only one side changed
// them or one holds the other.
void TestSyncRules::merge()
{
    QFETCH(SyncPerson, base);
    QFETCH(SyncPerson, local);
    QFETCH(SyncPerson, server);
    QFETCH(SyncPerson, merged);
    // The name, lines and notes are compared one by one, so a failure names the field that
    // differs.
    const SyncPerson m = MergePerson(base, local, server);
    QCOMPARE(m.name, merged.name);
    QCOMPARE(m.lines, merged.lines);
    QCOMPARE(m.hasNotes, merged.hasNotes);
    QCOMPARE(m.notes, merged.notes);
    // Only the lines are compared when the sides are swapped. Joined notes put the book's first,
    // so their text depends on which side is which.
    const SyncPerson swapped = MergePerson(base, server, local);
    QCOMPARE(swapped.lines, merged.lines);
    // Merging again from the result changes nothing: a synchronisation cut
    // after its writes is finished by the next one without duplicates.
    QCOMPARE(MergePerson(base, m, m), m);
}

void TestSyncRules::guard_data()
{
    // The four counts are, in order: the deletions planned in the book, the book's persons, the
    // deletions planned on the server, and the server's persons, as the rows bear out.
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("bookPersons");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("serverPersons");
    QTest::addColumn<QString>("said"); // "" when nothing needs the user's word
    QTest::newRow("nothing deleted") << 0 << 40 << 0 << 40 << "";
    // Everything on the server would go because the book is empty: all of a side always asks, here
    // 30 of 30.
    QTest::newRow("book emptied: the server would lose all")
        << 0 << 0 << 30 << 30
        << "Le bottin est vide alors que le carnet d'adresses du serveur contient 30 personnes : la synchronisation "
           "les supprimerait du serveur.";
    QTest::newRow("server emptied: the book would lose all")
        << 40 << 40 << 0 << 0
        << "Le carnet d'adresses du serveur est vide alors que le bottin contient 40 personnes : la synchronisation "
           "les supprimerait du bottin.";
    // Even one person out of one asks, and the text switches to the singular "personne" and "la".
    QTest::newRow("the only person, either side") << 1 << 1 << 0 << 0
                                                  << "Le carnet d'adresses du serveur est vide alors que le bottin "
                                                     "contient 1 personne : la synchronisation la supprimerait du "
                                                     "bottin.";
    // All 12 of the book would go although the server gained 3: losing all of a side asks even
    // when the other side is not empty.
    QTest::newRow("every person of the book though others came on the server")
        << 12 << 12 << 0 << 3
        << "12 des 12 personnes du bottin ont disparu du carnet d'adresses du serveur : la synchronisation les "
           "supprimerait aussi du bottin.";
    QTest::newRow("149 of 150 gone on the server")
        << 149 << 150 << 0 << 1
        << "149 des 150 personnes du bottin ont disparu du carnet d'adresses du serveur : la synchronisation les "
           "supprimerait aussi du bottin.";
    // 6 of the server's 10 is more than half, so the user is asked. The next rows show that 5 of
    // 10 asks nothing.
    QTest::newRow("more than half of the server's, from the book")
        << 0 << 4 << 6 << 10
        << "6 des 10 personnes du carnet d'adresses du serveur ont disparu du bottin : la synchronisation les "
           "supprimerait aussi du serveur.";
    QTest::newRow("half exactly: a clean-up") << 5 << 10 << 0 << 5 << "";
    // 8 of 9 is more than half yet asks nothing, while 149 of 150 asks: a small side is spared the
    // more-than-half rule.
    QTest::newRow("most of a small side, not all: a clean-up") << 0 << 1 << 8 << 9 << "";
    QTest::newRow("one of two") << 1 << 2 << 1 << 2 << "";
    // The count is grouped by thousands with a no-break space, U+00A0: 2100 becomes "2 100".
    QTest::newRow("thousands, with the count written as French does")
        << 0 << 0 << 2100 << 2100
        << "Le bottin est vide alors que le carnet d'adresses du serveur contient 2\u00a0100 personnes : la "
           "synchronisation les supprimerait du serveur.";
}

void TestSyncRules::guard()
{
    QFETCH(int, book);
    QFETCH(int, bookPersons);
    QFETCH(int, server);
    QFETCH(int, serverPersons);
    QFETCH(QString, said);
    // The braced list follows the column order, so each row's numbers map onto the deletion record
    // field by field.
    QCOMPARE(MassDeletion({book, bookPersons, server, serverPersons}), said);
}

// The window and the tool write what the user said through one call: the
// fields given change, the others (and the records of the last
// synchronisation) stay; nothing given, nothing written.
void TestSyncRules::settingsKeptWithTheState()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sync/List.json"));
    // Remembering nothing where no state exists must not create the file.
    SyncState::remember(path, {});
    QVERIFY(!QFile::exists(path));

    SyncState s;
    // Fields the user gives later must not touch these, nor the record below.
    s.collection = QStringLiteral("http://127.0.0.1:5232/alice/carnet/");
    s.token = QStringLiteral("t1");
    s.certificate = QStringLiteral("AA:BB");
    s.records.insert(hrefOf("Martin Paul"), SyncRecord{hrefOf("Martin Paul"), QStringLiteral("uid"), QStringLiteral("e1"), P({"06 11"})});
    s.save(path);

    // Only user and automatic are given. The collection, token, certificate and record saved
    // before must come back unchanged.
    SyncState::remember(path, {.user = QStringLiteral("alice"), .automatic = true});
    SyncState got = SyncState::load(path);
    QCOMPARE(got.user, QStringLiteral("alice"));
    QVERIFY(got.automatic);
    QCOMPARE(got.certificate, QStringLiteral("AA:BB"));
    QCOMPARE(got.collection, s.collection);
    QCOMPARE(got.token, QStringLiteral("t1"));
    QCOMPARE(got.records.size(), 1);
    QCOMPARE(got.records.value(hrefOf("Martin Paul")).person, P({"06 11"}));

    // The certificate is given as an empty string, which clears it. A field given empty differs
    // from a field not given, which stays as it was.
    SyncState::remember(path, {.certificate = QString(), .pending = QStringLiteral("https://ailleurs.fr/")});
    got = SyncState::load(path);
    QCOMPARE(got.certificate, QString());
    QCOMPARE(got.pending, QStringLiteral("https://ailleurs.fr/"));
    QCOMPARE(got.user, QStringLiteral("alice"));
    QCOMPARE(got.records.size(), 1);
}

// Two sealed persons are the same exactly when equal, even when every
// size is kept.
void TestSyncRules::digest_data()
{
    QTest::addColumn<SyncPerson>("a");
    QTest::addColumn<SyncPerson>("b");
    // Each row changes one thing by a letter or a byte, keeping sizes where it can. Only "equal"
    // must give equal digests.
    const SyncPerson b = P({"06 11", "07 77"}, "Code 12");
    QTest::newRow("equal") << b << P({"06 11", "07 77"}, "Code 12");
    QTest::newRow("notes, one letter") << b << P({"06 11", "07 77"}, "Code 13");
    QTest::newRow("one line, one digit") << b << P({"06 11", "07 78"}, "Code 12");
    // An empty notes file and no notes file give the same lines and notes text, so only hasNotes
    // tells them apart.
    QTest::newRow("empty notes or none") << P({"06 11"}, "") << P({"06 11"});
    SyncPerson renamed = b;
    renamed.name = "Martin Pawl";
    QTest::newRow("name, one letter") << b << renamed;
    SyncPerson split = P({"06 11", "07 77"});
    SyncPerson joined = split;
    // The first byte of the second line moves to the end of the first. The total bytes are the
    // same, so the digest must also take line boundaries into account.
    joined.lines = {split.lines[0] + split.lines[1].left(1), split.lines[1].mid(1)};
    QTest::newRow("a byte moved from one line to the next") << split << joined;
}

void TestSyncRules::digest()
{
    QFETCH(SyncPerson, a);
    QFETCH(SyncPerson, b);
    SealPerson(a);
    SealPerson(b);
    // Sealing must leave a non-zero digest on both persons whatever they hold.
    QVERIFY(a.digest != 0 && b.digest != 0);
    // SamePerson and the raw digests must each agree with full equality, row by row.
    QCOMPARE(SamePerson(a, b), a == b);
    QCOMPARE(a.digest == b.digest, a == b);
}

// Where persons are sealed: BookPersons and the state's load; a record
// whose name UncutRecord makes whole is sealed again.
void TestSyncRules::digestKeptFresh()
{
    QTemporaryDir dir;
    // Lines in the book's order, not sorted: BookPersons digests them as it
    // meets them.
    const QList<QByteArray> lines{L("Martin Paul", "mobile", "06 11"), L("Martin Paul", "bureau", "01 22")};
    // BookPersons groups the book's lines by name and seals each person. The person is looked up
    // by its Cp1252 name.
    const SyncPerson inBook = BookPersons(lines, dir.path()).value("Martin Paul");
    QVERIFY(inBook.digest != 0);
    QCOMPARE(inBook.lines.size(), 2);
    // The stored first line is not the book's first: the person keeps its lines in another order
    // than the book's, yet the digest below must still match a fresh seal.
    QVERIFY(inBook.lines[0] != lines[0]);
    SyncPerson fresh = inBook;
    SealPerson(fresh);
    QCOMPARE(inBook.digest, fresh.digest);

    const QString path = dir.filePath(QStringLiteral("sync/List.json"));
    SyncState s;
    s.records.insert(hrefOf("Martin Paul"), SyncRecord{hrefOf("Martin Paul"), QStringLiteral("uid"), QStringLiteral("e1"), inBook});
    s.save(path);
    const SyncPerson loaded = SyncState::load(path).records.value(hrefOf("Martin Paul")).person;
    // Loading the state must give records the digest they were saved with, sealed again on load.
    QCOMPARE(loaded.digest, inBook.digest);

    // A record left by a version that cut names to 20 characters.
    const QByteArray whole = Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêque"));
    SyncPerson cut;
    // The name is cut to MaxNameLength bytes while the entry line still holds the whole
    // 22-character name, so the name and lines disagree.
    cut.name = whole.left(MaxNameLength);
    cut.lines = {BuildEntryLine(whole, "mobile", "06 11")};
    // The digest before is of the cut name. Restoring the name must change it.
    SealPerson(cut);
    const quint64 before = cut.digest;
    // UncutRecord returns true here, having made the name whole. Its digest must then equal a
    // fresh seal of the restored person, not keep the stale value.
    QVERIFY(UncutRecord(cut));
    SyncPerson resealed = cut;
    SealPerson(resealed);
    QVERIFY(cut.digest != before);
    QCOMPARE(cut.digest, resealed.digest);
}

// The tests need no widgets, so the generated main runs them with a core application only.
QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_syncrules.moc"
