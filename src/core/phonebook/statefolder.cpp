/*
 * Keeps per-user state outside the books: recovery copies with a companion file naming their book,
 * record files of tab-separated lines (questions asked, files beside a book, older backups,
 * deferred messages), and import journals. Files go in through writeOwn, which writes whole under
 * a temporary name with mode 0600 and then renames. On Unix they come back through readOwn, which
 * takes only a regular file of this user up to a size cap. A book's files are found by a key
 * hashed from its absolute path, and readers compare the full path stored inside. On Unix a
 * process holds a session lock while it may keep recovery copies, so readRecoveries can pass over
 * a running program's copies and take a dead one's.
 */
#include "core/phonebook/statefolder.h"

#include "core/errors.h"
#include "core/files/fileio.h"
#include "core/files/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Every recovery copy's name starts with this, then the book's key; readRecoveries lists the
// folder by that stem.
const QString RecoveryPrefix = QStringLiteral("recuperation-");

// Records are short; a recovery copy is a book.
constexpr qint64 MaxRecordBytes = 1024 * 1024;
// Lines kept in a record file: the oldest go first.
constexpr int MaxRecordLines = 500;

// The first 24 hex digits (96 bits) of the SHA-256 of the absolute path, so a book reached through
// a relative path gets the same key as through its full one.
QString keyOf(const QString &book)
{
    const QByteArray h =
        QCryptographicHash::hash(QFileInfo(book).absoluteFilePath().toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(h.toHex().left(24));
}

// The absolute path percent-encoded: tabs and newlines come out encoded, so the result can be one
// tab-separated field of a record line.
QString encode(const QString &path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath()));
}

// Written whole under a temporary name (0600), then renamed over path;
// never through a link, never in place.
bool writeOwn(const QString &path, const QByteArray &data)
{
    WriteOptions o;
    o.mode = 0600;
    o.inPlace = false;
    // WriteFile reports failure by throwing EFileError; here that becomes false, so callers only
    // test the result.
    try {
        return WriteFile(path, WholeData(data), o);
    } catch (const EFileError &) {
        return false;
    }
}

#ifdef Q_OS_UNIX
// A regular file of this user, read through its own descriptor: a link, a
// pipe or a device planted in the folder is not read.
std::optional<QByteArray> readOwn(const QString &path, qint64 maxBytes, qint64 *mtimeNs = nullptr)
{
    // O_NOFOLLOW refuses a link as the last part of the path; O_NONBLOCK keeps open from waiting
    // on a pipe planted under the name before fstat turns it away.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    // fstat checks the file actually opened, not whatever the name points to later; a file over
    // maxBytes or of another owner is refused like a missing one.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes || st.st_uid != ::geteuid()) {
        ::close(fd);
        return std::nullopt;
    }
    // The buffer is sized from fstat and filled by a loop that retries on EINTR and stops at end
    // of file or on error; truncate keeps only the bytes read if the file shrank meanwhile.
    QByteArray data(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    data.truncate(done);
    if (mtimeNs)
        *mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return data;
}

// size -1 marks a file that could not be examined; mtimeNs then stays 0, so a missing file always
// gives the same stamp, "-1" and "0".
struct FileStamp
{
    qint64 size = -1;
    qint64 mtimeNs = 0;
};

// Unlike readOwn, stat follows links: the stamp is that of the file a link points to.
FileStamp stampOf(const QString &file)
{
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return {qint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}
#else
// Here neither the owner nor links are checked, and the time comes from milliseconds, so two
// stamps differ only when the time moves by a whole millisecond.
std::optional<QByteArray> readOwn(const QString &path, qint64 maxBytes, qint64 *mtimeNs = nullptr)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > maxBytes)
        return std::nullopt;
    if (mtimeNs)
        *mtimeNs = QFileInfo(path).lastModified().toMSecsSinceEpoch() * 1000000;
    return f.readAll();
}

struct FileStamp
{
    qint64 size = -1;
    qint64 mtimeNs = 0;
};

FileStamp stampOf(const QString &file)
{
    const QFileInfo info(file);
    if (!info.exists())
        return {};
    return {info.size(), info.lastModified().toMSecsSinceEpoch() * 1000000};
}
#endif

// A missing, unreadable or over-1-MiB record reads as no lines; empty pieces are dropped, so the
// trailing newline and blank lines leave nothing.
QList<QByteArray> readRecord(const QString &name)
{
    const QString dir = StateFolder::path();
    if (dir.isEmpty())
        return {};
    const std::optional<QByteArray> data = readOwn(dir + name, MaxRecordBytes);
    if (!data)
        return {};
    QList<QByteArray> lines = data->split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// An equal line already there is moved to the end instead of doubled, then only the newest
// MaxRecordLines remain: 500 lines plus a new one lose the first. The record is rewritten whole
// each time.
void appendRecord(const QString &name, const QByteArray &line)
{
    const QString dir = StateFolder::path();
    if (dir.isEmpty())
        return;
    QList<QByteArray> lines = readRecord(name);
    lines.removeAll(line);
    lines << line;
    while (lines.size() > MaxRecordLines)
        lines.removeFirst();
    writeOwn(dir + name, lines.join('\n') + '\n');
}

} // namespace

