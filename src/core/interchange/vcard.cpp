/*
 * Reads vCard files into a ContactFile and writes contacts as vCard 3.0. ReadVCard prepares the
 * bytes and, for a large file, cuts them at a card boundary so two Readers work at once; each
 * Reader takes physical lines, joins folded ones, splits each into a Head, decodes its value by
 * encoding and charset, and gathers a Card that addCard turns into one Contact per number.
 * WriteVCard builds each property in a line Output and folds it into the file Output. The remark
 * goes both into X-PARLIVRE-REMARQUE and at the head of NOTE, where addCard strips it again.
 */
#include "core/interchange/vcard.h"

#include "core/interchange/textinput.h"
#include "core/phonebook/cp1252.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <array>
#include <cstring>
#include <exception>
#include <thread>

namespace {

// VCardNote writes this in front of the remark in NOTE; addCard takes it off again on cards that
// also carry X-PARLIVRE-REMARQUE.
const QString RemarkPrefix = QStringLiteral("Remarque : ");

// ASCII letters compared without case; word is upper case.
template <size_t N>
bool sameWord(QByteArrayView text, const char (&word)[N])
{
    // N counts the literal's closing NUL, so n is the word's length; only a-z is raised to upper
    // case, so the word must be given in upper case.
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

QByteArrayView trimmedView(QByteArrayView v)
{
    qsizetype b = 0, e = v.size();
    // Only spaces and tabs are trimmed; other control characters stay.
    while (b < e && (v[b] == ' ' || v[b] == '\t'))
        ++b;
    while (e > b && (v[e - 1] == ' ' || v[e - 1] == '\t'))
        --e;
    return v.sliced(b, e - b);
}

// Built at compile time: letters, digits, '-' and '_', the only characters splitProperty accepts
// in a group or name.
constexpr std::array<bool, 256> NameChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    return t;
}();

bool isNameChar(char c)
{
    return NameChars[static_cast<unsigned char>(c)];
}

enum class Kind { Other, Begin, End, FN, N, Org, Note, Tel, Label, OurRemark };

Kind kindOf(QByteArrayView name)
{
    // Switching on the length first means each name is compared with at most three words;
    // "X-PARLIVRE-REMARQUE" has 19 characters, "X-ABLABEL" 9.
    switch (name.size()) {
    case 1: return sameWord(name, "N") ? Kind::N : Kind::Other;
    case 2: return sameWord(name, "FN") ? Kind::FN : Kind::Other;
    case 3:
        return sameWord(name, "TEL") ? Kind::Tel : sameWord(name, "ORG") ? Kind::Org
                                                 : sameWord(name, "END") ? Kind::End : Kind::Other;
    case 4: return sameWord(name, "NOTE") ? Kind::Note : Kind::Other;
    case 5: return sameWord(name, "BEGIN") ? Kind::Begin : Kind::Other;
    case 9: return sameWord(name, "X-ABLABEL") ? Kind::Label : Kind::Other;
    case 19: return sameWord(name, "X-PARLIVRE-REMARQUE") ? Kind::OurRemark : Kind::Other;
    default: return Kind::Other;
    }
}

// One content line: "[group.]NAME[;params]:value".
struct Head
{
    // Views into the line given to splitProperty, good only while that buffer is.
    QByteArrayView group;
    QByteArrayView name;
    QByteArrayView params; // from the first ';' to the ':', or empty
    QByteArrayView value;
};

// False when the line is no property.
bool splitProperty(QByteArrayView line, Head &h)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    // For "item1.TEL;TYPE=CELL:0612" the loop stops at the ';' at 9 with dot 5: group "item1",
    // name "TEL", params ";TYPE=CELL", value "0612". Only the last dot separates, so earlier dots
    // stay in the group.
    qsizetype dot = -1;
    while (i < n && line[i] != ';' && line[i] != ':') {
        if (line[i] == '.')
            dot = i;
        else if (!isNameChar(line[i]))
            return false;
        ++i;
    }
    // No ';' or ':' at all, or an empty name (a line starting with ':' or a dot just before the
    // ';' or ':'), is no property.
    if (i == n || i == dot + 1)
        return false;
    h.group = dot >= 0 ? line.first(dot) : QByteArrayView();
    h.name = line.sliced(dot + 1, i - dot - 1);
    qsizetype colon = i;
    if (line[i] == ';') {
        bool quoted = false;
        // A ':' between double quotes belongs to a parameter value; an unclosed quote leaves no
        // colon, and the line is no property.
        while (colon < n && (quoted || line[colon] != ':')) {
            if (line[colon] == '"')
                quoted = !quoted;
            ++colon;
        }
        if (colon == n)
            return false;
    }
    h.params = line.sliced(i, colon - i);
    h.value = line.sliced(colon + 1);
    return true;
}

