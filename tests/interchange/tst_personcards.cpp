// One card per person: entries of one name go out as one card with its
// numbers, its notes once and a stable UID; the cards come back as the same
// entries, also when another address book dropped X-PARLIVRE-REMARQUE; a
// vCard reader that is not ours sees one card per person.
#include "contactrows.h"
#include "filesupport.h"
#include "core/interchange/bookcontacts.h"
#include "core/interchange/phonetypes.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/vcardwriter.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray line(const QString &name, const QString &remark, const QString &number)
{
    return BuildEntryLine(Cp1252::encode(name), Cp1252::encode(remark), Cp1252::encode(number));
}

// A sorted book: Bob has three entries (one without number), Café two.
const QList<QByteArray> Book = {
    line("Bob", "portable", "06 11 22 33 44"),
    line("Bob", "Chalet (été)", "04 50 00 00 00"),
    line("Bob", "perso", ""),
    line("Café", "standard", "01 23 45 67 89"),
    line("Café", "", "01 23 45 67 90"),
    line("Dupont, Jean", "a;b\\c,d", "+33612345678"),
    line("Seul", "voisin", ""),
    line("Zoé", "", "01"),
};

// The book's folder with its notes files; Dupont's start like a remark line
// on purpose, Zoé's is empty.
const QString &bookFolder()
{
    static QTemporaryDir dir;
    static const bool written = [] {
        WriteNotes(dir.filePath(QStringLiteral("Bob.txt")), QStringLiteral("Code 1234\n\nEscalier B"));
        WriteNotes(dir.filePath(QStringLiteral("Dupont, Jean.txt")), QStringLiteral("Remarque : pas une remarque"));
        WriteNotes(dir.filePath(QStringLiteral("Zoé.txt")), QString());
        return true;
    }();
    Q_UNUSED(written);
    static const QString path = dir.path() + u'/';
    return path;
}

// The persons of lines as the export makes them.
QList<Person> personsOf(const QList<QByteArray> &lines, int *skipped = nullptr)
{
    return GroupPersons(ExportContacts(lines, bookFolder(), skipped), QStringLiteral("Liste.dat"));
}

QByteArray exported(VCardVersion version = VCardVersion::V30)
{
    return WriteVCard(personsOf(Book), version);
}

QByteArray withoutOurRemarks(const QByteArray &cards)
{
    QByteArray out;
    for (const QByteArray &l : cards.split('\n'))
        if (!l.isEmpty() && !l.contains("X-PARLIVRE-REMARQUE"))
            out += l + '\n';
    return out;
}

} // namespace

