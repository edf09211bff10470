/*
 * Splits paths into folder, name and extension around the last separator found by lastSeparator,
 * derives backup names, checks names a user types, and locates the program's data and help
 * folders. BackupName, ToolBookPath and MatchLetterCase build on the same splitting.
 * CurrentProgramFolders hands this process's folders to FindProgramFolders, whose result
 * ToolBookPath takes, and MakeDataFolder creates its dataDir.
 */
#include "core/files/paths.h"

#include "core/files/fileio.h"
#include "core/files/cp1252.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/stat.h>
#endif

bool IsPathSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == u'/' || c == u'\\' || c == u':';
#else
    return c == u'/';
#endif
}

namespace {

// Returns the index of the last separator, or -1 when there is none, so callers adding 1 get 0;
// for "a/b/c.dat" it returns 3.
qsizetype lastSeparator(const QString &path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (IsPathSeparator(path[i]))
            return i;
    return -1;
}

} // namespace

QString GetAppDir()
{
    return QCoreApplication::applicationDirPath();
}

QString DirectoryPart(const QString &path)
{
    return path.left(lastSeparator(path) + 1);
}

QString FileNamePart(const QString &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QString ExtractExtension(const QString &path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last separator belongs to a folder: in "dir.x/file" the dot is at 3 and the
    // separator at 5, so the result is "".
    if (dot < 0 || dot < lastSeparator(path))
        return {};
    return path.mid(dot);
}

QString AsciiUpper(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString BackupName(const QString &bookFile)
{
    // The cut never reaches into the folder part: the backup of a book named
    // with fewer than three characters (".b") stays beside it.
    const qsizetype folder = DirectoryPart(bookFile).size();
    // "dir/List.dat" has 12 characters and a 4-character folder, so the cut is at 9, giving
    // "dir/List." and then "dir/List.Bak".
    return bookFile.left(qMax<qsizetype>(folder, bookFile.size() - 3)) + QStringLiteral("Bak");
}

bool IsUsableNoteName(const QString &name)
{
    if (name == u"." || name == u"..")
        return false;
    for (QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127 || IsPathSeparator(c) || c == u'/' || c == u'\\')
            return false;
    return true;
}

bool IsUsableBookName(const QString &name)
{
    if (name.isEmpty() || !IsUsableNoteName(name))
        return false;
#ifdef Q_OS_WIN
    // On Windows, the characters that its file names forbid are refused too.
    for (QChar c : name)
        if (QStringLiteral("<>\"|?*").contains(c))
            return false;
#endif
    // The name must survive the file system's encoding, and fit NAME_MAX of
    // the usual file systems (255 bytes) together with the 7 characters that
    // a save adds for its temporary file (".XXXXXX"); the backup name is as
    // long as the book's.
    const QByteArray encoded = QFile::encodeName(name);
    return QFile::decodeName(encoded) == name && encoded.size() <= MaxBookNameBytes;
}

bool LinkLeavesFolder(const QString &path, const QString &folder)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return false;
    const QString target = info.canonicalFilePath();
    // An empty canonical path means the link does not resolve, so a dangling link counts as
    // leaving the folder.
    if (target.isEmpty())
        return true;
    const QString dir = QFileInfo(folder).canonicalFilePath();
    // Both sides are resolved; a target in a subfolder, or a folder that cannot be resolved,
    // counts as leaving it.
    return dir.isEmpty() || QFileInfo(target).absolutePath() != dir;
}

bool IsUsableAppDir(const QString &dir)
{
    return !dir.isEmpty() && QDir::isAbsolutePath(dir) && QFileInfo(dir).isDir();
}

ProgramFolders FindProgramFolders(const QString &appDir, const QString &homeDir, const QString &parlivreHome)
{
    ProgramFolders f;
    const QString beside = appDir + u'/' + HelpFileName;
    const QString shared = QDir::cleanPath(appDir + QStringLiteral("/../share/parlivre/") + HelpFileName);
    // A help file beside the executable makes it portable, whatever its folder is named.
    f.installed = !QFileInfo::exists(beside) && QFileInfo(appDir).fileName() == u"bin" && QFileInfo::exists(shared);
    if (!f.installed) {
        f.dataDir = appDir + u'/';
        f.helpFile = beside;
        return f;
    }
    const QString dir = parlivreHome.isEmpty() ? homeDir + QStringLiteral("/Parlivre") : parlivreHome;
    // A relative folder is resolved against the current folder at call time; cleanPath drops any
    // trailing separator, so one is added.
    f.dataDir = QDir::cleanPath(QDir::current().absoluteFilePath(dir)) + u'/';
    f.helpFile = shared;
    return f;
}

ProgramFolders CurrentProgramFolders()
{
    return FindProgramFolders(GetAppDir(), QDir::homePath(), qEnvironmentVariable("PARLIVRE_HOME"));
}

QString MakeDataFolder(const QString &dir)
{
    const QString path = QDir::cleanPath(dir);
    const auto failed = [&](const QString &reason) {
        return QStringLiteral("Parlivre ne peut pas créer le dossier de vos bottins « %1 » : %2.")
            .arg(QDir::toNativeSeparators(path), reason);
    };
    const QFileInfo info(path);
    if (info.isDir())
        return {};
    if (info.exists() || info.isSymLink())
        return failed(QStringLiteral("ce nom est déjà pris par un fichier qui n'est pas un dossier"));
#ifdef Q_OS_UNIX
    // The folders above are made as the user's umask says.
    QDir().mkpath(info.absolutePath());
    // EEXIST is let through for a folder made meanwhile; the isDir check below still refuses
    // anything else that took the name.
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return failed(FrenchSystemReason(errno));
#else
    if (!QDir().mkpath(path))
        return failed(QStringLiteral("permission refusée ou disque indisponible"));
#endif
    return QFileInfo(path).isDir() ? QString() : failed(QStringLiteral("le dossier n'a pas pu être créé"));
}

QString ToolBookPath(const QString &name, const QString &currentDir, const ProgramFolders &folders)
{
    const QString here = QFileInfo(QDir(currentDir), name).absoluteFilePath();
    // A portable program, or a name with a folder part, is always taken from currentDir.
    if (!folders.installed || name.isEmpty() || lastSeparator(name) >= 0 || name == u"." || name == u"..")
        return here;
    const QFileInfo info(here);
    // A file or a link, even a dangling one, already in currentDir wins over the books' folder.
    if (info.exists() || info.isSymLink())
        return here;
    return folders.dataDir + name;
}

QStringList FolderFileNames(const QString &folder)
{
    return QDir(folder.isEmpty() ? QStringLiteral(".") : folder)
        .entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
}

QString MatchLetterCase(const QString &path, const std::function<bool(const QString &)> &fileExists,
                        const std::function<QStringList(const QString &)> &folderFiles)
{
    const QString name = FileNamePart(path);
    // An exact match is kept without listing the folder, and so is a path ending in a separator.
    if (name.isEmpty() || fileExists(path))
        return path;
    const QString folder = DirectoryPart(path);
    QString found;
    for (const QString &candidate : folderFiles(folder)) {
        if (candidate.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // With "List.dat" and "LIST.DAT" both present, "list.dat" matches twice and comes back
        // unchanged.
        if (!found.isEmpty())
            return path; // several: only the exact name counts
        found = candidate;
    }
    // Only the last component's letter case is corrected.
    return found.isEmpty() ? path : folder + found;
}

QString MatchLetterCase(const QString &path)
{
    return MatchLetterCase(path, [](const QString &p) { return QFileInfo::exists(p); }, FolderFileNames);
}
