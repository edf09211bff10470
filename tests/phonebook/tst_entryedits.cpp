// The editing commands without a window: add, the second click of Modify and
// delete, on an open book and its notes folder; lines written by other
// programs keep what the user did not change.
#include "core/errors.h"
#include "core/notes/notesfolder.h"
#include "core/files/cp1252.h"
#include "core/editing/editcommands.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a line in the usual layout through BuildEntryLine, with remark and number empty unless
// given; the tests use it for lines this program writes itself, and foreign for lines laid out any
// other way.
QByteArray entry(const char *name, const char *remark = "", const char *number = "")
{
    return BuildEntryLine(name, remark, number);
}

// A line laid out by hand: text at 1-based positions.
QByteArray foreign(std::initializer_list<std::pair<int, QByteArray>> parts, int length = EntryLineLength)
{
    // Starts from length blanks and, for each part, overwrites text.size() bytes from 0-based
    // index at-1, so {23, Remark27} fills positions 23 to 49; a later part overwrites an earlier
    // one where they meet, and a length above EntryLineLength leaves room past the usual end.
    QByteArray line(length, ' ');
    for (const auto &[at, text] : parts)
        line.replace(at - 1, text.size(), text);
    return line;
}

// Placed at 23 in Wide, these bytes run to 49, two columns before position 25 where BuildEntryLine
// starts a remark.
const QByteArray Remark27 = "Bureau au 3e, porte gauche.";   // 27 bytes
// Placed at 50, these 19 bytes end at 68, the last column of the number window, so they fill the
// whole window instead of only its right-aligned end.
const QByteArray Number19 = "+33 1 23 45 67 89 0";           // 19 bytes
// The usual name, but a remark and a number each starting early so that nothing overlaps;
// ModifyEntry must carry whichever of the two the user leaves alone without cutting it.
const QByteArray Wide = foreign({{1, "Dupont"}, {23, Remark27}, {50, Number19}});
// Only the tab at position 5 differs from a built line: the remark starts at 25 and "0102" ends at
// 68, where BuildEntryLine puts them.
const QByteArray Tabbed = foreign({{1, "Jean\tDupont"}, {25, "ami"}, {65, "0102"}});

// Members are built in declaration order: dir first, then data from its path, then the mkdir of
// book/, and only then book and notes, which both take data, so the folder exists before either
// uses it.
struct Fixture
{
    QTemporaryDir dir;
    // The book in book/, so that a name such as "../x" points into dir.
    QString data = dir.path() + QStringLiteral("/book/");
    // A member only so that the mkdir runs at this point of member initialization, after dir and
    // before book.
    bool made = QDir(dir.path()).mkdir(QStringLiteral("book"));
    OpenBook book{data};
    NotesFolder notes{data};

    // Opens List.dat in book/ and then sets the given lines, so each test starts from exactly
    // these entries and its row numbers index this list.
    explicit Fixture(const QList<QByteArray> &lines)
    {
        book.open(data + QStringLiteral("List.dat"));
        book.assign(lines);
    }
    // Writes the bytes unchanged to name.txt in the data folder; on a failed open, QVERIFY marks
    // the test failed and returns from this helper only, so the caller goes on.
    void note(const QString &name, const QByteArray &bytes) const
    {
        QFile f(data + name + QStringLiteral(".txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // "name=content" for each notes file, sorted.
    QStringList notesFiles() const
    {
        QStringList out;
        // Only regular files ending in .txt count, so List.dat and a directory such as the Bob.txt
        // made in deleteSaysNotesItCannotRemove never appear; QDir::Name gives the order in which
        // the expected lists are written.
        for (const QString &file : QDir(data).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
            QFile f(data + file);
            // chopped(4) drops ".txt"; the bytes are read as Latin-1, and a file that cannot be
            // opened shows as "?" so that the comparison fails visibly.
            out << file.chopped(4) + u'=' + (f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QStringLiteral("?"));
        }
        return out;
    }
};

} // namespace

class TestEntryEdits : public QObject
{
    Q_OBJECT

private slots:
    // Rows at, under and over the field widths; only the row with a 27-byte remark and a 19-byte
    // number goes past the limits that guard the equality check in layout.
    void layout_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("remark");
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("usual lengths") << QByteArray("Bob") << QByteArray("ami") << QByteArray("0102");
        QTest::newRow("full fields") << QByteArray(20, 'n') << QByteArray(25, 'r') << QByteArray(16, '9');
        QTest::newRow("remark of 26") << QByteArray("Bob") << QByteArray(26, 'r') << QByteArray(16, '9');
        QTest::newRow("remark of 27, number of 19") << QByteArray(20, 'n') << Remark27 << Number19;
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void layout()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, remark);
        QFETCH(QByteArray, number);
        const EntryFields fields{name, remark, number};
        // Even with a 27-byte remark, LayOutEntry must fit the fields in EntryLineLength bytes and
        // give them back whole through ReadFields.
        const QByteArray line = LayOutEntry(fields);
        QCOMPARE(line.size(), EntryLineLength);
        QCOMPARE(ReadFields(line), fields);
        // Within the fields' own limits, the usual layout.
        if (remark.size() <= MaxRemarkLength && number.size() <= MaxNumberLength)
            QCOMPARE(line, BuildEntryLine(name, remark, number));
    }