namespace StateFolder {

// Each call goes through MakePrivateFolder again, so a folder removed while the program runs is
// made anew; callers read "" as no state folder and skip their work.
QString path()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is not used: it would depend on the current
    // folder. The usual ~/.local/state is taken instead.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    const QString dir = base + QStringLiteral("/parlivre");
    if (!MakePrivateFolder(dir))
        return {};
    return dir + u'/';
}

// A function-local static, so the id is made on the first call and kept: process number, '-', 32
// random bits as 8 hex digits, e.g. "4242-00a1b2c3".
QString sessionId()
{
    static const QString id = QString::number(QCoreApplication::applicationPid()) + u'-'
                              + QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    return id;
}

namespace {

#ifdef Q_OS_UNIX
// While a program may have recovery copies in a state folder, it holds a
// lock there, "session-<id>.lock": another program's copy is that program's
// only while its lock is held. A process number alone is not enough: after a
// restart it may belong to any other program, and the copy would never be
// offered. The lock is made under a temporary name and published already
// held, so a lock file nobody holds is always a dead program's.
QByteArray sessionLockFile(const QString &dir, const QString &id)
{
    // For id "4242-00a1b2c3": dir + "session-4242-00a1b2c3.lock".
    return QFile::encodeName(dir + QStringLiteral("session-") + id + QStringLiteral(".lock"));
}

// At a normal exit the destructor removes this process's lock files and closes their descriptors.
// After a kill nothing runs, the kernel drops the flock with the process, and the file left unheld
// is removed by sessionRunning.
struct SessionLocks
{
    QHash<QString, int> held; // state folder -> descriptor
    ~SessionLocks()
    {
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            ::unlink(sessionLockFile(it.key(), sessionId()).constData());
            ::close(it.value());
        }
    }
};

SessionLocks &sessionLocks()
{
    static SessionLocks locks;
    return locks;
}

// Done once per folder. The ".new" name is opened with O_EXCL and locked before the rename, so the
// published name never exists unheld. On failure no lock is kept, the ".new" file is removed, and
// writeRecovery goes on writing the copy.
void holdSessionLock(const QString &dir)
{
    if (sessionLocks().held.contains(dir))
        return;
    const QByteArray file = sessionLockFile(dir, sessionId());
    const QByteArray fresh = file + ".new";
    const int fd = ::open(fresh.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(fresh.constData(), file.constData()) != 0) {
        ::unlink(fresh.constData());
        ::close(fd);
        return;
    }
    sessionLocks().held.insert(dir, fd);
}

// Whether the program of session id, which kept copies in dir, still runs;
// the lock of one that was killed is removed on the way.
bool sessionRunning(const QString &dir, const QString &id)
{
    // A missing lock file means no running owner. A shared non-blocking flock fails with
    // EWOULDBLOCK only while another process holds the exclusive lock; any other outcome counts as
    // dead and removes the file, and close drops the shared lock taken.
    const QByteArray file = sessionLockFile(dir, id);
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held)
        ::unlink(file.constData());
    ::close(fd);
    return held;
}
#endif

} // namespace

// For example dir + "recuperation-" + 24 hex digits + "-4242-00a1b2c3.dat"; "" when there is no
// state folder.
QString recoveryFileOf(const QString &book)
{
    const QString dir = path();
    if (dir.isEmpty())
        return {};
    return dir + RecoveryPrefix + keyOf(book) + u'-' + sessionId() + QStringLiteral(".dat");
}

std::optional<Recovery> readRecoveryFile(const QString &book, const QString &file)
{
    if (file.isEmpty())
        return std::nullopt;
    // The companion file names the book, so that two paths never share a copy.
    const std::optional<QByteArray> about = readOwn(file + QStringLiteral(".bottin"), MaxRecordBytes);
    if (!about)
        return std::nullopt;
    // The companion reads "path\nbase\n": fewer than two fields means no newline at all, and a
    // path other than book's rejects the copy.
    const QList<QByteArray> fields = about->split('\n');
    if (fields.size() < 2 || QString::fromUtf8(fields[0]) != QFileInfo(book).absoluteFilePath())
        return std::nullopt;
    Recovery r;
    // The copy is read with the larger book limit, and its time is kept for the oldest-first order
    // of readRecoveries.
    const std::optional<QByteArray> data = readOwn(file, MaxReadBytes, &r.mtimeNs);
    if (!data)
        return std::nullopt;
    r.file = file;
    r.data = *data;
    r.base = QString::fromUtf8(fields[1]);
    return r;
}

