/*
 * Copies the book to the clipboard as text dated in the system locale's short format, or prints it
 * through PrintList on a PrinterCanvas.
 */
#include "ui/output/outputcommands.h"

#include "core/output/clipboardtext.h"
#include "ui/output/printercanvas.h"
#include "core/output/printlist.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QLocale>

void CopyBookToClipboard(const QString &bookFile, const QList<QByteArray> &lines)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard nothing is copied, and nothing is reported.
    if (!clipboard)
        return;
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    clipboard->setText(ClipboardText(bookFile, date, lines), QClipboard::Clipboard);
}

void PrintBook(int layout, const QString &bookFile, const QList<QByteArray> &lines)
{
    PrinterCanvas canvas;
    PrintList(canvas, layout, bookFile, lines);
}
