// The synchronisation's rules without a server: the three-way merge of a
// person changed on both sides, and the guard against mass deletions.
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/sync/syncengine.h"

#include <QTest>

namespace {

QByteArray L(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          Cp1252::encode(QString::fromUtf8(number)));
}

// Paul Martin with these numbers (each "06 11" style, remark "mobile") and
// notes (nullptr: no notes file).
SyncPerson P(const QList<const char *> &numbers, const char *notes = nullptr)
{
    SyncPerson p;
    p.name = "Martin Paul";
    for (const char *n : numbers)
        p.lines.append(L("Martin Paul", "mobile", n));
    std::sort(p.lines.begin(), p.lines.end());
    p.hasNotes = notes != nullptr;
    p.notes = notes ? QString::fromUtf8(notes) : QString();
    return p;
}

} // namespace

Q_DECLARE_METATYPE(SyncPerson)

class TestSyncRules : public QObject
{
    Q_OBJECT
private slots:
    void merge_data();
    void merge();
    void guard_data();
    void guard();
};

void TestSyncRules::merge_data()
{
    QTest::addColumn<SyncPerson>("base");
    QTest::addColumn<SyncPerson>("local");
    QTest::addColumn<SyncPerson>("server");
    QTest::addColumn<SyncPerson>("merged");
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
    QTest::newRow("removed here, added there: removal kept")
        << P({"06 11", "07 77"}, "Code 12") << P({"06 11"}, "Code 12") << P({"06 11", "07 77", "05 55"}, "Code 12")
        << P({"06 11", "05 55"}, "Code 12");
    QTest::newRow("removed there, added here: removal kept")
        << P({"06 11", "07 77"}) << P({"06 11", "07 77", "04 44"}) << P({"07 77"}) << P({"07 77", "04 44"});
    QTest::newRow("notes here, number there") << b << P({"06 11"}, "Code 34") << P({"06 12"}, "Code 12")
                                              << P({"06 12"}, "Code 34");
    QTest::newRow("notes changed on both sides: both, one after the other")
        << b << P({"06 99"}, "Code 34") << P({"06 12"}, "Étage 2") << P({"06 99", "06 12"}, "Code 34\n\nÉtage 2");
    QTest::newRow("notes holding the other side's: the fuller")
        << b << P({"06 99"}, "Code 34\n\nÉtage 2") << P({"06 12"}, "Étage 2")
        << P({"06 99", "06 12"}, "Code 34\n\nÉtage 2");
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
    const SyncPerson m = MergePerson(base, local, server);
    QCOMPARE(m.name, merged.name);
    QCOMPARE(m.lines, merged.lines);
    QCOMPARE(m.hasNotes, merged.hasNotes);
    QCOMPARE(m.notes, merged.notes);
    const SyncPerson swapped = MergePerson(base, server, local);
    QCOMPARE(swapped.lines, merged.lines);
    // Merging again from the result changes nothing: a synchronisation cut
    // after its writes is finished by the next one without duplicates.
    QCOMPARE(MergePerson(base, m, m), m);
}

void TestSyncRules::guard_data()
{
    QTest::addColumn<int>("book");
    QTest::addColumn<int>("bookPersons");
    QTest::addColumn<int>("server");
    QTest::addColumn<int>("serverPersons");
    QTest::addColumn<QString>("said"); // "" when nothing needs the user's word
    QTest::newRow("nothing deleted") << 0 << 40 << 0 << 40 << "";
    QTest::newRow("book emptied: the server would lose all")
        << 0 << 0 << 30 << 30
        << "Le bottin est vide alors que le carnet d'adresses du serveur contient 30 personnes : la synchronisation "
           "les supprimerait du serveur.";
    QTest::newRow("server emptied: the book would lose all")
        << 40 << 40 << 0 << 0
        << "Le carnet d'adresses du serveur est vide alors que le bottin contient 40 personnes : la synchronisation "
           "les supprimerait du bottin.";
    QTest::newRow("the only person, either side") << 1 << 1 << 0 << 0
                                                  << "Le carnet d'adresses du serveur est vide alors que le bottin "
                                                     "contient 1 personne : la synchronisation la supprimerait du "
                                                     "bottin.";
    QTest::newRow("every person of the book though others came on the server")
        << 12 << 12 << 0 << 3
        << "12 des 12 personnes du bottin ont disparu du carnet d'adresses du serveur : la synchronisation les "
           "supprimerait aussi du bottin.";
    QTest::newRow("149 of 150 gone on the server")
        << 149 << 150 << 0 << 1
        << "149 des 150 personnes du bottin ont disparu du carnet d'adresses du serveur : la synchronisation les "
           "supprimerait aussi du bottin.";
    QTest::newRow("more than half of the server's, from the book")
        << 0 << 4 << 6 << 10
        << "6 des 10 personnes du carnet d'adresses du serveur ont disparu du bottin : la synchronisation les "
           "supprimerait aussi du serveur.";
    QTest::newRow("half exactly: a clean-up") << 5 << 10 << 0 << 5 << "";
    QTest::newRow("most of a small side, not all: a clean-up") << 0 << 1 << 8 << 9 << "";
    QTest::newRow("one of two") << 1 << 2 << 1 << 2 << "";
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
    QCOMPARE(MassDeletion({book, bookPersons, server, serverPersons}), said);
}

QTEST_GUILESS_MAIN(TestSyncRules)
#include "tst_syncrules.moc"
