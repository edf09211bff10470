/*
 * Reads the command line: a NOSPLASH argument turns the splash off, and the last .DAT argument,
 * looked up in dataDir, names the book unless its file is missing.
 */
#include "core/phonebook/cmdline.h"

#include "core/files/paths.h"

#include <QFileInfo>

bool ScanShowSplash(const QStringList &args)
{
    bool show = true;
    for (const QString &a : args)
        if (AsciiUpper(a) == u"NOSPLASH")
            show = false;
    return show;
}

BookChoice ResolveBookFile(const QString &dataDir, const QStringList &args,
                           const std::function<bool(const QString &)> &fileExists,
                           const std::function<QStringList(const QString &)> &folderFiles)
{
    BookChoice out;
    QString chosen;
    for (const QString &a : args) {
        if (AsciiUpper(ExtractExtension(a)) != u".DAT")
            continue;
        chosen = MatchLetterCase(dataDir + a, fileExists, folderFiles);
        // Each .DAT argument overwrites the choice, and a missing one clears it. With a.dat
        // present and b.dat missing, "a.dat b.dat" gives the default book with missing = [b.dat],
        // while "b.dat a.dat" gives a.dat.
        if (!fileExists(chosen)) {
            chosen.clear();
            out.missing.append(a);
        }
    }
    out.bookFile = chosen.isEmpty() ? MatchLetterCase(dataDir + DefaultBookName, fileExists, folderFiles) : chosen;
    return out;
}

bool IsBookFile(const QString &path)
{
    return QFileInfo(path).isFile();
}
