// The notes-file name rule: for any entry name, NotesFolder::path gives a file
// directly inside the data folder, or no file at all; a usable book name
// also stays inside the folder, and so does its backup.
#include "fuzzcheck.h"
#include "core/notes/notesfolder.h"
#include "core/files/paths.h"

#include <QDir>
#include <QFileInfo>
#include <cstdint>

namespace {

const QString DataDir = QStringLiteral("/tmp/parlivre-fuzz/data/");

bool directlyInside(const QString &path)
{
    // Cleaned the way the file system resolves "." and ".." (no links here).
    const QString clean = QDir::cleanPath(path);
    const QString folder = QDir::cleanPath(DataDir);
    if (!clean.startsWith(folder + u'/'))
        return false;
    const QString rest = clean.mid(folder.size() + 1);
    return !rest.isEmpty() && !rest.contains(u'/') && rest != u"." && rest != u".."
        && clean == QDir::cleanPath(DataDir + FileNamePart(path)) && path.startsWith(DataDir)
        && !path.mid(DataDir.size()).contains(u'/') && !path.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray name(reinterpret_cast<const char *>(data), qsizetype(size));
    static const NotesFolder notes(DataDir);
    const QString file = notes.path(name);
    if (!file.isEmpty()) {
        FUZZ_CHECK(directlyInside(file));
        FUZZ_CHECK(file.endsWith(QStringLiteral(".txt")));
    }

    const QString typed = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    if (IsUsableBookName(typed)) {
        FUZZ_CHECK(directlyInside(DataDir + typed));
        FUZZ_CHECK(directlyInside(BackupName(DataDir + typed)));
        // The encoded name fits one directory entry, with a save's temporary suffix.
        FUZZ_CHECK(QFile::encodeName(typed).size() <= MaxBookNameBytes);
    }
    return 0;
}
