#pragma once
// Taking entries back from another copy of a book (its backup, a recovery
// copy) without losing any of the book's own: a merge adds, never removes.
#include <QByteArray>
#include <QList>

// The lines of other that lines lacks, counted: a line twice in other and
// once in lines is lacking once. In other's order.
QList<QByteArray> LinesLacking(const QList<QByteArray> &lines, const QList<QByteArray> &other);

// lines with what other adds. cutLine, when not empty, is the last line of a
// book cut short: dropped when other holds a line it begins.
QList<QByteArray> MergeLines(QList<QByteArray> lines, const QList<QByteArray> &other,
                             const QByteArray &cutLine = {});

// True when the lines of book are the first lines of backup and backup has
// more: the book was cut on a line end.
bool IsStrictPrefix(const QByteArray &book, const QByteArray &backup);
