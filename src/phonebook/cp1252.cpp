/*
 * Converts between Windows-1252 bytes and UTF-16, one unit per byte. Bytes below 0x80 and from
 * 0xA0 to 0xFF keep their value as a code point, and 0x80–0x9F go through the High table. Encoding
 * searches that table in reverse, writes '?' for any character it has no byte for, and reports the
 * loss through ok.
 */
#include "phonebook/cp1252.h"

#include <array>

namespace {

// 0x80..0x9F; undefined positions keep their C1 control code point.
constexpr std::array<char16_t, 32> High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Returns -1 for a character with no byte, after a linear search of the 32 table entries.
int byteFor(char16_t u)
{
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int i = 0; i < 32; ++i)
        if (High[i] == u)
            return 0x80 + i;
    return -1;
}

} // namespace

namespace Cp1252 {

// out must have room for size units; no terminator is written.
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
    // The output has the same length as the text, so a surrogate pair becomes two '?' bytes.
    QByteArray out(text.size(), Qt::Uninitialized);
    bool all = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = byteFor(text[i].unicode());
        if (b < 0)
            all = false;
        // For example, U+20AC matches High[0] and is written as 0x80.
        out[i] = char(b < 0 ? '?' : b);
    }
    if (ok)
        *ok = all;
    return out;
}

bool canEncode(QChar c)
{
    return byteFor(c.unicode()) >= 0;
}

// Lists each character with no byte once, in order of first appearance, for a message to the user.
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
        // A lone surrogate fails canEncode and is listed by itself.
        if (!canEncode(text[i]) && !out.contains(text[i]))
            out += text[i];
    }
    return out;
}

} // namespace Cp1252
