/*
 * Splits vCard text into content lines and their parts, and turns text into and out of its escaped
 * form. Lines walks the text with a single cursor: take yields raw lines, and unfold joins folded
 * continuations into a caller's buffer. splitProperty then cuts an unfolded line into group, name,
 * parameters and value, all as views into that same text, so the text must outlive them. For
 * writing, writeEscaped encodes UTF-16 straight to escaped UTF-8 in caller storage, escaped wraps
 * it in a new array, and folded wraps the header's fold.
 */
#include "core/interchange/vcardsyntax.h"

#include <QChar>

#include <array>
#include <cstring>

namespace vcard {

namespace {

// Built at compile time with one entry per octet value. Only ASCII letters, digits, '-' and '_'
// are true, so every octet from 128 to 255 is rejected.
constexpr std::array<bool, 256> NameChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return t;
}();

bool isNameChar(char c)
{
    // The cast to unsigned char stops an octet above 127 from becoming a negative index.
    return NameChars[static_cast<unsigned char>(c)];
}

} // namespace

// Returns the text from m_pos up to the first CR or LF, moves m_pos past that end and counts the
// line. For example, "A\r\nB" gives "A" with m_pos 3, then "B" with m_pos 4, which is the end.
QByteArrayView Lines::take()
{
    const char *p = m_data.data();
    const qsizetype n = m_data.size();
    const qsizetype start = m_pos;
    // The next LF is remembered: a text of lone CRs is searched for it only
    // once.
    if (m_nextLf < start) {
        const void *lf = std::memchr(p + start, '\n', size_t(n - start));
        m_nextLf = lf ? static_cast<const char *>(lf) - p : n;
    }
    // The line ends at the first CR before the remembered LF, if there is one. A CR after that LF
    // belongs to a later line.
    qsizetype end = m_nextLf;
    if (const void *cr = std::memchr(p + start, '\r', size_t(end - start)))
        end = static_cast<const char *>(cr) - p;
    qsizetype next = end;
    if (end < n) {
        // A CR directly followed by LF is skipped as one end, while a lone CR or lone LF skips one
        // octet. When end == n nothing is skipped, so a last line without an end leaves m_pos at
        // n.
        if (p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
            ++next;
        ++next;
    }
    m_pos = next;
    ++m_count;
    return QByteArrayView(p + start, end - start);
}

// With no continuation, first comes back unchanged and buffer is not touched. Otherwise the result
// points into buffer and stays valid only until buffer changes. Each continuation loses only its
// first blank or tab: "NOTE:ab" followed by " cd" gives "NOTE:abcd".
QByteArrayView Lines::unfold(QByteArrayView first, QByteArray &buffer)
{
    if (!nextIsContinuation())
        return first;
    buffer.resize(0);
    buffer.append(first);
    while (nextIsContinuation())
        buffer.append(take().sliced(1));
    return buffer;
}

QByteArrayView trimmedBlanks(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    while (b < e && (v[b] == ' ' || v[b] == '\t'))
        ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t'))
        --e;
    return v.sliced(b, e - b);
}

// The name runs up to the first ';' or ':', and the last '.' before that point ends the group, so
// "a.b.TEL:1" gives group "a.b" and name "TEL". The split fails on a line with neither ';' nor
// ':'.
bool splitProperty(QByteArrayView line, Property &h)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    qsizetype dot = -1;
    while (i < n && line[i] != ';' && line[i] != ':') {
        if (line[i] == '.')
            dot = i;
        else if (!isNameChar(line[i]))
            return false;
        ++i;
    }
    // i == dot + 1 catches an empty name, both ":x" (dot -1, i 0) and "item1.:x".
    if (i == n || i == dot + 1)
        return false;
    h.group = dot >= 0 ? line.first(dot) : QByteArrayView();
    h.name = line.sliced(dot + 1, i - dot - 1);
    qsizetype colon = i;
    // A parameter value may be quoted and contain ':', so only a colon outside double quotes ends
    // the parameters. For example, "TEL;X=\"a:b\":1" gives params ";X=\"a:b\"" and value "1".
    if (line[i] == ';') {
        bool quoted = false;
        while (colon < n && (quoted || line[colon] != ':')) {
            if (line[colon] == '"')
                quoted = !quoted;
            ++colon;
        }
        if (colon == n)
            return false;
    }
    // params keeps its leading ';', or is empty when the name ended at ':', which is the shape
    // forEachParam steps through.
    h.params = line.sliced(i, colon - i);
    h.value = line.sliced(colon + 1);
    return true;
}

