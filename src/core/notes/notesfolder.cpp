/*
 * Keeps each entry's notes in a ".txt" file within one data folder. On Unix the folder is opened
 * once, and each operation goes through that descriptor with the *at calls. Symbolic links are
 * followed only when they lead to a name in that same folder. Elsewhere the code works by path
 * with Qt and LinkLeavesFolder. Names arrive as Windows-1252 bytes, and fileName decodes and
 * checks them: an unusable name makes exists, read, rename and remove do nothing, while write and
 * create throw. Failures are thrown as EFileError carrying French messages, and notes are written
 * as whole files.
 */
#include "core/notes/notesfolder.h"

#include "core/errors.h"
#include "core/notes/notefile.h"
#include "core/files/fileio.h"
#include "core/files/cp1252.h"
#include "core/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString Extension = QStringLiteral(".txt");

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
// File names are compared without case on Windows and macOS, both for the extension and for
// sameFileKey.
constexpr Qt::CaseSensitivity NameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity NameCase = Qt::CaseSensitive;
#endif

QString native(const QString &path)
{
    // Paths are only converted for display in messages.
    return QDir::toNativeSeparators(path);
}

QString outsideLinkMessage(const QString &path)
{
    return QStringLiteral("Le fichier de notes « %1 » est un lien vers un fichier situé hors du dossier des "
                          "bottins : Parlivre ne le lit pas et ne le remplace pas.")
        .arg(native(path));
}

QString notWrittenOutsideMessage(const QString &path)
{
    return outsideLinkMessage(path) + QStringLiteral(" Rien n'a été enregistré");
}

QString notRegular()
{
    return QStringLiteral("ce n'est pas un fichier ordinaire");
}

QString renameErrorMessage(const QString &from, const QString &to, const QString &reason)
{
    return QStringLiteral("Impossible de renommer le fichier de notes « %1 » en « %2 » : %3")
        .arg(native(from), native(to), reason);
}

QString removeErrorMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("Impossible de supprimer le fichier de notes « %1 » : %2").arg(native(path), reason);
}

#ifdef Q_OS_UNIX

// A file of the folder reached through the folder's descriptor: a link is
// followed only from name to name inside the folder.
struct Target
{
    QByteArray name;      // the file itself, directly in the folder
    bool exists = false;  // st is valid
    bool outside = false; // a link leaving the folder, or too many links
    struct stat st = {};
};

