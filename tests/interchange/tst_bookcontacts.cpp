// Between the book and contacts files: fitting contacts into entry lines,
// writing their notes without ever replacing one, the French texts, and
// round trips book -> vCard/CSV -> book.
#include "contactrows.h"
#include "filesupport.h"
#include "core/notes/notesfolder.h"
#include "core/interchange/bookcontacts.h"
#include "core/interchange/contacts.h"
#include "core/interchange/csv.h"
#include "core/errors.h"
#include "core/interchange/importbook.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/vcardwriter.h"
#include "core/phonebook/openbook.h"
#include "core/notes/notefile.h"
#include "core/phonebook/bookfile.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds the exact entry line the book would hold: each field is encoded to Cp1252 bytes and
// passed to BuildEntryLine. Expected rows in the tables go through this same path, so fitting()
// can compare them byte for byte with FitContacts output.
QByteArray line(const QString &name, const QString &remark, const QString &number)
{
    return BuildEntryLine(Cp1252::encode(name), Cp1252::encode(remark), Cp1252::encode(number));
}

// Parses each row with contactFrom and numbers the contacts 1, 2, 3… in the order given. The
// number stands in the place of a source line. withoutNumber is passed through unchanged;
// fitting() passes 3 and expects the report to carry that same 3.
ContactFile contactsOf(const QStringList &rows, int withoutNumber = 0)
{
    ContactFile f;
    int n = 0;
    for (const QString &r : rows) {
        f.contacts << contactFrom(r);
        f.contacts.last().line = ++n;
    }
    f.withoutNumber = withoutNumber;
    return f;
}

// "N" NoName, "L" NumberTooLong, "U:chars" Unencodable, "F" BookFull.
QStringList reasons(const ImportReport &r)
{
    // Codes come out in the order of r.leftOut. A table row's expected list therefore also pins
    // the order in which contacts were left out.
    QStringList out;
    for (const LeftOut &l : r.leftOut) {
        switch (l.reason) {
        case LeftOutReason::NoName: out << QStringLiteral("N"); break;
        case LeftOutReason::NumberTooLong: out << QStringLiteral("L"); break;
        // For Unencodable the code carries the characters that could not be stored, for example
        // "U:山田" for a name made only of them.
        case LeftOutReason::Unencodable: out << QStringLiteral("U:") + l.characters; break;
        case LeftOutReason::BookFull: out << QStringLiteral("F"); break;
        }
    }
    return out;
}

