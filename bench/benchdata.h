/*
 * Builds a reproducible book of entry lines for the benchmarks. Each entry's name, remark and
 * number are drawn from a QRandomGenerator with a fixed seed, so the same count and seed always
 * give the same lines. The fields are encoded to Windows-1252 before BuildEntryLine lays them out.
 */
#pragma once
// Reproducible books for the benchmarks: French-looking names with accents,
// remarks and numbers, in Windows-1252 entry lines.
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QList>
#include <QRandomGenerator>
#include <QStringList>

inline QList<QByteArray> makeBenchBook(int count, quint32 seed = 1252)
{
    static const QStringList first = {"Élodie", "Jean", "Zoé", "André", "Bénédicte", "Chloé", "Émile", "François",
                                      "Gaëlle", "Hélène", "Ignace", "Jérôme", "Léa", "Mathéo", "Noël", "Océane"};
    static const QStringList last = {"Dupont", "Lefèvre", "Martin", "Bérénger", "Durand", "Moreau", "Lambert",
                                     "Girard", "Roux", "Fournier", "Mercier", "Blanc", "Guérin", "Boyer"};
    static const QStringList remarks = {"bureau", "maison", "ouvert le soir", "cabinet médical", "", "portable",
                                        "Pharmacie du marché", "école"};
    QRandomGenerator rng(seed);
    QList<QByteArray> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        // A name is a list word, a capital letter and a number below 1000, such as "Roux K512".
        QString name = (rng.bounded(2) ? last : first).at(rng.bounded(14)) + u' '
                       + QChar(u'A' + rng.bounded(26)) + QString::number(rng.bounded(1000));
        // About one name in three is lowercased, so the book mixes cases.
        if (rng.bounded(3) == 0)
            name = name.toLower();
        const QString remark = remarks.at(rng.bounded(remarks.size()));
        // The number has the shape "0d dd dddddd", such as "03 07 004512".
        const QString number = QStringLiteral("0%1 %2 %3").arg(rng.bounded(1, 10)).arg(rng.bounded(100), 2, 10, QChar(u'0'))
                                   .arg(rng.bounded(1000000), 6, 10, QChar(u'0'));
        // The name is cut to 20 characters before it is encoded.
        lines << BuildEntryLine(Cp1252::encode(name.left(20)), Cp1252::encode(remark), Cp1252::encode(number));
    }
    return lines;
}
