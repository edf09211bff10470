#pragma once
// The user's state folder ($XDG_STATE_HOME/parlivre/, ~/.local/state/parlivre/
// when unset): what Parlivre keeps about books outside their own folders.
// Only the user may read it (folder 0700, files 0600). Nothing here throws:
// a state folder that cannot be made costs the features below, never a book.
//
// - Recovery copies: the list of a book whose edits could not go into it
//   (read-only folder, book changed by another copy, full disk), written
//   whole after each burst of edits and removed once the book is saved.
//   Each running copy of the program keeps its own (named after the book,
//   the process and a random session id), so that two copies never write
//   over, or remove, each other's.
// - Questions already asked about a given file (a backup offered back, a
//   recovery copy, entries saved beside a book): keyed by the file's path,
//   size and time, so that the same question never comes back for the same
//   file.
// - Which file holds the entries typed for a book that was kept as it was.
// - Older backups: a backup that held entries its book lacks, kept whole
//   before the backup was made to follow the book again, and the note that
//   the next opening of the book says where it is.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace StateFolder {

// The folder, ending with a separator, created when missing; "" when it
// cannot be made.
QString path();

struct Recovery
{
    QString file;     // the recovery copy itself
    QByteArray data;  // its bytes, a book as written
    QString base;     // what the book held when the list was read (hash)
    qint64 mtimeNs = 0;
};

// This process's session id: its number and a random part, fixed for its life.
QString sessionId();

// The recovery copy kept for book (an absolute path) by this process, if any.
std::optional<Recovery> readRecovery(const QString &book);
// The recovery copy in file, if it is one kept for book.
std::optional<Recovery> readRecoveryFile(const QString &book, const QString &file);
// Every recovery copy kept for book by this process or by one that has
// ended (a running copy's own is left to it), oldest first.
QList<Recovery> readRecoveries(const QString &book);
// Removes one recovery copy (and its companion).
void removeRecoveryFile(const QString &file);
// Writes data as book's recovery copy, atomically; base identifies the book
// content the list was read from. Returns the copy's path, "" on failure.
QString writeRecovery(const QString &book, const QByteArray &data, const QString &base);
// Removes this process's recovery copy of book.
void removeRecovery(const QString &book);
// Where this process keeps (or would keep) book's recovery copy.
QString recoveryFileOf(const QString &book);

// Questions asked once: topic names the question, file the file it is about.
bool wasAsked(const QString &topic, const QString &file);
void rememberAsked(const QString &topic, const QString &file);

// The journal of an import into book (its notes, written once the book
// holding their entries is saved): kept before the book is saved, removed
// once the notes are written, completed by the next start or import when a
// kill came between the two. Returns false when it could not be kept.
bool writeImportJournal(const QString &book, const QByteArray &data);
std::optional<QByteArray> readImportJournal(const QString &book);
void removeImportJournal(const QString &book);

// A message for the user that could not be shown (the program was closing
// by a signal): kept for the next start, which shows it once.
void deferMessage(const QString &text);
// The messages kept so far, oldest first; forgotten once taken.
QStringList takeDeferredMessages();

// Entries of book went to beside (a free name next to it).
void recordBeside(const QString &book, const QString &beside);
// The last file recorded for book that still exists, "" when none.
QString besideOf(const QString &book);

// Keeps data, the backup of book as it was, in a file of its own named
// after book and today's date ("List.dat.2026-12-18.Bak", then "-2"...),
// and notes it for book. Returns its path, "" when it could not be written.
QString keepOlderBackup(const QString &book, const QByteArray &data);
// The older backup noted for book and not yet said, "" when none.
QString olderBackupOf(const QString &book);
// The user was told where book's older backup is.
void forgetOlderBackup(const QString &book);

} // namespace StateFolder
