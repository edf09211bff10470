#pragma once
// The clipboard and printing commands: the open book's lines and file name in,
// nothing of the window needed.
#include <QByteArray>
#include <QList>
#include <QString>

// Replaces the clipboard's contents with the book as plain text, dated today.
// Nothing is shown.
void CopyBookToClipboard(const QString &bookFile, const QList<QByteArray> &lines);

// Prints the book on the default printer in one of the four layouts of
// "Imprimer la liste" (0 to 3). Synchronous; throws when the document could
// not begin, and nothing is printed then.
void PrintBook(int layout, const QString &bookFile, const QList<QByteArray> &lines);
