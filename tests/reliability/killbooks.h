#pragma once
// The two versions of the book the kill test saves in turn, built alike by
// the test and by its saving helper.
#include "core/phonebook/entryline.h"

#include <QByteArray>
#include <QList>

inline QList<QByteArray> KillBookLines(int entries, int version)
{
    QList<QByteArray> lines;
    lines.reserve(entries);
    for (int i = 0; i < entries; ++i)
        lines << BuildEntryLine(QByteArray("Nom ") + QByteArray::number(i).rightJustified(6, '0'),
                                QByteArray("version ") + QByteArray::number(version),
                                QByteArray::number(5550000 + i * 7 + version));
    return lines;
}

// The entries the "edit" helper adds one by one.
inline QByteArray KillEditLine(int i)
{
    return BuildEntryLine(QByteArray("Ajout ") + QByteArray::number(i).rightJustified(4, '0'), "saisi",
                          QByteArray::number(4440000 + i));
}
