#pragma once
// Phone-book files: lines of Windows-1252 bytes, each ended by CR LF when
// written. Reading also accepts a lone CR, a lone LF and a last line without
// an end; a NUL byte ends the text.
#include "core/files/fileio.h"

#include <QByteArray>
#include <QList>
#include <QString>

struct BookText
{
    QList<QByteArray> lines;
    // Offset of the NUL byte that ended the text, or -1; bytesIgnored is what
    // followed it and was not read.
    qsizetype nulOffset = -1;
    qsizetype bytesIgnored = 0;
};

BookText SplitBook(const QByteArray &data);
QByteArray JoinBook(const QList<QByteArray> &lines);

// The lines SplitBook would find in the regular file at path, read by
// pieces; -1 when it cannot be read, is not a regular file, is larger than
// maxBytes or holds a NUL byte.
qsizetype CountFileLines(const QString &path, qint64 maxBytes = MaxReadBytes);

BookText ReadBook(const QString &path);
void WriteBook(const QString &path, const QList<QByteArray> &lines);

// Shown once at load when a NUL byte cut the book short.
QString NulWarningMessage(const QString &path, const BookText &text);
