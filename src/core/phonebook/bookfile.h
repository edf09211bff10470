#pragma once
// Phone-book files: lines of Windows-1252 bytes, each ended by CR LF when
// written. Reading also accepts a lone CR, a lone LF and a last line without
// an end; a NUL byte ends the text.
#include "core/files/fileio.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct BookText
{
    QList<QByteArray> lines;
    // Offset of the NUL byte that ended the text, or -1; bytesIgnored is what
    // followed it and was not read.
    qsizetype nulOffset = -1;
    qsizetype bytesIgnored = 0;
};

BookText SplitBook(const QByteArray &data);
QByteArray JoinBook(const QList<QByteArray> &lines);

// The bytes of a file to write, handed out in pieces of PieceBytes (the last
// one shorter): a book is written from its lines, each followed by CR LF,
// without a copy of it whole in memory.
class BookBytes
{
public:
    static constexpr qsizetype PieceBytes = 64 * 1024;

    // The book file of lines (JoinBook's bytes).
    explicit BookBytes(QList<QByteArray> lines);
    // data as it is.
    explicit BookBytes(QByteArray data);

    qsizetype size() const { return m_size; }
    // Calls put(piece) for each piece in order; stops at the first nonzero
    // result of put and returns it, 0 when every piece was taken.
    int forEachPiece(const std::function<int(QByteArrayView)> &put) const;
    QByteArray joined() const;
    // ContentHash of the bytes (kept from a whole pass of forEachPiece).
    size_t hash() const;
    // The pieces as a source for WriteFileAt (a whole pass keeps the hash).
    ChunkSource source() const;

private:
    QList<QByteArray> m_lines;
    QByteArray m_data;
    bool m_isLines = false;
    qsizetype m_size = 0;
    mutable std::optional<size_t> m_hash;
};

// A hash of a file's bytes: qHash of each piece of BookBytes::PieceBytes,
// each seeded with the hash of those before it (a file of one piece hashes
// as qHash(data, 0)), so that it is the same whether the bytes are held
// whole or handed out in pieces.
size_t ContentHash(QByteArrayView data);

// The lines SplitBook would find in the regular file at path, read by
// pieces; -1 when it cannot be read, is not a regular file, is larger than
// maxBytes or holds a NUL byte.
qsizetype CountFileLines(const QString &path, qint64 maxBytes = MaxReadBytes);

// WriteWholeFile and ReplaceWholeFile (core/files/fileio.h) of a book's
// bytes, handed to the write piece by piece.
void WriteWholeFile(const QString &path, const BookBytes &data);
void ReplaceWholeFile(const QString &path, const BookBytes &data, int mode = -1);

// Shown once at load when a NUL byte cut the book short.
QString NulWarningMessage(const QString &path, const BookText &text);