// Calls f(name, value) for each parameter; name is empty for a bare 2.1
// value ("CELL"); quotes around a value are taken off.
template <typename F>
void forEachParam(QByteArrayView params, F f)
{
    const qsizetype n = params.size();
    qsizetype i = 0;
    while (i < n) {
        // params starts at a ';' and each pass ends on the next one or at the end, so this skips
        // the separator. Only the first unquoted '=' splits name from value; commas are not split,
        // so TYPE=WORK,FAX gives one value "WORK,FAX".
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
        QByteArrayView name = eq < 0 ? QByteArrayView() : trimmedView(params.sliced(start, eq - start));
        QByteArrayView value = trimmedView(eq < 0 ? params.sliced(start, i - start) : params.sliced(eq + 1, i - eq - 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.sliced(1, value.size() - 2);
        f(name, value);
    }
}

struct Encoding
{
    bool quotedPrintable = false;
    bool base64 = false;
    QByteArrayView charset;
};

// True when a parameter may be ENCODING or CHARSET (a name starting with e
// or c), or a bare or listed QUOTED-PRINTABLE or BASE64 (a value starting
// with q or b, or quoted). Most parameters (TYPE=CELL, PREF=1) are passed
// over at once.
bool mayHoldEncoding(QByteArrayView params)
{
    const qsizetype n = params.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (params[i] != ';' && params[i] != '=' && params[i] != ',')
            continue;
        // OR with 0x20 lowers ASCII letters. For ";TYPE=CELL;PREF=1" the characters after
        // separators are t, c, p and 1, and c counts only after a ';', so the list is passed over
        // without forEachParam.
        const char c = i + 1 < n ? char(params[i + 1] | 0x20) : 0;
        if (c == 'q' || c == 'b' || c == '"' || c == '"' + 0x20 || (params[i] == ';' && (c == 'e' || c == 'c')))
            return true;
    }
    return false;
}

Encoding encodingOf(QByteArrayView params)
{
    Encoding e;
    if (!mayHoldEncoding(params))
        return e;
    forEachParam(params, [&](QByteArrayView name, QByteArrayView value) {
        // A bare value or one under ENCODING or TYPE names the encoding; "B" alone means base64
        // only under ENCODING. The charset stays a view into params.
        if (name.isEmpty() || sameWord(name, "ENCODING") || sameWord(name, "TYPE")) {
            if (sameWord(value, "QUOTED-PRINTABLE"))
                e.quotedPrintable = true;
            else if (sameWord(value, "BASE64") || (sameWord(name, "ENCODING") && sameWord(value, "B")))
                e.base64 = true;
        } else if (sameWord(name, "CHARSET")) {
            e.charset = value;
        }
    });
    return e;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray quotedPrintableDecode(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // Only '=' followed by two hex digits is decoded, "=C3=A9" giving the octets C3 A9; any
        // other '=' is kept as it stands.
        if (in[i] == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

QString decodeCharset(const QByteArray &bytes, QByteArrayView charset)
{
    // No charset, or a UTF-8 or ASCII one, goes through decodeText, which still falls back to
    // Windows-1252 for octets that are not UTF-8; Latin-1 names are read as Windows-1252, and a
    // name QStringDecoder does not know is handled like no charset.
    if (charset.isEmpty() || sameWord(charset, "UTF-8") || sameWord(charset, "UTF8") || sameWord(charset, "US-ASCII")
        || sameWord(charset, "ASCII"))
        return interchange::decodeText(bytes);
    if (sameWord(charset, "WINDOWS-1252") || sameWord(charset, "CP1252") || sameWord(charset, "ISO-8859-1")
        || sameWord(charset, "LATIN1") || sameWord(charset, "ISO8859-1"))
        return Cp1252::decode(bytes);
    QStringDecoder decoder(charset.toByteArray().constData());
    if (!decoder.isValid())
        return interchange::decodeText(bytes);
    return decoder(bytes);
}

// The value as text, before unescaping.
QString rawText(QByteArrayView value, const Encoding &e)
{
    // With no encoding and no charset the view is decoded at once, without a copy into a
    // QByteArray.
    if (!e.quotedPrintable && !e.base64 && e.charset.isEmpty())
        return interchange::decodeText(value);
    const QByteArray bytes = e.quotedPrintable ? quotedPrintableDecode(value)
                             : e.base64        ? QByteArray::fromBase64(value.toByteArray())
                                               : value.toByteArray();
    return decodeCharset(bytes, e.charset);
}

// Text escapes of 3.0 and 4.0; a backslash before any other character stays.
QString unescape(const QString &in)
{
    // "\n" and "\N" become a line break, "\," "\;" "\\" "\:" their character, so "a\,b\x" gives
    // "a,b\x"; a trailing backslash stays.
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

// The components of a structured value (N, ORG), split at unescaped ';'.
QStringList components(const QString &raw)
{
    QStringList out;
    QString part;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        // An escaped character is copied with its backslash, so "\;" does not split; unescape then
        // runs on each part. "Dupont;Jean;;;" gives "Dupont", "Jean" and three empty parts.
        if (raw[i] == u'\\' && i + 1 < raw.size()) {
            part += raw[i];
            part += raw[i + 1];
            ++i;
        } else if (raw[i] == u';') {
            out << unescape(part).trimmed();
            part.clear();
        } else {
            part += raw[i];
        }
    }
    out << unescape(part).trimmed();
    return out;
}

struct Tel
{
    QString number;
    // Upper case so that it matches the X-ABLabel groups, stored upper case too, in Card::label.
    QByteArray group; // upper case
    QString type;     // from its TYPE values
};

struct Card
{
    // The line of its BEGIN:VCARD, set by reset.
    int line = 0;
    QString fn;
    QString nRaw;
    QByteArray nBytes;   // N as read, decoded only when FN is missing
    Encoding nEncoding;
    bool hasN = false;
    QString orgRaw;
    QStringList notes;
    bool ours = false;
    QString ourRemark;
    QList<Tel> tels;
    QList<QPair<QByteArray, QString>> labels; // group -> X-ABLabel

    // Clears all but nEncoding, which addCard reads only when nBytes is set again.
    void reset(int at)
    {
        line = at;
        fn.clear();
        nRaw.clear();
        nBytes.clear();
        hasN = false;
        orgRaw.clear();
        notes.clear();
        ours = false;
        ourRemark.clear();
        tels.clear();
        labels.clear();
    }
    // A linear search; the first label of the group wins, and "" comes back when none has it.
    QString label(const QByteArray &group) const
    {
        for (const auto &l : labels)
            if (l.first == group)
                return l.second;
        return {};
    }
};

// The first component of a structured value, as components() gives it.
QString firstComponent(const QString &raw)
{
    const qsizetype semicolon = raw.indexOf(u';');
    const qsizetype backslash = raw.indexOf(u'\\');
    // Without a backslash before the first ';' the first component is the text up to it, trimmed,
    // as components() would give it; "ACME;Ventes" gives "ACME" without building a list.
    if (backslash < 0 || (semicolon >= 0 && semicolon < backslash))
        return (semicolon < 0 ? raw : raw.left(semicolon)).trimmed();
    return components(raw).value(0);
}

void addCard(const Card &card, ContactFile &out)
{
    QString name = card.fn.trimmed();
    // With no FN, N gives "given family": "Dupont;Jean" becomes "Jean Dupont", a lone "Dupont"
    // stays "Dupont" after trimming. N kept as a view of the file is decoded only here.
    if (name.isEmpty() && card.hasN) {
        const QStringList n = components(card.nBytes.isNull() ? card.nRaw : rawText(card.nBytes, card.nEncoding));
        name = (n.value(1) + u' ' + n.value(0)).trimmed();
    }
    const QString org = card.orgRaw.isEmpty() ? QString() : firstComponent(card.orgRaw);
    if (name.isEmpty())
        name = org;

    bool hasNotes = !card.notes.isEmpty();
    QString notes = card.notes.size() == 1 ? card.notes[0] : card.notes.join(u'\n');
    // Notes are joined with LF, and CR LF or a lone CR inside them made LF, so the prefix test
    // below sees the line ends VCardNote wrote.
    if (notes.contains(u'\r'))
        notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // The reverse of VCardNote: a NOTE that is only the remark prefix means no notes, and one
    // starting with it and a blank line keeps what follows.
    if (card.ours && hasNotes && !card.ourRemark.isEmpty()) {
        const QString prefix = RemarkPrefix + card.ourRemark;
        if (notes == prefix)
            hasNotes = false, notes.clear();
        else if (notes.startsWith(prefix + QStringLiteral("\n\n")))
            notes = notes.mid(prefix.size() + 2);
    }

    Contact c;
    c.name = name;
    c.notes = notes;
    c.hasNotes = hasNotes;
    c.line = card.line;
    // c is reused: each number makes its own contact sharing the card's name, notes and line.
    bool any = false;
    for (const Tel &tel : card.tels) {
        QString number = tel.number;
        // A tel: URI (4.0); our own cards give the number as stored.
        if (!card.ours && number.size() >= 4 && (number[0] == u't' || number[0] == u'T')
            && number.startsWith(u"tel:", Qt::CaseInsensitive))
            number = number.mid(4).trimmed();
        if (number.isEmpty())
            continue;
        c.number = number;
        if (card.ours) {
            c.remark = card.ourRemark;
        } else {
            QString type;
            // A group's X-ABLabel, read as French words, comes before the TEL's TYPE values; with
            // neither, an organisation other than the name becomes the remark, so a card named
            // after its organisation does not repeat it.
            if (!tel.group.isEmpty())
                type = FrenchPhoneType(card.label(tel.group));
            if (type.isEmpty())
                type = tel.type;
            c.remark = type.isEmpty() && org != name ? org : type;
        }
        out.contacts.append(c);
        any = true;
    }
    // A card of this book is kept without a number, as WriteVCard writes a card for a contact
    // whose number is empty; other cards without a number are only counted.
    if (!any) {
        if (card.ours) {
            c.number.clear();
            c.remark = card.ourRemark;
            out.contacts.append(c);
        } else {
            ++out.withoutNumber;
        }
    }
}

bool blank(QByteArrayView line)
{
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\x1a')
            return false;
    return true;
}

// Reads the cards of one part of a file. Errors are kept, not thrown, so
// that a part can be read on a thread of its own.
class Reader
{
public:
    // room: contacts to make room for at once. Room not used is never
    // touched, so it costs no memory.
    Reader(QByteArrayView data, qsizetype room) : m_data(data) { out.contacts.reserve(room); }

    ContactFile out;
    int errorLine = -1; // 0: an error without a line
    QString errorReason;
    int lines = 0;      // lines read

    // Any std::exception from reading, such as a failed allocation, is kept as an error without a
    // line instead of leaving the thread.
    void run()
    {
        try {
            read();
        } catch (const std::exception &) {
            errorLine = 0;
            errorReason = QStringLiteral("mémoire insuffisante");
        }
    }

private:
    QByteArrayView m_data;
    qsizetype m_pos = 0;
    // Offset of the next LF at or after m_pos, or the end of the data; reused until m_pos passes
    // it.
    qsizetype m_nextLf = -1;
    // Holds an unfolded line; views into it are good only until the next folded line is joined.
    QByteArray m_logical;
    QHash<QByteArray, QString> m_types; // TEL parameters -> French type

    bool atEnd() const { return m_pos >= m_data.size(); }

    QByteArrayView take()
    {
        const char *p = m_data.data();
        const qsizetype n = m_data.size();
        const qsizetype start = m_pos;
        // The line ends at its first CR or LF; CR LF is one end. The next LF
        // is remembered: a file of lone CRs is searched for it only once.
        if (m_nextLf < start) {
            const void *lf = std::memchr(p + start, '\n', size_t(n - start));
            m_nextLf = lf ? static_cast<const char *>(lf) - p : n;
        }
        // For "A\rB\r\nC" the first call finds the LF at 4 and the CR at 1, giving "A"; the second
        // keeps the LF at 4, gives "B" and moves past CR and LF to 5; the third finds no LF and
        // gives "C".
        qsizetype end = m_nextLf;
        if (const void *cr = std::memchr(p + start, '\r', size_t(end - start)))
            end = static_cast<const char *>(cr) - p;
        qsizetype next = end;
        if (end < n) {
            if (p[end] == '\r' && end + 1 < n && p[end + 1] == '\n')
                ++next;
            ++next;
        }
        m_pos = next;
        // Counts physical lines, so a folded property counts each of its lines.
        ++lines;
        return QByteArrayView(p + start, end - start);
    }

    bool nextIsContinuation() const
    {
        // A line starting with a space or tab goes on the one before it.
        return m_pos < m_data.size() && (m_data[m_pos] == ' ' || m_data[m_pos] == '\t');
    }

    void fail(int line, const QString &reason)
    {
        errorLine = line;
        errorReason = reason;
    }

    QString telType(QByteArrayView params)
    {
        // The lookup key borrows params without copying; the stored key is a copy, since params is
        // a view, so each distinct parameter list is worked out once.
        const QByteArray key = QByteArray::fromRawData(params.data(), params.size());
        auto it = m_types.constFind(key);
        if (it != m_types.constEnd())
            return *it;
        QStringList words;
        forEachParam(params, [&](QByteArrayView name, QByteArrayView value) {
            // TYPE values and bare values are joined as words, ";TYPE=WORK;FAX" giving "WORK FAX";
            // a bare QUOTED-PRINTABLE is left out.
            if (sameWord(name, "TYPE") || (name.isEmpty() && !sameWord(value, "QUOTED-PRINTABLE")))
                words << QString::fromUtf8(value);
        });
        const QString type = interchange::phoneType(words.join(u' '), false);
        m_types.insert(params.toByteArray(), type);
        return type;
    }

    void read()
    {
        Card card;
        int depth = 0; // 1 inside a card, more inside a card nested in it (2.1 AGENT)
        bool seenCard = false;
        // Set by a base64 property and cleared by a blank line or the next property; until then,
        // lines without ':' that are no property are taken as its data and skipped.
        bool inBase64 = false;
        Head h;
        QByteArray softBroken;
        while (!atEnd()) {
            QByteArrayView line = take();
            // The property's first line, kept for errors even when folding or soft breaks join
            // more lines.
            const int lineNumber = lines;
            if (blank(line)) {
                inBase64 = false;
                continue;
            }
            if (nextIsContinuation()) {
                // Continuation lines drop their leading blank and are joined in m_logical, and
                // line then points into it.
                m_logical.resize(0);
                m_logical.append(line);
                while (nextIsContinuation())
                    m_logical.append(take().sliced(1));
                line = m_logical;
            }
            if (!splitProperty(line, h)) {
                // 2.1 base64 values may go on over lines of their own.
                if (inBase64 && !line.contains(':'))
                    continue;
                // The reason depends on where the line is: inside a card, after one, or before
                // any.
                return fail(lineNumber, depth > 0 ? QStringLiteral("ligne illisible dans une fiche vCard")
                                        : seenCard ? QStringLiteral("texte en dehors d'une fiche vCard")
                                                   : QStringLiteral("ce n'est pas un fichier vCard (il devrait "
                                                                    "commencer par BEGIN:VCARD)"));
            }
            Encoding enc = encodingOf(h.params);
            inBase64 = enc.base64;
            // 2.1 soft line breaks: a quoted-printable value ending with '='
            // goes on at the next line.
            if (enc.quotedPrintable && h.value.endsWith('=') && !atEnd()) {
                // The value is joined in softBroken: each line ending with '=' loses it and takes
                // the next physical line as it is, without unfolding. The split runs again because
                // h pointed into the old line.
                softBroken = line.toByteArray();
                while (softBroken.endsWith('=') && !atEnd()) {
                    softBroken.chop(1);
                    softBroken.append(take());
                }
                splitProperty(softBroken, h);
                enc = encodingOf(h.params);
            }
            const Kind kind = kindOf(h.name);
            // BEGIN:VCARD and END:VCARD match in any case and with blanks around the value.
            const bool begin = kind == Kind::Begin && sameWord(trimmedView(h.value), "VCARD");
            const bool end = kind == Kind::End && sameWord(trimmedView(h.value), "VCARD");
            if (depth == 0) {
                if (!begin)
                    return fail(lineNumber, seenCard ? QStringLiteral("texte en dehors d'une fiche vCard")
                                                     : QStringLiteral("ce n'est pas un fichier vCard (il devrait "
                                                                      "commencer par BEGIN:VCARD)"));
                seenCard = true;
                depth = 1;
                card.reset(lineNumber);
                continue;
            }
            // A BEGIN inside a card opens a nested card, whose properties are ignored until its
            // END brings depth back to 1.
            if (begin) {
                ++depth;
                continue;
            }
            if (end) {
                // Only the END that closes the outer card adds it.
                if (--depth == 0)
                    addCard(card, out);
                continue;
            }
            if (depth > 1)
                continue;
            switch (kind) {
            case Kind::FN:
                // Only the first FN, N and ORG count; every NOTE, TEL and X-ABLabel is kept.
                if (card.fn.isEmpty())
                    card.fn = unescape(rawText(h.value, enc));
                break;
            case Kind::N:
                if (!card.hasN) {
                    card.hasN = true;
                    // Read lines stay in the file's buffer: N is kept as a
                    // view of it; a line joined in a buffer of its own is
                    // decoded at once.
                    if (h.value.data() >= m_data.data() && h.value.data() <= m_data.data() + m_data.size()) {
                        card.nBytes = QByteArray::fromRawData(h.value.data(), h.value.size());
                        card.nEncoding = enc;
                    } else {
                        card.nRaw = rawText(h.value, enc);
                    }
                }
                break;
            case Kind::Org:
                if (card.orgRaw.isEmpty())
                    card.orgRaw = rawText(h.value, enc);
                break;
            case Kind::Note: card.notes << unescape(rawText(h.value, enc)); break;
            case Kind::Tel:
                card.tels.append({unescape(rawText(h.value, enc)).trimmed(), h.group.toByteArray().toUpper(),
                                  telType(h.params)});
                break;
            case Kind::Label:
                card.labels.append({h.group.toByteArray().toUpper(), unescape(rawText(h.value, enc)).trimmed()});
                break;
            case Kind::OurRemark:
                // Marks the card as written by this book even when the value is empty.
                card.ours = true;
                card.ourRemark = unescape(rawText(h.value, enc)).trimmed();
                break;
            default: break;
            }
        }
        if (depth > 0)
            return fail(card.line, QStringLiteral("la fiche vCard commencée à cette ligne n'a pas de fin "
                                                  "(END:VCARD) : le fichier est sans doute tronqué"));
        if (!seenCard)
            return fail(0, QStringLiteral("le fichier ne contient aucune fiche vCard"));
    }
};

// Where a large file can be cut in two for two readers: the start of a
// BEGIN:VCARD line whose previous line (blank lines aside) is END:VCARD,
// both at the start of their lines, at or after the middle; -1 when there
// is none. When the cut is no card boundary after all (END:VCARD inside a
// quoted-printable value), a part fails and the file is read again whole.
qsizetype splitPoint(QByteArrayView data)
{
    const char *p = data.data();
    const qsizetype n = data.size();
    // Starts at the middle and runs to the end of that line first, so a half line is never taken
    // for one.
    qsizetype pos = n / 2;
    while (pos < n && p[pos] != '\n' && p[pos] != '\r')
        ++pos;
    QByteArrayView previous; // last non-blank line seen
    while (pos < n) {
        // Line ends are skipped in runs, so blank lines vanish, and trailing blanks are cut;
        // previous starts empty, so the first line seen cannot be the cut.
        while (pos < n && (p[pos] == '\r' || p[pos] == '\n'))
            ++pos;
        qsizetype end = pos;
        while (end < n && p[end] != '\r' && p[end] != '\n')
            ++end;
        QByteArrayView line(p + pos, end - pos);
        while (!line.isEmpty() && (line.back() == ' ' || line.back() == '\t'))
            line.chop(1);
        if (!line.isEmpty()) {
            if (sameWord(line, "BEGIN:VCARD") && sameWord(previous, "END:VCARD"))
                return pos;
            previous = line;
        }
        pos = end;
    }
    return -1;
}

} // namespace

ContactFile ReadVCard(const QByteArray &input, const QString &fileName)
{
    const QByteArray data = interchange::prepareInput(input, fileName);
    // Large files are read in two parts at once, on two threads.
    constexpr qsizetype TwoParts = 1024 * 1024;
    const qsizetype cut = data.size() >= TwoParts && std::thread::hardware_concurrency() > 1
                              ? splitPoint(data) : -1;
    // A card from an address book takes some 200 octets, rarely less than 100.
    const qsizetype room = data.size() / 100 + 1;
    if (cut < 0) {
        Reader r(data, room);
        r.run();
        if (r.errorLine >= 0)
            throw EImportError(fileName, r.errorLine, r.errorReason);
        return std::move(r.out);
    }
    Reader first(QByteArrayView(data).first(cut), room);
    Reader second(QByteArrayView(data).sliced(cut), (data.size() - cut) / 100 + 1);
    // second is captured by reference and read only after join.
    std::thread other([&second] { second.run(); });
    first.run();
    other.join();
    if (first.errorLine >= 0 || second.errorLine >= 0) {
        // The error, and its line, as a reading of the whole file finds it.
        Reader whole(data, room);
        whole.run();
        if (whole.errorLine >= 0)
            throw EImportError(fileName, whole.errorLine, whole.errorReason);
        return std::move(whole.out);
    }
    ContactFile out = std::move(first.out);
    out.withoutNumber += second.out.withoutNumber;
    out.contacts.reserve(out.contacts.size() + second.out.contacts.size());
    for (Contact &c : second.out.contacts) {
        c.line += first.lines;
        out.contacts.append(std::move(c));
    }
    return out;
}

namespace {

// The output, written through a pointer into a QByteArray grown by
// doubling: no copy at the end.
class Output
{
public:
    explicit Output(qsizetype expected) : m_bytes(qMax<qsizetype>(expected, 256), Qt::Uninitialized) {}

    // Room for n more octets; returns where to write them.
    char *room(qsizetype n)
    {
        // A pointer from room is good only until the next call to room, which may move the buffer;
        // commit takes the end of what was written.
        if (m_used + n > m_bytes.size())
            m_bytes.resize(qMax(m_bytes.size() * 2, m_used + n));
        return m_bytes.data() + m_used;
    }
    void commit(char *end) { m_used = end - m_bytes.constData(); }
    void append(const char *text, qsizetype n)
    {
        char *w = room(n);
        std::memcpy(w, text, size_t(n));
        commit(w + n);
    }
    template <size_t N>
    void append(const char (&text)[N]) { append(text, qsizetype(N) - 1); }
    const char *data() const { return m_bytes.constData(); }
    qsizetype size() const { return m_used; }
    void clear() { m_used = 0; }
    QByteArray take()
    {
        m_bytes.truncate(m_used);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// Appends text as UTF-8 with the vCard text escapes.
void appendEscaped(Output &out, QStringView text)
{
    const qsizetype n = text.size();
    char *w = out.room(4 * n); // at most: two octets per escape, four per pair
    const char16_t *p = text.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t u = p[i];
        // ASCII gets the escapes: backslash, comma, semicolon, and LF, CR LF or a lone CR each as
        // "\n"; ':' is written as it is.
        if (u < 0x80) {
            switch (u) {
            case '\\': *w++ = '\\', *w++ = '\\'; break;
            case ',': *w++ = '\\', *w++ = ','; break;
            case ';': *w++ = '\\', *w++ = ';'; break;
            case '\n': *w++ = '\\', *w++ = 'n'; break;
            case '\r':
                *w++ = '\\', *w++ = 'n';
                if (i + 1 < n && p[i + 1] == u'\n')
                    ++i;
                break;
            default: *w++ = char(u);
            }
            continue;
        }
        // A surrogate pair becomes one code point, a lone surrogate U+FFFD. For é (U+00E9) the
        // two-octet branch writes 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]))
            u = QChar::surrogateToUcs4(char16_t(u), p[++i]);
        else if (QChar::isSurrogate(u))
            u = 0xFFFD;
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
    out.commit(w);
}

// One content line, folded at 75 octets: a break never falls inside a
// UTF-8 sequence, and each following part starts with a blank.
void appendFolded(Output &out, const Output &line)
{
    const char *p = line.data();
    const qsizetype n = line.size();
    qsizetype pos = 0;
    // The first part holds 75 octets and later ones 74, their leading blank making 75: a 200-octet
    // line gives parts of 75, 74 and 51.
    qsizetype room = 75;
    while (n - pos > room) {
        qsizetype cut = pos + room;
        // Backs up over continuation octets (10xxxxxx) so the break falls before a sequence's
        // first octet.
        while (cut > pos && (static_cast<unsigned char>(p[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(p + pos, cut - pos);
        out.append("\r\n ");
        pos = cut;
        room = 74;
    }
    out.append(p + pos, n - pos);
    out.append("\r\n");
}

const char *telType(const QString &remark)
{
    static const QHash<QString, const char *> types = {
        {QStringLiteral("mobile"), "CELL"},
        {QStringLiteral("domicile"), "HOME"},
        {QStringLiteral("travail"), "WORK"},
        {QStringLiteral("bureau"), "WORK"},
        {QStringLiteral("fax"), "FAX"},
        {QStringLiteral("fax domicile"), "FAX,HOME"},
        {QStringLiteral("fax travail"), "FAX,WORK"},
        {QStringLiteral("fax bureau"), "FAX,WORK"},
        {QStringLiteral("mobile travail"), "CELL,WORK"},
        {QStringLiteral("bipeur"), "PAGER"},
        {QStringLiteral("voiture"), "CAR"},
    };
    // The longest key, "mobile travail", has 14 characters, so longer remarks skip the lookup; the
    // match ignores case, and nullptr means a plain TEL.
    if (remark.isEmpty() || remark.size() > 14)
        return nullptr;
    return types.value(remark.toLower(), nullptr);
}

} // namespace

QString VCardNote(const QString &remark, const QString &notes, bool hasNotes)
{
    // Without a remark the notes go as they are, a null text with hasNotes becoming an empty one,
    // so the result is null only when there are no notes.
    if (remark.isEmpty())
        return hasNotes ? (notes.isNull() ? QStringLiteral("") : notes) : QString();
    const QString prefix = RemarkPrefix + remark;
    // addCard undoes exactly this: the prefix alone, or the prefix, a blank line and the notes.
    return hasNotes ? prefix + QStringLiteral("\n\n") + notes : prefix;
}

QByteArray WriteVCard(const QList<Contact> &entries)
{
    // 160 octets per contact as a first size; Output doubles beyond it.
    Output out(entries.size() * 160);
    Output line(256);
    const auto property = [&](const char *head, QStringView value, const char *tail = nullptr) {
        line.clear();
        line.append(head, qsizetype(std::strlen(head)));
        appendEscaped(line, value);
        if (tail)
            line.append(tail, qsizetype(std::strlen(tail)));
        appendFolded(out, line);
    };
    for (const Contact &e : entries) {
        out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
        property("FN:", e.name);
        // The whole name goes in the first component of N, its own ';' and ',' escaped, followed
        // by four empty ones.
        property("N:", e.name, ";;;;");
        if (!e.number.isEmpty()) {
            // A known remark becomes TYPE values written as they are; any other remark is carried
            // only by NOTE and X-PARLIVRE-REMARQUE.
            if (const char *type = telType(e.remark)) {
                line.clear();
                line.append("TEL;TYPE=");
                line.append(type, qsizetype(std::strlen(type)));
                line.append(":");
                appendEscaped(line, e.number);
                appendFolded(out, line);
            } else {
                property("TEL:", e.number);
            }
        }
        if (e.hasNotes || !e.remark.isEmpty())
            property("NOTE:", VCardNote(e.remark, e.notes, e.hasNotes));
        // Written on every card, even with an empty remark, so addCard knows the card as one of
        // this book's and keeps it even without a number.
        property("X-PARLIVRE-REMARQUE:", e.remark);
        out.append("END:VCARD\r\n");
    }
    return out.take();
}