// Follows a chain of symbolic links from name for up to 8 hops, each read with readlinkat relative
// to the folder. A target counts only as a last component whose folder part, if present, is this
// very folder (same device and inode). Otherwise, an empty or dot target, a target that does not
// fit the buffer, or more than 8 hops all set outside. ENOENT at any step returns with neither
// exists nor outside set, meaning a dangling link inside the folder. Other stat errors throw, as a
// read or write error depending on reading.
Target resolve(int dirFd, const QByteArray &name, const QString &path, bool reading)
{
    Target t;
    t.name = name;
    for (int hops = 0; hops < 8; ++hops) {
        if (::fstatat(dirFd, t.name.constData(), &t.st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int err = errno;
            if (err == ENOENT)
                return t;
            throw EFileError(reading ? ReadErrorMessage(path, FrenchSystemReason(err))
                                     : WriteErrorMessage(path, FrenchSystemReason(err)));
        }
        if (!S_ISLNK(t.st.st_mode)) {
            t.exists = true;
            return t;
        }
        char buf[4096];
        const ssize_t n = ::readlinkat(dirFd, t.name.constData(), buf, sizeof buf);
        // n equal to the buffer size may mean the target was cut off, so it is refused like a link
        // leaving the folder.
        if (n <= 0 || size_t(n) >= sizeof buf)
            break;
        const QByteArray target(buf, n);
        const qsizetype slash = target.lastIndexOf('/');
        // For example, "./b.txt" gives slash 1, dir "." and base "b.txt", so the chain goes on
        // from "b.txt".
        const QByteArray base = target.mid(slash + 1);
        if (base.isEmpty() || base == "." || base == "..")
            break;
        if (slash >= 0) {
            // The link's folder part must be this very folder.
            const QByteArray dir = slash == 0 ? QByteArray("/") : target.left(slash);
            struct stat there;
            struct stat here;
            // dir is followed through links, so two paths that reach the same directory compare
            // equal by device and inode.
            if (::fstatat(dirFd, dir.constData(), &there, 0) != 0 || ::fstat(dirFd, &here) != 0
                || there.st_dev != here.st_dev || there.st_ino != here.st_ino)
                break;
        }
        t.name = base;
    }
    t.exists = false;
    t.outside = true;
    return t;
}

// Reads the opened file whole, at most maxBytes; 0 or the errno.
// Reads up to maxBytes; more is tooLarge, or, with firstPart, left unread.
int readAll(int fd, qint64 maxBytes, QByteArray &out, bool &tooLarge, bool firstPart = false)
{
    // tooLarge is only ever set here, so the caller must start it false. Without firstPart, a
    // chunk that would go past maxBytes sets tooLarge and is dropped. With firstPart, each read
    // asks only for what remains, and reaching maxBytes ends successfully with the rest left
    // unread.
    out.clear();
    char buf[16384];
    for (;;) {
        const size_t want = firstPart ? size_t(qMin<qint64>(qint64(sizeof buf), maxBytes - out.size())) : sizeof buf;
        if (want == 0)
            return 0;
        const ssize_t n = ::read(fd, buf, want);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        if (out.size() + n > maxBytes) {
            tooLarge = true;
            return 0;
        }
        out.append(buf, n);
    }
}

QByteArray encoded(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

#endif

} // namespace

NotesFolder::NotesFolder(const QString &dataDir) : m_folder(dataDir)
{
#ifdef Q_OS_UNIX
    // An empty dataDir means the current directory. File paths are built as m_folder followed by
    // the file name, with no separator added.
    const QByteArray dir = QFile::encodeName(dataDir.isEmpty() ? QStringLiteral(".") : dataDir);
    m_fd = ::open(dir.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure to open is not thrown here. It is kept and reported by each later operation that
    // needs the descriptor.
    if (m_fd < 0)
        m_openError = errno;
#endif
}

NotesFolder::~NotesFolder()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

// The moved-from object is left with descriptor -1, so its destructor closes nothing.
NotesFolder::NotesFolder(NotesFolder &&other) noexcept
    : m_folder(std::move(other.m_folder)), m_fd(std::exchange(other.m_fd, -1)), m_openError(other.m_openError)
{
}

// Swapping hands this object's old descriptor to other, which closes it when destroyed.
NotesFolder &NotesFolder::operator=(NotesFolder &&other) noexcept
{
    if (this != &other) {
        std::swap(m_folder, other.m_folder);
        std::swap(m_fd, other.m_fd);
        std::swap(m_openError, other.m_openError);
    }
    return *this;
}

bool NotesFolder::isUsableName(const QString &name)
{
    return IsUsableNoteName(name);
}

QString NotesFolder::fileName(const QString &name)
{
    return isUsableName(name) ? name + Extension : QString();
}

QString NotesFolder::sameFileKey(const QString &name)
{
    // For example, "Dupont" and "dupont" give the same key on Windows and macOS, but different
    // keys elsewhere.
    return NameCase == Qt::CaseSensitive ? name : name.toLower();
}

QString NotesFolder::entryName(const QString &fileName)
{
    // "x.txt" gives "x", and on case-insensitive systems so does "x.TXT". ".txt" alone, other
    // extensions and names failing isUsableName give an empty name.
    if (fileName.size() <= Extension.size() || !fileName.endsWith(Extension, NameCase))
        return {};
    const QString name = fileName.chopped(Extension.size());
    return isUsableName(name) ? name : QString();
}

QString NotesFolder::path(const QByteArray &name) const
{
    const QString file = fileName(Cp1252::decode(name));
    return file.isEmpty() ? QString() : m_folder + file;
}

#ifdef Q_OS_UNIX

// True only while the held descriptor and the directory now found at the folder path are the same
// one. It is false once the folder has been moved or replaced, or when it never opened.
bool NotesFolder::isCurrent() const
{
    if (m_fd < 0)
        return false;
    struct stat held, named;
    const QByteArray dir = encoded(m_folder.isEmpty() ? QStringLiteral(".") : m_folder);
    return ::fstat(m_fd, &held) == 0 && ::stat(dir.constData(), &named) == 0 && held.st_dev == named.st_dev
           && held.st_ino == named.st_ino;
}

bool NotesFolder::exists(const QByteArray &name) const
{
    const QString file = fileName(Cp1252::decode(name));
    if (file.isEmpty() || m_fd < 0)
        return false;
    struct stat st;
    // The name is followed through links, so a dangling link counts as absent.
    return ::fstatat(m_fd, encoded(file).constData(), &st, 0) == 0;
}

// found is set only after a file was actually opened, so a missing file returns an empty text with
// found false. With maxBytes >= 0, only that many octets are read (capped at MaxReadBytes) and the
// full size goes to fileBytes. A negative maxBytes reads the whole file and throws when it is
// larger than MaxReadBytes.
QString NotesFolder::read(const QByteArray &name, bool *found, qint64 maxBytes, qint64 *fileBytes) const
{
    if (found)
        *found = false;
    const QString file = fileName(Cp1252::decode(name));
    if (file.isEmpty())
        return {};
    const QString where = m_folder + file;
    if (m_fd < 0)
        throw EFileError(ReadErrorMessage(where, FrenchSystemReason(m_openError)));
    // The file itself first (O_NONBLOCK: a named pipe does not hold the
    // open); only a link in its place is followed, within the folder.
    const QByteArray own = encoded(file);
    // With O_NOFOLLOW, a link at the name fails with ELOOP, which sends it through resolve.
    int fd = ::openat(m_fd, own.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        return {};
    if (fd < 0 && errno == ELOOP) {
        const Target t = resolve(m_fd, own, where, true);
        if (t.outside)
            throw EFileError(outsideLinkMessage(where));
        if (!t.exists)
            return {};
        // The resolved name is opened without following links. If it became a link in the
        // meantime, the ELOOP is refused like a link leaving the folder.
        fd = ::openat(m_fd, t.name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP)
            throw EFileError(outsideLinkMessage(where));
    }
    if (fd < 0)
        throw EFileError(ReadErrorMessage(where, FrenchSystemReason(errno)));
    if (found)
        *found = true;
    struct stat st;
    QByteArray bytes;
    int err = 0;
    bool tooLarge = false;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        // A directory is reported through err so that the close below still runs. The non-regular
        // case closes first because it throws at once.
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EFileError(ReadErrorMessage(where, notRegular()));
    } else if (maxBytes >= 0) {
        if (fileBytes)
            *fileBytes = st.st_size;
        err = readAll(fd, qMin(maxBytes, MaxReadBytes), bytes, tooLarge, true);
    } else if (st.st_size > MaxReadBytes) {
        tooLarge = true;
    } else {
        err = readAll(fd, MaxReadBytes, bytes, tooLarge);
    }
    ::close(fd);
    if (tooLarge)
        throw EFileError(ReadErrorMessage(where, TooLargeReason(qMax<qint64>(st.st_size, MaxReadBytes + 1),
                                                                MaxReadBytes)));
    if (err)
        throw EFileError(ReadErrorMessage(where, FrenchSystemReason(err)));
    return NotesText(bytes);
}

void NotesFolder::write(const QByteArray &name, const QString &text, bool durable) const
{
    const QString file = fileName(Cp1252::decode(name));
    if (file.isEmpty())
        throw EFileError(WriteErrorMessage(m_folder + Cp1252::decode(name), FrenchSystemReason(EINVAL)));
    const QString where = m_folder + file;
    // The text is encoded before the descriptor is checked, so an unencodable character is
    // reported even when the folder did not open.
    const QByteArray bytes = NotesBytes(text);
    if (m_fd < 0)
        throw EFileError(WriteErrorMessage(where, FrenchSystemReason(m_openError)));
    // Writing goes to the final name a link inside the folder leads to, so the link itself stays
    // in place. A dangling link's target is created under that target's name.
    const Target t = resolve(m_fd, encoded(file), where, false);
    if (t.outside)
        throw EFileError(notWrittenOutsideMessage(where));
    // Only a regular file this user may write is replaced. Rewritten in
    // place in a read-only folder; otherwise a temporary file beside it,
    // renamed over it: the previous notes stay whole until the new ones are
    // complete.
    WriteOptions o;
    o.checkAccess = true;
    o.durable = durable;
    o.linkRefused = notWrittenOutsideMessage(where);
    WriteFileAt(m_fd, t.name, where, WholeData(bytes), o);
}

void NotesFolder::sync() const
{
    // Does nothing when the folder never opened.
    if (m_fd >= 0)
        SyncFileSystem(m_fd);
}

// Returns false when a file already exists under the name, even when reached through a link.
// Throws when the name is a dangling link. Returns true once the new file is in place.
bool NotesFolder::create(const QByteArray &name, const QString &text, bool durable) const
{
    const QString file = fileName(Cp1252::decode(name));
    if (file.isEmpty())
        throw EFileError(WriteErrorMessage(m_folder + Cp1252::decode(name), FrenchSystemReason(EINVAL)));
    const QString where = m_folder + file;
    const QByteArray bytes = NotesBytes(text);
    if (m_fd < 0)
        throw EFileError(WriteErrorMessage(where, FrenchSystemReason(m_openError)));
    const QByteArray fname = encoded(file);
    struct stat st;
    // The first check, which does not follow links, finds anything at the name. The second follows
    // it, telling a reachable file (false) from a dangling link (throw).
    if (::fstatat(m_fd, fname.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (::fstatat(m_fd, fname.constData(), &st, 0) == 0)
            return false;
        throw EFileError(WriteErrorMessage(where, QStringLiteral("un lien symbolique porte déjà ce nom")));
    }
    // Written whole under a temporary name, then linked to its own name,
    // which fails on any existing name, a link included: a kill leaves either
    // no notes file or the whole one, never a cut one, and nothing is written
    // through a link.
    WriteOptions o;
    o.noReplace = true;
    o.durable = durable;
    if (WriteFileAt(m_fd, fname, where, WholeData(bytes), o))
        return true;
    // WriteFileAt returning false means the name was taken after the check. The same distinction
    // is made again here.
    if (::fstatat(m_fd, fname.constData(), &st, 0) == 0)
        return false;
    throw EFileError(WriteErrorMessage(where, QStringLiteral("un lien symbolique porte déjà ce nom")));
}

// Returns false for an unusable name, for identical names, for a missing source or when the target
// exists. Returns true once the rename is done, and any other failure throws.
bool NotesFolder::rename(const QByteArray &from, const QByteArray &to) const
{
    const QString fromFile = fileName(Cp1252::decode(from));
    const QString toFile = fileName(Cp1252::decode(to));
    if (fromFile.isEmpty() || toFile.isEmpty() || fromFile == toFile || m_fd < 0)
        return false;
    const QByteArray f = encoded(fromFile);
    const QByteArray t = encoded(toFile);
    struct stat st;
    if (::fstatat(m_fd, f.constData(), &st, 0) != 0)
        return false; // no notes (a dangling link has none)
    int err = 0;
#ifdef RENAME_NOREPLACE
    // With RENAME_NOREPLACE, an existing target fails with EEXIST. EINVAL, ENOSYS and ENOTSUP mean
    // the flag or the call is not supported, so the code falls back.
    if (::renameat2(m_fd, f.constData(), m_fd, t.constData(), RENAME_NOREPLACE) == 0)
        return true;
    err = errno;
    if (err == EEXIST)
        return false;
    if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
        throw EFileError(renameErrorMessage(m_folder + fromFile, m_folder + toFile, FrenchSystemReason(err)));
#endif
    // Without an atomic no-replace rename: existing notes are still never
    // replaced knowingly.
    if (::fstatat(m_fd, t.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    if (::renameat(m_fd, f.constData(), m_fd, t.constData()) == 0)
        return true;
    err = errno;
    throw EFileError(renameErrorMessage(m_folder + fromFile, m_folder + toFile, FrenchSystemReason(err)));
}

bool NotesFolder::remove(const QByteArray &name) const
{
    const QString file = fileName(Cp1252::decode(name));
    if (file.isEmpty() || m_fd < 0)
        return false;
    const QByteArray fname = encoded(file);
    // unlinkat removes a link itself and never its target. A missing name returns false, and any
    // other error throws.
    if (::unlinkat(m_fd, fname.constData(), 0) == 0)
        return true;
    const int err = errno;
    if (err == ENOENT)
        return false;
    throw EFileError(removeErrorMessage(m_folder + file, FrenchSystemReason(err)));
}

// Lists entry names whose files end in the extension and pass isUsableName, leaving out
// directories. Links and other non-directories are listed, in the order readdir returns them.
QStringList NotesFolder::list() const
{
    QStringList names;
    if (m_fd < 0)
        return names;
    // A descriptor of its own: the listing must not move the shared one.
    const int fd = ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent *e = ::readdir(dir)) {
        const QString name = entryName(QFile::decodeName(e->d_name));
        if (name.isEmpty())
            continue;
        bool folder = e->d_type == DT_DIR;
        // Some file systems report DT_UNKNOWN. The stat then does not follow links, so a link to a
        // directory is still listed.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            folder = ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folder)
            names << name;
    }
    ::closedir(dir);
    return names;
}

#else // Portable fallback: by path, checked as closely as Qt allows.

bool NotesFolder::isCurrent() const
{
    // Working by path, there is no held folder that could differ from the one at the path.
    return true;
}

bool NotesFolder::exists(const QByteArray &name) const
{
    const QString file = path(name);
    // QFileInfo::exists follows links, so a dangling link counts as absent.
    return !file.isEmpty() && QFileInfo::exists(file);
}

QString NotesFolder::read(const QByteArray &name, bool *found, qint64 maxBytes, qint64 *fileBytes) const
{
    if (found)
        *found = false;
    const QString file = path(name);
    if (file.isEmpty())
        return {};
    // A link leaving the folder is refused before existence is checked.
    if (LinkLeavesFolder(file, m_folder))
        throw EFileError(outsideLinkMessage(file));
    if (!QFileInfo::exists(file))
        return {};
    if (found)
        *found = true;
    // On this path the file is not checked for being a regular file, and fileBytes comes from
    // QFile's size.
    if (maxBytes >= 0) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw EFileError(ReadErrorMessage(file, f.errorString()));
        if (fileBytes)
            *fileBytes = f.size();
        return NotesText(f.read(qMin(maxBytes, MaxReadBytes)));
    }
    return NotesText(ReadWholeFile(file));
}

void NotesFolder::write(const QByteArray &name, const QString &text, bool durable) const
{
    // Durability is not requested on this path.
    Q_UNUSED(durable);
    const QString file = path(name);
    if (file.isEmpty())
        throw EFileError(WriteErrorMessage(m_folder + Cp1252::decode(name), FrenchSystemReason(EINVAL)));
    const QByteArray bytes = NotesBytes(text);
    if (LinkLeavesFolder(file, m_folder))
        throw EFileError(notWrittenOutsideMessage(file));
    WriteWholeFile(file, bytes);
}

void NotesFolder::sync() const {}

bool NotesFolder::create(const QByteArray &name, const QString &text, bool durable) const
{
    Q_UNUSED(durable);
    const QString file = path(name);
    if (file.isEmpty())
        throw EFileError(WriteErrorMessage(m_folder + Cp1252::decode(name), FrenchSystemReason(EINVAL)));
    const QByteArray bytes = NotesBytes(text);
    const QFileInfo info(file);
    // exists follows links, so a dangling link passes this check and is caught by isSymLink just
    // below.
    if (info.exists())
        return false;
    if (info.isSymLink())
        throw EFileError(WriteErrorMessage(file, QStringLiteral("un lien symbolique porte déjà ce nom")));
    WriteOptions o;
    o.noReplace = true;
    return WriteFile(file, WholeData(bytes), o);
}

bool NotesFolder::rename(const QByteArray &from, const QByteArray &to) const
{
    const QString f = path(from);
    const QString t = path(to);
    // False when either name is unusable, the names are equal, the source is missing, or anything,
    // even a dangling link, holds the target name.
    if (f.isEmpty() || t.isEmpty() || f == t || !QFileInfo::exists(f) || QFileInfo::exists(t)
        || QFileInfo(t).isSymLink())
        return false;
    QFile file(f);
    if (!file.rename(t))
        throw EFileError(renameErrorMessage(f, t, file.errorString()));
    return true;
}

bool NotesFolder::remove(const QByteArray &name) const
{
    const QString file = path(name);
    // A dangling link still counts, so it can be removed.
    if (file.isEmpty() || (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()))
        return false;
    QFile f(file);
    if (!f.remove())
        throw EFileError(removeErrorMessage(file, f.errorString()));
    return true;
}

QStringList NotesFolder::list() const
{
    QStringList names;
    const QStringList files =
        QDir(m_folder.isEmpty() ? QStringLiteral(".") : m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &file : files) {
        const QString name = entryName(file);
        if (!name.isEmpty())
            names << name;
    }
    return names;
}

#endif
