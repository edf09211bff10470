// Collation through ICU itself: the engine behind QCollator, used directly so
// that a whole book can be sorted on short sort-key prefixes.
#include "core/phonebook/collation.h"

#include "core/files/cp1252.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

namespace {

// Lines are short; longer ones are decoded into a heap buffer.
struct Decoded
{
    char16_t small[256];
    std::vector<char16_t> large;
    const char16_t *data = nullptr;
    int size = 0;

    void set(QByteArrayView bytes)
    {
        size = int(bytes.size());
        char16_t *dst = small;
        if (size > 256) {
            large.resize(size);
            dst = large.data();
        }
        Cp1252::decodeInto(bytes.data(), size, dst);
        data = dst;
    }
};

// The bytes' own order, as QByteArray's operator< has it.
int compareBytes(QByteArrayView a, QByteArrayView b)
{
    const int c = std::memcmp(a.data(), b.data(), size_t(std::min(a.size(), b.size())));
    if (c != 0)
        return c;
    return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

// The first 16 bytes of the ICU sort key of a decoded line, as two numbers
// that compare as the bytes do (cheap to make: ICU stops once they are known).
void keyPrefix(UCollator *c, const Decoded &d, quint64 &hi, quint64 &lo)
{
    UCharIterator it;
    uiter_setString(&it, reinterpret_cast<const UChar *>(d.data), d.size);
    uint32_t state[2] = {0, 0};
    uint8_t part[16] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int got = ucol_nextSortKeyPart(c, &it, state, part, 16, &status);
    if (U_FAILURE(status) || got < 0)
        std::memset(part, 0, 16);
    hi = lo = 0;
    for (int j = 0; j < 8; ++j) {
        hi = (hi << 8) | part[j];
        lo = (lo << 8) | part[8 + j];
    }
}

// Runs work(from, to) over [0, n) on up to two threads.
template <typename Work>
void onTwoThreads(qsizetype n, Work &&work)
{
    const unsigned threads = n >= 4096 ? std::min(2u, std::max(1u, std::thread::hardware_concurrency())) : 1u;
    if (threads > 1) {
        std::thread other(work, n / 2, n);
        work(0, n / 2);
        other.join();
    } else {
        work(0, n);
    }
}

UCollator *openCollator(const QByteArray &localeName)
{
    UErrorCode status = U_ZERO_ERROR;
    UCollator *c = ucol_open(localeName.constData(), &status);
    if (U_FAILURE(status)) {
        status = U_ZERO_ERROR;
        c = ucol_open("fr_FR", &status);
    }
    ucol_setAttribute(c, UCOL_STRENGTH, UCOL_SECONDARY, &status);
    ucol_setAttribute(c, UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    ucol_setAttribute(c, UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return c;
}

} // namespace

struct Collation::Engine
{
    QByteArray localeName;
    UCollator *collator = nullptr;

    ~Engine() { ucol_close(collator); }

    // List order of two decoded lines: the collation, then the bytes.
    int compare(QByteArrayView a, const Decoded &da, QByteArrayView b, const Decoded &db) const
    {
        const UCollationResult r = ucol_strcoll(collator, reinterpret_cast<const UChar *>(da.data), da.size,
                                                reinterpret_cast<const UChar *>(db.data), db.size);
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : compareBytes(a, b));
    }
};

Collation::Collation(const QLocale &locale) : m_engine(std::make_unique<Engine>())
{
    m_engine->localeName = locale.name().toLatin1();
    m_engine->collator = openCollator(m_engine->localeName);
}

Collation::~Collation() = default;

int Collation::compare(const QByteArray &a, const QByteArray &b) const
{
    Decoded da, db;
    da.set(a);
    db.set(b);
    return m_engine->compare(a, da, b, db);
}

namespace {

// Where a line of one shared block is while the book is sorted: its sort-key
// prefix and its place in the block. It takes the place of the line's own
// QByteArray in the list, so sorting costs no memory beyond the list.
struct SlotKey
{
    quint64 hi, lo;
    quint32 offset, size;
};
static_assert(sizeof(SlotKey) == sizeof(QByteArray) && alignof(SlotKey) <= alignof(QByteArray));

} // namespace

void Collation::sort(QList<QByteArray> &lines) const
{
    const qsizetype n = lines.size();
    // Books are saved in list order, so most arrive sorted: a check of
    // neighbours is much cheaper than keys, and gives up at the first pair out
    // of order.
    Decoded da, db;
    {
        bool sorted = true;
        for (qsizetype i = 1; i < n && sorted; ++i) {
            da.set(lines[i - 1]);
            db.set(lines[i]);
            sorted = m_engine->compare(lines[i - 1], da, lines[i], db) <= 0;
        }
        if (sorted)
            return;
    }

    // Sort on the first 16 bytes of each line's ICU sort key; only lines
    // whose prefixes tie are compared in full. Keys are made on up to two
    // threads, each with a collator of its own.
    //
    // A book as read (SplitBook) is lines of one shared block: each line's
    // QByteArray is replaced in the list itself by its key and its place in
    // the block, the keys are sorted there, and the lines are made again from
    // them in order.
    auto blockOf = [](const QByteArray &l) { return const_cast<QByteArray &>(l).data_ptr().d_ptr(); };
    QArrayData *block = blockOf(lines.constFirst());
    const char *base = nullptr;
    const char *end = nullptr;
    for (const QByteArray &l : lines) {
        if (!block || blockOf(l) != block || l.isEmpty() || l.size() > 256) {
            block = nullptr;
            break;
        }
        if (!base || l.constData() < base)
            base = l.constData();
        if (!end || l.constData() + l.size() > end)
            end = l.constData() + l.size();
    }
    if (block && end - base <= qsizetype(0xffffffffu)) {
        const QByteArray keep = lines.constFirst(); // holds the block meanwhile
        QByteArray *items = lines.data();
        onTwoThreads(n, [&](qsizetype from, qsizetype to) {
            UCollator *c = openCollator(m_engine->localeName);
            Decoded d;
            for (qsizetype i = from; i < to; ++i) {
                const QByteArrayView line(items[i]);
                d.set(line);
                quint64 hi, lo;
                keyPrefix(c, d, hi, lo);
                std::destroy_at(items + i);
                ::new (static_cast<void *>(items + i))
                    SlotKey{hi, lo, quint32(line.data() - base), quint32(line.size())};
            }
            ucol_close(c);
        });
        SlotKey *keys = std::launder(reinterpret_cast<SlotKey *>(items));
        std::sort(keys, keys + n, [&](const SlotKey &x, const SlotKey &y) {
            if (x.hi != y.hi)
                return x.hi < y.hi;
            if (x.lo != y.lo)
                return x.lo < y.lo;
            const QByteArrayView a(base + x.offset, x.size);
            const QByteArrayView b(base + y.offset, y.size);
            da.set(a);
            db.set(b);
            return m_engine->compare(a, da, b, db) < 0;
        });
        for (qsizetype i = 0; i < n; ++i) {
            const SlotKey k = keys[i];
            std::destroy_at(keys + i);
            block->ref();
            ::new (static_cast<void *>(items + i)) QByteArray(QByteArray::DataPointer(
                static_cast<QTypedArrayData<char> *>(block), const_cast<char *>(base + k.offset), k.size));
        }
        return;
    }

    // Lines of several blocks (an import, lines edited): keys beside them.
    struct Key
    {
        quint64 hi, lo;
        qsizetype index;
    };
    std::vector<Key> keys(n);
    onTwoThreads(n, [&](qsizetype from, qsizetype to) {
        UCollator *c = openCollator(m_engine->localeName);
        Decoded d;
        for (qsizetype i = from; i < to; ++i) {
            d.set(lines[i]);
            keys[i].index = i;
            keyPrefix(c, d, keys[i].hi, keys[i].lo);
        }
        ucol_close(c);
    });
    std::sort(keys.begin(), keys.end(), [&](const Key &x, const Key &y) {
        if (x.hi != y.hi)
            return x.hi < y.hi;
        if (x.lo != y.lo)
            return x.lo < y.lo;
        const QByteArray &a = lines[x.index];
        const QByteArray &b = lines[y.index];
        da.set(a);
        db.set(b);
        return m_engine->compare(a, da, b, db) < 0;
    });
    QList<QByteArray> sorted;
    sorted.reserve(n);
    for (const Key &k : keys)
        sorted.append(std::move(lines[k.index]));
    lines = std::move(sorted);
}
