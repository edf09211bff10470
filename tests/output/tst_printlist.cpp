// The print layout engine on a recording canvas: texts, fonts, positions and
// page breaks of the four layouts.
#include "core/phonebook/entryline.h"
#include "recordingcanvas.h"

#include <QTest>

namespace {

// Builds a run of dots. The expected dot-leader texts add two runs: one pads the name to 22
// characters and one pads the number to 16, right-aligned. For example "Dupont" takes 16 dots, and
// "01 23 45 67 89" (14 characters) takes 2.
QString dots(int n)
{
    return QString(n, u'.');
}

const QByteArray Dupont = BuildEntryLine("Dupont", "bureau", "01 23 45 67 89");
const QByteArray Elodie = BuildEntryLine("\xC9lodie", "", "555-1234");
const QByteArray Pharmacie = BuildEntryLine("Pharmacie", "ouvert le soir", "");

// Each drawn text is recorded as "x,y text". The header is always drawn at 5,0 and keeps the two
// spaces before the bracket.
const QString Header = QStringLiteral("5,0 Velmorin  [Parlivre: List.dat]");
const QString HeaderFont14 = QStringLiteral("font Time New Roman italic 14");
const QString HeaderFont10 = QStringLiteral("font Time New Roman italic 10");
const QString EntryFont = QStringLiteral("font Courier fixed 8");

// Expected record of an entry drawn at height y, always at x = 5.
QString at(int y, const QString &text)
{
    return QStringLiteral("5,%1 ").arg(y) + text;
}

// Short entries "E00", "E01"... for page-break tables.
QList<QByteArray> numbered(int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count; ++i)
        lines << QByteArray("E") + QByteArray::number(i).rightJustified(2, '0');
    return lines;
}

// Pages as "H0 3@86 4@148" separated by " | ": the header's y, then each
// entry's number and y.
QString pageSummary(const QStringList &ops)
{
    // Starts with one empty page, so the records before the first "page" fill page 1. Each "page"
    // record opens the next one.
    QStringList pages{QString()};
    for (const QString &op : ops) {
        if (op == QStringLiteral("page")) {
            pages << QString();
            continue;
        }
        const qsizetype space = op.indexOf(u' ');
        // Skips records that are not "x,y text", such as "begin", "end" and the font records.
        if (!op.front().isDigit() || space < 0)
            continue;
        const QString y = op.left(space).section(u',', 1);
        const QString text = op.mid(space + 1);
        QString &page = pages.last();
        if (!page.isEmpty())
            page += u' ';
        // The header is recognised by its leading text. Anything else is an entry, and its number
        // is read from characters 1–2 of the text, so "E07" becomes 7 whatever dot leaders follow
        // it.
        if (text.startsWith(QStringLiteral("Velmorin")))
            page += u'H' + y;
        else
            page += QString::number(text.mid(1, 2).toInt()) + u'@' + y;
    }
    return pages.join(QStringLiteral(" | "));
}

} // namespace

class TestPrintList : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void pageBreaks_data();
    void pageBreaks();
    void emptyBook_data();
    void emptyBook();
    void headerNamesFileOnly_data();
    void headerNamesFileOnly();
    void dotLeaders_data();
    void dotLeaders();
    void failedBeginDrawsNothing();
};

// Three entries at 300 dpi; "A" is 56 px in 14 points, 40 in 10, 32 in 8.
void TestPrintList::layouts_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("ops");

    // The layouts with remarks draw the raw line bytes read as Latin-1, so the expected texts are
    // built the same way.
    const QString dupont = QString::fromLatin1(Dupont);
    const QString elodie = QString::fromLatin1(Elodie);
    const QString pharmacie = QString::fromLatin1(Pharmacie);
    // Name field of 22 and number field of 16. "Dupont" (6) gets 16 dots, then 2 dots before its
    // 14-character number.
    const QString dupontDots = QStringLiteral("Dupont") + dots(16) + dots(2) + QStringLiteral("01 23 45 67 89");
    const QString elodieDots = QStringLiteral("Élodie") + dots(16) + dots(8) + QStringLiteral("555-1234");
    // An empty number still fills its field: "Pharmacie" (9) gets 13 dots, then 16 more.
    const QString pharmacieDots = QStringLiteral("Pharmacie") + dots(13) + dots(16);

    // Header line 56 + 30; entry line 32 + 30; an empty line before entry 0.
    QTest::newRow("0: remarks, airy")
        << 0 << QStringList{"begin", HeaderFont14, Header, EntryFont, at(148, dupont), at(210, elodie), at(272, pharmacie), "end"};
    // Header line 56 + 4; entry line 32 + 4.
    QTest::newRow("1: remarks, compact")
        << 1 << QStringList{"begin", HeaderFont14, Header, EntryFont, at(96, dupont), at(132, elodie), at(168, pharmacie), "end"};
    // Header line 40 + 30; no empty line.
    QTest::newRow("2: no remarks, airy")
        << 2 << QStringList{"begin", HeaderFont10, Header, EntryFont, at(70, dupontDots), at(132, elodieDots), at(194, pharmacieDots), "end"};
    // Header line 40 + 4.
    QTest::newRow("3: no remarks, compact")
        << 3 << QStringList{"begin", HeaderFont10, Header, EntryFont, at(44, dupontDots), at(80, elodieDots), at(116, pharmacieDots), "end"};
}

