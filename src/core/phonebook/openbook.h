#pragma once
// The open phone book: its file, the data folder beside it, its entries in
// list order and the rules that keep them on disk. The main window shows one
// and forwards its commands to it; the command-line tool uses the same class,
// so both read and write books alike.
//
// Rules kept here:
// - A book that exists but could not be read, or was read only in part (a
//   NUL byte, lost bytes), is never written over, nor is its backup: the
//   entries of the list go to a free name beside it ("List-1.dat"), which
//   becomes the open book when the book is closed or left.
// - A book changed on disk since it was read (another program, a second
//   copy of this one) is never overwritten silently: saving throws
//   EBookChanged and the caller may save beside it instead.
// - Closing writes the book and, when the list is not empty, its backup;
//   leaving it for another book writes both even when the list is empty.
// - Edits reach the book file by themselves within a second when automatic
//   saving is on (the backup is written at close only). An automatic save
//   that fails is reported (saveStatusChanged) and tried again, backing off,
//   without waiting for another edit; meanwhile the list is kept whole in a
//   recovery copy in the user's state folder (one per running copy of the
//   program), offered back at the next opening whenever it holds entries
//   the book lacks, whatever the files' times.
// - A recovery copy is removed only once the book holds its entries (or
//   the user removed them), never by a save that lacks some.
// - In a folder where the book is written in place, a whole copy (the
//   backup, or the recovery copy) exists before the book is touched.
// - The backup follows the book: written with it at close and when the book
//   is left. A backup holding lines that the list lacks and the user did not
//   remove in this session is first kept whole in the state folder (never
//   lost, said at the next opening); when it cannot be kept there (or the
//   front end asks so, setBackupFollows), it stays as it is.
// - A list the user emptied in this session (every line of the backup one
//   they removed) is written as an empty book that is not offered its
//   backup at the next opening; an empty or cut book the user did not empty
//   is.
// - A question about a file (backup, recovery copy, entries saved beside)
//   is asked once for a given state of that file.
// - The backup is never read or written through a link leaving the folder.
// - While the book is open, a lock beside it tells a second copy of the
//   program that it is in use. Another computer's lock is never replaced.
// - Opening a book removes the temporary files that killed saves left in
//   its folder (never those of a copy still running).
#include "core/phonebook/booklist.h"
#include "core/errors.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

class BookBytes;
class QLockFile;
class QTimer;

// The book's file changed on disk since it was read or last written here.
class EBookChanged : public Exception
{
public:
    using Exception::Exception;
};

// A save wrote the book but not its backup: the entries are in the book.
// The message names the backup and why it could not be written.
class EBackupFailed : public EFileError
{
public:
    EBackupFailed(QString message, QString backup) : EFileError(std::move(message)), m_backup(std::move(backup)) {}
    const QString &backupFile() const noexcept { return m_backup; }

private:
    QString m_backup;
};

class OpenBook : public QObject
{
    Q_OBJECT
public:
    enum class SaveKind {
        Closing, // the book and, when the list is not empty, its backup
        Leaving, // the book and its backup, even when the list is empty
        Auto,    // the book alone, only when the list changed since the last write
    };

    // What the last opening found that the user should hear of.
    struct Report
    {
        // Shown as information: a NUL byte cut the book short, and so on.
        QStringList warnings;
        // Not empty: another program holds the book's lock.
        QString otherCopy;
        // >= 0: the backup holds this many lines and looks fuller than the
        // book (empty, under a tenth of it, or cut short): offer it.
        qsizetype backupLines = -1;
        // >= 0: a recovery copy holding entries the book lacks holds this many
        // lines. Several copies are offered one after the other: answering
        // one (restoreRecovery, declineRecovery) puts the next one here.
        qsizetype recoveryLines = -1;
        QString recoveryFile;
        // Not empty: entries typed for this book in an earlier session were
        // saved in this file beside it.
        QString besideFile;
        // Not empty: the backup no longer followed the book and was replaced
        // by a copy of it at the last save; the older backup is kept here.
        QString olderBackup;
    };

    // dataDir: the folder of new books and notes, ending with a separator.
    explicit OpenBook(const QString &dataDir, QObject *parent = nullptr);
    ~OpenBook() override;

