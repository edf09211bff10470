#include "core/files/cp1252.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <bit>

namespace {

// 0x80..0x9F; undefined positions keep their C1 control code point.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

int byteFor(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (High[i] == u)
            return 0x80 + i;
    return -1;
}

bool isMark(char32_t c)
{
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

bool allEncodable(const QString &s)
{
    for (QChar c : s)
        if (byteFor(c.unicode()) < 0)
            return false;
    return true;
}

char32_t codePointAt(const QString &s, qsizetype i, qsizetype *len)
{
    if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
        *len = 2;
        return QChar::surrogateToUcs4(s[i], s[i + 1]);
    }
    *len = 1;
    return s[i].unicode();
}

// Letters that Unicode gives no decomposition, mostly stroke letters, and
// their closest plain letter; also the breaking variants of the hyphen.
// Sorted by code point.
struct Plain
{
    char32_t letter;
    const char *plain;
};
constexpr Plain PlainLetters[] = {
    {0x0110, "D"},  {0x0111, "d"},  {0x0126, "H"}, {0x0127, "h"}, {0x0131, "i"}, {0x0132, "IJ"},
    {0x0133, "ij"}, {0x0138, "k"},  {0x013F, "L"}, {0x0140, "l"}, {0x0141, "L"}, {0x0142, "l"},
    {0x014A, "N"},  {0x014B, "n"},  {0x0166, "T"}, {0x0167, "t"}, {0x0180, "b"}, {0x0181, "B"},
    {0x0189, "D"},  {0x0197, "I"},  {0x01B5, "Z"}, {0x01B6, "z"}, {0x01E4, "G"}, {0x01E5, "g"},
    {0x0237, "j"},  {0x023A, "A"},  {0x023B, "C"}, {0x023C, "c"}, {0x023D, "L"}, {0x023E, "T"},
    {0x0243, "B"},  {0x0246, "E"},  {0x0247, "e"}, {0x0248, "J"}, {0x0249, "j"}, {0x024C, "R"},
    {0x024D, "r"},  {0x024E, "Y"},  {0x024F, "y"}, {0x0268, "i"}, {0x1D7D, "p"},
    // Dashes that differ from the hyphen only in how lines break at them.
    {0x2010, "-"},  {0x2011, "-"},  {0x2012, "-"}, {0x2043, "-"}, {0x2212, "-"},
    {0x2C65, "a"},  {0x2C66, "t"},
};

QString plainLetter(char32_t c)
{
    const auto it = std::lower_bound(std::begin(PlainLetters), std::end(PlainLetters), c,
                                     [](const Plain &p, char32_t v) { return p.letter < v; });
    if (it == std::end(PlainLetters) || it->letter != c)
        return {};
    return QString::fromLatin1(it->plain);
}

// The decomposed text split into letters, each a base and the marks after it;
// each letter keeps as many of its marks as still compose into characters
// that have a byte. A null text when a letter has no such form.
QString closestLetters(const QString &decomposed)
{
    QString out;
    qsizetype i = 0;
    while (i < decomposed.size()) {
        qsizetype len;
        const char32_t base = codePointAt(decomposed, i, &len);
        if (isMark(base))
            return {};
        const QString baseText = decomposed.mid(i, len);
        i += len;
        QStringList marks;
        while (i < decomposed.size()) {
            const char32_t c = codePointAt(decomposed, i, &len);
            if (!isMark(c))
                break;
            marks << decomposed.mid(i, len);
            i += len;
        }
        // Letters carry a few marks at most; past eight, the rest are dropped.
        const int n = int(qMin<qsizetype>(marks.size(), 8));
        QString found;
        bool ok = false;
        for (int keep = n; keep >= 0 && !ok; --keep) {
            for (unsigned mask = 0; mask < (1u << n) && !ok; ++mask) {
                if (std::popcount(mask) != keep)
                    continue;
                QString candidate = baseText;
                for (int m = 0; m < n; ++m)
                    if (mask & (1u << m))
                        candidate += marks[m];
                candidate = candidate.normalized(QString::NormalizationForm_C);
                if (allEncodable(candidate)) {
                    found = candidate;
                    ok = true;
                }
            }
        }
        if (!ok)
            return {};
        out += found;
    }
    return out;
}

} // namespace

namespace Cp1252 {

void decodeInto(const char *bytes, qsizetype size, char16_t *out)
{
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = b >= 0x80 && b < 0xA0 ? High[b - 0x80] : char16_t(b);
    }
}

QString decode(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    decodeInto(bytes.constData(), bytes.size(), reinterpret_cast<char16_t *>(out.data()));
    return out;
}

QByteArray encode(const QString &text, bool *ok)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    char *bytes = out.data();
    const char16_t *chars = reinterpret_cast<const char16_t *>(text.constData());
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = byteFor(chars[i]);
        if (b < 0)
            all = false;
        bytes[i] = char(b < 0 ? '?' : b);
    }
    if (ok)
        *ok = all;
    return out;
}

bool canEncode(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

QString unencodable(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character to the user.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const QString pair = text.mid(i, 2);
            if (!out.contains(pair))
                out += pair;
            ++i;
            continue;
        }
        if (!canEncode(text[i]) && !out.contains(text[i]))
            out += text[i];
    }
    return out;
}

} // namespace Cp1252

namespace Cp1252 {

QString fold(const QString &text, QString *unkept)
{
    if (unkept)
        unkept->clear();
    if (allEncodable(text))
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        // One letter as typed: a character and the combining marks after it.
        qsizetype len;
        const char32_t base = codePointAt(text, i, &len);
        const qsizetype start = i;
        i += len;
        while (i < text.size()) {
            qsizetype l;
            if (!isMark(codePointAt(text, i, &l)))
                break;
            i += l;
        }
        const QString letter = text.mid(start, i - start);
        const QString composed = letter.normalized(QString::NormalizationForm_C);
        if (allEncodable(composed)) {
            out += composed;
            continue;
        }
        const QString decomposed = letter.normalized(QString::NormalizationForm_D);
        QString near = closestLetters(decomposed);
        if (near.isNull()) {
            // A letter without decomposition: its plain letter from the table,
            // keeping what marks typed after it still compose.
            qsizetype l;
            const QString plain = plainLetter(codePointAt(decomposed, 0, &l));
            if (!plain.isNull())
                near = closestLetters(plain + decomposed.mid(l));
        }
        if (near.isNull()) {
            near = closestLetters(letter.normalized(QString::NormalizationForm_KD));
            // A spacing accent decomposes to a blank and its mark: a blank is
            // no letter for it.
            if (!near.isNull() && near.trimmed().isEmpty() && !QChar::isSpace(base))
                near = QString();
        }
        if (!near.isNull()) {
            out += near;
            continue;
        }
        // Invisible format characters (joiners, direction marks) have nothing
        // to show: they go without a word.
        if (QChar::category(base) == QChar::Other_Format)
            continue;
        const QString shown = text.mid(start, len);
        if (unkept && !unkept->contains(shown))
            *unkept += shown;
    }
    return out;
}

} // namespace Cp1252
