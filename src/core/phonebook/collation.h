#pragma once
// The order of book lines (Windows-1252 bytes): the locale's collation at
// secondary strength (accents count, case does not, punctuation and blanks
// are not ignored, digits compare one by one), then the bytes, so that lines
// which collate equal still have one fixed order.
//
// Two back-ends, one of which the build links: collation_icu.cpp drives ICU
// directly (sort keys made on two threads, a cheap check for books that
// arrive sorted); collation_qt.cpp goes through QCollator where ICU is not
// available or is turned off (-DPARLIVRE_ICU=OFF).
#include <QByteArray>
#include <QList>
#include <QLocale>
#include <memory>
#include <vector>

class Collation
{
public:
    explicit Collation(const QLocale &locale);
    ~Collation();
    Collation(const Collation &) = delete;
    Collation &operator=(const Collation &) = delete;

    // <0, 0, >0 in list order; 0 only for identical lines.
    int compare(const QByteArray &a, const QByteArray &b) const;

    // Puts lines in list order, in place.
    void sort(QList<QByteArray> &lines) const;

private:
    // Lines that collate equal: ordered by their bytes.
    static int byBytes(const QByteArray &a, const QByteArray &b) { return a < b ? -1 : (b < a ? 1 : 0); }

    struct Engine;
    std::unique_ptr<Engine> m_engine;
};
