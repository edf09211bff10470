#include "core/phonebook/bookfile.h"

#include "core/errors.h"

#include <QDir>

#include <algorithm>
#include <cstring>
#include <optional>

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

BookText ReadBook(const QString &path)
{
    return SplitBook(ReadWholeFile(path));
}

void WriteBook(const QString &path, const QList<QByteArray> &lines)
{
    WriteWholeFile(path, JoinBook(lines));
}
