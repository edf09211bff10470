/*
 * Picks the reader for a contacts file. A regular file over MaxContactsFileBytes is refused before
 * any byte is read, and input holding nothing but blanks is refused too. The text goes to
 * ReadVCard when it opens with BEGIN:VCARD or the file name says vCard, and to ReadCsv otherwise.
 */
#include "core/interchange/contacts.h"

#include "core/interchange/csv.h"
#include "core/interchange/textdecoding.h"
#include "core/interchange/vcardreader.h"
#include "core/files/fileio.h"
#include "core/files/paths.h"

#include <QFileInfo>

bool IsContactsFileName(const QString &path)
{
    const QString ext = AsciiUpper(ExtractExtension(path));
    return ext == u".VCF" || ext == u".VCARD" || ext == u".CSV";
}

ContactFile ReadContactsFile(const QString &path)
{
    const QFileInfo info(path);
    // Only a regular file is measured; any other path goes straight to ReadWholeFile.
    if (info.isFile() && info.size() > MaxContactsFileBytes)
        throw EImportError(path, 0, QStringLiteral("le fichier dépasse la taille permise (64 Mio)"));
    return ReadContactsData(ReadWholeFile(path), path);
}

ContactFile ReadContactsData(const QByteArray &bytes, const QString &path)
{
    const QByteArray data = interchange::prepareInput(bytes, path);
    bool blank = true;
    for (qsizetype i = 0; i < data.size() && blank; ++i)
        blank = data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n';
    if (blank)
        throw EImportError(path, 0, QStringLiteral("le fichier est vide"));
    const QString ext = AsciiUpper(ExtractExtension(path));
    qsizetype start = 0;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r'
                                   || data[start] == '\n'))
        ++start;
    // Compared without regard to letter case, after the leading blanks skipped above, so a .csv
    // file that holds vCard text is still read as vCard.
    const bool looksVCard = qstrnicmp(data.constData() + start, qMin<qsizetype>(11, data.size() - start),
                                      "BEGIN:VCARD", 11) == 0;
    if (looksVCard || ext == u".VCF" || ext == u".VCARD")
        return ReadVCard(data, path);
    return ReadCsv(data, path);
}