// A file that cannot be opened reads as "<missing>" rather than as empty. Comparisons can then
// tell a missing notes file from an empty one, as for Zoé.txt in writingNotes.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates an existing file. If opening fails, QVERIFY records the failure and returns
// from this helper only, so the calling test goes on with the file not written.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Tests between the book and contacts files: fitting contacts into entry lines, planning and
// writing their notes, the French question and summary texts, reading files and round trips.
class TestBookContacts : public QObject
{
    Q_OBJECT

private slots:
    // book holds the lines already present, contacts uses the "name|remark|number[|notes]" rows of
    // contactFrom, and added is the expected new lines in order. counts follows the report fields
    // in the order given in the comment above, and leftOut uses the codes of reasons().
    void fitting_data()
    {
        QTest::addColumn<QList<QByteArray>>("book");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<QList<QByteArray>>("added");
        // duplicates, names cut, remarks cut, numbers compacted, letters replaced
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<QStringList>("leftOut");

        // An empty book, so nothing counts as a duplicate of an existing line.
        const QList<QByteArray> none;
        QTest::newRow("plain") << none << QStringList{"Pharmacie|ouvert le soir|555-1234"}
                               << QList<QByteArray>{line("Pharmacie", "ouvert le soir", "555-1234")}
                               << QList<int>{0, 0, 0, 0, 0} << QStringList{};
        // A 20-character name, a 25-character remark and a 16-digit number pass unchanged and add
        // nothing to any count.
        QTest::newRow("limits reached, nothing cut")
            << none << QStringList{QString(20, u'n') + u'|' + QString(25, u'r') + u'|' + QString(16, u'9')}
            << QList<QByteArray>{line(QString(20, u'n'), QString(25, u'r'), QString(16, u'9'))}
            << QList<int>{0, 0, 0, 0, 0} << QStringList{};
        // "Jean-Pierre Dupont de la Tour" becomes "J-P D de la Tour". The given names turn into
        // initials with the hyphen kept, and "de la Tour" stays whole. The remark is cut to its
        // first 25 characters, "Pharmacie de garde du dim". Two names cut and one remark cut.
        QTest::newRow("name shortened, family name kept; remark cut")
            << none << QStringList{"Jean-Pierre Dupont de la Tour|Pharmacie de garde du dimanche|1",
                                   "Marie-Christine Roy Lafleur|abc|2"}
            << QList<QByteArray>{line("J-P D de la Tour", "Pharmacie de garde du dim", "1"),
                                 line("M-C R Lafleur", "abc", "2")}
            << QList<int>{0, 2, 1, 0, 0} << QStringList{};
        // Four ways a long name is shortened. A middle given name becomes an initial ("Christophe
        // A Dubois"). Only the hyphenated family name is kept (22 characters). The comma form
        // keeps "Dupont, Jean-Baptiste". A first name becomes an initial before a 21-letter family
        // name. All four count as names cut.
        QTest::newRow("long names: first given name whole, initials, family name alone, family name cut")
            << none << QStringList{"Christophe Alexandre Dubois||1", "Jean-Baptiste Marie de La Fontaine-Saint-Exupéry||2",
                                   "Dupont, Jean-Baptiste Alexandre||3", "Anne Constantinopolitanus||4"}
            << QList<QByteArray>{line("Christophe A Dubois", "", "1"), line("Fontaine-Saint-Exupéry", "", "2"),
                                 line("Dupont, Jean-Baptiste", "", "3"), line("A Constantinopolitanus", "", "4")}
            << QList<int>{0, 4, 0, 0, 0} << QStringList{};
        // "+33 06 12-34.56 78" has 18 characters, so its blanks, dots and dashes go, giving 13.
        // "01 23 45 67 89 0" is exactly 16 and keeps its blanks. Only the first counts as
        // compacted.
        QTest::newRow("long number loses its separators, digits kept")
            << none << QStringList{"A||+33 06 12-34.56 78", "B||01 23 45 67 89 0"}
            << QList<QByteArray>{line("A", "", "+330612345678"),
                                 line("B", "", "01 23 45 67 89 0")}
            << QList<int>{0, 0, 0, 1, 0} << QStringList{};
        // A "(0)" right after a country code is taken out, with no blank added in its place
        // ("+49(0)30" gives "+4930"). Without a country code ("D") it stays. A then still has 17
        // characters and is compacted; B reaches 16 and keeps its blanks. That makes one compacted
        // number.
        QTest::newRow("trunk (0) after the country code taken off")
            << none << QStringList{"A||+33 (0)6 12 34 56 78", "B||+44 (0)20 7946 0958", "C||+49(0)30 1234", "D||(0)6 12"}
            << QList<QByteArray>{line("A", "", "+33612345678"), line("B", "", "+44 20 7946 0958"),
                                 line("C", "", "+4930 1234"), line("D", "", "(0)6 12")}
            << QList<int>{0, 0, 0, 1, 0} << QStringList{};
        // "poste", "x", ";ext=" and "ext." become the ",," pause. A needs 19 characters with the
        // pause and is compacted to 15. C would need 17 even compacted ("+33123456789,,123"), so
        // its extension is dropped and 12 remain. A and C make the two compacted numbers.
        QTest::newRow("extensions kept in the pause form when they fit")
            << none << QStringList{"A||01 23 45 67 89 poste 123", "B||555-1234 x12", "C||+33-1-23-45-67-89;ext=123",
                                   "D||01 23 45,,45", "E||3615 ext. 7"}
            << QList<QByteArray>{line("A", "", "0123456789,,123"), line("B", "", "555-1234,,12"),
                                 line("C", "", "+33123456789"), line("D", "", "01 23 45,,45"), line("E", "", "3615,,7")}
            << QList<int>{0, 0, 0, 2, 0} << QStringList{};
        // Found by fuzzing: the fitted number read back gave another line.
        QTest::newRow("line breaks and controls in a number are blanks before the extension rule")
            << none << QStringList{QStringLiteral("A||0\u0001\n,,23"), QStringLiteral("B||01 23\t45 poste\n12")}
            << QList<QByteArray>{line("A", "", "0,,23"), line("B", "", "01 23 45,,12")}
            << QList<int>{0, 0, 0, 0, 0} << QStringList{};
        // U+FEFF at the end and U+200B inside are removed before the extension is recognised. The
        // results match those of the row above, and no letter counts as replaced.
        QTest::newRow("an invisible character after the extension goes before its rule")
            << none << QStringList{QStringLiteral("A||0\u0001\n,,23\uFEFF"), QStringLiteral("B||01\u200B 23 x 4")}
            << QList<QByteArray>{line("A", "", "0,,23"), line("B", "", "01 23,,4")}
            << QList<int>{0, 0, 0, 0, 0} << QStringList{};
        // A control character, then two "x" in a row after the digits. Only "012351,,51" is kept,
        // and it counts as one compacted number.
        QTest::newRow("what a lost extension leaves reads back as itself")
            << none << QStringList{QStringLiteral("C||01 23 \u001451x51x030 67 8")}
            << QList<QByteArray>{line("C", "", "012351,,51")}
            << QList<int>{0, 0, 0, 1, 0} << QStringList{};
        // Compacting also takes the blanks out of the extension, "030 67 8" becoming "030678". The
        // "x" already turned into ",," does not yield a second extension. The line has 14
        // characters.
        QTest::newRow("separators taken out make no new extension")
            << none << QStringList{QStringLiteral("C||01 23 51x030 67 8")}
            << QList<QByteArray>{line("C", "", "012351,,030678")}
            << QList<int>{0, 0, 0, 1, 0} << QStringList{};
        // Both numbers still have 17 characters after compacting, so both are left out as "L".
        // Neither counts as compacted, so that count covers added entries only.
        QTest::newRow("number still too long left out")
            << none << QStringList{"A||+33 1 23 45 67 89 01 234", "B||12345678901234567"} << QList<QByteArray>{}
            << QList<int>{0, 0, 0, 0, 0} << QStringList{"L", "L"};
        // Letters the book cannot hold take the closest one it can: Ŝ→S, ă→a, ễ→ê, the "ﬁ"
        // ligature→"fi", Ł→L, ę→e, Đ/đ→D/d. The count is 3 for three entries although the last
        // entry changes several letters. It counts entries, not letters.
        QTest::newRow("closest letters")
            << none << QStringList{"Ŝmith|Văn|0", "Nguyễn|ﬁn|1", "Łukasz Wałęsa|Đorđe|3"}
            << QList<QByteArray>{line("Smith", "Van", "0"), line("Nguyên", "fin", "1"),
                                 line("Lukasz Walesa", "Dorde", "3")}
            << QList<int>{0, 0, 0, 0, 3} << QStringList{};
        // The non-breaking hyphen U+2011 and the minus sign U+2212 both become "-". Each entry
        // adds one to lettersReplaced.
        QTest::newRow("dashes that differ in breaking become hyphens")
            << none << QStringList{"A||01‑23", "B||+33−1"}
            << QList<QByteArray>{line("A", "", "01-23"), line("B", "", "+33-1")}
            << QList<int>{0, 0, 0, 0, 2} << QStringList{};
        // Characters with no close letter are dropped and the entry is still added. "Ωmega" keeps
        // "mega", and "Maman ❤️" keeps "Maman" without the trailing blank. Only "山田", whose name
        // is left empty, is left out, with those characters. Dropping counts nothing in
        // lettersReplaced.
        QTest::newRow("no closest letter: dropped, the entry kept; a name with nothing left left out")
            << none << QStringList{"山田|x|1", "Bob|😀|2", "Maman ❤️|mobile|06", "Zoé 🎉|été ☀|07 ☎", "Ωmega||3"}
            << QList<QByteArray>{line("Bob", "", "2"), line("Maman", "mobile", "06"), line("Zoé", "été", "07"),
                                 line("mega", "", "3")}
            << QList<int>{0, 0, 0, 0, 0} << QStringList{"U:山田"};
        // An empty name and a name of blanks alone are both left out as "N".
        QTest::newRow("no name left out") << none << QStringList{"|mobile|1", "  |x|2"} << QList<QByteArray>{}
                                          << QList<int>{0, 0, 0, 0, 0} << QStringList{"N", "N"};
        // The newline and tab become blanks, and the blanks around the number are trimmed away.
        QTest::newRow("line breaks and tabs become blanks")
            << none << QStringList{"Jean\nDupont|a\tb|\t1 "} << QList<QByteArray>{line("Jean Dupont", "a b", "1")}
            << QList<int>{0, 0, 0, 0, 0} << QStringList{};
        // "Bob|mobile|06" matches the book, and " Ana " trims to the "Ana" added just before it.
        // Those make the two duplicates. "Bob|mobile|07" differs by its number and is added.
        QTest::newRow("already in the book, or earlier in the file")
            << QList<QByteArray>{line("Bob", "mobile", "06")}
            << QStringList{"Bob|mobile|06", "Ana||1", " Ana ||1", "Bob|mobile|07"}
            << QList<QByteArray>{line("Ana", "", "1"), line("Bob", "mobile", "07")} << QList<int>{2, 0, 0, 0, 0}
            << QStringList{};
        // The 24-character name cut to 22 gives the existing line. It counts as a duplicate and
        // not as a name cut, so a cut counts only for a line that is added.
        QTest::newRow("cut names that meet an existing line")
            << QList<QByteArray>{line("ABCDEFGHIJKLMNOPQRSTUV", "", "1")} << QStringList{"ABCDEFGHIJKLMNOPQRSTUVWX||1"}
            << QList<QByteArray>{} << QList<int>{1, 0, 0, 0, 0} << QStringList{};
        // Placeholder lines leave room for exactly one more entry. "A" takes it, "B" is left out
        // as "F", and the second "A" still counts as a duplicate of the line just added.
        QList<QByteArray> full;
        for (int i = 0; i < MaxBookEntries - 1; ++i)
            full << QByteArray::number(i);
        QTest::newRow("the book fills up") << full << QStringList{"A||1", "B||2", "A||1"}
                                           << QList<QByteArray>{line("A", "", "1")} << QList<int>{1, 0, 0, 0, 0}
                                           << QStringList{"F"};
    }
    // Each planned line must have EntryLineLength bytes. The final check makes every contact end
    // in exactly one of added, duplicates or leftOut.
    void fitting()
    {
        QFETCH(QList<QByteArray>, book);
        QFETCH(QStringList, contacts);
        QFETCH(QList<QByteArray>, added);
        QFETCH(QList<int>, counts);
        QFETCH(QStringList, leftOut);
        const ImportPlan plan = FitContacts(book, contactsOf(contacts, 3));
        QCOMPARE(plan.lines, added);
        for (const QByteArray &l : plan.lines)
            QCOMPARE(l.size(), EntryLineLength);
        const ImportReport &r = plan.report;
        QCOMPARE(r.added, int(added.size()));
        QCOMPARE((QList<int>{r.duplicates, r.namesCut, r.remarksCut, r.numbersCompacted, r.lettersReplaced}), counts);
        QCOMPARE(reasons(r), leftOut);
        QCOMPARE(r.withoutNumber, 3);
        QCOMPARE(r.added + r.duplicates + r.leftOut.size(), contacts.size());
    }

