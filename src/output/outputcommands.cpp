// Clipboard copy and printing commands of the main window.
#include "app/dial.h"
#include "output/clipboardtext.h"
#include "output/printercanvas.h"
#include "output/printlist.h"
#include "phonebook/listmodel.h"

#include <QClipboard>
#include <QDate>
#include <QGuiApplication>
#include <QLocale>

// Replaces the clipboard's contents with the book as plain text. Nothing in
// the window changes and no message is shown.
void TMainForm::PopUpCopyToClipBrdClick()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const QString date = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    clipboard->setText(ClipboardText(BookFile, date, Model->lines()), QClipboard::Clipboard);
}

// The four entries of "Imprimer la liste" pass their position (0 to 3).
// Printing is synchronous; errors reach the reporter and nothing is printed
// when the document could not begin.
void TMainForm::PopUpIncludeRemarksAClick(int layout)
{
    PrinterCanvas canvas;
    PrintList(canvas, layout, BookFile, Model->lines());
}
