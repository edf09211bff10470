/*
 * Keeps a book's entry lines sorted by a locale's collation and finds entries by their shown name.
 * Lines are sorted by assign and inserted at their collated place by add. findName scans FNV-1a
 * hashes of each line's shown name, held in m_nameKeys in step with m_lines. The keys are built on
 * the first lookup after assign or clear, and insertAt and removeAt update them only while they
 * are valid.
 */
#include "core/phonebook/booklist.h"

#include "core/phonebook/collation.h"
#include "core/phonebook/entryline.h"

#include <cstring>

namespace {

quint32 hashBytes(const char *d, qsizetype n)
{
    quint32 h = 2166136261u; // FNV-1a
    for (qsizetype i = 0; i < n; ++i)
        h = (h ^ static_cast<unsigned char>(d[i])) * 16777619u;
    return h;
}

quint32 nameKey(const QByteArray &line)
{
    const QByteArrayView name = ShownNameView(line);
    return hashBytes(name.data(), name.size());
}

} // namespace

QLocale BookList::collationLocale()
{
    const QLocale sys = QLocale::system();
    // A system locale of C falls back to French of France for collation.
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
    m_collation->sort(lines);
    m_lines = std::move(lines);
    m_nameKeys.clear();
    m_keysValid = false;
}

void BookList::clear()
{
    m_lines.clear();
    m_nameKeys.clear();
    m_keysValid = false;
}

void BookList::insertAt(int index, const QByteArray &line)
{
    m_lines.insert(index, line);
    if (m_keysValid)
        m_nameKeys.insert(index, nameKey(line));
}

void BookList::removeAt(int index)
{
    m_lines.removeAt(index);
    if (m_keysValid)
        m_nameKeys.removeAt(index);
}

int BookList::findName(const QByteArray &name) const
{
    if (!m_keysValid) {
        m_nameKeys.clear();
        m_nameKeys.reserve(m_lines.size());
        for (const QByteArray &l : m_lines)
            m_nameKeys.append(nameKey(l));
        m_keysValid = true;
    }
    const QByteArrayView wanted = TrimmedView(name);
    const quint32 key = hashBytes(wanted.data(), wanted.size());
    const quint32 *keys = m_nameKeys.constData();
    const qsizetype n = m_nameKeys.size();
    for (qsizetype i = 0; i < n; ++i)
        if (keys[i] == key && ShownNameView(m_lines.at(i)) == wanted)
            return int(i);
    return -1;
}

int BookList::insertPosition(const QByteArray &line) const
{
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        // Using <= 0 moves past equal lines, so a new line goes after every line that collates
        // equal to it.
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
    insertAt(pos, line);
    return pos;
}
