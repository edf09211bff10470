#pragma once
// The user's state folder ($XDG_STATE_HOME/parlivre/, ~/.local/state/parlivre/
// when unset): what Parlivre keeps about books outside their own folders.
// Only the user may read it (folder 0700, files 0600). Nothing here throws:
// a state folder that cannot be made costs the features below, never a book.
//
// - Recovery copies: the list of a book whose edits could not go into it
//   (read-only folder, book changed by another copy, full disk), written
//   whole after each burst of edits and removed once the book is saved.
// - Questions already asked about a given file (a backup offered back, a
//   recovery copy, entries saved beside a book): keyed by the file's path,
//   size and time, so that the same question never comes back for the same
//   file.
// - Which file holds the entries typed for a book that was kept as it was.
// - Older backups: a backup that held entries its book lacks, kept whole
//   before the backup was made to follow the book again, and the note that
//   the next opening of the book says where it is.
#include <QByteArray>
#include <QString>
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

// The recovery copy kept for book (an absolute path), if any.
std::optional<Recovery> readRecovery(const QString &book);
// Writes data as book's recovery copy, atomically; base identifies the book
// content the list was read from. Returns the copy's path, "" on failure.
QString writeRecovery(const QString &book, const QByteArray &data, const QString &base);
void removeRecovery(const QString &book);
// Where book's recovery copy is (or would be) kept.
QString recoveryFileOf(const QString &book);

// Questions asked once: topic names the question, file the file it is about.
bool wasAsked(const QString &topic, const QString &file);
void rememberAsked(const QString &topic, const QString &file);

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