// Input without a backslash is returned as it is. A backslash at the very end, or before a
// character not listed, is copied unchanged, so "a\\tb" keeps its backslash.
QString unescape(const QString &in)
{
    if (!in.contains(u'\\'))
        return in;
    QString out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 1 < in.size()) {
            const QChar c = in[i + 1];
            if (c == u'n' || c == u'N') {
                out += u'\n';
                ++i;
                continue;
            }
            if (c == u',' || c == u';' || c == u'\\' || c == u':') {
                out += c;
                ++i;
                continue;
            }
        }
        out += in[i];
    }
    return out;
}

// ASCII takes at most 2 octets per unit once escaped. Other BMP characters take at most 3, and a
// surrogate pair takes 4 for its two units, so 4 * text.size() octets always suffice.
char *writeEscaped(char *w, QStringView text)
{
    const qsizetype n = text.size();
    const char16_t *p = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t u = p[i];
        if (u < 0x80) {
            switch (u) {
            case '\\': *w++ = '\\', *w++ = '\\'; break;
            case ',': *w++ = '\\', *w++ = ','; break;
            case ';': *w++ = '\\', *w++ = ';'; break;
            case '\n': *w++ = '\\', *w++ = 'n'; break;
            // For CR LF the LF is skipped, so the pair writes a single "\n" escape, just as a lone
            // CR does.
            case '\r':
                *w++ = '\\', *w++ = 'n';
                if (i + 1 < n && p[i + 1] == u'\n')
                    ++i;
                break;
            default: *w++ = char(u);
            }
            continue;
        }
        // A valid pair becomes one code point. A surrogate without its partner becomes U+FFFD,
        // which takes 3 octets.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            u = QChar::surrogateToUcs4(char16_t(u), p[++i]);
        else if (QChar::isSurrogate(u))
            u = 0xFFFD;
        // Worked examples: U+00E9 gives 0xC3 0xA9, and U+20AC gives 0xE2 0x82 0xAC. The last
        // continuation octet is written below for every length.
        if (u < 0x800) {
            *w++ = char(0xC0 | (u >> 6));
        } else if (u < 0x10000) {
            *w++ = char(0xE0 | (u >> 12));
            *w++ = char(0x80 | ((u >> 6) & 0x3F));
        } else {
            *w++ = char(0xF0 | (u >> 18));
            *w++ = char(0x80 | ((u >> 12) & 0x3F));
            *w++ = char(0x80 | ((u >> 6) & 0x3F));
        }
        *w++ = char(0x80 | (u & 0x3F));
    }
    return w;
}

QByteArray escaped(QStringView text)
{
    // The array is allocated at the worst case, then cut back to the octets actually written.
    QByteArray out(4 * text.size(), Qt::Uninitialized);
    out.truncate(writeEscaped(out.data(), text) - out.constData());
    return out;
}

QByteArray folded(QByteArrayView line)
{
    QByteArray out;
    // Folding adds 3 octets roughly every 75, about size/25 in all, plus 2 for the closing CR LF.
    out.reserve(line.size() + line.size() / 25 + 2);
    fold(line, [&](const char *p, qsizetype n) { out.append(p, n); });
    return out;
}

} // namespace vcard
