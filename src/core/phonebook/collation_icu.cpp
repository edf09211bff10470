// Collation through ICU itself: the engine behind QCollator, used directly so
// that a whole book can be sorted on short sort-key prefixes.
#include "core/phonebook/collation.h"

#include "core/files/cp1252.h"

#include <unicode/ucol.h>
#include <unicode/uiter.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Lines are short; longer ones are decoded into a heap buffer.
struct Decoded
{
    char16_t small[256];
    std::vector<char16_t> large;
    const char16_t *data = nullptr;
    int size = 0;

    void set(const QByteArray &bytes)
    {
        size = int(bytes.size());
        char16_t *dst = small;
        if (size > 256) {
            large.resize(size);
            dst = large.data();
        }
        Cp1252::decodeInto(bytes.constData(), size, dst);
        data = dst;
    }
};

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
    int compare(const QByteArray &a, const Decoded &da, const QByteArray &b, const Decoded &db) const
    {
        const UCollationResult r = ucol_strcoll(collator, reinterpret_cast<const UChar *>(da.data), da.size,
                                                reinterpret_cast<const UChar *>(db.data), db.size);
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : byBytes(a, b));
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

std::vector<qsizetype> Collation::order(const QList<QByteArray> &lines) const
{
    const qsizetype n = lines.size();
    std::vector<qsizetype> out(n);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = i;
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
            return out;
    }

    // Sort on the first 16 bytes of each line's ICU sort key (cheap to make:
    // ICU stops once they are known); only lines whose prefixes tie are
    // compared in full. Keys are made on up to two threads, each with a
    // collator of its own.
    struct Key
    {
        quint64 hi, lo;
        qsizetype index;
    };
    std::vector<Key> keys(n);
    auto makeKeys = [&](qsizetype from, qsizetype to) {
        UCollator *c = openCollator(m_engine->localeName);
        Decoded d;
        for (qsizetype i = from; i < to; ++i) {
            d.set(lines[i]);
            UCharIterator it;
            uiter_setString(&it, reinterpret_cast<const UChar *>(d.data), d.size);
            uint32_t state[2] = {0, 0};
            uint8_t part[16] = {};
            UErrorCode status = U_ZERO_ERROR;
            const int got = ucol_nextSortKeyPart(c, &it, state, part, 16, &status);
            if (U_FAILURE(status) || got < 0)
                std::memset(part, 0, 16);
            quint64 hi = 0, lo = 0;
            for (int j = 0; j < 8; ++j) {
                hi = (hi << 8) | part[j];
                lo = (lo << 8) | part[8 + j];
            }
            keys[i] = {hi, lo, i};
        }
        ucol_close(c);
    };
    const unsigned threads = n >= 4096 ? std::min(2u, std::max(1u, std::thread::hardware_concurrency())) : 1u;
    if (threads > 1) {
        std::thread other(makeKeys, n / 2, n);
        makeKeys(0, n / 2);
        other.join();
    } else {
        makeKeys(0, n);
    }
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
    for (qsizetype i = 0; i < n; ++i)
        out[i] = keys[i].index;
    return out;
}
