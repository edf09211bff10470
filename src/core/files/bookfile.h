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

// Largest file read whole: far beyond any phone book, small enough to hold.
constexpr qint64 MaxReadBytes = qint64(256) * 1024 * 1024;

// The lines SplitBook would find in the regular file at path, read by
// pieces; -1 when it cannot be read, is not a regular file, is larger than
// maxBytes or holds a NUL byte.
qsizetype CountFileLines(const QString &path, qint64 maxBytes = MaxReadBytes);

// Reads a whole regular file. Throws EFileError (French, naming the file)
// when it cannot be read, when it is a folder, a named pipe or a device, or
// when it holds more than maxBytes.
QByteArray ReadWholeFile(const QString &path, qint64 maxBytes = MaxReadBytes);
QString TooLargeReason(qint64 size, qint64 maxBytes);
BookText ReadBook(const QString &path);

// Replaces path with data as one step: a temporary file in the same folder,
// flushed and renamed over the target, then the folder synced. A symbolic
// link is written through to its target, whose owner and permissions stay.
// Where the folder is not writable but the file is, the file is written in
// place (WritesInPlace). Throws EFileError and leaves the previous file whole
// on failure; refuses dangling links and files that are not regular.
void WriteWholeFile(const QString &path, const QByteArray &data);
void WriteBook(const QString &path, const QList<QByteArray> &lines);
// As WriteWholeFile, but never through a link: the folder is opened once and
// the file reached from it (O_NOFOLLOW, renameat), so a link planted at path
// at any moment is replaced, never written through. For the backup; with a
// mode (0600 for a file only the user may read), the file gets that mode
// whatever the one it replaces had.
void ReplaceWholeFile(const QString &path, const QByteArray &data, int mode = -1);
// Makes dir a folder only the user may enter (its parents made as usual):
// created 0700, an existing one with rights for others narrowed to 0700. False when
// it cannot be made, is a link or belongs to another user.
bool MakePrivateFolder(const QString &dir);
// True when a save of path would rewrite the existing file in place: a kill
// during that write can leave it cut short.
bool WritesInPlace(const QString &path);

// French wording of a system error number ("permission refusée"...).
QString FrenchSystemReason(int err);

QString ReadErrorMessage(const QString &path, const QString &reason);
QString WriteErrorMessage(const QString &path, const QString &reason);

// Shown once at load when a NUL byte cut the book short.
QString NulWarningMessage(const QString &path, const BookText &text);
