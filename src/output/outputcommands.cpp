/*
 * Sends a book's lines to the clipboard or the printer: ClipboardText builds the text from the
 * file name and today's date in the system's short format, and PrintBook runs PrintList on a
 * PrinterCanvas that uses the default printer.
 */
#include "output/outputcommands.h"

#include "output/clipboardtext.h"
#include "output/printercanvas.h"
#include "output/printlist.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QLocale>

void CopyBookToClipboard(const QString &bookFile, const QList<QByteArray> &lines)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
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
