/*
 * Adapts a QPainter on a QPrinter to the calls PrintList makes: BeginDoc opens the painter,
 * picking the system default printer when none was given, then NewPage and TextOut draw and EndDoc
 * closes. m_open marks an unfinished document, so destruction aborts the job; each failure throws
 * Exception naming the printer.
 */
#include "output/printercanvas.h"

#include "phonebook/errors.h"

#include <QFont>
#include <QFontMetrics>
#include <QPrinter>
#include <QPrinterInfo>

PrinterCanvas::PrinterCanvas() = default;

// This printer is used as given; only the one BeginDoc creates is held in m_own.
PrinterCanvas::PrinterCanvas(QPrinter *printer) : m_printer(printer) {}

PrinterCanvas::~PrinterCanvas()
{
    // Reached when EndDoc never ran, for example after an exception while printing: the job is
    // aborted rather than sent.
    if (m_open) {
        m_printer->abort();
        m_painter.end();
    }
}

QString PrinterCanvas::printerName() const
{
    // The name used in messages is the queue name, else the output file, else "?".
    if (m_printer && !m_printer->printerName().isEmpty())
        return m_printer->printerName();
    if (m_printer && !m_printer->outputFileName().isEmpty())
        return m_printer->outputFileName();
    return QStringLiteral("?");
}

void PrinterCanvas::BeginDoc()
{
    if (!m_printer) {
        // QPrinter falls back to a PDF file or reports itself valid without a
        // queue behind it: only the printing system knows whether there is one.
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull())
            throw Exception(QStringLiteral("Aucune imprimante par défaut n'est installée"));
        m_own = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
        m_printer = m_own.get();
        // A printer that did not take the queue is dropped again, so m_printer does not stay
        // pointing at it.
        if (m_printer->outputFormat() != QPrinter::NativeFormat || m_printer->printerName() != info.printerName()) {
            m_own.reset();
            m_printer = nullptr;
            throw Exception(QStringLiteral("L'imprimante par défaut « %1 » n'est pas disponible").arg(info.printerName()));
        }
    }
    if (!m_painter.begin(m_printer))
        throw Exception(QStringLiteral("L'imprimante « %1 » ne peut pas commencer l'impression").arg(printerName()));
    m_open = true;
    // The first page is open as soon as painting begins.
    m_pages = 1;
}

void PrinterCanvas::NewPage()
{
    if (!m_printer->newPage())
        throw Exception(QStringLiteral("L'imprimante « %1 » ne peut pas commencer une nouvelle page").arg(printerName()));
    ++m_pages;
}

void PrinterCanvas::EndDoc()
{
    // Cleared before end so the destructor does not abort a job whose end has failed.
    m_open = false;
    if (!m_painter.end())
        throw Exception(QStringLiteral("L'impression sur « %1 » n'a pas pu être terminée").arg(printerName()));
}

int PrinterCanvas::PageHeight()
{
    return m_printer->height();
}

int PrinterCanvas::VerticalResolution()
{
    return m_printer->logicalDpiY();
}

void PrinterCanvas::SetFont(const PrintFont &font)
{
    QFont f(font.face);
    f.setItalic(font.italic);
    if (font.fixedPitch) {
        f.setFixedPitch(true);
        f.setStyleHint(QFont::TypeWriter);
    }
    f.setPointSize(font.pointSize);
    m_painter.setFont(f);
}

// The height of the current font; the text itself is not measured.
int PrinterCanvas::TextHeight(const QString &)
{
    return m_painter.fontMetrics().height();
}

void PrinterCanvas::TextOut(int x, int y, const QString &text)
{
    // y is the top of the text while drawText takes the baseline, so the ascent is added.
    m_painter.drawText(x, y + m_painter.fontMetrics().ascent(), text);
}
