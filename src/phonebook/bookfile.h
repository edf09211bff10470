#pragma once
// Phone-book files: lines of Windows-1252 bytes, each ended by CR LF when
// written. Reading also accepts a lone CR, a lone LF and a last line without
// an end; a NUL byte ends the text.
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

// Reads a whole file. Throws EFileError (French, naming the file) when it
// cannot be read, a folder included.
QByteArray ReadWholeFile(const QString &path);
BookText ReadBook(const QString &path);

// Replaces path with data as one step: a temporary file in the same folder,
// flushed and renamed over the target, then the folder synced. Where the
// folder is not writable but the file is, the file is written in place.
// Throws EFileError and leaves the previous file whole on failure.
void WriteWholeFile(const QString &path, const QByteArray &data);
void WriteBook(const QString &path, const QList<QByteArray> &lines);

// French wording of a system error number ("permission refusée"...).
QString FrenchSystemReason(int err);

QString ReadErrorMessage(const QString &path, const QString &reason);
QString WriteErrorMessage(const QString &path, const QString &reason);

// Shown once at load when a NUL byte cut the book short.
QString NulWarningMessage(const QString &path, const BookText &text);
