// vCard reader and writer: the forms other address books write, our own
// cards, and the files that must be refused whole.
#include "contactrows.h"
#include "core/interchange/phonetypes.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/vcardwriter.h"

#include <QStringDecoder>
#include <QTest>

namespace {

// Lines joined with CR LF, UTF-8.
QByteArray card(const QStringList &lines)
{
    // The final CR LF ends the last line too, and the text is encoded whole as UTF-8, so letters
    // such as é reach the reader as their UTF-8 bytes.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// A braced list of string literals picks this overload: each literal's bytes go in unconverted, so
// a row can carry bytes that are not UTF-8, each line ended by CR LF.
QByteArray card(std::initializer_list<const char *> lines)
{
    QByteArray out;
    for (const char *l : lines)
        out += QByteArray(l) + "\r\n";
    return out;
}

} // namespace

// Each slot with a _data twin runs once per row of that table, and QFETCH reads the row's columns
// by name and type.
class TestVCard : public QObject
{
    Q_OBJECT

private slots:
    // Expected contacts are written as name|remark|number; the rows add a fourth field for notes,
    // empty when the card keeps an empty notes part. withoutNumber counts the cards that gave no
    // entry for lack of a number.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<int>("withoutNumber");

        QTest::newRow("3.0, FN and a typed TEL")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Jean Dupont", "N:Dupont;Jean;;;", "TEL;TYPE=CELL:06 12 34 56 78",
                     "END:VCARD"})
            << QStringList{"Jean Dupont|mobile|06 12 34 56 78"} << 0;
        // The given part comes first in the name, so N:Martin;Léa gives "Léa Martin"; the bare 2.1
        // types HOME;VOICE give domicile.
        QTest::newRow("2.1, N only as given family, bare types")
            << card(QStringList{"BEGIN:VCARD", "VERSION:2.1", "N:Martin;Léa;;;", "TEL;HOME;VOICE:01 23", "END:VCARD"})
            << QStringList{"Léa Martin|domicile|01 23"} << 0;
        // The trailing = is a soft line break, so the next raw line "die;;;" continues the value,
        // and the given name becomes Élodie.
        QTest::newRow("2.1 quoted-printable, charset, soft line break")
            << card({"BEGIN:VCARD", "VERSION:2.1", "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dupr=C3=A9;=C3=89lo=",
                     "die;;;", "TEL;CELL:0600", "END:VCARD"})
            << QStringList{"Élodie Dupré|mobile|0600"} << 0;
        // QUOTED-PRINTABLE without ENCODING= still counts, and the encoded CR LF inside the note
        // comes back as one newline.
        QTest::newRow("2.1 bare QUOTED-PRINTABLE, Windows-1252 charset")
            << card({"BEGIN:VCARD", "VERSION:2.1", "FN:A", "NOTE;QUOTED-PRINTABLE;CHARSET=WINDOWS-1252:=80 cinq=0D=0Afin",
                     "TEL:1", "END:VCARD"})
            << QStringList{"A||1|€ cinq\nfin"} << 0;
        QTest::newRow("2.1 charset ISO-8859-1 bytes")
            << card({"BEGIN:VCARD", "VERSION:2.1", "FN;CHARSET=ISO-8859-1:Ren\xe9", "TEL:1", "END:VCARD"})
            << QStringList{"René||1"} << 0;
        // No CHARSET and bytes that are not valid UTF-8: the whole card is read as Windows-1252.
        QTest::newRow("no charset, not UTF-8: Windows-1252")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Ren\xe9 \x80", "TEL:1", "END:VCARD"}) << QStringList{"René €||1"}
            << 0;
        // With VALUE=uri the tel: prefix is dropped from the number, and the quoted list
        // "work,voice" gives travail.
        QTest::newRow("4.0 tel URI, quoted type list")
            << card(QStringList{"BEGIN:VCARD", "VERSION:4.0", "FN:Zoé", "TEL;VALUE=uri;TYPE=\"work,voice\":tel:+33-1-23",
                                "END:VCARD"})
            << QStringList{"Zoé|travail|+33-1-23"} << 0;
        // A line that starts with a blank or a tab continues the one before, less that one
        // character: " tiste" adds "tiste" and "\t Poquelin" adds " Poquelin".
        QTest::newRow("folded lines, blank and tab")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Jean-Bap", " tiste", "\t Poquelin", "TEL:1", "END:VCARD"})
            << QStringList{"Jean-Baptiste Poquelin||1"} << 0;
        QTest::newRow("escapes in text and structured values")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Dupont\\, Jean", "ORG:Caf\\; Bar\\\\Tabac;Ventes",
                     "NOTE:ligne 1\\nligne 2\\Nfin \\x", "TEL:1", "END:VCARD"})
            << QStringList{"Dupont, Jean|Caf; Bar\\Tabac|1|ligne 1\nligne 2\nfin \\x"} << 0;
        // A type that says nothing (VOICE) takes ORG's first component as the remark; repeated
        // TYPE parameters are read together, and pref adds nothing to cell.
        QTest::newRow("several TEL; the organisation when the type says nothing")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Bob", "ORG:ACME;R&D", "TEL;TYPE=VOICE:1", "TEL;TYPE=FAX,WORK:2",
                     "TEL;TYPE=cell;TYPE=pref:3", "TEL;TYPE=X-EVOLUTION-CALLBACK:4", "END:VCARD"})
            << QStringList{"Bob|ACME|1", "Bob|fax travail|2", "Bob|mobile|3", "Bob|rappel|4"} << 0;
        // An X-ABLabel in the TEL's group gives the remark: Apple's wrapped names map to French
        // types, own words stay, group names match in any case (ITEM3 and item3), and Other falls
        // back to the TEL's own TYPE=HOME.
        QTest::newRow("groups with Apple labels")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Ann", "item1.TEL:1", "item1.X-ABLabel:_$!<HomeFAX>!$_",
                     "item2.TEL;type=pref:2", "item2.X-ABLabel:Chalet", "ITEM3.TEL;TYPE=HOME:3",
                     "item3.X-ABLabel:_$!<Other>!$_", "END:VCARD"})
            << QStringList{"Ann|fax domicile|1", "Ann|Chalet|2", "Ann|domicile|3"} << 0;
        // Sans has no TEL and Vide an empty one, so both count in withoutNumber, giving 2; only
        // Avec becomes an entry.
        QTest::newRow("cards without TEL counted")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Sans", "EMAIL:a@b.c", "END:VCARD", "BEGIN:VCARD", "VERSION:3.0",
                     "FN:Avec", "TEL:1", "END:VCARD", "BEGIN:VCARD", "FN:Vide", "TEL:", "END:VCARD"})
            << QStringList{"Avec||1"} << 2;
        QTest::newRow("no FN nor N: the organisation is the name")
            << card(QStringList{"BEGIN:VCARD", "VERSION:3.0", "ORG:Pharmacie du Marché", "TEL:3", "END:VCARD"})
            << QStringList{"Pharmacie du Marché||3"} << 0;
        QTest::newRow("no name at all")
            << card({"BEGIN:VCARD", "VERSION:3.0", "TEL;TYPE=CELL:3", "END:VCARD"}) << QStringList{"|mobile|3"} << 0;
        QTest::newRow("several NOTE joined")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:A", "NOTE:un", "NOTE:deux", "TEL:1", "END:VCARD"})
            << QStringList{"A||1|un\ndeux"} << 0;
        // In our own cards X-PARLIVRE-REMARQUE gives the remark exactly, and NOTE loses its
        // "Remarque : Work" line and the blank line after it, leaving "le soir".
        QTest::newRow("ours: remark exact, its part taken off NOTE")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Bob", "TEL;TYPE=CELL:06", "NOTE:Remarque : Work\\n\\nle soir",
                     "X-PARLIVRE-REMARQUE:Work", "END:VCARD"})
            << QStringList{"Bob|Work|06|le soir"} << 0;
        QTest::newRow("ours: remark only, no notes")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Bob", "TEL:06", "NOTE:Remarque : x", "X-PARLIVRE-REMARQUE:x",
                     "END:VCARD"})
            << QStringList{"Bob|x|06"} << 0;
        // Nothing after the blank line still means a notes part was there, so the entry keeps
        // empty notes (the trailing |).
        QTest::newRow("ours: empty notes file")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Bob", "TEL:06", "NOTE:Remarque : x\\n\\n", "X-PARLIVRE-REMARQUE:x",
                     "END:VCARD"})
            << QStringList{"Bob|x|06|"} << 0;
        // NOTE's "Remarque : y" does not match the empty X-PARLIVRE-REMARQUE, so NOTE stays whole;
        // ORG is not taken as a remark in our cards.
        QTest::newRow("ours: empty remark, ORG ignored, NOTE edited elsewhere kept whole")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Bob", "ORG:ACME", "TEL:06", "NOTE:Remarque : y\\n\\nz",
                     "X-PARLIVRE-REMARQUE:", "END:VCARD"})
            << QStringList{"Bob||06|Remarque : y\n\nz"} << 0;
        // Our card without TEL stands for an entry without number: it is kept with an empty number
        // and not counted in withoutNumber.
        QTest::newRow("ours without TEL: an entry without number")
            << card({"BEGIN:VCARD", "VERSION:3.0", "FN:Ana", "X-PARLIVRE-REMARQUE:voisine", "END:VCARD"})
            << QStringList{"Ana|voisine|"} << 0;
        // The lines of the base64 value, up to the blank line, belong to PHOTO and are skipped
        // without being taken for properties.
        QTest::newRow("2.1 base64 photo over lines of its own")
            << card({"BEGIN:VCARD", "VERSION:2.1", "FN:P", "PHOTO;ENCODING=BASE64;TYPE=JPEG:/9j/4AAQ", "  SkZJRg",
                     "AAAB+/=", "", "TEL:5", "END:VCARD"})
            << QStringList{"P||5"} << 0;
        // The nested card's TEL:9 gives no entry, and its END:VCARD does not close the outer card,
        // whose TEL:1 is still read.
        QTest::newRow("nested AGENT card ignored")
            << card({"BEGIN:VCARD", "VERSION:2.1", "FN:Chef", "AGENT:", "BEGIN:VCARD", "FN:Second", "TEL:9", "END:VCARD",
                     "TEL:1", "END:VCARD"})
            << QStringList{"Chef||1"} << 0;
        QTest::newRow("LF only, lower case, no final line end, blank lines")
            << QByteArray("\n\nbegin:vcard\nversion:3.0\nfn:x\n\ntel:1\nend:vcard") << QStringList{"x||1"} << 0;
        QTest::newRow("lone CR line ends") << QByteArray("BEGIN:VCARD\rFN:x\r y\rTEL:1\rEND:VCARD\r")
                                           << QStringList{"xy||1"} << 0;
        // CR LF, a lone CR and a lone LF each end a line, so "\n\r" ends two lines and FN:x is not
        // continued.
        QTest::newRow("mixed line ends") << QByteArray("BEGIN:VCARD\r\nFN:x\rTEL:1\n\rEND:VCARD")
                                         << QStringList{"x||1"} << 0;
        QTest::newRow("UTF-8 byte order mark")
            << ("\xEF\xBB\xBF" + card({"BEGIN:VCARD", "FN:x", "TEL:1", "END:VCARD"})) << QStringList{"x||1"} << 0;
        // The FF FE mark is followed by the text's UTF-16 code units, two bytes each, without a
        // final NUL.
        QTest::newRow("UTF-16 LE with byte order mark")
            << [] {
                   const QString text = QStringLiteral("BEGIN:VCARD\r\nFN:Chloé\r\nTEL:1\r\nEND:VCARD\r\n");
                   QByteArray b("\xFF\xFE", 2);
                   b.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
                   return b;
               }()
            << QStringList{"Chloé||1"} << 0;
    }
    // The file name passed here only shows up in error messages and skipped-card reasons.
    void reading()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, contacts);
        QFETCH(int, withoutNumber);
        const ContactFile file = ReadVCard(input, QStringLiteral("contacts.vcf"));
        QCOMPARE(describe(file), contacts);
        QCOMPARE(file.withoutNumber, withoutNumber);
    }

    // A line of 0 means an error the reader ties to no line of the file.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");

        QTest::newRow("not vCard") << QByteArray("Nom;Téléphone\r\nJean;1\r\n") << 1 << QStringLiteral("pas un fichier vCard");
        QTest::newRow("binary: NUL byte") << QByteArray("BEGIN:VCARD\r\nFN:a\0b\r\n", 21) << 2
                                          << QStringLiteral("binaire");
        QTest::newRow("END without BEGIN") << card({"END:VCARD"}) << 1 << QStringLiteral("pas un fichier vCard");
        QTest::newRow("only blank lines") << QByteArray("\r\n\r\n") << 0 << QStringLiteral("aucune fiche");
        // FF FE announces UTF-16, but one byte left after it cannot form a code unit.
        QTest::newRow("UTF-16 with an odd byte count") << QByteArray("\xFF\xFE\x41", 3) << 0 << QStringLiteral("UTF-16");
        // One byte over the limit is enough to refuse the file before reading any card.
        QTest::newRow("larger than 64 MiB") << QByteArray(MaxContactsFileBytes + 1, 'a') << 0 << QStringLiteral("64 Mio");
    }
    // A bad file must throw EImportError; the message names the file between « » and, when tied to
    // a line, says "ligne N :".
    void badInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, line);
        QFETCH(QString, reason);
        try {
            ReadVCard(input, QStringLiteral("/tmp/contacts.vcf"));
            QFAIL("no error");
        } catch (const EImportError &e) {
            QCOMPARE(e.line(), line);
            QVERIFY2(e.message().contains(QStringLiteral("« /tmp/contacts.vcf »")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
            if (line > 0)
                QVERIFY2(e.message().contains(QStringLiteral("ligne %1 :").arg(line)), qPrintable(e.message()));
        }
    }

    // One card that cannot be read is passed over and named by its line; the
    // cards around it are read.
    void skippedCards_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        const QStringList ab = {"a||1", "c||3"};
        QTest::newRow("raw line break in a NOTE, between good cards")
            << card({"BEGIN:VCARD", "FN:a", "TEL:1", "END:VCARD", "BEGIN:VCARD", "FN:b", "TEL:2", "NOTE:ligne un",
                     "ligne deux sans rien", "END:VCARD", "BEGIN:VCARD", "FN:c", "TEL:3", "END:VCARD"})
            << ab << 5 << QStringLiteral("ligne 9 illisible");
        QTest::newRow("truncated: last card has no end")
            << card({"BEGIN:VCARD", "FN:a", "TEL:1", "END:VCARD", "BEGIN:VCARD", "FN:c", "TEL:3", "END:VCARD",
                     "BEGIN:VCARD", "FN:b", "TEL:2"})
            << ab << 9 << QStringLiteral("tronqué");
        QTest::newRow("text between cards")
            << card({"BEGIN:VCARD", "FN:a", "TEL:1", "END:VCARD", "n'importe quoi", "BEGIN:VCARD", "FN:c", "TEL:3",
                     "END:VCARD"})
            << ab << 5 << QStringLiteral("en dehors");
        QTest::newRow("text after the last card")
            << card({"BEGIN:VCARD", "FN:a", "TEL:1", "END:VCARD", "BEGIN:VCARD", "FN:c", "TEL:3", "END:VCARD", "oups"})
            << ab << 9 << QStringLiteral("en dehors");
    }
    void skippedCards()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, contacts);
        QFETCH(int, line);
        QFETCH(QString, reason);
        const ContactFile file = ReadVCard(input, QStringLiteral("contacts.vcf"));
        QCOMPARE(describe(file), contacts);
        QCOMPARE(file.skipped.size(), 1);
        QCOMPARE(file.skipped[0].line, line);
        QVERIFY2(file.skipped[0].reason.contains(reason), qPrintable(file.skipped[0].reason));
    }

    // Large files: the same contacts, the same lines, and a card that cannot
    // be read at its line in the whole file.
    void largeFiles_data()
    {
        // errorLine counts from the tail's first line, so 1 points at the tail's BEGIN:VCARD.
        QTest::addColumn<bool>("trap");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<int>("errorLine"); // where the card passed over begins; -1: none
        for (bool trap : {false, true}) {
            const char *t = trap ? ", false boundary at the middle" : "";
            QTest::addRow("well formed%s", t) << trap << QByteArray() << -1;
            QTest::addRow("bad line in the second half%s", t)
                << trap << card({"BEGIN:VCARD", "FN:x", "oups", "END:VCARD"}) << 1;
            QTest::addRow("truncated at the end%s", t) << trap << card({"BEGIN:VCARD", "FN:x", "TEL:1"}) << 1;
        }
    }
    void largeFiles()
    {
        QFETCH(bool, trap);
        QFETCH(QByteArray, tail);
        QFETCH(int, errorLine);
        QByteArray big;
        const int cards = 20000, k = cards / 2;
        for (int i = 0; i < cards; ++i) {
            big += card({"BEGIN:VCARD", "VERSION:2.1"});
            big += "FN:Personne " + QByteArray::number(i) + "\r\nTEL;CELL:" + QByteArray::number(i) + "\r\n";
            // The middle of the file falls in a long note, and the first
            // END:VCARD, BEGIN:VCARD after it is no card boundary: the first
            // is inside a quoted-printable value, the second a nested card.
            if (i == k && trap)
                big += "NOTE:" + QByteArray(40000, 'n') + "\r\nNOTE;ENCODING=QUOTED-PRINTABLE:a=\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nFN:dedans\r\nEND:VCARD\r\n";
            big += "END:VCARD\r\n";
        }
        // Each card takes some 70 bytes, so 20000 of them make about 1.4 MB; this guards that the
        // file is large enough for the test.
        QVERIFY(big.size() > 1024 * 1024);
        const int linesBefore = int(big.count('\n'));
        big += tail;
        {
            const ContactFile file = ReadVCard(big, QStringLiteral("gros.vcf"));
            QCOMPARE(file.skipped.size(), errorLine < 0 ? 0 : 1);
            if (errorLine >= 0)
                QCOMPARE(file.skipped[0].line, linesBefore + errorLine);
            QCOMPARE(file.contacts.size(), cards);
            // Only the ends and the cards around the middle are checked, where a false boundary
            // would shift names, numbers or lines.
            for (int i : {0, k - 1, k, k + 1, cards - 1}) {
                const Contact &c = file.contacts[i];
                QCOMPARE(c.name, QStringLiteral("Personne %1").arg(i));
                QCOMPARE(c.number, QString::number(i));
                // For i = k + 1 = 10001 with trap: 5 × 10001 + 1 + 6 = 50012.
                QCOMPARE(c.line, 5 * i + 1 + (i > k && trap ? 6 : 0));
            }
            // The soft break after "a=" swallows the next END:VCARD into the value, giving
            // "aEND:VCARD"; the nested card that follows adds nothing.
            if (trap)
                QCOMPARE(file.contacts[k].notes, QString(40000, u'n') + QStringLiteral("\naEND:VCARD"));
        }
    }

    // Each contact gets its own card here, even without a number; the number's ; is escaped as \;,
    // the remark's backslash as \\, and the whole name fills the family part of N.
    void writing()
    {
        Contact a = contactFrom(QStringLiteral("Dupont, Jean|mobile|06 12;34|ligne 1\nligne 2"));
        Contact b = contactFrom(QStringLiteral("Seul|voisin\\e|"));
        Contact c = contactFrom(QStringLiteral("Zoé||01"));
        const auto uid = [](const char *name) {
            return "UID:" + PersonUid(QStringLiteral("Liste.dat"), QString::fromUtf8(name)).toUtf8() + "\r\n";
        };
        // Seul has no number and so no TEL line; Zoé has no remark and no notes, so no NOTE, yet
        // an empty X-PARLIVRE-REMARQUE is still written.
        QCOMPARE(WriteVCard({a, b, c}, QStringLiteral("Liste.dat")),
                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Dupont\\, Jean\r\nN:Dupont\\, Jean;;;;\r\n" + uid("Dupont, Jean")
                     + "TEL;TYPE=CELL:06 12\\;34\r\nNOTE:Remarque : mobile\\n\\nligne 1\\nligne 2\r\n"
                       "X-PARLIVRE-REMARQUE:mobile\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Seul\r\nN:Seul;;;;\r\n" + uid("Seul")
                     + "NOTE:Remarque : voisin\\\\e\r\n"
                       "X-PARLIVRE-REMARQUE:voisin\\\\e\r\nEND:VCARD\r\n"
                       "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoé\r\nN:Zoé;;;;\r\n" + uid("Zoé")
                     + "TEL:01\r\nX-PARLIVRE-REMARQUE:\r\nEND:VCARD\r\n");
    }

    // Long values fold at 75 octets, never inside a UTF-8 sequence, and read
    // back whole.
    void folding_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::newRow("ASCII") << QString(300, u'x');
        QTest::newRow("two-byte letters at every offset") << QStringLiteral("a") + QString(200, u'é');
        QTest::newRow("three-byte signs") << QString(100, u'€') + QStringLiteral("b") + QString(100, u'€');
        // "NOTE:" takes 5 octets, so 70 y's make a line of exactly 75, the most a line may hold.
        QTest::newRow("exactly 75 octets") << QString(75 - 5, u'y');
        // Each newline is written \n and each comma \, two octets apiece, so folds fall between
        // and around escapes, and reading must still undo them.
        QTest::newRow("escapes across folds") << QString(50, u'\n') + QString(40, u',');
    }
    void folding()
    {
        QFETCH(QString, notes);
        Contact c = contactFrom(QStringLiteral("N||1"));
        c.notes = notes;
        c.hasNotes = true;
        const QByteArray out = WriteVCard({c});
        QVERIFY(out.endsWith("\r\n"));
        const QList<QByteArray> lines = out.split('\n');
        QVERIFY(lines.last().isEmpty());
        // Every line but the empty piece after the last LF must end in CR, hold 1 to 75 octets and
        // contain no other CR.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            QVERIFY(line.endsWith('\r'));
            const QByteArray body = line.chopped(1);
            QVERIFY2(body.size() <= 75, body.constData());
            QVERIFY(!body.isEmpty());
            // A byte whose top two bits are 10 (mask 0xC0 gives 0x80) is a UTF-8 continuation
            // byte; no line may start with one.
            QVERIFY2((static_cast<unsigned char>(body[0]) & 0xC0) != 0x80, "fold inside a UTF-8 sequence");
            QVERIFY(!body.contains('\r'));
        }
        const ContactFile back = ReadVCard(out, QStringLiteral("x.vcf"));
        QCOMPARE(back.contacts.size(), 1);
        QCOMPARE(back.contacts[0].notes, notes);
    }

    // Labels seen in other address books, mapped to French remarks; VOICE, PREF and Other carry no
    // type and give nothing.
    void frenchTypes_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("remark");
        QTest::newRow("cell") << "cell" << "mobile";
        QTest::newRow("Home") << "Home" << "domicile";
        QTest::newRow("Work Fax") << "Work Fax" << "fax travail";
        QTest::newRow("Business Phone 2") << "Business Phone 2" << "bureau";
        QTest::newRow("Company Main Phone") << "Company Main Phone" << "standard";
        QTest::newRow("Téléphone (domicile)") << "Téléphone (domicile)" << "domicile";
        QTest::newRow("Tél. mobile") << "Tél. mobile" << "mobile";
        QTest::newRow("Work Mobile") << "Work Mobile" << "mobile travail";
        QTest::newRow("Apple iPhone") << "_$!<iPhone>!$_" << "mobile";
        QTest::newRow("voice, pref: nothing") << "voice,pref" << "";
        QTest::newRow("Other: nothing") << "Other" << "";
        // Own words pass through with the blanks around them trimmed.
        QTest::newRow("own words kept") << "  Maison de campagne " << "Maison de campagne";
    }
    void frenchTypes()
    {
        QFETCH(QString, label);
        QFETCH(QString, remark);
        QCOMPARE(FrenchPhoneType(label), remark);
    }
};

// QTEST_APPLESS_MAIN makes a main without an application object, and the .moc include gives
// Q_OBJECT its code for a class declared in a .cpp file.
QTEST_APPLESS_MAIN(TestVCard)
#include "tst_vcard.moc"