    // Notes go with entries added or already in the book (whose notes a
    // killed import may have left out), one file per name: the distinct
    // notes of contacts of the same name one after the other, reported.
    void notesPlan()
    {
        // "Vieux" is already in the book, so its line is a duplicate, yet its notes are planned as
        // present. The four Bob contacts differ in remark or number, so all four lines are added.
        // That makes 6 lines with Ana and Zoé. Ana has no "|notes" and gets no notes entry. Zoé's
        // empty notes still get one.
        ImportPlan plan = FitContacts({line("Vieux", "", "1")},
                                      contactsOf({"Vieux||1|déjà là", "Bob|a|1|première", "Bob|b|2|seconde",
                                                  "Ana||3", "Zoé||4|", "Bob|a|3|première", "Bob|c|4|troisième"}));
        // One notes entry per name, in order of first appearance: Vieux, Bob, Zoé.
        QCOMPARE(plan.notes.size(), 3);
        QCOMPARE(plan.notes[0].name, QByteArray("Vieux"));
        QCOMPARE(plan.notes[0].text, QStringLiteral("déjà là"));
        QVERIFY(plan.notes[0].present);
        QCOMPARE(plan.lines.size(), 6);
        // With Vieux removed, index 0 is Bob and index 1 is Zoé.
        plan.notes.removeFirst();
        QVERIFY(!plan.notes[0].present && !plan.notes[1].present);
        QCOMPARE(plan.notes[0].name, QByteArray("Bob"));
        // Distinct notes are joined by a blank line. The second "première" is not repeated.
        QCOMPARE(plan.notes[0].text, QStringLiteral("première\n\nseconde\n\ntroisième"));
        // Only Bob, whose notes came from several contacts, is named. Vieux, with one contact, is
        // not.
        QCOMPARE(plan.report.notesMerged, QStringList{"Bob"});
        QVERIFY(ImportSummary(QStringLiteral("a.vcf"), plan.report)
                    .contains(QStringLiteral("réunies dans un seul fichier de notes, l'une après l'autre (« Bob »)")));
        // The notes name is the Cp1252 bytes of the name, as in the entry line.
        QCOMPARE(plan.notes[1].name, Cp1252::encode(QStringLiteral("Zoé")));
        QCOMPARE(plan.notes[1].text, QString());
    }

