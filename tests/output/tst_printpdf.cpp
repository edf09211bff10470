// The printer canvas on a PDF file: what the layout engine draws reaches the
// page with the fonts, texts and page breaks it asked for.
#include "ui/output/printercanvas.h"
#include "pdftext.h"
#include "core/errors.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QFontInfo>
#include <QPrinter>
#include <QTemporaryDir>

namespace {

// 60 entries, the last with accents: two pages in the airy layouts.
QList<QByteArray> book()
{
    QList<QByteArray> lines;
    for (int i = 1; i < 60; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(2, '0');
        lines << BuildEntryLine("Nom " + n, "remarque " + n, "01 23 45 67 " + n);
    }
    // The last entry has accents and no number, so both the encoding and an empty number field are
    // checked.
    lines << BuildEntryLine("\xC9lodie Tr\xE9sor", "caf\xE9", "");
    return lines;
}

} // namespace

class TestPrintPdf : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layouts_data();
    void layouts();
    void fontsAsRequested();
    void failedBeginPrintsNothing();

private:
    // Holds every PDF the tests write. It is removed with the test object.
    QTemporaryDir m_dir;
};

void TestPrintPdf::initTestCase()
{
    if (!pdftext::available())
        QSKIP("pdftotext/pdfinfo (poppler-utils) missing");
    QVERIFY(m_dir.isValid());
}

void TestPrintPdf::layouts_data()
{
    QTest::addColumn<int>("layout");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("3") << 3;
}

void TestPrintPdf::layouts()
{
    QFETCH(int, layout);
    const QString pdf = m_dir.filePath(QStringLiteral("layout%1.pdf").arg(layout));
    const QList<QByteArray> lines = book();

    // High resolution makes the device pixels much finer than points, which the height checks in
    // fontsAsRequested depend on.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    int pages = 0;
    {
        PrinterCanvas canvas(&printer);
        PrintList(canvas, layout, QStringLiteral("/ailleurs/Clients.dat"), lines);
        pages = canvas.pageCount();
    }

    // The page count the canvas reports must match the page count in the file.
    QCOMPARE(pdftext::pageCount(pdf), pages);
    if (layout == 0 || layout == 2)
        QVERIFY2(pages >= 2, "60 airy lines fill more than a page");

    QStringList expected;
    for (const QByteArray &line : lines)
        expected << PrintEntryText(line, layout).simplified();

    QStringList printed;
    for (int page = 1; page <= pages; ++page) {
        QStringList text = pdftext::pageLines(pdf, page);
        QVERIFY2(!text.isEmpty(), qPrintable(QStringLiteral("page %1 is blank").arg(page)));
        // Every page begins with the header, and only the book's file name appears, not its
        // folder.
        QCOMPARE(text.takeFirst(), QStringLiteral("Velmorin [Parlivre: Clients.dat]"));
        printed += text;
    }
    QCOMPARE(printed, expected);
}

void TestPrintPdf::fontsAsRequested()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_dir.filePath(QStringLiteral("fonts.pdf")));
    PrinterCanvas canvas(&printer);
    canvas.BeginDoc();

    canvas.SetFont({QStringLiteral("Time New Roman"), true, false, 14});
    const int header14 = canvas.TextHeight(QStringLiteral("A"));
    canvas.TextOut(5, 0, QStringLiteral("Velmorin"));
    canvas.SetFont({QStringLiteral("Time New Roman"), true, false, 10});
    const int header10 = canvas.TextHeight(QStringLiteral("A"));
    canvas.SetFont({QStringLiteral("Courier"), false, true, 8});
    const int entry = canvas.TextHeight(QStringLiteral("A"));
    canvas.TextOut(5, header14, QStringLiteral("Dupont"));
    canvas.EndDoc();

    // The full line height in device pixels: about 1.1 to 1.3 times the size.
    const int dpi = canvas.VerticalResolution();
    QCOMPARE(dpi, printer.resolution());
    // em is the size in device pixels. For example, at 1200 dpi 14 points is 233.3 px, so a height
    // must lie between 233.3 and 326.7.
    auto near = [dpi](int height, int points) {
        const double em = points * dpi / 72.0;
        return height > em && height < 1.4 * em;
    };
    QVERIFY2(near(header14, 14), qPrintable(QString::number(header14)));
    QVERIFY2(near(header10, 10), qPrintable(QString::number(header10)));
    QVERIFY2(near(entry, 8), qPrintable(QString::number(entry)));

    const QString fonts = pdftext::fonts(printer.outputFileName());
    // "Time New Roman" is matched to a serif italic face, "Courier" to a
    // fixed-pitch one.
    QVERIFY2(fonts.contains(QStringLiteral("Serif-Italic")) || fonts.contains(QStringLiteral("Times-Italic")), qPrintable(fonts));
    QVERIFY2(fonts.contains(QStringLiteral("Mono")) || fonts.contains(QStringLiteral("Courier")), qPrintable(fonts));
}

void TestPrintPdf::failedBeginPrintsNothing()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The folder does not exist, so the PDF cannot be opened.
    const QString pdf = m_dir.filePath(QStringLiteral("absent/dossier/liste.pdf"));
    printer.setOutputFileName(pdf);
    PrinterCanvas canvas(&printer);
    const QList<QByteArray> lines{BuildEntryLine("Dupont", "", "12")};
    try {
        PrintList(canvas, 0, QStringLiteral("List.dat"), lines);
        QFAIL("printing into a missing folder succeeded");
    } catch (const Exception &e) {
        // The failure reaches the caller as an Exception whose message starts with the printer
        // wording.
        QVERIFY2(e.message().startsWith(QStringLiteral("L'imprimante « ")), qPrintable(e.message()));
    }
    // Nothing is left behind at the output path.
    QVERIFY(!QFile::exists(pdf));
}

PARLIVRE_TEST_MAIN(TestPrintPdf)
#include "tst_printpdf.moc"
