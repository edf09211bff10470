// The vCard lexical layer (vcardsyntax.h) that the reader, the writer and
// the synchronisation's card mapping share, and round trips of their output
// against small golden files (tests/interchange/golden/; PARLIVRE_UPDATE_GOLDEN=1
// writes them again after a deliberate change of format).
#include "core/interchange/person.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/vcardsyntax.h"
#include "core/interchange/vcardwriter.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/sync/cardmap.h"

#include <QFile>
#include <QTest>

namespace {

// Returns the reference bytes for a golden file under GOLDEN_DIR. With PARLIVRE_UPDATE_GOLDEN set
// to a nonzero integer, it writes made to that file and returns made, so the caller's comparison
// passes and the file becomes the new reference. A failed open for writing is not reported.
// Otherwise it returns the file's content. When the file cannot be opened, it returns a text
// naming the path, so the comparison fails with a message that points at the file.
QByteArray golden(const QString &name, const QByteArray &made)
{
    const QString path = QStringLiteral(GOLDEN_DIR "/") + name;
    QFile f(path);
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so only a
    // nonzero integer switches to writing.
    if (qEnvironmentVariableIntValue("PARLIVRE_UPDATE_GOLDEN")) {
        if (f.open(QIODevice::WriteOnly))
            f.write(made);
        return made;
    }
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("(missing golden file ") + path.toUtf8() + ')';
    return f.readAll();
}

// Builds a phone-book entry line from three texts. Each text is first encoded to Windows-1252
// bytes, since BuildEntryLine takes bytes, as the sync records hold them.
QByteArray line(const QString &name, const QString &remark, const QString &number)
{
    return BuildEntryLine(Cp1252::encode(name), Cp1252::encode(remark), Cp1252::encode(number));
}

// Three persons chosen for the export round trip. Bob has a remark holding ';', '\' and ',', which
// all need escaping, a phone with an empty number, and a note with an empty line in it. The second
// has an accented name and remark, and a note of 60 two-octet letters plus " fin" (over 120
// octets), which forces folding. The third has only one phone with an empty number. Each uid is
// built from the same file name and the person's own name.
QList<Person> persons()
{
    Person bob;
    bob.name = QStringLiteral("Bob");
    bob.phones = {{QStringLiteral("portable"), QStringLiteral("06 11 22 33 44")},
                  {QStringLiteral("a;b\\c,d"), QStringLiteral("04 50 00 00 00")},
                  {QStringLiteral("perso"), QString()}};
    bob.notes = QStringLiteral("Code 1234\n\nEscalier B");
    bob.hasNotes = true;
    bob.uid = PersonUid(QStringLiteral("List.dat"), bob.name);
    Person long22;
    long22.name = QStringLiteral("Marie-Bérénice Lévêque");
    long22.phones = {{QStringLiteral("Chalet (été) à côté du lac"), QStringLiteral("+33 4 50 00 00 00")}};
    long22.notes = QString(60, u'é') + QStringLiteral(" fin");
    long22.hasNotes = true;
    long22.uid = PersonUid(QStringLiteral("List.dat"), long22.name);
    Person bare;
    bare.name = QStringLiteral("Seul");
    bare.phones = {{QStringLiteral("voisin"), QString()}};
    bare.uid = PersonUid(QStringLiteral("List.dat"), bare.name);
    return {bob, long22, bare};
}

} // namespace

