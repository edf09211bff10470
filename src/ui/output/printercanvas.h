#pragma once
// The print canvas on a real printer: QPrinter and QPainter, device pixels at
// the printer's resolution, no dialog.
#include "core/output/printlist.h"

#include <QPainter>
#include <memory>

class QPrinter;

class PrinterCanvas : public PrintCanvas
{
public:
    // The system's default printer, looked up when the document begins.
    PrinterCanvas();
    // A printer set up by the caller (a PDF file, say); not owned.
    explicit PrinterCanvas(QPrinter *printer);
    // A document begun and not ended is aborted: a failed run sends no half
    // list to the printer.
    ~PrinterCanvas() override;

    // Throws Exception when there is no default printer or the printer cannot
    // begin the document; nothing is printed then.
    void BeginDoc() override;
    void NewPage() override;
    void EndDoc() override;
    int PageHeight() override;
    int VerticalResolution() override;
    void SetFont(const PrintFont &font) override;
    // The font's full line height (ascent + descent), whatever the text.
    int TextHeight(const QString &text) override;
    void TextOut(int x, int y, const QString &text) override;

    QPrinter *printer() const { return m_printer; }
    int pageCount() const { return m_pages; }

private:
    QString printerName() const;

    std::unique_ptr<QPrinter> m_own;
    QPrinter *m_printer = nullptr;
    QPainter m_painter;
    bool m_open = false;
    int m_pages = 0;
};
