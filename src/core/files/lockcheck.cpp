/*
 * Judges what a lock file at a path is, and removes one judged stale. On Unix, InspectLock looks
 * at the name with lstat first, so a link is never followed. An empty folder is removed, and
 * anything other than a regular file counts as Stale. A regular file is opened without following
 * links or blocking, and up to MaxLockBytes are read through that descriptor. Its lines are then
 * parsed: a positive process number on the first line, a host on the third. Off Unix, the lock's
 * mere existence counts as Live, and removal does nothing.
 */
#include "core/files/lockcheck.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A lock holds a process number, the program's name, a host name and an id.
constexpr qsizetype MaxLockBytes = 4096;

} // namespace

#ifdef Q_OS_UNIX
LockState InspectLock(const QString &path, QString *otherHost)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT ? LockState::Absent : LockState::Unusable;
    if (S_ISDIR(st.st_mode))
        return ::rmdir(native.constData()) == 0 || errno == ENOENT ? LockState::Absent : LockState::Unusable;
    if (!S_ISREG(st.st_mode))
        return LockState::Stale;
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? LockState::Absent : LockState::Stale;
    struct stat fst;
    QByteArray data;
    // Only a regular file, as fstat sees it, is read, in one read of at most MaxLockBytes;
    // otherwise data stays empty and parses as Stale.
    if (::fstat(fd, &fst) == 0 && S_ISREG(fst.st_mode)) {
        data.resize(MaxLockBytes);
        const ssize_t n = ::read(fd, data.data(), size_t(data.size()));
        data.resize(n > 0 ? qsizetype(n) : 0);
    }
    ::close(fd);
    const QList<QByteArray> fields = data.split('\n');
    bool ok = false;
    const qint64 pid = fields.value(0).trimmed().toLongLong(&ok);
    // "1234\nparlivre\n" splits into three fields, the last one empty, so it passes with an empty
    // host; "1234" alone gives one field and is Stale.
    if (!ok || pid <= 0 || fields.size() < 3)
        return LockState::Stale;
    const QString host = QString::fromUtf8(fields.value(2).trimmed());
    if (!host.isEmpty() && host != QSysInfo::machineHostName()) {
        if (otherHost)
            *otherHost = host;
        return LockState::OtherHost;
    }
    // Signal 0 only probes; EPERM means the process exists under another user, so the lock is
    // still Live.
    if (::kill(pid_t(pid), 0) == 0 || errno == EPERM)
        return LockState::Live;
    return LockState::Stale;
}

void RemoveStaleLock(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // Where unlink reports EISDIR, the name is a folder, and rmdir removes it only when empty.
    if (::unlink(native.constData()) != 0 && errno == EISDIR)
        ::rmdir(native.constData());
}
#else
LockState InspectLock(const QString &path, QString *)
{
    return QFile::exists(path) ? LockState::Live : LockState::Absent;
}

void RemoveStaleLock(const QString &) {}
#endif
