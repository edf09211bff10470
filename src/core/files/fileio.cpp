#include "core/files/fileio.h"

#include "core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

ReadableFile::ReadableFile(const QString &path, qint64 maxBytes) : m_path(path)
{
#ifdef Q_OS_UNIX
    errno = 0;
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        throw EFileError(ReadErrorMessage(path, FrenchSystemReason(errno)));
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        fail(FrenchSystemReason(errno));
    if (S_ISDIR(st.st_mode))
        fail(FrenchSystemReason(EISDIR));
    // A named pipe or a device would block the program or never end.
    if (!S_ISREG(st.st_mode))
        fail(QStringLiteral("ce n'est pas un fichier ordinaire"));
    if (st.st_size > maxBytes)
        fail(TooLargeReason(st.st_size, maxBytes));
    m_size = st.st_size;
#else
    if (QFileInfo(path).isDir())
        throw EFileError(ReadErrorMessage(path, FrenchSystemReason(EISDIR)));
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::ReadOnly))
        throw EFileError(ReadErrorMessage(path, m_file.errorString()));
    m_size = m_file.size();
    if (m_size > maxBytes)
        throw EFileError(ReadErrorMessage(path, TooLargeReason(m_size, maxBytes)));
#endif
}

ReadableFile::~ReadableFile()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

qint64 ReadableFile::read(char *buffer, qint64 max)
{
#ifdef Q_OS_UNIX
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, size_t(max));
        if (n >= 0)
            return n;
        if (errno != EINTR)
            throw EFileError(ReadErrorMessage(m_path, FrenchSystemReason(errno)));
    }
#else
    const qint64 n = m_file.read(buffer, max);
    if (n < 0)
        throw EFileError(ReadErrorMessage(m_path, m_file.errorString()));
    return n;
#endif
}

void ReadableFile::fail(const QString &reason)
{
#ifdef Q_OS_UNIX
    // Called from the constructor, whose throw skips the destructor: the
    // descriptor is closed here, or every refused pipe or folder leaks one.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
#endif
    throw EFileError(ReadErrorMessage(m_path, reason));
}

QString FrenchSystemReason(int err)
{
    switch (err) {
    case EACCES:
    case EPERM: return QStringLiteral("permission refusée");
    case ENOENT: return QStringLiteral("le fichier ou le dossier n'existe pas");
    case EISDIR: return QStringLiteral("c'est un dossier, pas un fichier");
    case ENOTDIR: return QStringLiteral("un élément du chemin n'est pas un dossier");
    case ENOSPC: return QStringLiteral("il n'y a plus de place sur le disque");
#ifdef EDQUOT
    case EDQUOT: return QStringLiteral("le quota du disque est atteint");
#endif
    case EFBIG: return QStringLiteral("le fichier dépasse la taille permise");
    case EROFS: return QStringLiteral("le disque est en lecture seule");
    case EIO: return QStringLiteral("erreur d'entrée-sortie du disque");
    case ENAMETOOLONG: return QStringLiteral("le nom est trop long");
    case ELOOP: return QStringLiteral("trop de liens symboliques");
    case EMFILE:
    case ENFILE: return QStringLiteral("trop de fichiers ouverts");
    case EBUSY: return QStringLiteral("le fichier est occupé");
    case EINVAL: return QStringLiteral("nom de fichier non valable");
    default: break;
    }
    return QStringLiteral("erreur système %1").arg(err);
}

QString ReadErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Impossible de lire le fichier « %1 » : %2").arg(QDir::toNativeSeparators(path), reason);
}

QString WriteErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Impossible d'enregistrer le fichier « %1 » : %2").arg(QDir::toNativeSeparators(path), reason);
}

#ifndef Q_OS_UNIX
namespace {

QString reasonFor(int err, const QFileDevice &f)
{
    if (err != 0)
        return FrenchSystemReason(err);
    return f.errorString();
}

void syncFolder(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray dir = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

// Writes all of data to a file opened Unbuffered; returns 0, or the errno
// of the write that failed. Buffered, Qt would drop the rest of a write cut
// short by a full disk or a size limit and still report success.
int writeAll(QFileDevice &f, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        errno = 0;
        const qint64 n = f.write(data.constData() + done, data.size() - done);
        if (n <= 0)
            return errno != 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

// The file's own content replaced; used only where no temporary file can be
// made beside it. When the write fails, the previous content is put back
// as far as the disk allows.
void writeInPlace(const QString &path, const QByteArray &data)
{
    QByteArray previous;
    {
        QFile old(path);
        if (old.open(QIODevice::ReadOnly))
            previous = old.readAll();
    }
    QFile f(path);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw EFileError(WriteErrorMessage(path, reasonFor(errno, f)));
    if (const int err = writeAll(f, data)) {
        if (f.seek(0) && f.resize(0))
            writeAll(f, previous);
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(err)));
    }
#ifdef Q_OS_UNIX
    errno = 0;
    if (::fsync(f.handle()) != 0)
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(errno)));
#endif
}

} // namespace
#endif

