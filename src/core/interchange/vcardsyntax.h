#pragma once
// The lexical layer of vCard (RFC 2425/2426, RFC 6350), below the reader,
// the writer and the synchronisation's card mapping: content lines and their
// parts, parameters, folding and the text escapes. No meaning here: which
// property says what is the reader's and the mapping's business.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vcard {

// The lines of a vCard text, as views into it: a line ends at its first CR
// or LF (CR LF is one end); a line that starts with a blank or a tab goes on
// the line before it (folding).
class Lines
{
public:
    explicit Lines(QByteArrayView data) : m_data(data) {}

    bool atEnd() const { return m_pos >= m_data.size(); }
    // Where the next line starts in the text.
    qsizetype pos() const { return m_pos; }
    // Lines of the text taken so far (folded parts included).
    int count() const { return m_count; }
    // The next line as it stands, without its end.
    QByteArrayView take();
    // True when the next line goes on the one taken before it.
    bool nextIsContinuation() const
    {
        return m_pos < m_data.size() && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t');
    }
    // first (the line just taken) with the lines that go on it taken and
    // joined in buffer; first itself when none does.
    QByteArrayView unfold(QByteArrayView first, QByteArray &buffer);
    // The next content line, unfolded (take, then unfold).
    QByteArrayView next(QByteArray &buffer) { return unfold(take(), buffer); }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    qsizetype m_nextLf = -1;
    int m_count = 0;
};

// One content line, "[group.]NAME[;params]:value", as views into it.
struct Property
{
    QByteArrayView group;
    QByteArrayView name;
    QByteArrayView params; // from the first ';' to the ':', or empty
    QByteArrayView value;
};

// Splits an unfolded content line. False when the line is no property (a
// name with other characters than letters, digits, '-' and '_', or no ':'
// outside quotes).
bool splitProperty(QByteArrayView line, Property &p);

// ASCII letters compared without case; word is upper case.
template <size_t N>
bool sameWord(QByteArrayView text, const char (&word)[N])
{
    constexpr qsizetype n = qsizetype(N) - 1;
    if (text.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
        if (c != word[i])
            return false;
    }
    return true;
}

// Blanks and tabs taken off both ends.
QByteArrayView trimmedBlanks(QByteArrayView v);

// Calls f(name, value) for each parameter of params (as Property gives
// them); name is empty for a bare 2.1 value ("CELL"); quotes around a value
// are taken off.
template <typename F>
void forEachParam(QByteArrayView params, F f)
{
    const qsizetype n = params.size();
    qsizetype i = 0;
    while (i < n) {
        ++i; // the ';'
        const qsizetype start = i;
        qsizetype eq = -1;
        bool quoted = false;
        while (i < n && (quoted || params[i] != ';')) {
            if (params[i] == '"')
                quoted = !quoted;
            else if (params[i] == '=' && eq < 0 && !quoted)
                eq = i;
            ++i;
        }
        QByteArrayView name = eq < 0 ? QByteArrayView() : trimmedBlanks(params.sliced(start, eq - start));
        QByteArrayView value = trimmedBlanks(eq < 0 ? params.sliced(start, i - start) : params.sliced(eq + 1, i - eq - 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.sliced(1, value.size() - 2);
        f(name, value);
    }
}

// The text escapes of 3.0 and 4.0 undone: \n and \N a line break, \, \; \:
// and \\ the character; a backslash before any other character stays.
QString unescape(const QString &in);

// text as UTF-8 with the text escapes (\\ \, \; and \n for a line break; CR
// LF and a lone CR are one line break), written from w, which has room for
// 4 * text.size() octets; returns the end. A lone surrogate becomes U+FFFD.
char *writeEscaped(char *w, QStringView text);
// The same as a new array.
QByteArray escaped(QStringView text);

// Calls append(data, size) with the pieces of one content line folded at 75
// octets and ended with CR LF: a break never falls inside a UTF-8 sequence,
// and each following part starts with a blank.
template <typename Append>
void fold(QByteArrayView line, Append append)
{
    const char *p = line.data();
    const qsizetype n = line.size();
    qsizetype pos = 0;
    qsizetype room = 75;
    while (n - pos > room) {
        qsizetype cut = pos + room;
        while (cut > pos && (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80)
            --cut;
        append(p + pos, cut - pos);
        append("\r\n ", 3);
        pos = cut;
        room = 74;
    }
    append(p + pos, n - pos);
    append("\r\n", 2);
}

// A content line folded as fold() does, as a new array.
QByteArray folded(QByteArrayView line);

} // namespace vcard
