#pragma once
// The command line: the NOSPLASH switch and the book named by a .DAT argument.
#include "core/files/paths.h"

#include <QString>
#include <QStringList>
#include <functional>

// False when an argument equals "NOSPLASH" once a..z are upper-cased.
bool ScanShowSplash(const QStringList &args);

struct BookChoice
{
    QString bookFile;        // dataDir + chosen argument, or dataDir + "List.dat"
    QStringList missing;     // every .DAT argument whose file is missing, in order
};

// The last .DAT argument decides; a missing one falls back to the default
// book. Arguments are always taken relative to dataDir. A name that does not
// exist as written, but as exactly one file in another letter case, stands
// for that file (MatchLetterCase), the default book included; bookFile then
// carries the file's real name. folderFiles lists a folder's files.
BookChoice ResolveBookFile(const QString &dataDir, const QStringList &args,
                           const std::function<bool(const QString &)> &fileExists,
                           const std::function<QStringList(const QString &)> &folderFiles = FolderFileNames);

// True when path names a regular file, or a link to one: a folder, a pipe
// or a device named as a book is taken as missing.
bool IsBookFile(const QString &path);

inline const QString DefaultBookName = QStringLiteral("List.dat");
inline const QString MsgBookArgumentMissing = QStringLiteral(
    "Le fichier portant le nom passé en paramètre de la ligne de commande n'existe pas!  "
    "Le bottin par défaut sera donc utilisé");
