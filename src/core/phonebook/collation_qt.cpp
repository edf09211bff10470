// Collation through QCollator, where the build has no ICU of its own: the
// same settings as the ICU back-end, with whatever engine Qt was built on.
#include "core/phonebook/collation.h"

#include "core/files/cp1252.h"

#include <QCollator>
#include <QCollatorSortKey>

#include <algorithm>

struct Collation::Engine
{
    QCollator collator;
};

// Case-insensitive, with digit runs compared one by one rather than as numbers, and punctuation
// kept significant.
Collation::Collation(const QLocale &locale) : m_engine(std::make_unique<Engine>())
{
    QCollator &c = m_engine->collator;
    c.setLocale(locale);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    c.setIgnorePunctuation(false);
}

Collation::~Collation() = default;

int Collation::compare(const QByteArray &a, const QByteArray &b) const
{
    // Both lines are decoded on each call, and a collation tie falls to the bytes, so only
    // identical lines give 0.
    const int c = m_engine->collator.compare(Cp1252::decode(a), Cp1252::decode(b));
    return c != 0 ? c : byBytes(a, b);
}

void Collation::sort(QList<QByteArray> &lines) const
{
    const qsizetype n = lines.size();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(n);
    // One key per line, made once, so the n log n comparisons below never decode or collate a line
    // again.
    for (const QByteArray &l : lines)
        keys.push_back(m_engine->collator.sortKey(Cp1252::decode(l)));
    std::vector<qsizetype> order(n);
    for (qsizetype i = 0; i < n; ++i)
        order[i] = i;
    // Indices are sorted rather than lines, so a key tie can still reach both lines' bytes and end
    // in one fixed order.
    std::sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        const int c = keys[x].compare(keys[y]);
        return c != 0 ? c < 0 : byBytes(lines[x], lines[y]) < 0;
    });
    QList<QByteArray> sorted;
    sorted.reserve(n);
    for (qsizetype i : order)
        sorted.append(std::move(lines[i]));
    lines = std::move(sorted);
}