class TestPersonCards : public QObject
{
    Q_OBJECT

private slots:
    // A person's UID is the name-based UUID (version 5) of the book's file
    // name and the entry name: fixed values, since servers and other
    // address books know the cards by it from one export to the next.
    void uidStaysTheSame_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("uid");
        QTest::newRow("plain") << "Liste.dat" << "Bob" << "urn:uuid:ba3ca496-a64c-5861-bcf7-b0945ecbbc44";
        QTest::newRow("accents") << "Liste.dat" << "Zoé Durand" << "urn:uuid:0f5a49d4-eb8a-56ca-abc1-df152ccf1bcc";
        QTest::newRow("outside the BMP") << "List.dat" << "Émile 😀" << "urn:uuid:08946176-c2a1-5e22-9711-ef8cec26b512";
    }
    void uidStaysTheSame()
    {
        QFETCH(QString, book);
        QFETCH(QString, name);
        QFETCH(QString, uid);
        QCOMPARE(PersonUid(book, name), uid);
        const QList<Person> grouped = GroupPersons(QList<Contact>{{name, QString(), QStringLiteral("1")}}, book);
        QCOMPARE(grouped.size(), 1);
        QCOMPARE(grouped[0].uid, uid);
    }

    // A name longer than 20 characters keeps the UID its first 20 gave when
    // names went out cut (other address books update that card), unless
    // another person shares those 20: each then has its whole name's.
    void longNameUid()
    {
        const QString book = QStringLiteral("Liste.dat");
        const QString whole = QStringLiteral("Marie-Bérénice Lévêque"), cut = QStringLiteral("Marie-Bérénice Lévêq");
        const auto uids = [&](const QStringList &names) {
            QList<Contact> entries;
            for (const QString &n : names)
                entries.append({n, QString(), QStringLiteral("1")});
            QStringList out;
            for (const Person &p : GroupPersons(entries, book))
                out << p.uid;
            return out;
        };
        QCOMPARE(uids({whole}), QStringList{PersonUid(book, cut)});
        QCOMPARE(uids({whole, QStringLiteral("Bob")}), (QStringList{PersonUid(book, cut), PersonUid(book, "Bob")}));
        const QString other = cut + QStringLiteral("ua");
        QCOMPARE(uids({whole, other}), (QStringList{PersonUid(book, whole), PersonUid(book, other)}));
        QCOMPARE(uids({cut, whole}), (QStringList{PersonUid(book, cut), PersonUid(book, whole)}));
    }

    void onePersonOneCard()
    {
        int skipped = -1;
        const QList<Person> persons =
            personsOf(Book + QList<QByteArray>{QByteArray("   ")}, &skipped);
        QCOMPARE(skipped, 1);
        QStringList names;
        for (const Person &p : persons)
            names << p.name + u':' + QString::number(p.phones.size());
        QCOMPARE(names, (QStringList{"Bob:3", "Café:2", "Dupont, Jean:1", "Seul:1", "Zoé:1"}));
        QCOMPARE(persons[0].notes, QStringLiteral("Code 1234\n\nEscalier B"));

        const QByteArray cards = exported();
        QCOMPARE(cards.count("BEGIN:VCARD"), 5);
        QCOMPARE(cards.count("NOTE:"), 5); // Zoé: an empty notes file
        QCOMPARE(cards.count("Code 1234"), 1);
        QVERIFY(cards.contains("item1.TEL;TYPE=CELL:06 11 22 33 44\r\n"));
        QVERIFY(cards.contains("item2.TEL:04 50 00 00 00\r\n"));
        QVERIFY(cards.contains("item3.X-PARLIVRE-REMARQUE:perso\r\n"));
        QVERIFY(cards.contains("item1.TEL;TYPE=MAIN:01 23 45 67 89\r\n") == false);
        QVERIFY(cards.contains("item1.TEL;TYPE=X-STANDARD,WORK:01 23 45 67 89\r\n"));
        QVERIFY(cards.contains("NOTE:Remarque : portable (06 11 22 33 44)\\nRemarque : Chalet"));

        // The same UID at every export, one per person, another in another book.
        const QRegularExpression uidLine(QStringLiteral("^UID:(urn:uuid:[0-9a-f-]{36})\r$"),
                                         QRegularExpression::MultilineOption);
        QStringList uids;
        for (auto it = uidLine.globalMatch(QString::fromUtf8(cards)); it.hasNext();)
            uids << it.next().captured(1);
        QCOMPARE(uids.size(), 5);
        QCOMPARE(QSet<QString>(uids.cbegin(), uids.cend()).size(), 5);
        QCOMPARE(exported(), cards);
        QCOMPARE(uids[0], PersonUid(QStringLiteral("Liste.dat"), QStringLiteral("Bob")));
        QVERIFY(PersonUid(QStringLiteral("Autre.dat"), QStringLiteral("Bob")) != uids[0]);

        const VCardCards back = ReadVCardCards(cards, QStringLiteral("x.vcf"));
        QCOMPARE(back.persons.size(), 5);
        QCOMPARE(back.persons[0].uid, uids[0]);
        QCOMPARE(back.persons[2].line, cards.left(cards.indexOf("FN:Dupont")).count('\n') - 1); // its BEGIN
    }

    // The export read back gives the book again, with or without
    // X-PARLIVRE-REMARQUE, in 3.0 and 4.0; into the book itself it adds
    // nothing.
    void roundTrip_data()
    {
        QTest::addColumn<bool>("dropOurs");
        QTest::addColumn<bool>("v4");
        QTest::newRow("3.0 as written") << false << false;
        QTest::newRow("3.0, X-PARLIVRE-REMARQUE dropped") << true << false;
        QTest::newRow("4.0 as written") << false << true;
        QTest::newRow("4.0, X-PARLIVRE-REMARQUE dropped") << true << true;
    }
    void roundTrip()
    {
        QFETCH(bool, dropOurs);
        QFETCH(bool, v4);
        QByteArray cards = exported(v4 ? VCardVersion::V40 : VCardVersion::V30);
        QVERIFY(cards.contains(v4 ? "VERSION:4.0" : "VERSION:3.0"));
        if (dropOurs)
            cards = withoutOurRemarks(cards);
        const ContactFile back = ReadVCard(cards, QStringLiteral("x.vcf"));
        const ImportPlan again = FitContacts(Book, back);
        QCOMPARE(again.report.added, 0);
        QVERIFY(again.report.leftOut.isEmpty());

        // Entries without number need X-PARLIVRE-REMARQUE; the others come
        // back exactly, notes included.
        QList<QByteArray> expected;
        for (const QByteArray &l : Book)
            if (!dropOurs || !EntryNumber(l).trimmed().isEmpty())
                expected << l;
        const ImportPlan fresh = FitContacts({}, back);
        QCOMPARE(fresh.lines, expected);
        QStringList notes;
        for (const ImportedNote &n : fresh.notes)
            notes << Cp1252::decode(n.name) + u'=' + n.text;
        QCOMPARE(notes, (QStringList{"Bob=Code 1234\n\nEscalier B", "Dupont, Jean=Remarque : pas une remarque",
                                     "Zoé="}));
    }

    // French remarks and the types other address books know, both ways; the
    // remark itself comes back exactly through the card.
    void frenchTypes_data()
    {
        QTest::addColumn<QString>("remark");
        QTest::addColumn<QString>("vcardType");
        QTest::addColumn<QString>("google");
        QTest::addColumn<QString>("readBack"); // FrenchPhoneType of the type
        QTest::newRow("mobile") << "mobile" << "CELL" << "Mobile" << "mobile";
        QTest::newRow("portable") << "portable" << "CELL" << "Mobile" << "mobile";
        QTest::newRow("Portable perso") << "Portable perso" << "CELL,HOME" << "Mobile" << "mobile domicile";
        QTest::newRow("domicile") << "domicile" << "HOME" << "Home" << "domicile";
        QTest::newRow("maison") << "maison" << "HOME" << "Home" << "domicile";
        QTest::newRow("perso") << "perso" << "HOME" << "Home" << "domicile";
        QTest::newRow("travail") << "travail" << "WORK" << "Work" << "travail";
        QTest::newRow("bureau") << "bureau" << "WORK" << "Work" << "travail";
        QTest::newRow("pro") << "pro" << "WORK" << "Work" << "travail";
        QTest::newRow("standard") << "standard" << "X-STANDARD,WORK" << "Company Main" << "standard";
        QTest::newRow("principal") << "principal" << "MAIN" << "Main" << "principal";
        QTest::newRow("fax") << "fax" << "FAX" << "Other Fax" << "fax";
        QTest::newRow("Fax bureau") << "Fax bureau" << "FAX,WORK" << "Work Fax" << "fax travail";
        QTest::newRow("tél. pro") << "tél. pro" << "WORK" << "Work" << "travail";
        QTest::newRow("own words: none") << "Maman" << "" << "" << "";
        QTest::newRow("type and own words: none") << "mobile de Paul" << "" << "" << "";
        QTest::newRow("empty") << "" << "" << "" << "";
    }
    void frenchTypes()
    {
        QFETCH(QString, remark);
        QFETCH(QString, vcardType);
        QFETCH(QString, google);
        QFETCH(QString, readBack);
        QCOMPARE(VCardPhoneType(remark), vcardType);
        QCOMPARE(GooglePhoneLabel(remark), google);
        QCOMPARE(interchange::phoneType(vcardType.replace(u',', u' '), false), readBack);

        Person p;
        p.name = QStringLiteral("Ana");
        p.phones = {{remark, QStringLiteral("01")}};
        for (bool drop : {false, true}) {
            QByteArray card = WriteVCard(QList<Person>{p});
            if (drop)
                card = withoutOurRemarks(card);
            const ContactFile back = ReadVCard(card, QStringLiteral("x.vcf"));
            QCOMPARE(back.contacts.size(), 1);
            QCOMPARE(back.contacts[0].remark, remark.isEmpty() ? QString() : remark);
            QVERIFY(!back.contacts[0].hasNotes);
        }
    }

    // python3-vobject, a reader that is not ours, sees one card per person
    // with its UID, its numbers and its notes.
    void otherReader()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("export.vcf"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(exported());
        }
        const char *script = R"(
