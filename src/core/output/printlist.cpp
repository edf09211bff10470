/*
 * Turns each entry line into its printed text for a layout and lays the lines out page by page on
 * a PrintCanvas. PrintList opens the document, prints a page header, then prints each entry and
 * moves CurrentY down by LineHeight. PrintPageHeader sets the header font, then the entry font and
 * LineHeight, on every new page, so entries are spaced by the entry font's height.
 */
#include "core/output/printlist.h"

#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/files/paths.h"

namespace {

bool withRemarks(int layout)
{
    return layout == 0 || layout == 1;
}

bool compact(int layout)
{
    return layout == 1 || layout == 3;
}

} // namespace

QString PrintHeaderText(const QString &bookFile)
{
    return QStringLiteral("Velmorin  [Parlivre: ") + FileNamePart(bookFile) + u']';
}

QString PrintEntryText(const QByteArray &line, int layout)
{
    if (withRemarks(layout))
        return Cp1252::decode(line);
    static const QByteArray dot(".");
    return Cp1252::decode(PadField(ShownName(line), NameWidth, Align::Left, dot)
                          + PadField(EntryNumber(line), NumberWidth, Align::Right, dot));
}

ListPrinter::ListPrinter(PrintCanvas &canvas, const QString &bookFile, const QList<QByteArray> &lines)
    : m_canvas(canvas), m_bookFile(bookFile), m_lines(lines)
{
}

int ListPrinter::lineGap(int layout)
{
    const int resolution = m_canvas.VerticalResolution();
    // The gap is a fraction of an inch: at 600 pixels per inch, 9 pixels in the compact layouts
    // and 60 in the airy ones.
    return compact(layout) ? resolution / 65 : resolution / 10;
}

void ListPrinter::PrintPageHeader(int layout)
{
    static const QString A = QStringLiteral("A");

    m_canvas.SetFont({QStringLiteral("Time New Roman"), true, false, withRemarks(layout) ? 14 : 10});
    LineHeight = m_canvas.TextHeight(A) + lineGap(layout);
    m_canvas.TextOut(LeftMargin, CurrentY, PrintHeaderText(m_bookFile));
    CurrentY += LineHeight;

    m_canvas.SetFont({QStringLiteral("Courier"), false, true, 8});
    LineHeight = m_canvas.TextHeight(A) + lineGap(layout);
}

void ListPrinter::PrintList(int layout)
{
    CurrentY = 0;
    LeftMargin = PrintLeftMargin;
    m_canvas.BeginDoc();
    PrintPageHeader(layout);

    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString text = PrintEntryText(m_lines.at(i), layout);
        // Strict test: a line that only just fits is the page's last one.
        if (CurrentY + 2 * LineHeight < m_canvas.PageHeight()) {
            // In the layouts with remarks, a blank line comes before entries 0, 5, 10 and so on,
            // grouping the list by five.
            if (withRemarks(layout) && i % 5 == 0)
                CurrentY += LineHeight;
            m_canvas.TextOut(LeftMargin, CurrentY, text);
            CurrentY += LineHeight;
        } else {
            // The entry that no longer fits above the bottom is still printed at the current
            // position before the page break, and the new page begins with its header.
            m_canvas.TextOut(LeftMargin, CurrentY, text);
            m_canvas.NewPage();
            CurrentY = 0;
            PrintPageHeader(layout);
        }
    }
    m_canvas.EndDoc();
}
