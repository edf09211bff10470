// Printing a full book (32,768 entries) in layout 0 to a PDF canvas: pages,
// time, file size; and the layout engine alone on a canvas that draws nothing.
// usage: bench_print [layout 0-3] [entries]
#include "ui/app/appsetup.h"
#include "ui/output/printercanvas.h"
#include "core/output/printlist.h"
#include "core/phonebook/entryline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Names cycle through six byte strings (some with bytes above 0x7F) and remarks through four, one
// of them empty. The index in every name and number keeps each entry distinct.
QList<QByteArray> book(int count)
{
    static const char *const names[] = {"Dupont", "Lef\xE8vre", "Martin", "B\xE9r\xE9nger", "\xC9lodie", "Zo\xE9"};
    static const char *const remarks[] = {"bureau", "", "ouvert le soir", "cabinet m\xE9" "dical"};
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << BuildEntryLine(QByteArray(names[i % 6]) + ' ' + QByteArray::number(i), remarks[i % 4],
                                "01 23 " + QByteArray::number(100000 + i));
    return lines;
}

// Device figures of a 1200 dpi A4 page, nothing drawn.
struct NullCanvas : PrintCanvas
{
    // BeginDoc sets this to 1 and each NewPage adds one, so it ends as the number of pages the
    // engine laid out.
    int pages = 0;
    void BeginDoc() override { pages = 1; }
    void NewPage() override { ++pages; }
    void EndDoc() override {}
    int PageHeight() override { return 13699; }
    int VerticalResolution() override { return 1200; }
    void SetFont(const PrintFont &f) override { size = f.pointSize; }
    // Height scales with the last font size: 10 points gives 190 device pixels. It stays 0 until
    // SetFont has been called.
    int TextHeight(const QString &) override { return size * 19; }
    void TextOut(int, int, const QString &) override {}
    int size = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    // Defaults to the offscreen platform so the run needs no display; a platform already set in
    // the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    SetupApplication(app);
    const int layout = argc > 1 ? atoi(argv[1]) : 0;
    const int count = argc > 2 ? atoi(argv[2]) : 32768;
    const QList<QByteArray> lines = book(count);

    QElapsedTimer timer;
    NullCanvas null;
    timer.start();
    // Timed with nothing drawn, this is the layout cost alone, to compare with the PDF run below.
    PrintList(null, layout, QStringLiteral("/data/List.dat"), lines);
    const qint64 engineMs = timer.elapsed();

    QTemporaryDir dir;
    // High resolution; the resolution and page height actually used are read back from the printer
    // for the report.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("list.pdf")));
    PrinterCanvas canvas(&printer);
    timer.restart();
    PrintList(canvas, layout, QStringLiteral("/data/List.dat"), lines);
    const qint64 pdfMs = timer.elapsed();

    std::printf("layout %d, %d entries\n", layout, count);
    std::printf("  layout engine alone: %lld ms\n", static_cast<long long>(engineMs));
    // The page count comes from the canvas. The PDF size is read from the file once PrintList has
    // returned.
    std::printf("  PDF canvas (%d dpi, page height %d px): %d pages, %lld ms, %.1f MB\n", printer.resolution(),
                printer.height(), canvas.pageCount(), static_cast<long long>(pdfMs),
                QFileInfo(printer.outputFileName()).size() / 1e6);
    return 0;
}
