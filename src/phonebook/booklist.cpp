/*
 * Keeps phone-book lines, held as Windows-1252 bytes, sorted by the locale's collation at
 * secondary strength, with ties broken by raw byte order so that only identical lines compare
 * equal. Collation wraps ICU when PARLIVRE_ICU is defined and QCollator otherwise, and BookList
 * owns one through a unique_ptr. assign sorts a whole list through Collation::order, while
 * insertPosition and add place a single line by binary search under the same rule. Decoded turns a
 * line into UTF-16 without a heap allocation for lines of up to 256 bytes.
 */
#include "phonebook/booklist.h"

#include "phonebook/cp1252.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#ifdef PARLIVRE_ICU
#include <unicode/ucol.h>
#include <unicode/uiter.h>
#else
#include <QCollator>
#include <QCollatorSortKey>
#endif

namespace {

// Lines are short; longer ones are decoded into a heap buffer.
struct Decoded
{
    // data points into small or large of this same object, and it stays valid only until the next
    // set.
    char16_t small[256];
    std::vector<char16_t> large;
    const char16_t *data = nullptr;
    int size = 0;

    void set(const QByteArray &bytes)
    {
        size = int(bytes.size());
        char16_t *dst = small;
        // Each byte decodes to exactly one UTF-16 unit, so size bytes need size units: a 256-byte
        // line fits small, while a 300-byte line goes to large.
        if (size > 256) {
            large.resize(size);
            dst = large.data();
        }
        Cp1252::decodeInto(bytes.constData(), size, dst);
        data = dst;
    }
};

} // namespace

// The locale's collation at secondary strength (accents count, case does not).
class Collation
{
public:
    // The ICU build keeps the locale name so that open can make further collators, one for each
    // range of keys built in order.
    explicit Collation(const QLocale &locale)
    {
#ifdef PARLIVRE_ICU
        m_name = locale.name().toLatin1();
        m_collator = open();
#else
        m_collator.setLocale(locale);
        m_collator.setCaseSensitivity(Qt::CaseInsensitive);
        // With numeric mode off, digits compare one by one, so "10" sorts before "9".
        m_collator.setNumericMode(false);
        m_collator.setIgnorePunctuation(false);
#endif
    }
    ~Collation()
    {
#ifdef PARLIVRE_ICU
        ucol_close(m_collator);
#endif
    }

    int compare(const QString &a, const QString &b) const
    {
#ifdef PARLIVRE_ICU
        const UCollationResult r = ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(a.constData()), a.size(),
                                                reinterpret_cast<const UChar *>(b.constData()), b.size());
        // Turns ICU's three-way result into -1, 0 or 1.
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
#else
        return m_collator.compare(a, b);
#endif
    }

    // Indices of lines in list order.
    std::vector<qsizetype> order(const QList<QByteArray> &lines) const;

private:
#ifdef PARLIVRE_ICU
    // Falls back to fr_FR when the locale's own name cannot be opened, then sets the same
    // strength, numeric and punctuation rules that the QCollator build uses.
    UCollator *open() const
    {
        UErrorCode status = U_ZERO_ERROR;
        UCollator *c = ucol_open(m_name.constData(), &status);
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = ucol_open("fr_FR", &status);
        }
        ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
        ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
        // Non-ignorable handling weighs spaces and punctuation like letters, matching
        // setIgnorePunctuation(false) in the other build.
        ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
        return c;
    }
    QByteArray m_name;
    UCollator *m_collator = nullptr;
#else
    QCollator m_collator;
#endif
};