    void writingNotes()
    {
        // The notes folder holds Bob.txt already, a link to a file in another directory, and a
        // link to a file that does not exist there.
        QTemporaryDir data, outside;
        const QString dir = data.path() + u'/';
        writeBytes(dir + "Bob.txt", "ancien");
        writeBytes(outside.filePath("cible.txt"), "dehors");
        QVERIFY(QFile::link(outside.filePath("cible.txt"), dir + "Lien.txt"));
        QVERIFY(QFile::link(outside.filePath("absent.txt"), dir + "Pendant.txt"));

        ImportPlan plan;
        // Besides Bob, Ana and Zoé, the plan names the two links and two names that are path parts
        // ("a/b", "..").
        plan.notes = {{"Bob", QStringLiteral("nouveau")},
                      {"Ana", QStringLiteral("ligne 1\nligne 2 €\u2028fin 😀")},
                      {"Lien", QStringLiteral("x")},
                      {"Pendant", QStringLiteral("x")},
                      {"a/b", QStringLiteral("x")},
                      {"..", QStringLiteral("x")},
                      {Cp1252::encode(QStringLiteral("Zoé")), QString()}};
        WriteImportedNotes(NotesFolder(dir), plan);
        const ImportReport &r = plan.report;
        // Ana and Zoé are written. Bob's old file is among the two kept, and three names fail. The
        // rest of the test shows that nothing outside the folder is written through a link.
        QCOMPARE(r.notesWritten, 2);
        QCOMPARE(r.notesKept, 2);
        QCOMPARE(r.notesFailed.size(), 3);
        QCOMPARE(r.notesCharactersLost, QStringLiteral("😀"));
        QCOMPARE(readAll(dir + "Bob.txt"), QByteArray("ancien"));
        // "\n" and U+2028 both become CRLF, and € becomes its Cp1252 byte. 😀 cannot be stored: it
        // is dropped and reported in notesCharactersLost, while the blank before it stays.
        QCOMPARE(readAll(dir + "Ana.txt"), QByteArray("ligne 1\r\nligne 2 \x80\r\nfin "));
        // Empty notes text still creates the file, with no bytes.
        QCOMPARE(readAll(dir + QStringLiteral("Zoé.txt")), QByteArray());
        QCOMPARE(readAll(outside.filePath("cible.txt")), QByteArray("dehors"));
        QVERIFY(!QFile::exists(outside.filePath("absent.txt")));
        // Only cible.txt is in the other directory; nothing was created at the dangling link's
        // target.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files).size(), 1);
        // QDir::System also lists links whose target is missing. The five are Bob, Lien, Pendant,
        // Ana and Zoé, so no file was made for "a/b" or "..".
        QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::System).size(), 5);
    }

    // Importing again after a kill: a notes file cut short is completed, a
    // missing one created, one already whole is no news, and one the user
    // changed is kept.
    void writingNotesRepairsCutOnes()
    {
        QTemporaryDir data;
        const QString dir = data.path() + u'/';
        const QString whole = QStringLiteral("ligne 1\nligne 2 fin");
        // The bytes of "ligne 1\r\nlig" begin the stored form of whole.
        writeBytes(dir + "Coupe.txt", "ligne 1\r\nlig");
        // Cut between CR and LF, still a beginning of whole's bytes.
        writeBytes(dir + "CoupeCR.txt", "ligne 1\r");
        writeBytes(dir + "Entier.txt", "ligne 1\r\nligne 2 fin");
        // Differs from whole after its first line, so it is not a cut copy.
        writeBytes(dir + "Change.txt", "ligne 1\r\nmodifiée");
        ImportPlan plan;
        for (const char *name : {"Coupe", "CoupeCR", "Entier", "Change", "Absent"})
            plan.notes.append({name, whole, true});
        WriteImportedNotes(NotesFolder(dir), plan);
        const ImportReport &r = plan.report;
        // Coupe and CoupeCR are completed and Absent is written. Change is kept. Entier, already
        // whole, counts in none of these.
        QCOMPARE(r.notesCompleted, 2);
        QCOMPARE(r.notesWritten, 1);
        QCOMPARE(r.notesKept, 1);
        QVERIFY(r.notesFailed.isEmpty());
        for (const char *name : {"Coupe", "CoupeCR", "Entier", "Absent"})
            QCOMPARE(readAll(dir + name + ".txt"), QByteArray("ligne 1\r\nligne 2 fin"));
        QCOMPARE(readAll(dir + "Change.txt"), QByteArray("ligne 1\r\nmodifiée"));
        QVERIFY(ImportSummary(QStringLiteral("a.vcf"), r)
                    .contains(QStringLiteral("2 fichiers de notes coupés ont été complétés.")));
    }

    // Imported notes are written only once the book holding their entries
    // is saved: a save that fails, a book closed without saving or a kill
    // leaves no notes file that would attach to a later entry of that name.
    void importedNotesFollowTheSave_data()
    {
        // Each value picks how the save in the test below goes.
        QTest::addColumn<QString>("save"); // "saved", "not saved", "read-only book", "changed on disk"
        QTest::addColumn<bool>("written");
        QTest::newRow("saved") << "saved" << true;
        QTest::newRow("not saved (closed without saving, killed)") << "not saved" << false;
        QTest::newRow("save refused: read-only book") << "read-only book" << false;
        QTest::newRow("save refused: book changed on disk") << "changed on disk" << false;
    }
    void importedNotesFollowTheSave()
    {
        QFETCH(QString, save);
        QFETCH(bool, written);
        QTemporaryDir data;
        const QString dir = data.path() + u'/';
        const QString bookFile = dir + QStringLiteral("List.dat");
        const QByteArray before = JoinBook({line(QStringLiteral("Vieux"), {}, QStringLiteral("1"))});
        writeBytes(bookFile, before);
        // A card for Zoé with notes "Code 1234".
        writeBytes(dir + QStringLiteral("contacts.vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xc3\xa9\r\nTEL:06 11 22 33 44\r\nNOTE:Code 1234\r\nEND:VCARD\r\n");
        {
            OpenBook book(dir);
            book.open(bookFile);
            ImportPlan plan = PlanImport(book, dir + QStringLiteral("contacts.vcf"));
            QCOMPARE(plan.notes.size(), 1);
            // ApplyImport adds the entries to the open book, which now counts 2; the file on disk
            // still holds only Vieux.
            ApplyImport(book, plan);
            QCOMPARE(book.count(), 2);
            if (save == u"read-only book")
                QVERIFY(QFile::setPermissions(bookFile, QFile::ReadOwner));
            if (save == u"changed on disk")
                writeBytes(bookFile, before + before);
            if (save != u"not saved") {
                try {
                    // A refused save throws; the exception is swallowed so that FinishImport still
                    // runs and its report can be checked.
                    book.save(OpenBook::SaveKind::Auto);
                } catch (const Exception &) {
                }
            }
            // FinishImport writes notes only after a save that went through. Otherwise it writes
            // none and gives a reason containing "pas encore enregistrées".
            const ImportReport r = FinishImport(book, plan);
            QCOMPARE(r.notesWritten, written ? 1 : 0);
            QCOMPARE(r.notesFailed.isEmpty(), written);
            if (!written)
                QVERIFY2(r.notesFailed.first().contains(QStringLiteral("pas encore enregistrées")),
                         qPrintable(r.notesFailed.first()));
            QCOMPARE(NotesFolder(dir).exists(Cp1252::encode(QStringLiteral("Zoé"))), written);
        }
        // Gives the owner back write permission for the rows that took it away.
        QFile::setPermissions(bookFile, QFile::ReadOwner | QFile::WriteOwner);
        // Checked after the OpenBook is gone: closing the book must not write the notes either.
        QCOMPARE(readAll(dir + QStringLiteral("Zoé.txt")), written ? QByteArray("Code 1234") : QByteArray("<missing>"));
    }

    // Killed between the book and its notes: the journal kept before the
    // save gives the next start (or import) the notes of the entries the
    // book holds, and completes a notes file an earlier kill left cut.
    void killBetweenBookAndNotesIsCompleted()
    {
        QTemporaryDir data;
        const QString dir = data.path() + u'/';
        const QString bookFile = dir + QStringLiteral("List.dat");
        writeBytes(bookFile, JoinBook({line(QStringLiteral("Vieux"), {}, QStringLiteral("1"))}));
        writeBytes(dir + QStringLiteral("contacts.vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zo\xc3\xa9\r\nTEL:06 11 22 33 44\r\nNOTE:Code 1234 5678\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Yves\r\nTEL:06 11 22 33 45\r\nNOTE:Portail B\r\nEND:VCARD\r\n");
        // An earlier kill left Zoé's notes cut.
        writeBytes(dir + QStringLiteral("Zoé.txt"), "Code 12");
        {
            OpenBook book(dir);
            book.open(bookFile);
            ImportPlan plan = PlanImport(book, dir + QStringLiteral("contacts.vcf"));
            ApplyImport(book, plan);
            // The book with Zoé and Yves is saved, but FinishImport never runs.
            book.save(OpenBook::SaveKind::Closing);
            // Stopped here, as a kill would: no FinishImport.
        }
        QCOMPARE(readAll(dir + QStringLiteral("Yves.txt")), QByteArray("<missing>"));
        OpenBook next(dir);
        next.open(bookFile);
        // Yves's file is written and Zoé's completed, which gives 2.
        QCOMPARE(CompletePendingImport(next), 2);
        QCOMPARE(readAll(dir + QStringLiteral("Yves.txt")), QByteArray("Portail B"));
        QCOMPARE(readAll(dir + QStringLiteral("Zoé.txt")), QByteArray("Code 1234 5678"));
        // Done once.
        QCOMPARE(CompletePendingImport(next), 0);
    }

    // A journal whose entries never reached the book writes nothing.
    void journalWithoutItsEntriesWritesNothing()
    {
        // Yves reaches the open book but never the file on disk.
        QTemporaryDir data;
        const QString dir = data.path() + u'/';
        const QString bookFile = dir + QStringLiteral("List.dat");
        writeBytes(bookFile, JoinBook({line(QStringLiteral("Vieux"), {}, QStringLiteral("1"))}));
        writeBytes(dir + QStringLiteral("contacts.vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Yves\r\nTEL:06 11 22 33 45\r\nNOTE:Portail B\r\nEND:VCARD\r\n");
        {
            OpenBook book(dir);
            book.open(bookFile);
            ImportPlan plan = PlanImport(book, dir + QStringLiteral("contacts.vcf"));
            ApplyImport(book, plan);
            // Killed before the save.
        }
        OpenBook next(dir);
        next.open(bookFile);
        // The book on disk holds no Yves, so the pending notes are not written.
        QCOMPARE(CompletePendingImport(next), 0);
        QVERIFY(!QFileInfo::exists(dir + QStringLiteral("Yves.txt")));
    }

    // The question says, before the user agrees, what will not come in:
    // the entries a full book has no room for, and the other cards or
    // numbers left out (unreadable, without a number, too long a number).
    void question_data()
    {
        // inBook sets how many entries the book already holds. contacts are cards with short
        // numbers; withoutNumber and unreadable feed the file's counts; tooLong cards have numbers
        // too long even compacted.
        QTest::addColumn<int>("inBook");
        QTest::addColumn<int>("contacts");
        QTest::addColumn<int>("withoutNumber");
        QTest::addColumn<int>("unreadable");
        QTest::addColumn<int>("tooLong");
        QTest::addColumn<QString>("expected");
        // Numbers use a no-break space between thousands, as in "32 768" and "1 234" below.
        const QString full = QStringLiteral("n'y trouveront pas de place : le bottin ne peut en contenir que 32\u00A0768.");
        QTest::newRow("plain") << 0 << 12 << 0 << 0 << 0
                               << QStringLiteral("Ajouter 12 entrées de « contacts.vcf » au bottin ?");
        QTest::newRow("one") << 0 << 1 << 0 << 0 << 0
                             << QStringLiteral("Ajouter 1 entrée de « contacts.vcf » au bottin ?");
        QTest::newRow("thousands") << 0 << 1234 << 0 << 0 << 0
                                   << QStringLiteral("Ajouter 1\u00A0234 entrées de « contacts.vcf » au bottin ?");
        // Room for 2 of the 5 contacts: the question offers 2 and says the other 3 will not fit.
        QTest::newRow("book full") << MaxBookEntries - 2 << 5 << 0 << 0 << 0
                                   << QStringLiteral("Ajouter 2 entrées de « contacts.vcf » au bottin ?\n3 entrées ") + full;
        QTest::newRow("one without room")
            << MaxBookEntries - 1 << 2 << 0 << 0 << 0
            << QStringLiteral("Ajouter 1 entrée de « contacts.vcf » au bottin ?\n1 entrée n'y trouvera pas de place : "
                              "le bottin ne peut en contenir que 32\u00A0768.");
        // Room for 1 of 3, so 2 will not fit. Without number 1 plus unreadable 1 gives the "2
        // autres".
        QTest::newRow("full and others")
            << MaxBookEntries - 1 << 3 << 1 << 1 << 0
            << QStringLiteral("Ajouter 1 entrée de « contacts.vcf » au bottin ?\n2 entrées ") + full
                   + QStringLiteral("\n2 autres fiches ou numéros seront laissés de côté ; le résumé dira pourquoi.");
        // A too-long card is counted among the "others" and not among the entries to add.
        QTest::newRow("one other") << 0 << 2 << 0 << 0 << 1
                                   << QStringLiteral("Ajouter 2 entrées de « contacts.vcf » au bottin ?\n1 fiche ou "
                                                     "numéro sera laissé de côté ; le résumé dira pourquoi.");
        // 2 without number, 3 unreadable and 1 too long give 6 others.
        QTest::newRow("others") << 0 << 2 << 2 << 3 << 1
                                << QStringLiteral("Ajouter 2 entrées de « contacts.vcf » au bottin ?\n6 fiches ou "
                                                  "numéros seront laissés de côté ; le résumé dira pourquoi.");
    }
    void question()
    {
        QFETCH(int, inBook);
        QFETCH(int, contacts);
        QFETCH(int, withoutNumber);
        QFETCH(int, unreadable);
        QFETCH(int, tooLong);
        QFETCH(QString, expected);
        QList<QByteArray> book;
        for (int i = 0; i < inBook; ++i)
            book << BuildEntryLine("Livre " + QByteArray::number(i), "", "1");
        ContactFile file;
        for (int i = 0; i < contacts; ++i)
            file.contacts.append({QStringLiteral("Contact %1").arg(i), QString(), QStringLiteral("01 %1").arg(i)});
        for (int i = 0; i < tooLong; ++i)
            file.contacts.append({QStringLiteral("Long %1").arg(i), QString(), QStringLiteral("0123456789012345678")});
        file.withoutNumber = withoutNumber;
        for (int i = 0; i < unreadable; ++i)
            file.skipped.append({10 * i + 1, QStringLiteral("ligne illisible")});
        const ImportPlan plan = FitContacts(book, file);
        // Only the file name appears in the question; the folders before it are dropped.
        QCOMPARE(ImportQuestion(plan, QStringLiteral("/home/u/Téléchargements/contacts.vcf")), expected);
    }

    void summary()
    {
        ImportReport r;
        r.added = 12;
        r.duplicates = 1;
        r.withoutNumber = 2;
        r.namesCut = 1;
        r.remarksCut = 3;
        r.numbersCompacted = 2;
        r.lettersReplaced = 1;
        // Four contacts left out, one of each reason. The NoName one has no name, number or line.
        r.leftOut = {{QStringLiteral("Jean"), QStringLiteral("+33 1 23 45 67 89 01 23"), LeftOutReason::NumberTooLong,
                      QString(), 14},
                     {QStringLiteral("山田"), QStringLiteral("1"), LeftOutReason::Unencodable, QStringLiteral("山田"), 20},
                     {QString(), QString(), LeftOutReason::NoName, QString(), 0},
                     {QStringLiteral("Z"), QStringLiteral("9"), LeftOutReason::BookFull, QString(), 30}};
        r.notesWritten = 1;
        r.notesKept = 2;
        r.notesCharactersLost = QStringLiteral("😀");
        r.entriesWithCharactersDropped = 2;
        r.charactersDropped = QStringLiteral("❤😀");
        r.extensionsLost = {QStringLiteral("« Bureau » (poste 123)")};
        r.skippedCards = {{21, QStringLiteral("ligne 23 illisible dans la fiche")}};
        // Compared as lists of lines, so a difference shows which line. The BookFull contact
        // appears only in the "bottin est plein" sentence, so the leftOut list has 3 items for 4
        // contacts. The unencodable name lists its characters one by one.
        QCOMPARE(ImportSummary(QStringLiteral("/tmp/contacts.vcf"), r).split(u'\n'),
                 QStringLiteral("Importation de « contacts.vcf » :\n"
                                "12 entrées ont été ajoutées au bottin.\n"
                                "1 nom de plus de 22 caractères a été raccourci.\n"
                                "3 remarques de plus de 25 caractères ont été raccourcies.\n"
                                "2 numéros de plus de 16 caractères ont perdu leurs espaces, points, tirets et "
                                "parenthèses.\n"
                                "Dans 1 entrée, des lettres que le bottin ne peut pas contenir ont été remplacées par "
                                "la plus proche (par exemple « ễ » par « ê »).\n"
                                "Dans 2 entrées, ces caractères, que le bottin ne peut pas contenir, ont été retirés : "
                                "« ❤ », « 😀 ».\n"
                                "1 numéro n'a pas gardé son poste, trop long pour le bottin : « Bureau » (poste 123).\n"
                                "1 entrée déjà présente dans le bottin n'a pas été ajoutée de nouveau.\n"
                                "2 fiches sans numéro de téléphone n'ont pas été importées.\n"
                                "1 fiche illisible n'a pas été importée :\n"
                                "– ligne 21 : ligne 23 illisible dans la fiche.\n"
                                "Le bottin est plein (32\u00A0768 entrées) : 1 entrée n'a pas été ajoutée.\n"
                                "3 entrées ont été laissées de côté :\n"
                                "– « Jean » (+33 1 23 45 67 89 01 23), ligne 14 : le numéro a plus de 16 caractères, "
                                "même sans ses espaces, points, tirets et parenthèses.\n"
                                "– « 山田 » (1), ligne 20 : le nom n'a que des caractères que le bottin ne peut pas "
                                "contenir (« 山 », « 田 »).\n"
                                "– (sans nom) : la fiche n'a pas de nom.\n"
                                "1 fichier de notes a été créé.\n"
                                "2 fichiers de notes existaient déjà et n'ont pas été remplacés.\n"
                                "Des notes ont perdu ces caractères, que le bottin ne peut pas contenir : « 😀 ».").split(u'\n'));
        ImportReport empty;
        // A report with nothing in it gives one line after the heading.
        QCOMPARE(ImportSummary(QStringLiteral("a.csv"), empty),
                 QStringLiteral("Importation de « a.csv » :\nAucune entrée n'a été ajoutée au bottin."));
        // 25 contacts left out, more than the list shows.
        ImportReport many;
        for (int i = 0; i < 25; ++i)
            many.leftOut.append({QStringLiteral("N%1").arg(i), QString(), LeftOutReason::NoName, QString(), i + 2});
        const QStringList lines = ImportSummary(QStringLiteral("a.csv"), many).split(u'\n');
        // The heading and the no-entry line, the count line, 20 listed contacts and one closing
        // line.
        QCOMPARE(lines.size(), 2 + 1 + 20 + 1);
        QCOMPARE(lines.last(), QStringLiteral("– et 5 autres."));
    }

    // The file's kind is found by its text first, then by its name.
    void readingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("contacts");
        // Standard vCard named .vcf.
        QTest::newRow("vCard") << "a.vcf" << QByteArray("BEGIN:VCARD\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n")
                               << QStringList{"A||1"};
        // Blank lines and a lowercase "begin:vcard" are still recognised as vCard under a .txt
        // name.
        QTest::newRow("vCard named .txt") << "a.txt" << QByteArray("\r\n\r\nbegin:vcard\r\nFN:A\r\nTEL:1\r\nEND:VCARD\r\n")
                                          << QStringList{"A||1"};
        // Uppercase extension, ";"-separated, with a header line.
        QTest::newRow("CSV") << "a.CSV" << QByteArray("Nom;Tel\r\nA;1\r\n") << QStringList{"A||1"};
    }
    void readingFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, contacts);
        QTemporaryDir dir;
        writeBytes(dir.filePath(name), bytes);
        QCOMPARE(describe(ReadContactsFile(dir.filePath(name))), contacts);
        // .vcf and .CSV count as contacts file names whatever their case, and .txt does not.
        QVERIFY(IsContactsFileName(name) == !name.endsWith(u".txt"));
    }

    void readingFileErrors()
    {
        QTemporaryDir dir;
        try {
            // A missing file gives EFileError, whose message names the file.
            ReadContactsFile(dir.filePath("absent.vcf"));
            QFAIL("no error");
        } catch (const EFileError &e) {
            QVERIFY(e.message().contains(QStringLiteral("absent.vcf")));
        }
        // A .vcf that holds CSV is refused as vCard.
        writeBytes(dir.filePath("faux.vcf"), "Nom;Tel\r\nA;1\r\n");
        // The .vcf name makes it be read as vCard, and CSV content fails as one.
        QVERIFY_THROWS_EXCEPTION(EImportError, ReadContactsFile(dir.filePath("faux.vcf")));
        writeBytes(dir.filePath("vide.csv"), "  \r\n");
        // A CSV of blanks alone is refused.
        QVERIFY_THROWS_EXCEPTION(EImportError, ReadContactsFile(dir.filePath("vide.csv")));
        // Too large: refused from its size, before it is read.
        QFile big(dir.filePath("gros.vcf"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // resize gives the file its size without writing content, so any refusal can only come
        // from the size.
        QVERIFY(big.resize(MaxContactsFileBytes + 1));
        big.close();
        try {
            ReadContactsFile(dir.filePath("gros.vcf"));
            QFAIL("no error");
        } catch (const EImportError &e) {
            // The message states the limit as "64 Mio".
            QVERIFY(e.message().contains(QStringLiteral("64 Mio")));
        }
    }

    void entryNotes()
    {
        QTemporaryDir dir;
        const QString d = dir.path() + u'/';
        // A notes file stored with CRLF and the Cp1252 byte for €.
        writeBytes(d + QStringLiteral("Zoé.txt"), "a\r\nb\x80");
        writeBytes(d + "Vide.txt", "");
        // Starts false so that the next check proves EntryNotes set it.
        bool exists = false;
        // The notes are found by the entry's name field. CRLF comes back as "\n" and the Cp1252
        // byte as €.
        QCOMPARE(EntryNotes(d, line("Zoé", "x", "1"), &exists), QStringLiteral("a\nb€"));
        QVERIFY(exists);
        // An empty file exists and gives empty text.
        QCOMPARE(EntryNotes(d, line("Vide", "", ""), &exists), QString());
        QVERIFY(exists);
        QCOMPARE(EntryNotes(d, line("Autre", "", ""), &exists), QString());
        QVERIFY(!exists);
        // A line whose name is a path into the parent folder finds no notes.
        QCOMPARE(EntryNotes(d, QByteArray("../x"), &exists), QString());
        QVERIFY(!exists);
    }

    // Book -> file -> book gives the same lines and the same notes.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("vCard") << "vcf";
        QTest::newRow("CSV") << "csv";
    }
    void roundTrip()
    {
        QFETCH(QString, format);
        // The fields test what vCard and CSV must escape (";", "\\", ",", quotes), an entry with
        // neither remark nor number, and two Bobs sharing one notes file. They also test the limit
        // lengths, Cp1252-only characters (Œ, €, Ÿ, 0x81) and a number with separators.
        const QList<QByteArray> book = {
            line("Élodie Dupré", "bureau", "01 23 45 67 89"),
            line("Dupont, Jean", "a;b\\c,d \"e\"", "+33612345678"),
            line("Seul", "", ""),
            line("Zoé", "mobile", "06 00 00 00 00"),
            line("Bob", "Work", "1"),
            line("Bob", "Home Fax", "2"),
            line(QString(20, u'n'), QString(25, u'r'), QString(16, u'9')),
            line("Œuvre €", "Ÿ\u0081", "(0)1-2.3"),
            line("Café", "ouvert le soir", "555-1234"),
            line("Vide", "x", "3"),
        };
        QTemporaryDir from, to;
        const QString src = from.path() + u'/', dst = to.path() + u'/';
        // Notes ending in a newline, a folder with an empty notes file, and 200 accented letters.
        WriteNotes(src + QStringLiteral("Élodie Dupré.txt"), QStringLiteral("Code : 1234\n\nAprès un blanc\n"));
        WriteNotes(src + "Bob.txt", QStringLiteral("partagé, par; deux\\ entrées"));
        WriteNotes(src + QStringLiteral("Café.txt"), QStringLiteral("Remarque : ouvert le soir"));
        WriteNotes(src + "Vide.txt", QString());
        WriteNotes(src + "Seul.txt", QString(200, u'é'));

        int skipped = -1;
        // The empty line and the line of blanks are not exported and are counted as 2 skipped.
        const QList<Contact> contacts = ExportContacts(book + QList<QByteArray>{QByteArray(), "   "}, src, &skipped);
        QCOMPARE(skipped, 2);
        const QByteArray file = format == u"vcf" ? WriteVCard(contacts) : WriteCsv(contacts);
        const ContactFile back = format == u"vcf" ? ReadVCard(file, QStringLiteral("x.vcf"))
                                                  : ReadCsv(file, QStringLiteral("x.csv"));
        // No card read back counts as without number, so "Seul" survives with its empty number.
        QCOMPARE(back.withoutNumber, 0);
        ImportPlan plan = FitContacts({}, back);
        // The lines come back in the same order and byte for byte.
        QCOMPARE(plan.lines, book);
        QCOMPARE(plan.report.added, int(book.size()));
        WriteImportedNotes(NotesFolder(dst), plan);
        QVERIFY(plan.report.notesFailed.isEmpty());

        // CSV has no way to tell an empty notes file from none.
        QStringList expected = QDir(from.path()).entryList(QDir::Files);
        if (format == u"csv")
            expected.removeAll(QStringLiteral("Vide.txt"));
        QCOMPARE(QDir(to.path()).entryList(QDir::Files), expected);
        // Notes files are compared as bytes, each against the file it came from.
        for (const QString &f : expected)
            QCOMPARE(readAll(dst + f), readAll(src + f));
    }

    // The person's name is the whole 22-character name field: a 21- and a
    // 22-character name, with and without notes, come back identical from
    // an export on another computer. The notes file keeps the 20-character
    // name window, so persons whose names differ after it share it, and
    // both carry it.
    void wholeNamesComeBack_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("notes");
        // n21 and n22 share their first 20 characters, "Marie-Bérénice Lévêq".
        const QString n21 = QStringLiteral("Marie-Bérénice Lévêq") + u'u';
        const QString n22 = QStringLiteral("Marie-Bérénice Lévêque");
        for (const QString &format : {QStringLiteral("vcf"), QStringLiteral("csv")}) {
            const QByteArray f = format.toUtf8();
            QTest::newRow(f + " 21 characters") << format << QStringList{n21} << false;
            QTest::newRow(f + " 21 characters, notes") << format << QStringList{n21} << true;
            QTest::newRow(f + " 22 characters") << format << QStringList{n22} << false;
            QTest::newRow(f + " 22 characters, notes") << format << QStringList{n22} << true;
            QTest::newRow(f + " two names, one notes file") << format << QStringList{n21, n22} << true;
        }
    }
    void wholeNamesComeBack()
    {
        QFETCH(QString, format);
        QFETCH(QStringList, names);
        QFETCH(bool, notes);
        QList<QByteArray> book;
        // Two lines per name. They differ in remark and number, so neither is a duplicate of the
        // other.
        for (const QString &n : names)
            book << line(n, "bureau", "01 23 45 67 89") << line(n, "", "06 00 00 00 0" + QString::number(book.size()));
        // Both lists are sorted before comparing, so the order FitContacts gives does not matter.
        std::sort(book.begin(), book.end());
        QTemporaryDir from, to;
        const QString src = from.path() + u'/', dst = to.path() + u'/';
        if (notes)
            WriteNotes(src + QStringLiteral("Marie-Bérénice Lévêq.txt"), QStringLiteral("Code : 1234\n\nAprès un blanc"));

        const QList<Contact> contacts = ExportContacts(book, src);
        for (const Contact &c : contacts) {
            QVERIFY(names.contains(c.name));
            // Every contact carries the notes, both names in the two-name row.
            QCOMPARE(c.hasNotes, notes);
        }
        const QByteArray file = format == u"vcf" ? WriteVCard(contacts, QStringLiteral("List.dat")) : WriteCsv(contacts);
        // Whole names of 21 and 22 characters are in the exported text.
        for (const QString &n : names)
            QVERIFY(QString::fromUtf8(file).contains(n));
        const ContactFile back = format == u"vcf" ? ReadVCard(file, QStringLiteral("x.vcf"))
                                                  : ReadCsv(file, QStringLiteral("x.csv"));
        ImportPlan plan = FitContacts({}, back);
        std::sort(plan.lines.begin(), plan.lines.end());
        QCOMPARE(plan.lines, book);
        // The 22-character name fits and is not shortened.
        QCOMPARE(plan.report.namesCut, 0);
        WriteImportedNotes(NotesFolder(dst), plan);
        QVERIFY(plan.report.notesFailed.isEmpty());
        // Same set of files in both folders: one notes file even for two names.
        QCOMPARE(QDir(to.path()).entryList(QDir::Files), QDir(from.path()).entryList(QDir::Files));
        if (notes)
            QCOMPARE(ReadNotes(dst + QStringLiteral("Marie-Bérénice Lévêq.txt")), QStringLiteral("Code : 1234\n\nAprès un blanc"));
    }

    // Contacts whose names end in one notes file bring their notes into it,
    // one after the other, never one in place of the other.
    void notesOfOneFileAreMerged()
    {
        ContactFile f;
        // Fields in the order name, remark, number, notes, hasNotes. The two names differ only in
        // their 22nd character.
        f.contacts << Contact{QStringLiteral("Marie-Bérénice Lévêque"), {}, QStringLiteral("1"), QStringLiteral("A"), true}
                   << Contact{QStringLiteral("Marie-Bérénice Lévêqua"), {}, QStringLiteral("2"), QStringLiteral("B"), true};
        const ImportPlan plan = FitContacts({}, f);
        QCOMPARE(plan.lines.size(), 2);
        QCOMPARE(plan.notes.size(), 1);
        QCOMPARE(plan.notes[0].name, Cp1252::encode(QStringLiteral("Marie-Bérénice Lévêq")));
        // Both notes in contact order, separated by a blank line.
        QCOMPARE(plan.notes[0].text, QStringLiteral("A\n\nB"));
    }
};

// Runs every private slot without creating an application object.
QTEST_APPLESS_MAIN(TestBookContacts)
#include "tst_bookcontacts.moc"
