#include "core/phonebook/recovery.h"

#include <QHash>

QList<QByteArray> LinesLacking(const QList<QByteArray> &lines, const QList<QByteArray> &other)
{
    // One list shared by both (nothing changed since one was copied from the
    // other): nothing lacks, and no table of a whole book is built.
    if (lines.constData() == other.constData() && lines.size() == other.size())
        return {};
    QHash<QByteArray, int> have;
    have.reserve(lines.size());
    for (const QByteArray &l : lines)
        ++have[l];
    QList<QByteArray> lacking;
    for (const QByteArray &l : other) {
        auto it = have.find(l);
        if (it != have.end() && *it > 0)
            --*it;
        else
            lacking << l;
    }
    return lacking;
}

QList<QByteArray> MergeLines(QList<QByteArray> lines, const QList<QByteArray> &other, const QByteArray &cutLine)
{
    const QList<QByteArray> lacking = LinesLacking(lines, other);
    if (!cutLine.isEmpty()) {
        for (const QByteArray &l : lacking) {
            if (l.size() > cutLine.size() && l.startsWith(cutLine)) {
                lines.removeOne(cutLine);
                break;
            }
        }
    }
    lines += lacking;
    return lines;
}

bool IsStrictPrefix(const QByteArray &book, const QByteArray &backup)
{
    if (book.isEmpty() || backup.size() <= book.size() || !backup.startsWith(book))
        return false;
    // Cut on a line end: the book ends with one, and what follows in the
    // backup starts a new line.
    return book.endsWith('\n') || book.endsWith('\r');
}
