#include "phonebook/booklist.h"

#include "phonebook/cp1252.h"

#include <QCollatorSortKey>
#include <algorithm>
#include <numeric>
#include <vector>

QLocale BookList::collationLocale()
{
    const QLocale sys = QLocale::system();
    if (sys.language() == QLocale::C)
        return QLocale(QLocale::French, QLocale::France);
    return sys;
}

BookList::BookList() : BookList(collationLocale()) {}

BookList::BookList(const QLocale &locale) : m_collator(locale)
{
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);
}

int BookList::compare(const QByteArray &a, const QByteArray &b) const
{
    const int c = m_collator.compare(Cp1252::decode(a), Cp1252::decode(b));
    if (c != 0)
        return c;
    return a < b ? -1 : (b < a ? 1 : 0);
}

void BookList::assign(QList<QByteArray> lines)
{
    const qsizetype n = lines.size();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const QByteArray &l : std::as_const(lines))
        keys.push_back(m_collator.sortKey(Cp1252::decode(l)));
    std::vector<qsizetype> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const int c = keys[x].compare(keys[y]);
        if (c != 0)
            return c < 0;
        return lines[x] < lines[y];
    });
    QList<QByteArray> sorted;
    sorted.reserve(n);
    for (qsizetype i : order)
        sorted.append(std::move(lines[i]));
    m_lines = std::move(sorted);
}

int BookList::insertPosition(const QByteArray &line) const
{
    const QString text = Cp1252::decode(line);
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const QByteArray &other = m_lines.at(mid);
        int c = m_collator.compare(Cp1252::decode(other), text);
        if (c == 0)
            c = other < line ? -1 : (line < other ? 1 : 0);
        if (c <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int BookList::add(const QByteArray &line)
{
    const int pos = insertPosition(line);
    m_lines.insert(pos, line);
    return pos;
}