#ifdef PARLIVRE_ICU
std::vector<qsizetype> Collation::order(const QList<QByteArray> &lines) const
{
    // Sort on the first 16 bytes of each line's ICU sort key (cheap to make:
    // ICU stops once they are known); only lines whose prefixes tie are
    // compared in full. Keys are made on up to two threads.
    struct Key
    {
        // hi and lo hold the first and next 8 bytes of the key prefix, packed big-endian so that
        // comparing the integers gives the same result as comparing the bytes.
        quint64 hi, lo;
        qsizetype index;
    };
    const qsizetype n = lines.size();
    std::vector<qsizetype> out(n);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = i;
    // Books are saved in list order, so most arrive sorted: a check of
    // neighbours is much cheaper than keys, and gives up at the first pair out
    // of order.
    {
        Decoded da, db;
        bool sorted = true;
        // Each neighbouring pair must collate less, or collate equal with bytes not decreasing,
        // which is the final sort's own rule; the identity order is then the sorted order, as it
        // also is when n is 0 or 1.
        for (qsizetype i = 1; i < n && sorted; ++i) {
            da.set(lines[i - 1]);
            db.set(lines[i]);
            const UCollationResult r = ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(da.data), da.size,
                                                    reinterpret_cast<const UChar *>(db.data), db.size);
            sorted = r == UCOL_LESS || (r == UCOL_EQUAL && !(lines[i] < lines[i - 1]));
        }
        if (sorted)
            return out;
    }
    std::vector<Key> keys(n);
    // Each range opens and closes its own collator, so the two threads share none, and each writes
    // only its own slice of keys.
    auto makeKeys = [&](qsizetype from, qsizetype to) {
        UCollator *c = open();
        Decoded d;
        for (qsizetype i = from; i < to; ++i) {
            d.set(lines[i]);
            UCharIterator it;
            uiter_setString(&it, reinterpret_cast<const UChar *>(d.data), d.size);
            uint32_t state[2] = {0, 0};
            uint8_t part[16] = {};
            UErrorCode status = U_ZERO_ERROR;
            // got is the number of key bytes written; part starts zeroed, so a key shorter than 16
            // bytes is padded.
            const int got = ucol_nextSortKeyPart(c, &it, state, part, 16, &status);
            if (U_FAILURE(status) || got < 0)
                std::memset(part, 0, 16);
            quint64 hi = 0, lo = 0;
            // For example, prefix bytes 01 02 03 04 05 06 07 08 give hi = 0x0102030405060708.
            for (int j = 0; j < 8; ++j) {
                hi = (hi << 8) | part[j];
                lo = (lo << 8) | part[8 + j];
            }
            keys[i] = {hi, lo, i};
        }
        ucol_close(c);
    };
    // A second thread is used only from 4096 lines on; hardware_concurrency may report 0, hence
    // the max with 1, and on a single core everything runs here.
    const unsigned threads = n >= 4096 ? std::min(2u, std::max(1u, std::thread::hardware_concurrency())) : 1u;
    if (threads > 1) {
        // The other thread builds the second half while this one builds the first; join comes
        // before any key is read.
        std::thread other(makeKeys, n / 2, n);
        makeKeys(0, n / 2);
        other.join();
    } else {
        makeKeys(0, n);
    }
    // da and db are reused by the comparator, which std::sort calls only on this thread.
    Decoded da, db;
    std::sort(keys.begin(), keys.end(), [&](const Key &x, const Key &y) {
        if (x.hi != y.hi)
            return x.hi < y.hi;
        if (x.lo != y.lo)
            return x.lo < y.lo;
        // When the prefixes tie, lines are compared in full and then by bytes, which keeps a
        // strict weak order even for lines that collate equal.
        const QByteArray &a = lines[x.index];
        const QByteArray &b = lines[y.index];
        da.set(a);
        db.set(b);
        const UCollationResult r = ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(da.data), da.size,
                                                reinterpret_cast<const UChar *>(db.data), db.size);
        if (r != UCOL_EQUAL)
            return r == UCOL_LESS;
        return a < b;
    });
    for (qsizetype i = 0; i < n; ++i)
        out[i] = keys[i].index;
    return out;
}
#else
// Makes one QCollator sort key per line, once, and sorts the indices by key with a byte-order
// tiebreak; this build has no check for an already sorted list.
std::vector<qsizetype> Collation::order(const QList<QByteArray> &lines) const
{
    const qsizetype n = lines.size();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    for (const QByteArray &l : lines)
        keys.push_back(m_collator.sortKey(Cp1252::decode(l)));
    std::vector<qsizetype> out(n);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = i;
    std::sort(out.begin(), out.end(), [&](qsizetype x, qsizetype y) {
        const int c = keys[x].compare(keys[y]);
        return c != 0 ? c < 0 : lines[x] < lines[y];
    });
    return out;
}
#endif

// A C or POSIX system locale has no language, so collation falls back to French as used in France.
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

// For example, "dupont" and "Dupont" collate equal because case is ignored, so byte order decides
// and "Dupont" comes first, since 'D' (0x44) is less than 'd' (0x64).
int BookList::compare(const QByteArray &a, const QByteArray &b) const
{
    const int c = m_collation->compare(Cp1252::decode(a), Cp1252::decode(b));
    if (c != 0)
        return c;
    return a < b ? -1 : (b < a ? 1 : 0);
}

// lines is taken by value so that its elements can be moved out in sorted order rather than
// copied.
void BookList::assign(QList<QByteArray> lines)
{
    const std::vector<qsizetype> order = m_collation->order(lines);
    QList<QByteArray> sorted;
    sorted.reserve(lines.size());
    for (qsizetype i : order)
        sorted.append(std::move(lines[i]));
    m_lines = std::move(sorted);
}

// Returns an upper bound: c <= 0 moves lo past every line that compares equal or less, so a
// duplicate goes after its twins. With [A, C], inserting B probes C (greater, hi=1) and then A
// (less, lo=1), giving 1.
int BookList::insertPosition(const QByteArray &line) const
{
    // The new line is decoded once, and each probe decodes only the middle line.
    const QString text = Cp1252::decode(line);
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const QByteArray &other = m_lines.at(mid);
        int c = m_collation->compare(Cp1252::decode(other), text);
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
