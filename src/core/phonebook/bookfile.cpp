#include "core/phonebook/bookfile.h"

#include "core/errors.h"

#include <QDir>

#include <QHash>

#include <algorithm>
#include <cstring>
#include <memory>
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
    // The next CR and the next LF, each looked for again only once passed
    // (memchr rather than a byte at a time; a file of one kind of end is
    // still read once).
    auto next = [&](char c, qsizetype from) {
        const void *at = std::memchr(p + from, c, size_t(end - from));
        return at ? static_cast<const char *>(at) - p : end;
    };
    qsizetype cr = next('\r', 0), lf = next('\n', 0);
    qsizetype start = 0;
    while (start < end) {
        if (cr < start)
            cr = next('\r', start);
        if (lf < start)
            lf = next('\n', start);
        const qsizetype i = std::min(cr, lf);
        if (i == end)
            break;
        line(start, i);
        start = i + 1;
        if (i == cr && start < end && p[start] == '\n')
            ++start;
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

BookBytes::BookBytes(QList<QByteArray> lines) : m_lines(std::move(lines)), m_isLines(true)
{
    // Read through a const list: the lines stay shared with the caller's.
    for (const QByteArray &l : std::as_const(m_lines))
        m_size += l.size() + 2;
}

BookBytes::BookBytes(QByteArray data) : m_data(std::move(data)), m_size(m_data.size()) {}

int BookBytes::forEachPiece(const std::function<int(QByteArrayView)> &put) const
{
    size_t hash = 0;
    bool first = true;
    auto give = [&](QByteArrayView piece) {
        hash = qHash(piece, hash);
        first = false;
        return put(piece);
    };
    if (!m_isLines) {
        for (qsizetype at = 0; at < m_data.size(); at += PieceBytes)
            if (const int r = give(QByteArrayView(m_data).sliced(at, std::min(PieceBytes, m_data.size() - at))))
                return r;
    } else {
        // Lines are copied into one piece at a time; a line may run over
        // into the next piece.
        const std::unique_ptr<char[]> buffer(new char[PieceBytes]);
        qsizetype used = 0;
        auto add = [&](const char *p, qsizetype n) {
            while (n > 0) {
                const qsizetype take = std::min(n, PieceBytes - used);
                std::memcpy(buffer.get() + used, p, size_t(take));
                used += take;
                p += take;
                n -= take;
                if (used == PieceBytes) {
                    used = 0;
                    if (const int r = give(QByteArrayView(buffer.get(), PieceBytes)))
                        return r;
                }
            }
            return 0;
        };
        for (const QByteArray &l : m_lines) {
            if (const int r = add(l.constData(), l.size()))
                return r;
            if (const int r = add("\r\n", 2))
                return r;
        }
        if (used > 0)
            if (const int r = give(QByteArrayView(buffer.get(), used)))
                return r;
    }
    m_hash = first ? qHash(QByteArrayView(), 0) : hash;
    return 0;
}

QByteArray BookBytes::joined() const
{
    if (!m_isLines)
        return m_data;
    return JoinBook(m_lines);
}

size_t BookBytes::hash() const
{
    if (!m_hash)
        forEachPiece([](QByteArrayView) { return 0; });
    return *m_hash;
}

size_t ContentHash(QByteArrayView data)
{
    if (data.isEmpty())
        return qHash(data, 0);
    size_t hash = 0;
    for (qsizetype at = 0; at < data.size(); at += BookBytes::PieceBytes)
        hash = qHash(data.sliced(at, std::min(BookBytes::PieceBytes, data.size() - at)), hash);
    return hash;
}

ChunkSource BookBytes::source() const
{
    return [this](const ChunkSink &put) {
        forEachPiece([&](QByteArrayView piece) { return put(piece.data(), piece.size()) ? 0 : 1; });
    };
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

void WriteWholeFile(const QString &path, const BookBytes &data)
{
    WriteWholeFile(path, data.source());
}

void ReplaceWholeFile(const QString &path, const BookBytes &data, int mode)
{
    ReplaceWholeFile(path, data.source(), mode);
}