import sys, vobject
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for card in vobject.readComponents(f):
        tels = [t.value for t in card.contents.get("tel", [])]
        note = card.note.value.replace("\n", "/") if "note" in card.contents else "-"
        print(card.fn.value + "|" + card.uid.value + "|" + ",".join(tels) + "|" + note)
)";
        // Debian's own Python, which has python3-vobject (not one of a user's
        // virtual environments found first on PATH).
        const QString python3 = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                   : QStringLiteral("python3");
        QProcess python;
        python.start(python3, {QStringLiteral("-c"), QString::fromUtf8(script), file});
        QVERIFY2(python.waitForFinished(60000), "python3 did not finish");
        QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0,
                 python.readAllStandardError().constData());
        const QStringList rows = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        const auto uid = [](const char *name) { return PersonUid(QStringLiteral("Liste.dat"), QString::fromUtf8(name)); };
        QCOMPARE(rows, (QStringList{
                           "Bob|" + uid("Bob") + "|06 11 22 33 44,04 50 00 00 00|Remarque : portable (06 11 22 33 44)/"
                               "Remarque : Chalet (été) (04 50 00 00 00)/Remarque : perso//Code 1234//Escalier B",
                           "Café|" + uid("Café") + "|01 23 45 67 89,01 23 45 67 90|Remarque : standard (01 23 45 67 89)",
                           "Dupont, Jean|" + uid("Dupont, Jean")
                               + "|+33612345678|Remarque : a;b\\c,d//Remarque : pas une remarque",
                           "Seul|" + uid("Seul") + "||Remarque : voisin",
                           "Zoé|" + uid("Zoé") + "|01|",
                       }));
    }
};

QTEST_APPLESS_MAIN(TestPersonCards)
#include "tst_personcards.moc"