std::optional<Recovery> readRecovery(const QString &book)
{
    return readRecoveryFile(book, recoveryFileOf(book));
}

// Takes the single-copy name, this process's own name, and another session's name only when its
// process number is above zero and, on Unix, its lock is not held. Unreadable or foreign copies
// are left out; the rest come oldest first by mtime.
QList<Recovery> readRecoveries(const QString &book)
{
    const QString dir = path();
    if (dir.isEmpty())
        return {};
    // "recuperation-KEY.dat" (one copy per book, as earlier versions kept it)
    // and "recuperation-KEY-PID-RANDOM.dat".
    const QString stem = RecoveryPrefix + keyOf(book);
    const QString own = FileNamePart(recoveryFileOf(book));
    QList<Recovery> found;
    const QStringList names =
        QDir(dir).entryList({stem + QStringLiteral("*.dat")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name != stem + QStringLiteral(".dat") && name != own) {
            if (!name.startsWith(stem + u'-'))
                continue;
            // Another running copy keeps its list itself.
            const QString session = name.mid(stem.size() + 1).chopped(4);
            const qint64 pid = session.section(u'-', 0, 0).toLongLong();
            if (pid <= 0)
                continue;
#ifdef Q_OS_UNIX
            if (session != sessionId() && sessionRunning(dir, session))
                continue;
#endif
        }
        if (std::optional<Recovery> r = readRecoveryFile(book, dir + name))
            found << *r;
    }
    std::sort(found.begin(), found.end(),
              [](const Recovery &a, const Recovery &b) { return a.mtimeNs < b.mtimeNs; });
#ifdef Q_OS_UNIX
    // The locks killed programs left, whatever book they were about.
    const QStringList locks = QDir(dir).entryList({QStringLiteral("session-*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &lock : locks) {
        // "session-" is 8 characters and ".lock" 5, leaving the id; sessionRunning removes the
        // lock when nobody holds it.
        const QString id = lock.mid(8).chopped(5);
        if (id != sessionId())
            sessionRunning(dir, id);
    }
#endif
    return found;
}

QString writeRecovery(const QString &book, const QByteArray &data, const QString &base)
{
    const QString file = recoveryFileOf(book);
    if (file.isEmpty())
        return {};
#ifdef Q_OS_UNIX
    // The lock comes before any file of this session appears, so another program never sees this
    // copy without a held lock.
    holdSessionLock(path());
#endif
    // The companion is written before the copy, so a copy on disk has its companion beside it,
    // which readRecoveryFile needs.
    if (!writeOwn(file + QStringLiteral(".bottin"),
                  QFileInfo(book).absoluteFilePath().toUtf8() + '\n' + base.toUtf8() + '\n'))
        return {};
    if (!writeOwn(file, data))
        return {};
    return file;
}

void removeRecoveryFile(const QString &file)
{
    if (file.isEmpty())
        return;
    // The copy first: a companion without its copy is nothing.
    QFile::remove(file);
    QFile::remove(file + QStringLiteral(".bottin"));
}

void removeRecovery(const QString &book)
{
    removeRecoveryFile(recoveryFileOf(book));
}

// The line has topic, encoded path, size and time separated by tabs and must match exactly: a file
// rewritten with another size or time gives a new line, and the question is asked again.
bool wasAsked(const QString &topic, const QString &file)
{
    const FileStamp s = stampOf(file);
    const QByteArray line = (topic + u'\t' + encode(file)).toUtf8() + '\t' + QByteArray::number(s.size) + '\t'
                            + QByteArray::number(s.mtimeNs);
    return readRecord(QStringLiteral("questions")).contains(line);
}

void rememberAsked(const QString &topic, const QString &file)
{
    const FileStamp s = stampOf(file);
    // Builds the same line as wasAsked, field for field, or the question would never count as
    // asked.
    appendRecord(QStringLiteral("questions"), (topic + u'\t' + encode(file)).toUtf8() + '\t'
                                                  + QByteArray::number(s.size) + '\t'
                                                  + QByteArray::number(s.mtimeNs));
}

// One journal per book key, shared by every session, unlike recovery copies.
static QString journalFileOf(const QString &book)
{
    const QString dir = path();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("import-") + keyOf(book) + QStringLiteral(".journal");
}

bool writeImportJournal(const QString &book, const QByteArray &data)
{
    const QString file = journalFileOf(book);
    // The path is percent-encoded, so the first line holds no newline of its own and the data
    // follows the first '\n' untouched.
    return !file.isEmpty()
           && writeOwn(file, QFileInfo(book).absoluteFilePath().toUtf8().toPercentEncoding() + '\n' + data);
}

std::optional<QByteArray> readImportJournal(const QString &book)
{
    const QString file = journalFileOf(book);
    if (file.isEmpty())
        return std::nullopt;
    std::optional<QByteArray> data = readOwn(file, MaxReadBytes);
    if (!data)
        return std::nullopt;
    const qsizetype end = data->indexOf('\n');
    // The first line names the book: two paths never share a journal.
    if (end < 0 || QString::fromUtf8(QByteArray::fromPercentEncoding(data->left(end)))
                       != QFileInfo(book).absoluteFilePath())
        return std::nullopt;
    // Everything after the first newline, an empty array when nothing follows.
    return data->mid(end + 1);
}

void removeImportJournal(const QString &book)
{
    const QString file = journalFileOf(book);
    if (!file.isEmpty())
        QFile::remove(file);
}

void deferMessage(const QString &text)
{
    // Percent-encoding keeps a text of several lines on one record line; the same message deferred
    // twice is kept once.
    appendRecord(QStringLiteral("messages"), QUrl::toPercentEncoding(text));
}

QStringList takeDeferredMessages()
{
    const QString dir = path();
    if (dir.isEmpty())
        return {};
    QStringList messages;
    for (const QByteArray &line : readRecord(QStringLiteral("messages")))
        messages << QUrl::fromPercentEncoding(line);
    // The record is removed only when it gave messages.
    if (!messages.isEmpty())
        QFile::remove(dir + QStringLiteral("messages"));
    return messages;
}

void recordBeside(const QString &book, const QString &beside)
{
    appendRecord(QStringLiteral("a-cote"), (encode(book) + u'\t' + encode(beside)).toUtf8());
}

QString besideOf(const QString &book)
{
    // The key ends with the tab, so "/a/b" never matches a line of "/a/bc".
    const QByteArray key = encode(book).toUtf8() + '\t';
    const QList<QByteArray> lines = readRecord(QStringLiteral("a-cote"));
    // Newest line first; a file that is no longer a regular file is passed over for the line
    // before it.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->startsWith(key))
            continue;
        const QString beside = QUrl::fromPercentEncoding(it->mid(key.size()));
        if (QFileInfo(beside).isFile())
            return beside;
    }
    return {};
}

QString keepOlderBackup(const QString &book, const QByteArray &data)
{
    const QString dir = path();
    if (dir.isEmpty())
        return {};
    // For book "List.dat" on its day: dir + "List.dat.YYYY-MM-DD", then ".Bak", "-2.Bak",
    // "-3.Bak"... until a name is free.
    const QString stem = dir + QFileInfo(book).fileName() + u'.' + QDate::currentDate().toString(Qt::ISODate);
    QString file = stem + QStringLiteral(".Bak");
    // isSymLink also catches a link to nothing, for which exists is false, so the write never
    // lands on a dangling link's name.
    for (int n = 2; QFileInfo::exists(file) || QFileInfo(file).isSymLink(); ++n)
        file = stem + QStringLiteral("-%1.Bak").arg(n);
    if (!writeOwn(file, data))
        return {};
    // Noted only after the file was written, so olderBackupOf never names a backup that was not
    // kept.
    appendRecord(QStringLiteral("anciennes-sauvegardes"), (encode(book) + u'\t' + encode(file)).toUtf8());
    return file;
}

QString olderBackupOf(const QString &book)
{
    const QByteArray key = encode(book).toUtf8() + '\t';
    const QList<QByteArray> lines = readRecord(QStringLiteral("anciennes-sauvegardes"));
    // Same search as besideOf: newest first, only files still present.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->startsWith(key))
            continue;
        const QString kept = QUrl::fromPercentEncoding(it->mid(key.size()));
        if (QFileInfo(kept).isFile())
            return kept;
    }
    return {};
}

void forgetOlderBackup(const QString &book)
{
    const QString dir = path();
    if (dir.isEmpty())
        return;
    const QByteArray key = encode(book).toUtf8() + '\t';
    QList<QByteArray> lines = readRecord(QStringLiteral("anciennes-sauvegardes"));
    // Every line of this book goes; when none matched the record is left unwritten, and when none
    // remain it is rewritten empty rather than removed.
    if (lines.removeIf([&](const QByteArray &line) { return line.startsWith(key); }) == 0)
        return;
    writeOwn(dir + QStringLiteral("anciennes-sauvegardes"), lines.isEmpty() ? QByteArray() : lines.join('\n') + '\n');
}

} // namespace StateFolder