void TestPrintList::layouts()
{
    QFETCH(int, layout);
    QFETCH(QStringList, ops);

    RecordingCanvas canvas;
    // Only the file name of this path reaches the header, as headerNamesFileOnly checks.
    ListPrinter printer(canvas, QStringLiteral("/home/marie/List.dat"), {Dupont, Elodie, Pharmacie});
    printer.PrintList(layout);
    QCOMPARE(canvas.ops, ops);
}

void TestPrintList::pageBreaks_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("entries");
    QTest::addColumn<QString>("pages");

    // Layout 0: header line 86, entry line 62; an entry fits in the usual way
    // while y + 124 < page height.
    QTest::newRow("0: groups counted over the whole list, strict test at equality")
        << 0 << 396 << 12
        << "H0 0@148 1@210 2@272 | H0 3@86 4@148 5@272 6@334 | H0 7@86 8@148 9@210 10@272 | H0 11@86";
    // With 397 the test after entry 3 at 334 fails (334 + 124 = 458), and after entry 11 at 334
    // likewise. A page break after the last entry leaves a final page holding only the header.
    QTest::newRow("0: one pixel more, last entry ends a page, header-only page follows")
        << 0 << 397 << 12
        << "H0 0@148 1@210 2@272 3@334 | H0 4@86 5@210 6@272 7@334 | H0 8@86 9@148 10@272 11@334 | H0";
    // Layout 1: header line 60, entry line 36.
    QTest::newRow("1: compact groups across pages")
        << 1 << 200 << 7 << "H0 0@96 1@132 | H0 2@60 3@96 4@132 | H0 5@96 6@132 | H0";
    // Layout 2: header line 70, entry line 62; 70 + 124 = 194.
    QTest::newRow("2: equality puts every entry on its own page")
        << 2 << 194 << 3 << "H0 0@70 | H0 1@70 | H0 2@70 | H0";
    // After entry 0 at 70, 70 + 124 = 194 < 195, so entry 1 follows at 132. Then 132 + 124 fails,
    // so entry 2 opens page 2. After it, 194 < 195 again, so no header-only page is added.
    QTest::newRow("2: one pixel more fits two a page") << 2 << 195 << 3 << "H0 0@70 1@132 | H0 2@70";
    // Layout 3: header line 44, entry line 36; no groups.
    QTest::newRow("3: compact, no groups") << 3 << 200 << 5 << "H0 0@44 1@80 2@116 3@152 | H0 4@44";
}

void TestPrintList::pageBreaks()
{
    QFETCH(int, layout);
    QFETCH(int, pageHeight);
    QFETCH(int, entries);
    QFETCH(QString, pages);

    RecordingCanvas canvas;
    // A small page height forces breaks after a few entries, so each row can list every page.
    canvas.pageHeight = pageHeight;
    const QList<QByteArray> lines = numbered(entries);
    ListPrinter printer(canvas, QStringLiteral("List.dat"), lines);
    printer.PrintList(layout);
    QCOMPARE(pageSummary(canvas.ops), pages);
    QCOMPARE(canvas.ops.first(), QStringLiteral("begin"));
    QCOMPARE(canvas.ops.last(), QStringLiteral("end"));
    // Every page, the first included, sets the header font then the entry font.
    QCOMPARE(canvas.ops.count(EntryFont), pages.count(u'|') + 1);
}

