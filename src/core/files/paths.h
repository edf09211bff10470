#pragma once
// Where the program's files live. Paths use '/' (and also '\' and ':' on
// Windows) as separators; a directory is written with its trailing separator.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The running executable's directory, without a trailing separator; computed
// afresh at every call.
QString GetAppDir();

// Everything up to and including the last separator; "" when there is none.
QString DirectoryPart(const QString &path);

// The name and extension after the last separator.
QString FileNamePart(const QString &path);

// From the last dot, when that dot comes after the last separator; else "".
QString ExtractExtension(const QString &path);

// ASCII-only upper-casing: only a..z change.
QString AsciiUpper(const QString &text);

// The backup of a book: its path less the last three characters, then "Bak";
// the cut stops at the folder, so the backup is always beside the book.
QString BackupName(const QString &bookFile);

// True when a trimmed entry name can name a notes file inside the data folder:
// no separator, not "." or "..", no NUL or other control character.
bool IsUsableNoteName(const QString &name);

// True when a name typed for a new book names a file directly inside the
// data folder: not empty, no separator, not "." or "..", no control
// character, and short enough for the file system and the temporary file of
// a save (MaxBookNameBytes once encoded).
constexpr int MaxBookNameBytes = 255 - 7;
bool IsUsableBookName(const QString &name);

bool IsPathSeparator(QChar c);

// True when path is a symbolic link whose target does not lie directly in
// folder (a dangling link included): such a file is never read or written
// through, so that nothing outside the data folder is shown or replaced.
bool LinkLeavesFolder(const QString &path, const QString &folder);

// True when dir (GetAppDir) can be the data folder: an absolute path to an
// existing folder. A program whose folder cannot be found (a path longer than
// the system allows) must not fall back to the file system's root.
bool IsUsableAppDir(const QString &dir);

// Where the program's own files and the user's books are.
//
// A portable program has its help file, RIReva.HLP, beside it (the build
// folder, the folder scripts/run.sh fills, a copy on a USB key): its books
// and notes live in its own folder. An installed program lies in
// <prefix>/bin with its help in <prefix>/share/parlivre (the Debian package:
// /usr/bin, /usr/share/parlivre) and cannot write beside itself: its books
// live in the user's folder, parlivreHome (the PARLIVRE_HOME environment
// variable, taken from the current folder when relative) when not empty,
// else homeDir + "/Parlivre", the folder scripts/run.sh also uses.
struct ProgramFolders
{
    bool installed = false;
    QString dataDir;  // the books' folder, with its trailing separator
    QString helpFile; // RIReva.HLP
};
inline const QString HelpFileName = QStringLiteral("RIReva.HLP");
ProgramFolders FindProgramFolders(const QString &appDir, const QString &homeDir, const QString &parlivreHome);
// The same for this process: GetAppDir(), the home folder, $PARLIVRE_HOME.
ProgramFolders CurrentProgramFolders();

// Creates the books' folder of an installed program, and the folders above
// it, when missing; a folder it creates is the user's alone (0700), one that
// exists is left as it is. Returns "" when dir is a folder, else a French
// message naming it and the reason.
QString MakeDataFolder(const QString &dir);

// The book a command-line tool is given: name as written, from currentDir.
// An installed tool takes a bare name (no folder part) that is not a file of
// currentDir in the books' folder, so that "parlivre-contacts lister
// List.dat" reads the window's book from anywhere.
QString ToolBookPath(const QString &name, const QString &currentDir, const ProgramFolders &folders);

// The names of the files directly in folder (the current folder for ""),
// hidden ones included, folders left out; none when it cannot be listed.
QStringList FolderFileNames(const QString &folder);

// The file that path names when letter case is ignored, for books copied from
// a case-blind disk (LIST.DAT, Amis.DAT). Returns path itself when
// fileExists(path), or when its folder holds no file or more than one file
// whose name equals path's name ignoring letter case; otherwise the folder
// part of path followed by that one file's real name. The folder part is
// taken as written.
QString MatchLetterCase(const QString &path, const std::function<bool(const QString &)> &fileExists,
                        const std::function<QStringList(const QString &)> &folderFiles);
// The same, on the disk.
QString MatchLetterCase(const QString &path);