    // The second click of Modify on lines written by other programs: each
    // row changes (or leaves) one field as the first click showed it.
    void modifyKeepsWhatWasNotChanged_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("change"); // "", "name=...", "remark=...", "number=..."
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("27-byte remark, 19-byte number, nothing changed: the line as it was")
            << Wide << "" << Wide;
        QTest::newRow("same, name changed: remark and number whole")
            << Wide << "name=Durand" << foreign({{1, "Durand"}, {23, Remark27}, {50, Number19}});
        // The changed remark goes to its usual start at 25, while Number19 keeps positions 50 to
        // 68.
        QTest::newRow("same, remark changed: the number whole")
            << Wide << "remark=court" << foreign({{1, "Dupont"}, {25, "court"}, {50, Number19}});
        // "0102" is placed at 65 to 68, the right end of the line, while Remark27 keeps its start
        // at 23.
        QTest::newRow("same, number changed: the remark whole")
            << Wide << "number=0102" << foreign({{1, "Dupont"}, {23, Remark27}, {65, "0102"}});
        QTest::newRow("a tab inside the name, nothing changed") << Tabbed << "" << Tabbed;
        QTest::newRow("a tab inside the name, remark changed: the tab kept")
            << Tabbed << "remark=voisin" << foreign({{1, "Jean\tDupont"}, {25, "voisin"}, {65, "0102"}});
        // The row takes "JeanDupont" as the name with its tab dropped by the field; a name that
        // differs from the line only by that tab counts as unchanged, and the line stays as it
        // was.
        QTest::newRow("a tab dropped by the field, nothing else: the name kept")
            << Tabbed << "name=JeanDupont" << Tabbed;
        QTest::newRow("name retyped to another: the tab goes with the old name")
            << Tabbed << "name=Jean Dupont" << foreign({{1, "Jean Dupont"}, {25, "ami"}, {65, "0102"}});
        // A 70-byte line with "!!" at 69 and 70: when no field changes, even the bytes past the
        // usual length survive.
        QTest::newRow("bytes past 68 kept when nothing changed")
            << foreign({{1, "Zoé"}, {25, "x"}, {65, "0102"}, {69, "!!"}}, 70) << ""
            << foreign({{1, "Zoé"}, {25, "x"}, {65, "0102"}, {69, "!!"}}, 70);
        QTest::newRow("usual line, name changed") << entry("Bob", "ami", "0102") << "name=Robert"
                                                  << entry("Robert", "ami", "0102");
        // "01 02 03 04 05 06" is 17 bytes at 52, ending at 68; changing the remark must leave it
        // whole where it was.
        QTest::newRow("number of 17 kept whole, remark changed")
            << foreign({{1, "Bob"}, {25, "ami"}, {52, "01 02 03 04 05 06"}}) << "remark=copain"
            << foreign({{1, "Bob"}, {25, "copain"}, {52, "01 02 03 04 05 06"}});
    }
    void modifyKeepsWhatWasNotChanged()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, change);
        QFETCH(QByteArray, expected);
        // The line sits between two others so that the edit happens inside the list; indexOf finds
        // its row, and the QVERIFY stops the test if the book does not hold the line as given.
        Fixture f({entry("Anne"), line, entry("Zed")});
        const int row = int(f.book.lines().indexOf(line));
        QVERIFY(row >= 0);
        // The first click shows the fields whole.
        EntryFields typed = ShownFields(line);
        QCOMPARE(typed, ReadFields(line));
        // The new value goes through the code page and back, so it holds only what the code page
        // can; for an empty change no prefix matches and typed stays as it was shown.
        const QString value = Cp1252::decode(Cp1252::encode(change.section(u'=', 1)));
        if (change.startsWith(u"name="))
            typed.name = Cp1252::encode(value);
        else if (change.startsWith(u"remark="))
            typed.remark = Cp1252::encode(value);
        else if (change.startsWith(u"number="))
            typed.number = Cp1252::encode(value);
        // Passing the line at row as the first-clicked line is what lets ModifyEntry keep the
        // unchanged fields whole.
        const EditResult r = ModifyEntry(f.book, f.notes, row, line, typed);
        QVERIFY(r.changed);
        QVERIFY(r.message.isEmpty());
        // Modify replaces the entry instead of adding one, so the count stays at three.
        QCOMPARE(f.book.count(), 3);
        // Checked by content first, with all lines joined by '|' in the failure message, and then
        // at r.select.
        QVERIFY2(f.book.lines().contains(expected), qPrintable(f.book.lines().join('|')));
        QCOMPARE(f.book.lines().at(r.select), expected);
    }

    // Without a first click on that very line, the fields are taken as
    // typed: what they cut stays cut, as for any typed entry.
    void modifyWithoutTheFirstClickTakesTheFields()
    {
        Fixture f({entry("Anne"), Wide});
        const int row = int(f.book.lines().indexOf(Wide));
        // Typed: as long as the fields let it be.
        const EntryFields typed{"Dupont", Remark27.left(MaxRemarkLength), Number19.left(MaxNumberLength)};
        // entry("Anne") is not the line at row, so ModifyEntry takes typed as a plain typed entry:
        // the result is the built line of the cut fields, and Wide is gone.
        const EditResult r = ModifyEntry(f.book, f.notes, row, entry("Anne"), typed);
        QCOMPARE(f.book.lines().at(r.select), BuildEntryLine(typed.name, typed.remark, typed.number));
        QVERIFY(!f.book.lines().contains(Wide));
    }

    // Notes files follow add, modify and delete.
    void notesFollow_data()
    {
        QTest::addColumn<QStringList>("notes");   // present before, name=content
        QTest::addColumn<QString>("command");     // "modify ROW FIRST NAME", "delete ROW", "add NAME"
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("select");
        QTest::addColumn<QString>("said"); // the message, %1 the data folder; empty: none
        const QStringList ab{"Anne=a", "Bob=b"};
        // Row 1 is Bob, first-clicked on itself: Bob.txt becomes Robert.txt with its content, and
        // Robert stays selected at 1.
        QTest::newRow("modify renames the notes") << ab << "modify 1 1 Robert" << QStringList{"Anne=a", "Robert=b"} << 1 << QString();
        // Bob's notes stay whole, attached to no entry any more: said.
        QTest::newRow("modify onto a name with notes: both kept, and said")
            << ab << "modify 1 1 Anne" << ab << 0
            << QStringLiteral("Les notes de « Bob » n'ont pas suivi l'entrée : « Anne » a déjà ses propres notes. "
                              "Elles restent dans le fichier « %1Bob.txt ».");
        // FIRST 0 passes Anne's line while row 1 is modified, so the edit is not tied to Bob's
        // notes, and both files stay.
        QTest::newRow("modify after a first click on another entry: no one's notes move")
            << ab << "modify 1 0 Carl" << ab << 1 << QString();
        QTest::newRow("modify without a first click: no one's notes move") << ab << "modify 1 - Carl" << ab << 1 << QString();
        // Row -1 means no entry is selected, so the command adds Carl as a third line, selected at
        // 2, and leaves the notes alone.
        QTest::newRow("modify with no selection adds") << ab << "modify - - Carl" << ab << 2 << QString();
        QTest::newRow("delete removes the notes") << ab << "delete 1" << QStringList{"Anne=a"} << 0 << QString();
        // Deleting row 0 removes Anne.txt and selects 0, which is now Bob.
        QTest::newRow("delete the first selects the next") << ab << "delete 0" << QStringList{"Bob=b"} << 0 << QString();
        // Row 5 is past both entries: changed is false and select is -1.
        QTest::newRow("delete outside the list changes nothing") << ab << "delete 5" << ab << -1 << QString();
        // Carl.txt exists before Carl is added; it keeps its content, and the new entry is
        // selected at 2.
        QTest::newRow("add keeps notes already there") << QStringList{"Carl=c"} << "add Carl" << QStringList{"Carl=c"}
                                                      << 2 << QString();
        QTest::newRow("add an existing name: the first equal selected") << ab << "add Anne" << ab << 0 << QString();
        // With only "add", words.value(1) is an empty string, so the name is empty and nothing is
        // added.
        QTest::newRow("add with an empty name: nothing") << ab << "add" << ab << -1 << QString();
    }
    void notesFollow()
    {
        QFETCH(QStringList, notes);
        QFETCH(QString, command);
        QFETCH(QStringList, after);
        QFETCH(int, select);
        QFETCH(QString, said);
        Fixture f({entry("Anne", "a"), entry("Bob", "b")});
        for (const QString &n : notes)
            f.note(n.section(u'=', 0, 0), n.section(u'=', 1).toLatin1());
        const QStringList words = command.split(u' ');
        // "-" stands for no row, -1; any other word is read as a number.
        const auto rowOf = [&](const QString &w) { return w == u"-" ? -1 : w.toInt(); };
        EditResult r;
        if (words[0] == u"modify") {
            const int first = rowOf(words[2]);
            // When FIRST is "-", the first-clicked line is an empty array that matches no line;
            // the new fields are the command's name, remark "x" and number "1".
            r = ModifyEntry(f.book, f.notes, rowOf(words[1]), first >= 0 ? f.book.lines().at(first) : QByteArray(),
                            {words[3].toLatin1(), "x", "1"});
        } else if (words[0] == u"delete") {
            r = DeleteEntry(f.book, f.notes, rowOf(words[1]));
            // Only rows 0 and 1 exist in this book, so of the rows in the table, only 5 must leave
            // the book unchanged.
            QCOMPARE(r.changed, rowOf(words[1]) < 2);
        } else {
            r = AddEntry(f.book, {words.value(1).toLatin1(), "x", "1"});
            // changed is expected exactly when a name word follows "add".
            QCOMPARE(r.changed, words.size() > 1);
        }
        // data ends in '/', so "%1Bob.txt" becomes the full path of Bob's notes file.
        QCOMPARE(r.message, said.isEmpty() ? QString() : said.arg(f.data));
        QCOMPARE(f.notesFiles(), after);
        QCOMPARE(r.select, select);
    }

    // Renamed onto a name with notes while another entry still has the old
    // name: the notes stay that entry's, nothing to say.
    void modifyOntoNotesWithTheOldNameLeft()
    {
        // Two entries are named Bob; row 2, remark c, is renamed to Anne while row 1 keeps the
        // name Bob, so Bob.txt stays in place and no message is given, although Anne.txt exists.
        Fixture f({entry("Anne", "a"), entry("Bob", "b"), entry("Bob", "c")});
        f.note(QStringLiteral("Anne"), "a");
        f.note(QStringLiteral("Bob"), "b");
        const EditResult r = ModifyEntry(f.book, f.notes, 2, f.book.lines().at(2), {"Anne", "c", "1"});
        QVERIFY2(r.message.isEmpty(), qPrintable(r.message));
        QCOMPARE(f.notesFiles(), (QStringList{"Anne=a", "Bob=b"}));
    }

    // A notes file that cannot be removed is said; the entry goes all the same.
    void deleteSaysNotesItCannotRemove()
    {
        Fixture f({entry("Anne"), entry("Bob")});
        // A non-empty directory named Bob.txt stands where Bob's notes file would be, so it cannot
        // be removed as a file.
        QVERIFY(QDir(f.data).mkpath(QStringLiteral("Bob.txt/dedans")));
        const EditResult r = DeleteEntry(f.book, f.notes, 1);
        QVERIFY(r.changed);
        // The message names the full path of what stayed.
        QVERIFY2(r.message.contains(f.data + QStringLiteral("Bob.txt")), qPrintable(r.message));
        QCOMPARE(f.book.lines(), QList<QByteArray>{entry("Anne")});
        // Bob was the last row, so the selection falls back to Anne at 0.
        QCOMPARE(r.select, 0);
    }

    // Hostile names have no notes file: nothing outside the folder moves.
    void hostileNamesTouchNothing()
    {
        // As the Fixture sets up the folders, "../x" points from book/ to x.txt directly in dir,
        // outside the data folder.
        Fixture f({entry("Anne"), entry("../x")});
        QFile outside(f.dir.filePath(QStringLiteral("x.txt")));
        // write returns the count of bytes written, 6 for "dehors".
        QVERIFY(outside.open(QIODevice::WriteOnly) && outside.write("dehors") == 6);
        outside.close();
        const int row = int(f.book.lines().indexOf(entry("../x")));
        EditResult r = ModifyEntry(f.book, f.notes, row, entry("../x"), {"Safe", "", ""});
        QVERIFY(r.message.isEmpty());
        // r.select is the row that the modify left selected, the renamed entry, so the delete acts
        // on it.
        r = DeleteEntry(f.book, f.notes, r.select);
        QVERIFY(r.message.isEmpty());
        QVERIFY(outside.open(QIODevice::ReadOnly));
        QCOMPARE(outside.readAll(), QByteArray("dehors"));
        // Moving the notes along with the rename would have made Safe.txt in the data folder.
        QVERIFY(!QFile::exists(f.data + QStringLiteral("Safe.txt")));
    }
};

// Runs under a QCoreApplication with no GUI; the moc include is needed because the Q_OBJECT class
// is defined in this .cpp.
QTEST_GUILESS_MAIN(TestEntryEdits)
#include "tst_entryedits.moc"