void TestPrintList::emptyBook_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QString>("headerFont");
    QTest::newRow("0") << 0 << HeaderFont14;
    QTest::newRow("1") << 1 << HeaderFont14;
    QTest::newRow("2") << 2 << HeaderFont10;
    QTest::newRow("3") << 3 << HeaderFont10;
}

void TestPrintList::emptyBook()
{
    QFETCH(int, layout);
    QFETCH(QString, headerFont);

    RecordingCanvas canvas;
    const QList<QByteArray> none;
    PrintList(canvas, layout, QStringLiteral("/data/List.dat"), none);
    // An empty book still begins, draws the header and sets both fonts on a single page before
    // ending.
    QCOMPARE(canvas.ops, (QStringList{"begin", headerFont, Header, EntryFont, "end"}));
}

void TestPrintList::headerNamesFileOnly_data()
{
    QTest::addColumn<QString>("bookFile");
    QTest::addColumn<QString>("header");
    QTest::newRow("other folder") << "/home/marie/Autre dossier/Clients.dat" << "Velmorin  [Parlivre: Clients.dat]";
    QTest::newRow("no folder") << "List.dat" << "Velmorin  [Parlivre: List.dat]";
    QTest::newRow("accents, upper-case extension") << "/tmp/Bottin été.DAT" << "Velmorin  [Parlivre: Bottin été.DAT]";
}

void TestPrintList::headerNamesFileOnly()
{
    QFETCH(QString, bookFile);
    QFETCH(QString, header);

    for (int layout = 0; layout < 4; ++layout) {
        RecordingCanvas canvas;
        const QList<QByteArray> lines{Dupont};
        PrintList(canvas, layout, bookFile, lines);
        // Record 2 is the header text, after "begin" and the header font. Only the file name
        // appears, with its letter case and accents kept.
        QCOMPARE(canvas.ops.at(2), QStringLiteral("5,0 ") + header);
    }
}

void TestPrintList::dotLeaders_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");

    QTest::newRow("name and number") << BuildEntryLine("Pharmacie", "ouvert le soir", "555-1234")
                                     << QStringLiteral("Pharmacie") + dots(13) + dots(8) + QStringLiteral("555-1234");
    QTest::newRow("empty number: sixteen dots") << BuildEntryLine("Garage", "pneus", "") << QStringLiteral("Garage") + dots(16) + dots(16);
    QTest::newRow("20-character name, 16-character number")
        << BuildEntryLine("ABCDEFGHIJKLMNOPQRST", "", "0123456789012345")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRST..") + QStringLiteral("0123456789012345");
    QTest::newRow("accented name") << Elodie << QStringLiteral("Élodie") + dots(16) + dots(8) + QStringLiteral("555-1234");
    QTest::newRow("short hand-edited line") << QByteArray("Jean") << QStringLiteral("Jean") + dots(18) + dots(16);
    QTest::newRow("number of 19 characters is not cut")
        << QByteArray("Long").leftJustified(49, ' ') + "1234567890123456789"
        << QStringLiteral("Long") + dots(18) + QStringLiteral("1234567890123456789");
    // A blank line prints both fields as dots only: 22 + 16 = 38.
    QTest::newRow("blank line") << QByteArray() << dots(38);
}

void TestPrintList::dotLeaders()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);

    // Both layouts without remarks must give the same text.
    for (int layout : {2, 3}) {
        RecordingCanvas canvas;
        const QList<QByteArray> lines{line};
        PrintList(canvas, layout, QStringLiteral("List.dat"), lines);
        // Record 4 is the first entry ("begin", header font, header, entry font, entry).
        // section(u' ', 1) drops the "5,y" position and keeps the spaces inside the text.
        QCOMPARE(canvas.ops.at(4).section(u' ', 1), text);
    }
    // The layouts with remarks print the line as it stands.
    QCOMPARE(PrintEntryText(line, 0), QString::fromLatin1(line));
}

void TestPrintList::failedBeginDrawsNothing()
{
    RecordingCanvas canvas;
    canvas.failBegin = true;
    const QList<QByteArray> lines{Dupont};
    // When the canvas refuses to begin, PrintList throws Exception and does not print.
    QVERIFY_THROWS_EXCEPTION(Exception, PrintList(canvas, 0, QStringLiteral("List.dat"), lines));
    // Not even "begin" is recorded, so no page and no text reach the canvas.
    QVERIFY(canvas.ops.isEmpty());
}

QTEST_APPLESS_MAIN(TestPrintList)
#include "tst_printlist.moc"
