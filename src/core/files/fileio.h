#pragma once
// Files read through their own descriptor and written as one step: every
// file the program writes goes through WriteFileAt.
#include <QByteArray>
#include <QString>
#ifndef Q_OS_UNIX
#include <QFile>
#endif

#include <functional>

// Largest file read whole: far beyond any phone book, small enough to hold.
constexpr qint64 MaxReadBytes = qint64(256) * 1024 * 1024;

// A file opened for reading, checked through its own descriptor: what was
// checked is what is read, whatever the name holds by then.
class ReadableFile
{
public:
    // Opens path (a link is followed, as editors do) without blocking on a
    // named pipe; throws EFileError, in French and naming path, unless it is
    // a regular file of at most maxBytes.
    ReadableFile(const QString &path, qint64 maxBytes);
    ~ReadableFile();
    ReadableFile(const ReadableFile &) = delete;
    ReadableFile &operator=(const ReadableFile &) = delete;

    qint64 size() const { return m_size; }
    // Up to max bytes into buffer; 0 at the end. Throws on an error.
    qint64 read(char *buffer, qint64 max);

private:
    [[noreturn]] void fail(const QString &reason);

    QString m_path;
    qint64 m_size = 0;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    QFile m_file;
#endif
};

// Reads a whole regular file. Throws EFileError (French, naming the file)
// when it cannot be read, when it is a folder, a named pipe or a device, or
// when it holds more than maxBytes.
QByteArray ReadWholeFile(const QString &path, qint64 maxBytes = MaxReadBytes);
QString TooLargeReason(qint64 size, qint64 maxBytes);

// The content of a file being written, handed over in pieces: a source
// calls put for each piece, in order; put returns false once a write has
// failed (the rest is then not wanted).
using ChunkSink = std::function<bool(const char *data, qsizetype size)>;
using ChunkSource = std::function<void(const ChunkSink &put)>;

struct WriteOptions
{
    // The file's mode whatever the replaced one had (0600 for a file only
    // the user may read); -1 keeps the replaced file's (a new one: 0666 less
    // the umask).
    int mode = -1;
    // A link at the name is written through to its target, read once (as
    // editors do; a dangling link is refused). Otherwise the name is
    // replaced whatever it holds at the rename, never written through.
    bool followLink = false;
    // A file this user may not write is refused rather than replaced.
    bool checkAccess = false;
    // In a folder where nothing can be made, an existing regular file is
    // rewritten in place (otherwise refused).
    bool inPlace = true;
    // Create only: nothing is replaced; WriteFileAt returns false when the
    // name exists (a link included). No writing in place.
    bool noReplace = false;
    // False: not flushed to the disk (a kill still leaves the whole file or
    // none); a batch of files makes them durable at once (SyncFileSystem).
    bool durable = true;
    // Message when a link sits where a file is rewritten in place; empty:
    // the system's reason.
    QString linkRefused;
    // The French message naming the file; null: WriteErrorMessage.
    QString (*message)(const QString &path, const QString &reason) = nullptr;
};

#ifdef Q_OS_UNIX
// The one atomic write. Replaces name in the folder open as dirfd: a
// temporary file beside it (".parlivre-*.tmp"), written, flushed and
// renamed over it (never through a link), then the folder synced. The
// replacement keeps the replaced file's owner where allowed, and its mode
// unless options.mode says one. A file or a folder whose owner may not
// write is read-only, also for root. In a folder where nothing can be made,
// an existing regular file is rewritten in place, through its own
// descriptor, and put back as far as the disk allows when that fails.
// Throws EFileError naming shown; the previous file stays whole on failure.
// Returns false only with noReplace, when the name exists.
bool WriteFileAt(int dirfd, const QByteArray &name, const QString &shown, const ChunkSource &data,
                 const WriteOptions &options = {});
#endif
#ifdef Q_OS_UNIX
// Flushes to the disk everything written on the file system that holds the
// folder open as dirfd (the end of a batch of writes that were not durable).
void SyncFileSystem(int dirfd);
#endif
// As WriteFileAt, the folder of path opened for the write.
bool WriteFile(const QString &path, const ChunkSource &data, const WriteOptions &options = {});
ChunkSource WholeData(const QByteArray &data);

// Replaces path with data as one step. A symbolic link is written through
// to its target, whose owner and permissions stay. Where the folder is not
// writable but the file is, the file is written in place (WritesInPlace).
// Throws EFileError and leaves the previous file whole on failure; refuses
// dangling links and files that are not regular.
void WriteWholeFile(const QString &path, const QByteArray &data);
void WriteWholeFile(const QString &path, const ChunkSource &data);
// As WriteWholeFile, but never through a link: the folder is opened once and
// the file reached from it (O_NOFOLLOW, renameat), so a link planted at path
// at any moment is replaced, never written through. For the backup; with a
// mode (0600 for a file only the user may read), the file gets that mode
// whatever the one it replaces had.
void ReplaceWholeFile(const QString &path, const QByteArray &data, int mode = -1);
void ReplaceWholeFile(const QString &path, const ChunkSource &data, int mode = -1);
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