    const QString &file() const { return m_file; }
    // The folder of new books and notes: the one given, until
    // followBookFolder() points it at the open book's folder.
    const QString &dataDir() const { return m_dataDir; }
    // The data folder becomes the open book's folder. The window calls it
    // each time it draws an entry, so a book left empty moves nothing.
    void followBookFolder();
    const BookList &list() const { return m_list; }
    const QList<QByteArray> &lines() const { return m_list.lines(); }
    int count() const { return m_list.count(); }
    const Report &report() const { return m_report; }
    // How many times a file was read into the list: tells callers whether an
    // operation opened a book (and report() is new).
    int opens() const { return m_opens; }

    // True when the book's file exists but was not read whole: it is kept
    // as it is and the list is saved beside it.
    bool keepsOriginal() const;

    // Edits, each announced by the signals below. insertAt takes
    // list().insertPosition(line) as index; add inserts at the sorted place
    // and returns the position.
    void insertAt(int index, const QByteArray &line);
    int add(const QByteArray &line);
    void removeAt(int index);
    // Replaces the whole list (sorted once), as an edit: an import merges
    // this way rather than line by line.
    void assign(QList<QByteArray> lines);

    // First position, in list order, whose name (characters 1 to 20,
    // trimmed) equals name, itself trimmed; -1 when none.
    int findName(const QByteArray &name) const { return m_list.findName(name); }

    // Opens path as at start, dropping the list in memory unsaved. A path that
    // does not exist gives an empty list under dataDir() + "List.dat" and no
    // error. Throws EFileError when the file exists but cannot be read: the
    // list is then empty and the file is kept (keepsOriginal()).
    void open(const QString &path);
    // Saves the book being left (SaveKind::Leaving), then opens path, which
    // must exist. Returns the save's message. Throws what the save throws,
    // with nothing changed; throws EFileError when path cannot be read, after
    // opening the book that was left again.
    QString switchTo(const QString &path);
    // Saves the book being left (SaveKind::Leaving), then starts an empty
    // book at path, written at its first save. Returns the save's message.
    // Throws what the save throws, with nothing changed.
    QString create(const QString &path);

    // Writes the list as kind says. Returns a French message to show when the
    // list went beside a kept original ("" otherwise). Throws EFileError when
    // a write fails (a book written before a failed backup stays written)
    // and EBookChanged when the file changed on disk since it was read; the
    // list and the open book stay as they are.
    QString save(SaveKind kind);
    // Writes the list (and its backup when not empty) to a free name beside
    // the book, which becomes the open book. Returns the French message.
    // Throws EFileError.
    QString saveBeside();
    // Writes the list to path (and its backup when not empty), which becomes
    // the open book. Throws EFileError.
    void saveAs(const QString &path);
    // Adds to the list the backup's lines that it lacks (report().
    // backupLines), as an edit; nothing of the list is removed. A last line
    // cut short that begins one of the backup's lines gives way to it.
    // Throws EFileError when the backup cannot be read.
    void restoreBackup();
    // The backup offer is answered "no": not offered again for this backup.
    void declineBackup();
    // Takes the recovery copy back (report().recoveryLines), as an edit: it
    // replaces the list when the book is still what the copy was made from,
    // otherwise its lines are added to the list.
    void restoreRecovery();
    // Kept for later, not offered again in its present state.
    void declineRecovery();
    // The entries saved beside (report().besideFile) were mentioned.
    void declineBeside();
    // Where the older backup is (report().olderBackup) was said.
    void olderBackupSaid();

    // True (the default): the backup follows the book, an older one kept in
    // the state folder first. False: a backup holding lines the list lacks
    // and the user did not remove is left as it is (a front end that cannot
    // offer it back leaves that to the window's next start).
    void setBackupFollows(bool follows) { m_backupFollows = follows; }