class TestVCardSyntax : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a text, the bytes vcard::escaped must produce, and what vcard::unescape gives
    // back from those bytes. "back" differs from "text" where line breaks are involved: CR LF, LF
    // and a lone CR are all written as \n and all come back as LF. A colon is left as it is. A
    // lone surrogate has no UTF-8 form, and its output reads back as U+FFFD.
    void escapes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("escaped");
        QTest::addColumn<QString>("back");
        QTest::newRow("plain") << "Bob" << QByteArray("Bob") << "Bob";
        QTest::newRow("specials") << "a;b,c\\d" << QByteArray("a\\;b\\,c\\\\d") << "a;b,c\\d";
        QTest::newRow("line breaks") << "a\nb\r\nc\rd" << QByteArray("a\\nb\\nc\\nd") << "a\nb\nc\nd";
        QTest::newRow("colon stays") << "a:b" << QByteArray("a:b") << "a:b";
        QTest::newRow("accents and astral") << QStringLiteral("é€😀") << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80")
                                            << QStringLiteral("é€😀");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("\xEF\xBF\xBD") << QStringLiteral("\uFFFD");
    }
    // unescape takes a QString, so the expected bytes are decoded as UTF-8 before the reverse
    // check.
    void escapes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, escaped);
        QFETCH(QString, back);
        QCOMPARE(vcard::escaped(text), escaped);
        QCOMPARE(vcard::unescape(QString::fromUtf8(escaped)), back);
    }

    // Other escapes: \N and \: are read, a backslash before anything else stays.
    void unescapeOthers()
    {
        // Traced: \N gives LF, \: gives a colon, \x keeps both the backslash and the x, and the
        // final lone backslash stays.
        QCOMPARE(vcard::unescape(QStringLiteral("a\\Nb\\:c\\xd\\")), QStringLiteral("a\nb:c\\xd\\"));
    }

    // Folded at 75 octets, the next parts at 74 after their blank, never
    // inside a UTF-8 sequence; unfolding gives the line back.
    void folding_data()
    {
        // Rows sit at and around the fold edge: 75 octets still fit one line and 76 need a
        // continuation. In the accented row, the first two-octet letter starts at offset 74, so a
        // cut at 75 would split it. In the four-octet row, the first emoji spans offsets 73 to 76,
        // so the cut must move back before it.
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("short") << QByteArray("FN:Bob");
        QTest::newRow("75") << QByteArray(75, 'a');
        QTest::newRow("76") << QByteArray(76, 'a');
        QTest::newRow("long ascii") << QByteArray(300, 'a');
        QTest::newRow("utf-8 across the edge") << (QByteArray(74, 'a') + QString(100, u'é').toUtf8());
        QTest::newRow("four-octet") << (QByteArray(73, 'a') + QStringLiteral("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀").toUtf8());
    }
    // Splits the output on LF, strips the CR from every part but the last (chopped(2) already
    // removed the final CR LF), checks the size limit and the leading blank of continuations, then
    // rejoins the parts and compares them with the input. Finally it checks that vcard::Lines
    // reads the whole output as one logical line.
    void folding()
    {
        QFETCH(QByteArray, line);
        const QByteArray f = vcard::folded(line);
        QVERIFY(f.endsWith("\r\n"));
        QByteArray unfolded;
        const QList<QByteArray> parts = f.chopped(2).split('\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QByteArray p = parts[i];
            if (i + 1 < parts.size()) {
                QVERIFY(p.endsWith('\r'));
                p.chop(1);
            }
            // The limit is checked before the blank is removed, so a continuation holds at most 74
            // octets of content.
            QVERIFY(p.size() <= 75);
            if (i > 0) {
                QVERIFY(p.startsWith(' '));
                p.remove(0, 1);
            }
            // A part that ends or starts inside a UTF-8 sequence decodes to replacement characters
            // and re-encodes differently, so this equality fails.
            QVERIFY(QString::fromUtf8(p).toUtf8() == p); // whole UTF-8 sequences
            unfolded += p;
        }
        QCOMPARE(unfolded, line);
        vcard::Lines in(f);
        QByteArray buffer;
        // The returned view is copied into a QByteArray at once, while buffer is still alive.
        QCOMPARE(in.next(buffer).toByteArray(), line);
        QVERIFY(in.atEnd());
    }

    // The content lines of a text as the reader and the card mapping take
    // them: any line end (CR LF, LF, a lone CR), folding with a blank or a
    // tab, the lines counted as they stand in the file.
    void lines_data()
    {
        // count is the number of physical lines consumed, not logical lines. The tab and blank row
        // yields two logical lines from four physical ones, and "NOTE:a\n b\n" yields one from
        // two. An empty line is returned as an empty string, not skipped, and text without a final
        // line end still yields its last line.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("count");
        QTest::newRow("crlf") << QByteArray("BEGIN:VCARD\r\nFN:Bob\r\nEND:VCARD\r\n")
                              << QStringList{"BEGIN:VCARD", "FN:Bob", "END:VCARD"} << 3;
        QTest::newRow("lf, no end at the end") << QByteArray("FN:Bob\nTEL:01") << QStringList{"FN:Bob", "TEL:01"} << 2;
        QTest::newRow("lone cr") << QByteArray("FN:Bob\rTEL:01\r") << QStringList{"FN:Bob", "TEL:01"} << 2;
        QTest::newRow("folded, blank and tab") << QByteArray("NOTE:ab\r\n c\r\n\tde\r\nFN:x\r\n")
                                               << QStringList{"NOTE:abcde", "FN:x"} << 4;
        QTest::newRow("folded, lf") << QByteArray("NOTE:a\n b\n") << QStringList{"NOTE:ab"} << 2;
        QTest::newRow("empty line kept") << QByteArray("A:1\r\n\r\nB:2\r\n") << QStringList{"A:1", "", "B:2"}
                                         << 3;
    }
    void lines()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, lines);
        QFETCH(int, count);
        vcard::Lines in(text);
        QByteArray buffer;
        QStringList seen;
        while (!in.atEnd())
            seen << QString::fromUtf8(in.next(buffer).toByteArray());
        QCOMPARE(seen, lines);
        QCOMPARE(in.count(), count);
        // pos() equal to the text size shows that every byte was consumed, including a trailing
        // line end.
        QCOMPARE(in.pos(), text.size());
    }

    // A group before a dot is split off. Params keep their leading ';' and their quotes. The first
    // colon outside quotes ends the name part, so "a:b" in a quoted parameter stays in params,
    // while the value may hold colons. A line with no colon, an empty name, or an unclosed quote
    // is refused.
    void properties_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QByteArray>("group");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("FN:Bob") << true << QByteArray() << QByteArray("FN") << QByteArray()
                               << QByteArray("Bob");
        QTest::newRow("group and params") << QByteArray("item1.TEL;TYPE=CELL;X=\"a:b\":06 11") << true
                                          << QByteArray("item1") << QByteArray("TEL")
                                          << QByteArray(";TYPE=CELL;X=\"a:b\"") << QByteArray("06 11");
        QTest::newRow("colon in value") << QByteArray("NOTE:a:b") << true << QByteArray() << QByteArray("NOTE")
                                        << QByteArray() << QByteArray("a:b");
        QTest::newRow("no colon") << QByteArray("just text") << false << QByteArray() << QByteArray() << QByteArray()
                                  << QByteArray();
        QTest::newRow("empty name") << QByteArray(":x") << false << QByteArray() << QByteArray() << QByteArray()
                                    << QByteArray();
        QTest::newRow("unclosed quote") << QByteArray("TEL;X=\"a:b") << false << QByteArray() << QByteArray()
                                        << QByteArray() << QByteArray();
    }
    void properties()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, ok);
        vcard::Property p;
        QCOMPARE(vcard::splitProperty(line, p), ok);
        // On a refused line, the other columns are not fetched, since no part is defined.
        if (!ok)
            return;
        QFETCH(QByteArray, group);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, params);
        QFETCH(QByteArray, value);
        QCOMPARE(p.group.toByteArray(), group);
        QCOMPARE(p.name.toByteArray(), name);
        QCOMPARE(p.params.toByteArray(), params);
        QCOMPARE(p.value.toByteArray(), value);
        QStringList seen;
        // forEachParam is called once per parameter with its name and value. For the TEL row the
        // quotes around a:b are gone from the value, as the expected list shows.
        vcard::forEachParam(p.params, [&](QByteArrayView n, QByteArrayView v) {
            seen << QString::fromUtf8(n.toByteArray() + '=' + v.toByteArray());
        });
        if (name == "TEL")
            QCOMPARE(seen, (QStringList{"TYPE=CELL", "X=a:b"}));
    }

    // The export's cards, byte for byte, and read back into the same persons.
    void exportGolden_data()
    {
        QTest::addColumn<bool>("v4");
        QTest::newRow("3.0") << false;
        QTest::newRow("4.0") << true;
    }
    // Writes the three persons as vCard 3.0 or 4.0 and compares the result byte for byte with its
    // golden file. It then reads the output back, checks that no card was skipped, and checks
    // every field, phones in order. The reader is given "x.vcf" while the uids were built from
    // "List.dat", so matching uids show the uid is carried in the card itself.
    void exportGolden()
    {
        QFETCH(bool, v4);
        const QList<Person> in = persons();
        const QByteArray made = WriteVCard(in, v4 ? VCardVersion::V40 : VCardVersion::V30);
        QCOMPARE(made, golden(v4 ? QStringLiteral("export-v4.vcf") : QStringLiteral("export-v3.vcf"), made));
        const VCardCards back = ReadVCardCards(made, QStringLiteral("x.vcf"));
        QVERIFY(back.skipped.isEmpty());
        QCOMPARE(back.persons.size(), in.size());
        for (qsizetype i = 0; i < in.size(); ++i) {
            QCOMPARE(back.persons[i].name, in[i].name);
            QCOMPARE(back.persons[i].uid, in[i].uid);
            QCOMPARE(back.persons[i].notes, in[i].notes);
            QCOMPARE(back.persons[i].hasNotes, in[i].hasNotes);
            QCOMPARE(back.persons[i].phones.size(), in[i].phones.size());
            for (qsizetype k = 0; k < in[i].phones.size(); ++k) {
                QCOMPARE(back.persons[i].phones[k].remark, in[i].phones[k].remark);
                QCOMPARE(back.persons[i].phones[k].number, in[i].phones[k].number);
            }
        }
    }

    // The synchronisation's card of a person, byte for byte, and read back.
    void syncCardGolden()
    {
        SyncPerson p;
        // The SyncPerson name and lines are Windows-1252 bytes. The remark holds a semicolon to
        // escape, and the note has an empty line and 80 two-octet letters, so it must fold.
        p.name = Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêque"));
        p.lines = {line("Marie-Bérénice Lévêque", "bureau; étage 2", "01 23 45 67 89"),
                   line("Marie-Bérénice Lévêque", "mobile", "06 00 00 00 00")};
        std::sort(p.lines.begin(), p.lines.end());
        p.notes = QStringLiteral("Code : 1234\n\n") + QString(80, u'à');
        p.hasNotes = true;
        // The card uid is given apart from the person, and ReadPersonCard returns it in back.uid.
        const QByteArray made = BuildPersonCard(QStringLiteral("0f5a49d4-eb8a-46ca-abc1-df152ccf1bcc"), p);
        QCOMPARE(made, golden(QStringLiteral("sync-card.vcf"), made));
        const CardPerson back = ReadPersonCard(made);
        QVERIFY(back.readable);
        QCOMPARE(back.uid, QStringLiteral("0f5a49d4-eb8a-46ca-abc1-df152ccf1bcc"));
        QCOMPARE(back.person, p);
        // Changed in place: only the note is rewritten.
        SyncPerson q = p;
        q.notes = QStringLiteral("autre");
        const QByteArray updated = UpdatePersonCard(made, q);
        QCOMPARE(ReadPersonCard(updated).person, q);
        // Everything before the first "NOTE:" must be unchanged byte for byte. UpdatePersonCard
        // edits the existing card instead of building a new one.
        QCOMPARE(updated.left(updated.indexOf("NOTE:")), made.left(made.indexOf("NOTE:")));
    }

    // A record of a version that cut names to 20 characters: the whole name
    // of its lines, and lines as the server's cut card reads back.
    void uncutRecord()
    {
        // The record's name is 20 characters: "Marie-Bérénice Lévêq" counts 6 + 8 + 1 + 5. Its
        // entry line still holds the whole name. UncutRecord returns true, takes the whole name
        // from the line, and rewrites the line with the cut name; the notes are kept. NotesName
        // still gives the cut name. A second call returns false, and so do a record whose name is
        // already whole and one with a short name.
        SyncPerson r;
        r.name = Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêq"));
        r.lines = {line("Marie-Bérénice Lévêque", "mobile", "06 00 00 00 00")};
        r.notes = QStringLiteral("x");
        r.hasNotes = true;
        SyncPerson u = r;
        QVERIFY(UncutRecord(u));
        QCOMPARE(u.name, Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêque")));
        QCOMPARE(u.lines, QList<QByteArray>{line("Marie-Bérénice Lévêq", "mobile", "06 00 00 00 00")});
        QCOMPARE(u.notes, r.notes);
        QCOMPARE(NotesName(u), Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêq")));
        QVERIFY(!UncutRecord(u));
        SyncPerson whole = r;
        whole.name = Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêque"));
        QVERIFY(!UncutRecord(whole));
        SyncPerson shortName;
        shortName.name = "Bob";
        shortName.lines = {line("Bob", "", "1")};
        QVERIFY(!UncutRecord(shortName));
    }

    // Traced: an empty first note gives the second one. Equal notes give one copy. Different notes
    // are joined with an empty line between them. When one note already holds the other as its
    // part after an empty line, the longer one is kept, in either order.
    void joinNotes()
    {
        QCOMPARE(JoinNotes(QString(), QStringLiteral("a")), QStringLiteral("a"));
        QCOMPARE(JoinNotes(QStringLiteral("a"), QStringLiteral("a")), QStringLiteral("a"));
        QCOMPARE(JoinNotes(QStringLiteral("a"), QStringLiteral("b")), QStringLiteral("a\n\nb"));
        QCOMPARE(JoinNotes(QStringLiteral("a\n\nb"), QStringLiteral("b")), QStringLiteral("a\n\nb"));
        QCOMPARE(JoinNotes(QStringLiteral("b"), QStringLiteral("a\n\nb")), QStringLiteral("a\n\nb"));
    }
};

// QTEST_APPLESS_MAIN creates no application object, so these tests use no widgets.
QTEST_APPLESS_MAIN(TestVCardSyntax)
#include "tst_vcardsyntax.moc"
