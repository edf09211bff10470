#include "core/files/bookfile.h"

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

namespace {

// Calls line(begin, end) for each line of data, as books are read: CR LF, a
// lone CR or a lone LF end a line, a last line may lack its end, and a NUL
// byte ends the text. Returns where the text ends.
template <typename Line>
qsizetype forEachLine(const QByteArray &data, Line &&line)
{
    qsizetype end = data.indexOf('\0');
    if (end < 0)
        end = data.size();
    const char *p = data.constData();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < end) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            line(start, i);
            if (c == '\r' && i + 1 < end && p[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < end)
        line(start, end);
    return end;
}

} // namespace

BookText SplitBook(const QByteArray &data)
{
    BookText out;
    // Rough guess: most books follow the 68-byte layout.
    out.lines.reserve(data.size() / 70 + 1);
    const char *p = data.constData();
    // The lines share the text's own block, each with its offset and size,
    // rather than a block each: one allocation for the whole book, and no
    // copy. Each line holds a reference to the block, which lives as long as
    // one of them (or a copy of one) does; a line that is changed first gets
    // a block of its own, as any shared QByteArray does. Lines are not
    // followed by a NUL byte: read them with their size.
    QArrayData *block = const_cast<QByteArray &>(data).data_ptr().d_ptr();
    const qsizetype end = forEachLine(data, [&](qsizetype begin, qsizetype stop) {
        if (block && stop > begin) {
            block->ref();
            out.lines.append(QByteArray(QByteArray::DataPointer(static_cast<QTypedArrayData<char> *>(block),
                                                                const_cast<char *>(p + begin), stop - begin)));
        } else {
            out.lines.append(QByteArray(p + begin, stop - begin));
        }
    });
    if (end < data.size()) {
        out.nulOffset = end;
        out.bytesIgnored = data.size() - end;
    }
    return out;
}

namespace {

// A file opened for reading, checked through its own descriptor: what was
// checked is what is read, whatever the name holds by then.
class ReadableFile
{
public:
    // Opens path (a link is followed, as editors do) without blocking on a
    // named pipe; throws EFileError, in French and naming path, unless it is
    // a regular file of at most maxBytes.
    ReadableFile(const QString &path, qint64 maxBytes) : m_path(path)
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
    ~ReadableFile()
    {
#ifdef Q_OS_UNIX
        if (m_fd >= 0)
            ::close(m_fd);
#endif
    }
    ReadableFile(const ReadableFile &) = delete;
    ReadableFile &operator=(const ReadableFile &) = delete;

    qint64 size() const { return m_size; }
    // Up to max bytes into buffer; 0 at the end. Throws on an error.
    qint64 read(char *buffer, qint64 max)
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

private:
    [[noreturn]] void fail(const QString &reason)
    {
        throw EFileError(ReadErrorMessage(m_path, reason));
    }

    QString m_path;
    qint64 m_size = 0;
#ifdef Q_OS_UNIX
    int m_fd = -1;
#else
    QFile m_file;
#endif
};

} // namespace

qsizetype CountFileLines(const QString &path, qint64 maxBytes)
{
    std::optional<ReadableFile> f;
    try {
        f.emplace(path, maxBytes);
    } catch (const EFileError &) {
        return -1;
    }
    // Read by pieces into one small buffer: no copy of the whole file.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qsizetype lines = 0, total = 0;
    char last = '\n';
    bool crPending = false; // a CR ended the previous piece
    for (;;) {
        qint64 n = -1;
        try {
            n = f->read(buffer.data(), buffer.size());
        } catch (const EFileError &) {
            return -1;
        }
        if (n == 0)
            break;
        total += n;
        if (total > maxBytes)
            return -1;
        const char *p = buffer.constData();
        const char *end = p + n;
        if (std::memchr(p, '\0', size_t(n)))
            return -1;
        // Every LF ends a line, and so does every CR not followed by LF.
        lines += std::count(p, end, '\n');
        if (crPending && p[0] != '\n')
            ++lines;
        crPending = false;
        for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\r', size_t(end - q)))); ++q) {
            if (q + 1 == end)
                crPending = true;
            else if (q[1] != '\n')
                ++lines;
        }
        last = end[-1];
    }
    if (crPending)
        ++lines;
    // A last line without its end.
    if (last != '\n' && last != '\r')
        ++lines;
    return lines;
}

