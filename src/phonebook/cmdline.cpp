/*
 * Reads the command line to decide whether the splash is shown (it is hidden by NOSPLASH in any
 * letter case) and which .DAT book in dataDir is opened, collecting the .DAT names that do not
 * exist.
 */
#include "phonebook/cmdline.h"

#include "phonebook/paths.h"

bool ScanShowSplash(const QStringList &args)
{
    bool show = true;
    for (const QString &a : args)
        if (AsciiUpper(a) == u"NOSPLASH")
            show = false;
    return show;
}

BookChoice ResolveBookFile(const QString &dataDir, const QStringList &args,
                           const std::function<bool(const QString &)> &fileExists)
{
    BookChoice out;
    QString chosen;
    // The last .DAT argument decides: a missing file clears the choice and is recorded, so a
    // missing last one falls back to DefaultBookName even after an existing one.
    for (const QString &a : args) {
        if (AsciiUpper(ExtractExtension(a)) != u".DAT")
            continue;
        chosen = a;
        if (!fileExists(dataDir + a)) {
            chosen.clear();
            out.missing.append(a);
        }
    }
    // dataDir is joined to the name with no separator added.
    out.bookFile = dataDir + (chosen.isEmpty() ? DefaultBookName : chosen);
    return out;
}
