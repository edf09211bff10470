// Entry line layout: building a line and reading its three fields back.
#include "core/phonebook/entryline.h"

#include <QTest>

class TestEntryLine : public QObject
{
    Q_OBJECT
private slots:
    void padField_data();
    void padField();
    void lineField_data();
    void lineField();
    void buildAndReadBack_data();
    void buildAndReadBack();
};

// Worked cases for PadField: text shorter than width gets fill on the side Align gives, and text
// at or over width comes back as it is, never cut.
void TestEntryLine::padField_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("width");
    // Align travels through the table as an int and is cast back in padField.
    QTest::addColumn<int>("align");
    QTest::addColumn<QByteArray>("fill");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("left blanks") << QByteArray("abc") << 6 << int(Align::Left) << QByteArray(" ") << QByteArray("abc   ");
    QTest::newRow("right blanks") << QByteArray("abc") << 6 << int(Align::Right) << QByteArray(" ") << QByteArray("   abc");
    QTest::newRow("dots after") << QByteArray("Bob") << 8 << int(Align::Left) << QByteArray(".") << QByteArray("Bob.....");
    QTest::newRow("exact width unchanged") << QByteArray("abcdef") << 6 << int(Align::Right) << QByteArray(" ") << QByteArray("abcdef");
    // 19 bytes against a width of 16: no padding and no cut.
    QTest::newRow("19-char number padded to 16 unchanged") << QByteArray("1234567890123456789") << 16 << int(Align::Right)
                                                             << QByteArray(" ") << QByteArray("1234567890123456789");
    QTest::newRow("width 0") << QByteArray("x") << 0 << int(Align::Left) << QByteArray(" ") << QByteArray("x");
    QTest::newRow("empty text") << QByteArray() << 3 << int(Align::Left) << QByteArray(".") << QByteArray("...");
    // "a" needs 2 more bytes for width 3; the result "a-=-=" holds two copies of the two-byte
    // fill, so copies are counted per missing byte and the result runs past the width.
    QTest::newRow("fill of two, copies counted") << QByteArray("a") << 3 << int(Align::Left) << QByteArray("-=") << QByteArray("a-=-=");
    QTest::newRow("width 255") << QByteArray("a") << 255 << int(Align::Right) << QByteArray(" ") << (QByteArray(254, ' ') + 'a');
}

void TestEntryLine::padField()
{
    QFETCH(QByteArray, text);
    QFETCH(int, width);
    QFETCH(int, align);
    QFETCH(QByteArray, fill);
    QFETCH(QByteArray, expected);
    QCOMPARE(PadField(text, width, Align(align), fill), expected);
}

// from and to are 1-based inclusive positions (name 1 to 20, remark 23 to 49, number 50 to 68),
// and the result comes back trimmed.
void TestEntryLine::lineField_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray l = BuildEntryLine("Pharmacie", "ouvert le soir", "555-1234");
    QTest::newRow("name window") << l << 1 << 20 << QByteArray("Pharmacie");
    QTest::newRow("remark window") << l << 23 << 49 << QByteArray("ouvert le soir");
    QTest::newRow("number window") << l << 50 << 68 << QByteArray("555-1234");
    QTest::newRow("blank line") << QByteArray() << 1 << 20 << QByteArray();
    // The window is cut at the line's end, and the inner blanks of the held text stay.
    QTest::newRow("short line yields what it holds") << QByteArray("Bob  Dupont") << 1 << 20 << QByteArray("Bob  Dupont");
    QTest::newRow("short line, remark window empty") << QByteArray("Bob") << 23 << 49 << QByteArray();
    // A to before from gives an empty field.
    QTest::newRow("to before from") << l << 10 << 9 << QByteArray();
    // Tab, 0x01, blank, 0x1f and carriage return are all 32 or below, so they are trimmed from
    // both ends.
    QTest::newRow("control chars trimmed") << QByteArray("\t\x01 Ana \x1f\r") << 1 << 20 << QByteArray("Ana");
    // 0xC9 and the trailing 0xA0 are above 32 when read as unsigned bytes, so they stay, trailing
    // one included.
    QTest::newRow("accented bytes kept (>32)") << QByteArray("\xC9lodie \xA0") << 1 << 20 << QByteArray("\xC9lodie \xA0");
    QTest::newRow("remark with leading blanks") << BuildEntryLine("A", "   loin", "1") << 23 << 49 << QByteArray("loin");
    QTest::newRow("hand-made line: name runs into remark")
        << QByteArray("Un nom beaucoup trop long pour sa colonne") << 23 << 49 << QByteArray("ong pour sa colonne");
}

void TestEntryLine::lineField()
{
    QFETCH(QByteArray, line);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QByteArray, expected);
    QCOMPARE(LineField(line, from, to), expected);
}

void TestEntryLine::buildAndReadBack_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("remark");
    QTest::addColumn<QByteArray>("number");

    QTest::newRow("usual") << QByteArray("Pharmacie") << QByteArray("ouvert le soir") << QByteArray("555-1234");
    QTest::newRow("20-char name") << QByteArray("ABCDEFGHIJKLMNOPQRST") << QByteArray("r") << QByteArray("1");
    QTest::newRow("16-char number") << QByteArray("N") << QByteArray() << QByteArray("+33 1 23 45 67 8");
    QTest::newRow("25-char remark") << QByteArray("N") << QByteArray("abcdefghijklmnopqrstuvwxy") << QByteArray("12");
    QTest::newRow("empty remark and number") << QByteArray("Seul") << QByteArray() << QByteArray();
    // Each field at its full width: 20, 25 and 16.
    QTest::newRow("all widths full") << QByteArray(20, 'n') << QByteArray(25, 'r') << QByteArray(16, '9');
}

void TestEntryLine::buildAndReadBack()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, remark);
    QFETCH(QByteArray, number);
    const QByteArray line = BuildEntryLine(name, remark, number);
    // Every built line is EntryLineLength bytes long, whatever the field lengths.
    QCOMPARE(line.size(), EntryLineLength);
    // Fields within their limits never touch: 21..24 and 50..52 stay blank.
    QCOMPARE(line.mid(20, 4), QByteArray("    "));
    QCOMPARE(line.mid(49, 3), QByteArray("   "));
    // The remark starts at 25, left-aligned, and the number is right-aligned to the end of the
    // line.
    QCOMPARE(line.mid(24, remark.size()), remark);
    QVERIFY(line.startsWith(name));
    QVERIFY(line.endsWith(number));
    QCOMPARE(EntryName(line), name);
    QCOMPARE(EntryRemark(line), remark);
    QCOMPARE(EntryNumber(line), number);
}

// No application object is created, since these functions work on byte arrays alone.
QTEST_APPLESS_MAIN(TestEntryLine)
#include "tst_entryline.moc"
