/*
 * Builds the clipboard text in one string sized up front: the header, three line ends, then each
 * line decoded from Windows-1252 and followed by its own CR LF.
 */
#include "core/output/clipboardtext.h"

#include "core/files/cp1252.h"

QString ClipboardText(const QString &bookFile, const QString &dateText, const QList<QByteArray> &lines)
{
    static const QString crlf = QStringLiteral("\r\n");
    // The 32 covers the header's fixed text and its three CR LF.
    qsizetype size = bookFile.size() + dateText.size() + 32;
    for (const QByteArray &line : lines)
        size += line.size() + 2;

    QString text;
    text.reserve(size);
    text += bookFile;
    text += QStringLiteral("             Date: ");
    text += dateText;
    text += crlf;
    text += crlf;
    text += crlf;
    for (const QByteArray &line : lines) {
        text += Cp1252::decode(line);
        text += crlf;
    }
    return text;
}