QByteArray JoinBook(const QList<QByteArray> &lines)
{
    qsizetype size = 0;
    for (const QByteArray &l : lines)
        size += l.size() + 2;
    QByteArray out;
    out.reserve(size);
    for (const QByteArray &l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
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

QString NulWarningMessage(const QString &path, const BookText &text)
{
    return QStringLiteral("Le fichier « %1 » contient un caractère nul (octet 0) à la position %2 : "
                          "seules les lignes qui le précèdent ont été lues. Les %3 octets qui suivent "
                          "ne sont pas perdus : ce fichier ne sera pas remplacé, les numéros de la liste "
                          "seront enregistrés à côté de lui sous un autre nom.")
        .arg(QDir::toNativeSeparators(path))
        .arg(text.nulOffset)
        .arg(text.bytesIgnored);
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

BookText ReadBook(const QString &path)
{
    return SplitBook(ReadWholeFile(path));
}

namespace {

// A link is written through to its target, as editors do; anything else is
// written as named. Throws for a dangling link, whose target the save would
// create wherever it points.
QString writeTarget(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    if (!info.exists())
        throw EFileError(WriteErrorMessage(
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

} // namespace

bool WritesInPlace(const QString &path)
{
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.canonicalFilePath() : path;
    return !target.isEmpty() && QFileInfo::exists(target) && folderReadOnly(target);
}

#ifdef Q_OS_UNIX
namespace {
void replaceFile(const QString &shown, const QString &target, const QByteArray &data, bool checkAccess,
                 int mode = -1);
}

void WriteWholeFile(const QString &path, const QByteArray &data)
{
    if (QFileInfo(path).isDir())
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(EISDIR)));
    // The link is read once; from then on the file is reached from its
    // folder's descriptor, so whatever the name holds at the time of the
    // write is replaced, never written through.
    replaceFile(path, writeTarget(path), data, true);
}
#else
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

void WriteBook(const QString &path, const QList<QByteArray> &lines)
{
    WriteWholeFile(path, JoinBook(lines));
}

#ifdef Q_OS_UNIX
namespace {

int writeAllFd(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

// Replaces target, reached from its folder's descriptor; messages name
// shown. With checkAccess, a file this user may not write is refused rather
// than replaced by a rename. A mode (0600...) is the file's whatever the old
// one was; without one (-1), the old file's mode stays.
void replaceFile(const QString &path, const QString &target, const QByteArray &data, bool checkAccess, int mode)
{
    const QFileInfo info(target);
    const QByteArray name = QFile::encodeName(info.fileName());
    const int dirfd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(errno)));
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closeDir{dirfd};
    struct stat old;
    const bool exists = ::fstatat(dirfd, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode))
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(EISDIR)));
    if (exists && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        throw EFileError(WriteErrorMessage(path, QStringLiteral("ce n'est pas un fichier ordinaire")));
    // A file whose owner may not write is read-only, also for root.
    if (exists && S_ISREG(old.st_mode) && !(old.st_mode & S_IWUSR))
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(readOnlyFileSystem(target) ? EROFS : EACCES)));
    if (checkAccess && exists && S_ISREG(old.st_mode) && ::faccessat(dirfd, name.constData(), W_OK, AT_EACCESS) != 0)
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(errno == EROFS ? EROFS : EACCES)));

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
                      mode >= 0 ? mode_t(mode) : mode_t(0666));
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int err = errno;
        // A folder where nothing new can be made: an existing regular file
        // is rewritten in place, through its own descriptor.
        if ((err == EACCES || err == EROFS || err == EPERM) && exists && S_ISREG(old.st_mode)) {
            const int in = ::openat(dirfd, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (in < 0)
                throw EFileError(WriteErrorMessage(path, FrenchSystemReason(errno)));
            Closer closeIn{in};
            struct stat st;
            if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MaxReadBytes)
                throw EFileError(WriteErrorMessage(path, QStringLiteral("ce n'est pas un fichier ordinaire")));
            QByteArray previous(qsizetype(st.st_size), Qt::Uninitialized);
            const ssize_t got = ::pread(in, previous.data(), size_t(previous.size()), 0);
            previous.truncate(got > 0 ? qsizetype(got) : 0);
            if (::ftruncate(in, 0) != 0)
                throw EFileError(WriteErrorMessage(path, FrenchSystemReason(errno)));
            if (const int werr = writeAllFd(in, data)) {
                if (::ftruncate(in, 0) == 0 && ::lseek(in, 0, SEEK_SET) == 0)
                    writeAllFd(in, previous);
                throw EFileError(WriteErrorMessage(path, FrenchSystemReason(werr)));
            }
            if (::fsync(in) != 0)
                throw EFileError(WriteErrorMessage(path, FrenchSystemReason(errno)));
            return;
        }
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(err == EEXIST ? EACCES : err)));
    }
    int err = writeAllFd(fd, data);
    if (!err && exists && S_ISREG(old.st_mode)) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            // Not permitted for others than root: the writer's own owner stays.
        }
        if (mode < 0)
            ::fchmod(fd, old.st_mode & 07777);
    }
    if (!err && mode >= 0 && ::fchmod(fd, mode_t(mode)) != 0)
        err = errno;
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    // The rename replaces whatever the name holds now (a link planted since
    // included) and follows nothing.
    if (!err && ::renameat(dirfd, tmp.constData(), dirfd, name.constData()) != 0)
        err = errno;
    if (err) {
        ::unlinkat(dirfd, tmp.constData(), 0);
        throw EFileError(WriteErrorMessage(path, FrenchSystemReason(err)));
    }
    ::fsync(dirfd);
}

} // namespace

void ReplaceWholeFile(const QString &path, const QByteArray &data, int mode)
{
    replaceFile(path, path, data, false, mode);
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