QByteArray ReadWholeFile(const QString &path, qint64 maxBytes)
{
    ReadableFile f(path, maxBytes);
    // The size is only a hint: the file may grow or shrink while it is read.
    QByteArray data(qsizetype(std::min(f.size(), maxBytes)) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        if (done == data.size()) {
            if (done > maxBytes)
                throw EFileError(ReadErrorMessage(path, TooLargeReason(done, maxBytes)));
            data.resize(qsizetype(std::min<qint64>(qint64(data.size()) * 2, maxBytes + 1)));
        }
        const qint64 n = f.read(data.data() + done, data.size() - done);
        if (n == 0)
            break;
        done += n;
    }
    data.truncate(done);
    return data;
}

QString TooLargeReason(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("le fichier est trop grand (%1 Mo, au plus %2 Mo)")
        .arg((size + 1024 * 1024 - 1) / (1024 * 1024))
        .arg(maxBytes / (1024 * 1024));
}

ChunkSource WholeData(const QByteArray &data)
{
    return [data](const ChunkSink &put) { put(data.constData(), data.size()); };
}

namespace {

// A link is written through to its target, as editors do; anything else is
// written as named. Throws for a dangling link, whose target the save would
// create wherever it points.
QString writeTarget(const QString &path, const WriteOptions &o = {})
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    if (!info.exists())
        throw EFileError((o.message ? o.message : WriteErrorMessage)(
            path, QStringLiteral("c'est un lien symbolique vers « %1 », qui n'existe pas")
                      .arg(QDir::toNativeSeparators(info.symLinkTarget()))));
    return info.canonicalFilePath();
}

bool folderReadOnly(const QString &target)
{
    // A folder whose owner may not write is read-only, also for root.
    const QFileInfo folder(QFileInfo(target).absolutePath());
    return folder.isDir() && (!folder.isWritable() || !(folder.permissions() & QFileDevice::WriteOwner));
}

#ifndef Q_OS_UNIX
// The replacement keeps the owner of the file it replaces (root saving a
// user's book must not take it over); a failure leaves the writer's own.
void keepOwner(int fd, const QString &target)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (fd >= 0 && ::stat(QFile::encodeName(target).constData(), &st) == 0) {
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Not permitted for others than root: the writer's own owner stays.
        }
        ::fchmod(fd, st.st_mode & 07777);
    }
#else
    Q_UNUSED(fd);
    Q_UNUSED(target);
#endif
}

#endif

#ifndef Q_OS_UNIX
// A file system mounted read-only is said as such, not as a permission.
bool readOnlyFileSystem(const QString &target)
{
#ifdef Q_OS_UNIX
    struct statvfs vfs;
    return ::statvfs(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), &vfs) == 0
           && (vfs.f_flag & ST_RDONLY);
#else
    Q_UNUSED(target);
    return false;
#endif
}
#endif

} // namespace

bool WritesInPlace(const QString &path)
{
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    return !target.isEmpty() && QFileInfo::exists(target) && folderReadOnly(target);
}

#ifndef Q_OS_UNIX
void WriteWholeFile(const QString &path, const QByteArray &data)
{
    if (QFileInfo(path).isDir())
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(EISDIR)));
    const QString target = writeTarget(path);
    const QFileInfo info(target);
    if (info.isDir())
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(EISDIR)));
    // A named pipe or a device is not a book: renaming over it would replace
    // it, writing into it could block.
    if (info.exists() && !info.isFile())
        throw EFileError(WriteErrorMessage(path, QStringLiteral("ce n'est pas un fichier ordinaire")));
    // A file whose owner may not write is read-only, also for root, who
    // could otherwise replace it.
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(readOnlyFileSystem(target) ? EROFS : EACCES)));

    // In a read-only folder an existing book is written in place, nothing new
    // is created there.
    if (folderReadOnly(target)) {
        if (!info.exists())
            throw EFileError(WriteErrorMessage(path, FrenchSystemReason(EACCES)));
        writeInPlace(target, data);
        return;
    }

    QSaveFile f(target);
    f.setDirectWriteFallback(true);
    errno = 0;
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFileError(WriteErrorMessage(path, reasonFor(errno, f)));
    if (info.exists())
        keepOwner(f.handle(), target);
    if (const int err = writeAll(f, data)) {
        f.cancelWriting();
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(err)));
    }
    errno = 0;
    if (!f.commit())
        throw EFileError(WriteErrorMessage(path, reasonFor(errno, f)));
    syncFolder(target);
}

