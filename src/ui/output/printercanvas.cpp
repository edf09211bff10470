#include "ui/output/printercanvas.h"

#include "core/errors.h"

#include <QFont>
#include <QFontMetrics>
#include <QPrinter>
#include <QPrinterInfo>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <dlfcn.h>
#endif

namespace {

// Qt hands the finished document to CUPS and drops the answer (a printer that
// refuses jobs would look like success). That answer is still libcups' last
// status on this thread: returns the refusal's reason, or "" when the job was
// accepted or the question cannot be asked.
QString cupsRefusal()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    void *lib = dlopen("libcups.so.2", RTLD_NOW | RTLD_NOLOAD);
    if (!lib)
        return {};
    const auto lastError = reinterpret_cast<int (*)()>(dlsym(lib, "cupsLastError"));
    const auto lastErrorString = reinterpret_cast<const char *(*)()>(dlsym(lib, "cupsLastErrorString"));
    QString reason;
    // IPP statuses from 0x0400 on are client, server and CUPS errors.
    if (lastError && lastError() >= 0x0400) {
        const char *text = lastErrorString ? lastErrorString() : nullptr;
        reason = text && *text ? QString::fromLocal8Bit(text) : QStringLiteral("erreur %1").arg(lastError(), 4, 16, QLatin1Char('0'));
    }
    dlclose(lib);
    return reason;
#else
    return {};
#endif
}

} // namespace

PrinterCanvas::PrinterCanvas() = default;

PrinterCanvas::PrinterCanvas(QPrinter *printer) : m_printer(printer) {}

PrinterCanvas::~PrinterCanvas()
{
    if (m_open) {
        m_printer->abort();
        m_painter.end();
    }
}

QString PrinterCanvas::printerName() const
{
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
        if (m_printer->outputFormat() != QPrinter::NativeFormat || m_printer->printerName() != info.printerName()) {
            m_own.reset();
            m_printer = nullptr;
            throw Exception(QStringLiteral("L'imprimante par défaut « %1 » n'est pas disponible").arg(info.printerName()));
        }
    }
    if (!m_painter.begin(m_printer))
        throw Exception(QStringLiteral("L'imprimante « %1 » ne peut pas commencer l'impression").arg(printerName()));
    m_open = true;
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
    m_open = false;
    if (!m_painter.end())
        throw Exception(QStringLiteral("L'impression sur « %1 » n'a pas pu être terminée").arg(printerName()));
    if (m_printer->outputFormat() == QPrinter::NativeFormat && m_printer->outputFileName().isEmpty()) {
        const QString reason = cupsRefusal();
        if (!reason.isEmpty())
            throw Exception(QStringLiteral("L'imprimante « %1 » a refusé l'impression : %2").arg(printerName(), reason));
    }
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

int PrinterCanvas::TextHeight(const QString &)
{
    return m_painter.fontMetrics().height();
}

void PrinterCanvas::TextOut(int x, int y, const QString &text)
{
    m_painter.drawText(x, y + m_painter.fontMetrics().ascent(), text);
}
