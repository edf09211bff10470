#include "core/phonebook/booklist.h"

#include "core/phonebook/collation.h"

QLocale BookList::collationLocale()
{
    const QLocale sys = QLocale::system();
    if (sys.language() == QLocale::C)
        return QLocale(QLocale::French, QLocale::France);
    return sys;
}

BookList::BookList() : BookList(collationLocale()) {}

BookList::BookList(const QLocale &locale) : m_locale(locale), m_collation(std::make_unique<Collation>(locale)) {}

BookList::~BookList() = default;
BookList::BookList(BookList &&) noexcept = default;
BookList &BookList::operator=(BookList &&) noexcept = default;

int BookList::compare(const QByteArray &a, const QByteArray &b) const
{
    return m_collation->compare(a, b);
}

void BookList::assign(QList<QByteArray> lines)
{
    const std::vector<qsizetype> order = m_collation->order(lines);
    QList<QByteArray> sorted;
    sorted.reserve(lines.size());
    for (qsizetype i : order)
        sorted.append(std::move(lines[i]));
    m_lines = std::move(sorted);
}

int BookList::insertPosition(const QByteArray &line) const
{
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (m_collation->compare(m_lines.at(mid), line) <= 0)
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