#endif

#ifdef Q_OS_UNIX
namespace {

struct Closer
{
    int fd;
    ~Closer() { ::close(fd); }
};

// Hands the pieces of data to fd; returns 0, or the errno of the write that
// failed.
int writeChunks(int fd, const ChunkSource &data)
{
    int err = 0;
    data([&](const char *p, qsizetype size) {
        while (!err && size > 0) {
            const ssize_t n = ::write(fd, p, size_t(size));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                err = n < 0 ? errno : ENOSPC;
                break;
            }
            p += n;
            size -= n;
        }
        return err == 0;
    });
    return err;
}

QString failure(const WriteOptions &o, const QString &shown, const QString &reason)
{
    return (o.message ? o.message : WriteErrorMessage)(shown, reason);
}

// The file's own content replaced; used only where no temporary file can be
// made beside it. When the write fails, the previous content is put back
// as far as the disk allows.
void writeInPlace(int dirfd, const QByteArray &name, const QString &shown, const ChunkSource &data,
                  const WriteOptions &o)
{
    const int in = ::openat(dirfd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        const int err = errno;
        if (err == ELOOP && !o.linkRefused.isEmpty())
            throw EFileError(o.linkRefused);
        throw EFileError(failure(o, shown, FrenchSystemReason(err)));
    }
    Closer closeIn{in};
    struct stat st;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        throw EFileError(failure(o, shown, QStringLiteral("ce n'est pas un fichier ordinaire")));
    if (st.st_size > MaxReadBytes)
        throw EFileError(failure(o, shown, TooLargeReason(st.st_size, MaxReadBytes)));
    QByteArray previous(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    while (got < previous.size()) {
        const ssize_t n = ::pread(in, previous.data() + got, size_t(previous.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    previous.truncate(got);
    if (::ftruncate(in, 0) != 0)
        throw EFileError(failure(o, shown, FrenchSystemReason(errno)));
    if (const int err = writeChunks(in, data)) {
        if (::ftruncate(in, 0) == 0 && ::lseek(in, 0, SEEK_SET) == 0)
            writeChunks(in, WholeData(previous));
        throw EFileError(failure(o, shown, FrenchSystemReason(err)));
    }
    if (::fsync(in) != 0)
        throw EFileError(failure(o, shown, FrenchSystemReason(errno)));
}

} // namespace

bool WriteFileAt(int dirfd, const QByteArray &name, const QString &shown, const ChunkSource &data,
                 const WriteOptions &o)
{
    struct stat old;
    const bool exists = ::fstatat(dirfd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && o.noReplace)
        return false;
    if (exists && S_ISDIR(old.st_mode))
        throw EFileError(failure(o, shown, FrenchSystemReason(EISDIR)));
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        throw EFileError(failure(o, shown, QStringLiteral("ce n'est pas un fichier ordinaire")));
    // A file whose owner may not write is read-only, also for root.
    if (exists && S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR)) {
        struct statvfs vfs;
        const bool readOnlyDisk = ::fstatvfs(dirfd, &vfs) == 0 && (vfs.f_flag & ST_RDONLY);
        throw EFileError(failure(o, shown, FrenchSystemReason(readOnlyDisk ? EROFS : EACCES)));
    }
    if (o.checkAccess && exists && S_ISREG(old.st_mode) && ::faccessat(dirfd, name.constData(), W_OK, AT_EACCESS) != 0)
        throw EFileError(failure(o, shown, FrenchSystemReason(errno == EROFS ? EROFS : EACCES)));

    // A folder whose owner may not write is read-only, also for root.
    struct stat folder;
    const bool folderWritable = ::fstat(dirfd, &folder) == 0 && (folder.st_mode & S_IWUSR);
    QByteArray tmp;
    int fd = -1;
    errno = EACCES;
    for (int i = 0; folderWritable && i < 100 && fd < 0; ++i) {
        // Short: a name of 248 bytes leaves no room for a suffix.
        tmp = ".parlivre-" + QByteArray::number(quint64(::getpid()) * 1000 + quint64(i), 36) + ".tmp";
        fd = ::openat(dirfd, tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      o.mode >= 0 ? mode_t(o.mode) : mode_t(0666));
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        // A folder where nothing new can be made: an existing regular file
        // is rewritten in place, through its own descriptor.
        if ((err == EACCES || err == EROFS || err == EPERM) && exists && S_ISREG(old.st_mode) && o.inPlace) {
            writeInPlace(dirfd, name, shown, data, o);
            return true;
        }
        throw EFileError(failure(o, shown, FrenchSystemReason(err == EEXIST ? EACCES : err)));
    }
    int err = writeChunks(fd, data);
    if (!err && exists && S_ISREG(old.st_mode)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted for others than root: the writer's own owner stays.
        }
        if (o.mode < 0)
            ::fchmod(fd, old.st_mode & 07777);
    }
    if (!err && o.mode >= 0 && ::fchmod(fd, mode_t(o.mode)) != 0)
        err = errno;
    if (!err && o.durable && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (o.noReplace) {
        // Linked to its own name, which fails on any existing name, a link
        // included: a kill leaves either no file or the whole one.
        if (!err && ::linkat(dirfd, tmp.constData(), dirfd, name.constData(), 0) != 0) {
            err = errno;
#ifdef RENAME_NOREPLACE
            // A file system without hard links: a rename that replaces nothing.
            if ((err == EPERM || err == EOPNOTSUPP)
                && ::renameat2(dirfd, tmp.constData(), dirfd, name.constData(), RENAME_NOREPLACE) == 0) {
                ::fsync(dirfd);
                return true;
            }
            if (err == EPERM || err == EOPNOTSUPP)
                err = errno;
#endif
        }
        ::unlinkat(dirfd, tmp.constData(), 0);
        if (err == EEXIST)
            return false;
        if (err)
            throw EFileError(failure(o, shown, FrenchSystemReason(err)));
        if (o.durable)
            ::fsync(dirfd);
        return true;
    }
    // The rename replaces whatever the name holds now (a link planted since
    // included) and follows nothing.
    if (!err && ::renameat(dirfd, tmp.constData(), dirfd, name.constData()) != 0)
        err = errno;
    if (err) {
        ::unlinkat(dirfd, tmp.constData(), 0);
        throw EFileError(failure(o, shown, FrenchSystemReason(err)));
    }
    if (o.durable)
        ::fsync(dirfd);
    return true;
}

void SyncFileSystem(int dirfd)
{
#ifdef Q_OS_LINUX
    if (::syncfs(dirfd) == 0)
        return;
#endif
    Q_UNUSED(dirfd);
    ::sync();
}

bool WriteFile(const QString &path, const ChunkSource &data, const WriteOptions &o)
{
    QString target = path;
    if (o.followLink) {
        if (QFileInfo(path).isDir())
            throw EFileError(failure(o, path, FrenchSystemReason(EISDIR)));
        // The link is read once; from then on the file is reached from its
        // folder's descriptor, so whatever the name holds at the time of the
        // write is replaced, never written through.
        target = writeTarget(path, o);
    }
    const QFileInfo info(target);
    const int dirfd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        throw EFileError(failure(o, path, FrenchSystemReason(errno)));
    Closer closeDir{dirfd};
    return WriteFileAt(dirfd, QFile::encodeName(info.fileName()), path, data, o);
}

void WriteWholeFile(const QString &path, const ChunkSource &data)
{
    WriteOptions o;
    o.followLink = true;
    o.checkAccess = true;
    WriteFile(path, data, o);
}

void WriteWholeFile(const QString &path, const QByteArray &data)
{
    WriteWholeFile(path, WholeData(data));
}

void ReplaceWholeFile(const QString &path, const ChunkSource &data, int mode)
{
    WriteOptions o;
    o.mode = mode;
    WriteFile(path, data, o);
}

void ReplaceWholeFile(const QString &path, const QByteArray &data, int mode)
{
    ReplaceWholeFile(path, WholeData(data), mode);
}

bool MakePrivateFolder(const QString &dir)
{
    const QString parent = QFileInfo(dir).absolutePath();
    if (!QDir().mkpath(parent))
        return false;
    const QByteArray native = QFile::encodeName(dir);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    // Not a link, not someone else's folder.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}
#else
namespace {
QByteArray joinedData(const ChunkSource &data)
{
    QByteArray bytes;
    data([&](const char *p, qsizetype size) {
        bytes.append(p, size);
        return true;
    });
    return bytes;
}
} // namespace

bool WriteFile(const QString &path, const ChunkSource &data, const WriteOptions &o)
{
    if (o.noReplace && QFileInfo::exists(path))
        return false;
    WriteWholeFile(path, joinedData(data));
    return true;
}

void WriteWholeFile(const QString &path, const ChunkSource &data)
{
    WriteWholeFile(path, joinedData(data));
}

void ReplaceWholeFile(const QString &path, const ChunkSource &data, int mode)
{
    Q_UNUSED(mode);
    WriteWholeFile(path, joinedData(data));
}

void ReplaceWholeFile(const QString &path, const QByteArray &data, int mode)
{
    Q_UNUSED(mode);
    WriteWholeFile(path, data);
}

bool MakePrivateFolder(const QString &dir)
{
    return QDir().mkpath(dir);
}
#endif