    // Automatic saving of edits, delay in milliseconds; 0 (the default) off.
    void setAutoSave(int delayMs);
    // True when edits are waiting to be written by the automatic save.
    bool hasUnsavedEdits() const { return m_dirty; }
    // Runs a pending automatic save now. Errors are kept, not thrown.
    void flushAutoSave();
    // The French message of the last automatic save that failed, "" when it
    // succeeded: it says the entries are not yet in the book, names the file
    // and why, and where they are kept meanwhile.
    const QString &autoSaveError() const { return m_autoSaveError; }
    // Delay before the next attempt after a failed automatic save (ms).
    int retryDelay() const;
    // Writes the list to the book's recovery copy now; returns its path, ""
    // when it could not be written.
    QString keepInRecovery();
    // Forgets the recovery copy: the user chose to close without saving.
    void dropRecovery();
    // The user chose to go on without a backup for the open book: for the
    // rest of this session, a backup that cannot be written beside a book of
    // the same folder no longer fails a save (EBackupFailed is asked once
    // per session and per folder).
    void goOnWithoutBackup();

signals:
    // Every change of the list is announced, whoever makes it, so that a
    // view of it (BookListModel) stays in step. Around one line inserted at,
    // or removed from, position row:
    void aboutToInsert(int row);
    void inserted(int row);
    void aboutToRemove(int row);
    void removed(int row);
    // Around every replacement of the whole list (open, switch, create,
    // restore, assign).
    void aboutToReset();
    void reset();
    // autoSaveError() changed: a save failed, or succeeded after a failure.
    void saveStatusChanged();

private:
    enum class Disk { Absent, Whole, Unreadable, Partial };
    struct Stamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        // Changes with every write, even one that puts the old time back.
        qint64 ctimeNs = 0;
        bool operator==(const Stamp &o) const = default;
    };

    void readFile(const QString &path);
    // Temporary files of saves killed in folder (ours, of ended processes).
    static void removeStaleTemporaries(const QString &folder);
    void setFile(const QString &path);
    void lock();
    void checkBackup(const QByteArray &bookBytes);
    void changed();
    void noteWritten(const BookBytes &data);
    void checkUnchangedOnDisk() const;
    void writeBackup(const QString &book, const BookBytes &data);
    void followBook(const QString &book, const BookBytes &data);
    QString besideName();
    // Writes the list (and its backup when not empty) to path, which becomes
    // the open book.
    void writeAsBook(const QString &path);
    static Stamp stampOf(const QString &path);
    void checkRecovery(const QByteArray &bookBytes);
    void offerNextRecovery();
    void dropTakenRecoveries(const BookBytes &written);
    void checkBeside();
    QString keepRecovery(const QByteArray &data);
    bool backupMayTake(const QString &book) const;
    bool keepOlderBackup(const QString &book);
    void rememberIfEmptied();
    void failed(const QString &message, const QByteArray &data);
    void succeeded();

    QString m_dataDir;
    QString m_file;
    BookList m_list;
    Disk m_disk = Disk::Absent;
    QString m_beside;
    Report m_report;
    Stamp m_stamp;
    size_t m_hash = 0;
    bool m_dirty = false;
    int m_opens = 0;
    std::unique_ptr<QLockFile> m_lock;
    QTimer *m_autoSave = nullptr;
    QString m_autoSaveError;
    QTimer *m_retry = nullptr;
    int m_failures = 0;
    // Where the list was last kept for a book it could not go into.
    QString m_recoveryFor;
    // The last line of a book read without its last line end.
    QByteArray m_cutLine;
    // The lines read at opening and those taken back since: what the list
    // lacks of them, the user removed in this session.
    QList<QByteArray> m_baseLines;
    size_t m_recoveryHash = 0;
    // The backup last kept in the state folder (its hash), so that one save
    // keeps it once.
    size_t m_keptBackupHash = 0;
    bool m_backupFollows = true;
    // Folders whose books this session goes on without a backup.
    QStringList m_noBackupFolders;
    // Recovery copies of earlier sessions still to offer, and those taken
    // back into the list: removed once a save put their entries in the book.
    QStringList m_offeredRecoveries;
    QList<std::pair<QString, QList<QByteArray>>> m_takenRecoveries;
    // The book was opened empty as the user had emptied it.
    bool m_emptiedBefore = false;
};

// The first "<book less extension>-N.dat" (N = 1, 2...) beside path whose
// file and backup both do not exist.
QString FreeNameBeside(const QString &path);
