/*
 * Reads vCard text into a ContactFile and writes contacts back out as vCard 3.0. Reading takes
 * physical lines from a Lines cursor, joins folded lines and quoted-printable soft breaks, and
 * parses each logical line into a Property. The properties of one card are gathered in a Card,
 * which addCard turns into one Contact per usable TEL. Writing escapes and folds each line, maps
 * the remark to a TEL TYPE, and stores the remark both in its own property and as a NOTE prefix,
 * which reading strips again.
 */
#include "interchange/vcard.h"

#include "interchange/textinput.h"
#include "phonebook/cp1252.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

namespace {

// WriteVCard puts this property on every card it writes; finding it on read marks the card as
// ours, and its value becomes the remark.
const QString RemarkProperty = QStringLiteral("X-PARLIVRE-REMARQUE");
const QByteArray RemarkPropertyName = RemarkProperty.toLatin1();
// VCardNote puts this before the remark in NOTE; addCard removes it again from cards that carry
// the remark property.
const QString RemarkPrefix = QStringLiteral("Remarque : ");

struct Param
{
    QByteArray name;  // upper case; empty for a bare 2.1 value ("CELL")
    QByteArray value; // quotes taken off
};

// One content line as parsed by parseProperty; value still has its transfer encoding, which
// rawText undoes.
struct Property
{
    QByteArray group; // upper case
    QByteArray name;  // upper case
    QList<Param> params;
    QByteArray value; // raw
    // Physical line where the property starts; ReadVCard sets it after parsing.
    int line = 0;

    // Matches bare words and the values of ENCODING= and TYPE=, upper-cased before comparing, so
    // word must be given in upper case: "ENCODING=b" matches "B".
    bool hasBare(const char *word) const
    {
        for (const Param &p : params)
            if ((p.name.isEmpty() || p.name == "ENCODING" || p.name == "TYPE") && p.value.toUpper() == word)
                return true;
        return false;
    }
    // Returns the first parameter with this name, or an empty array; names are stored upper-cased,
    // so name must be upper case too.
    QByteArray param(const char *name) const
    {
        for (const Param &p : params)
            if (p.name == name)
                return p.value;
        return {};
    }
    bool quotedPrintable() const { return hasBare("QUOTED-PRINTABLE"); }
    // 2.1 writes ENCODING=BASE64 and 3.0 writes ENCODING=b; both count.
    bool base64() const { return hasBare("BASE64") || hasBare("B"); }
};

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "[group.]NAME[;params]:value". Returns false when the text is no property.
bool parseProperty(QByteArrayView text, Property &out)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    qsizetype dot = -1;
    // Scans the name up to the first ';' or ':' and keeps the last dot, so "item1.TEL" gives group
    // ITEM1 and name TEL; any other character rejects the line.
    while (i < n && text[i] != ';' && text[i] != ':') {
        if (text[i] == '.')
            dot = i;
        else if (!isNameChar(text[i]))
            return false;
        ++i;
    }
    // Rejects text without ';' or ':' and an empty name: for ":x", dot is -1 and i is 0, so i ==
    // dot + 1.
    if (i == n || i == dot + 1)
        return false;
    out.group = dot >= 0 ? text.first(dot).toByteArray().toUpper() : QByteArray();
    out.name = text.sliced(dot + 1, i - dot - 1).toByteArray().toUpper();
    out.params.clear();
    while (i < n && text[i] == ';') {
        ++i;
        const qsizetype start = i;
        qsizetype eq = -1;
        bool quoted = false;
        QByteArray value;
        // Inside double quotes ';' and ':' do not end the parameter, so TYPE="a;b" stays one
        // value; the quote characters are not copied into value.
        while (i < n && (quoted || (text[i] != ';' && text[i] != ':'))) {
            // Only the first unquoted '=' splits name from value; later '=' characters are copied
            // into the value.
            if (text[i] == '"')
                quoted = !quoted;
            else if (text[i] == '=' && eq < 0 && !quoted)
                eq = i;
            else if (eq >= 0)
                value += text[i];
            ++i;
        }
        // A parameter that runs to the end of the text without ':' means the line is no property.
        if (i == n)
            return false;
        // A parameter without '=' gets an empty name and its whole trimmed text as value.
        if (eq < 0)
            out.params.append({QByteArray(), text.sliced(start, i - start).toByteArray().trimmed()});
        else
            out.params.append({text.sliced(start, eq - start).toByteArray().trimmed().toUpper(), value.trimmed()});
    }
    if (i == n || text[i] != ':')
        return false;
    out.value = text.sliced(i + 1).toByteArray();
    return true;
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

QByteArray quotedPrintableDecode(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        // "=" followed by two hex digits becomes one byte ("=C3=A9" gives 0xC3 0xA9); an '='
        // without two hex digits after it is copied unchanged.
        if (in[i] == '=' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += char(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return out;
}

// Without a charset, or with UTF-8 or ASCII, decodeText is used; Windows-1252 and Latin-1 names go
// to Cp1252::decode; any other name is tried with QStringDecoder, falling back to decodeText when
// Qt does not know it.
QString decodeCharset(const QByteArray &bytes, const QByteArray &charset)
{
    if (charset.isEmpty())
        return interchange::decodeText(bytes);
    const QByteArray cs = charset.toUpper();
    if (cs == "UTF-8" || cs == "UTF8" || cs == "US-ASCII" || cs == "ASCII")
        return interchange::decodeText(bytes);
    if (cs == "WINDOWS-1252" || cs == "CP1252" || cs == "ISO-8859-1" || cs == "LATIN1" || cs == "ISO8859-1")
        return Cp1252::decode(bytes);
    QStringDecoder decoder(cs.constData());
    if (!decoder.isValid())
        return interchange::decodeText(bytes);
    return decoder(bytes);
}

// Text escapes of 3.0 and 4.0; a backslash before any other character stays.
QString unescape(const QString &in)
{
    if (!in.contains(u'\\'))
        return in;
    QString out;
    out.reserve(in.size());
    // "\n" and "\N" become a newline, and "\," "\;" "\\" "\:" lose their backslash: "a\,b\x" gives
    // "a,b\x". A backslash at the very end also stays.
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

// The value as text, before unescaping.
QString rawText(const Property &p)
{
    // The transfer encoding is undone before the charset is applied, since the charset describes
    // the decoded bytes.
    QByteArray bytes = p.value;
    if (p.quotedPrintable())
        bytes = quotedPrintableDecode(bytes);
    else if (p.base64())
        bytes = QByteArray::fromBase64(bytes);
    return decodeCharset(bytes, p.param("CHARSET"));
}

QString textValue(const Property &p)
{
    return unescape(rawText(p));
}

// The components of a structured value (N, ORG), split at unescaped ';'.
QStringList components(const Property &p)
{
    const QString raw = rawText(p);
    QStringList out;
    QString part;
    // Escaped pairs are copied whole so "\;" does not split; each part is unescaped and trimmed
    // afterwards. "Dupont;Jean\;Paul" gives ["Dupont", "Jean;Paul"], and an empty value gives one
    // empty component.
    for (qsizetype i = 0; i < raw.size(); ++i) {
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

// Gathers the outer card's properties: the first FN, N and ORG, every NOTE and every TEL.
struct Card
{
    int line = 0;
    QString fn;
    QStringList n;
    QString org;
    QStringList notes;
    // Set when the card carries the remark property, which switches addCard to the round-trip
    // rules.
    bool ours = false;
    QString ourRemark;
    QList<Property> tels;
    QHash<QByteArray, QString> labels; // group -> X-ABLabel
};

void addCard(const Card &card, ContactFile &out)
{
    // The name is FN, else "given family" from N, else ORG: N:Dupont;Jean gives "Jean Dupont".
    QString name = card.fn.trimmed();
    if (name.isEmpty() && !card.n.isEmpty()) {
        const QString family = card.n.value(0);
        const QString given = card.n.value(1);
        name = (given + u' ' + family).trimmed();
    }
    if (name.isEmpty())
        name = card.org;

    // Several NOTE values are joined with newlines, and CRLF and lone CR become LF.
    bool hasNotes = !card.notes.isEmpty();
    QString notes = card.notes.join(u'\n');
    notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    // Undoes VCardNote: notes equal to the prefix alone mean no notes, and the prefix followed by
    // a blank line is removed. With remark "mobile", "Remarque : mobile\n\nx" gives notes "x".
    if (card.ours && hasNotes && !card.ourRemark.isEmpty()) {
        const QString prefix = RemarkPrefix + card.ourRemark;
        if (notes == prefix)
            hasNotes = false, notes.clear();
        else if (notes.startsWith(prefix + QStringLiteral("\n\n")))
            notes = notes.mid(prefix.size() + 2);
    }

    // c is reused, and each usable TEL appends a copy with its own number and remark.
    Contact c;
    c.name = name;
    c.notes = notes;
    c.hasNotes = hasNotes;
    c.line = card.line;
    bool any = false;
    for (const Property &tel : card.tels) {
        QString number = textValue(tel).trimmed();
        // A tel: URI (4.0); our own cards give the number as stored.
        if (!card.ours && number.startsWith(u"tel:", Qt::CaseInsensitive))
            number = number.mid(4).trimmed();
        if (number.isEmpty())
            continue;
        c.number = number;
        if (card.ours) {
            c.remark = card.ourRemark;
        } else {
            // For other cards, the remark comes from an X-ABLabel in the TEL's group, then from
            // its TYPE and bare parameter words given to phoneType. Only then is ORG used, unless
            // ORG is already the name.
            QString type;
            if (!tel.group.isEmpty() && card.labels.contains(tel.group))
                type = FrenchPhoneType(card.labels.value(tel.group));
            if (type.isEmpty()) {
                QStringList words;
                for (const Param &p : tel.params)
                    if (p.name == "TYPE" || (p.name.isEmpty() && p.value.toUpper() != "QUOTED-PRINTABLE"))
                        words << QString::fromUtf8(p.value);
                type = interchange::phoneType(words.join(u' '), false);
            }
            c.remark = type.isEmpty() && card.org != name ? card.org : type;
        }
        out.contacts.append(c);
        any = true;
    }
    // A card without a usable number still gives one numberless contact when it is ours; any other
    // such card only adds to withoutNumber.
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

// Cursor over data; it holds a reference, so data must outlive it.
struct Lines
{
    const QByteArray &data;
    qsizetype pos = 0;
    int number = 0; // of the line last taken

    bool atEnd() const { return pos >= data.size(); }
    // The next physical line, without its end.
    QByteArrayView take()
    {
        const qsizetype start = pos;
        const char *p = data.constData();
        qsizetype i = pos;
        while (i < data.size() && p[i] != '\r' && p[i] != '\n')
            ++i;
        const QByteArrayView line(p + start, i - start);
        // CRLF, a lone CR and a lone LF each end a line: "A\r\nB" gives "A" then "B". A last line
        // without an end is returned as well.
        if (i < data.size()) {
            if (p[i] == '\r' && i + 1 < data.size() && p[i + 1] == '\n')
                ++i;
            ++i;
        }
        pos = i;
        ++number;
        return line;
    }
    // A line starting with a space or tab continues the previous one (folding).
    bool nextIsContinuation() const
    {
        return pos < data.size() && (data[pos] == ' ' || data[pos] == '\t');
    }
};

// Lines of only spaces, tabs and the byte 0x1A count as blank.
bool blank(QByteArrayView line)
{
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\x1a')
            return false;
    return true;
}

} // namespace

ContactFile ReadVCard(const QByteArray &input, const QString &fileName)
{
    // lines holds a reference, so the prepared array is kept in a local for the whole loop.
    const QByteArray data = interchange::prepareInput(input, fileName);
    ContactFile out;
    Lines lines{data};
    Card card;
    int depth = 0; // 1 inside a card, more inside a card nested in it (2.1 AGENT)
    bool seenCard = false;
    bool inBase64 = false;
    Property p;
    QByteArray logical;
    while (!lines.atEnd()) {
        QByteArrayView line = lines.take();
        const int lineNumber = lines.number;
        // A blank line is skipped and also ends a run of 2.1 base64 lines.
        if (blank(line)) {
            inBase64 = false;
            continue;
        }
        // The continuation lines are joined without their first blank. logical owns the bytes so
        // that line can view them; parseProperty copies what it keeps.
        if (lines.nextIsContinuation()) {
            logical = line.toByteArray();
            while (lines.nextIsContinuation())
                logical += lines.take().sliced(1);
            line = logical;
        }
        if (!parseProperty(line, p)) {
            // 2.1 base64 values may go on over lines of their own.
            if (inBase64 && !line.contains(':'))
                continue;
            // Before any card, an unreadable line means the file is not a vCard at all; later the
            // message tells whether it was inside a card.
            if (!seenCard)
                throw EImportError(fileName, lineNumber,
                                   QStringLiteral("ce n'est pas un fichier vCard (il devrait commencer par "
                                                  "BEGIN:VCARD)"));
            throw EImportError(fileName, lineNumber,
                               depth > 0 ? QStringLiteral("ligne illisible dans une fiche vCard")
                                         : QStringLiteral("texte en dehors d'une fiche vCard"));
        }
        p.line = lineNumber;
        // Lines without ':' after a base64 property are skipped, not added to its value, until a
        // blank line or the next property.
        inBase64 = p.base64();
        // 2.1 soft line breaks: a quoted-printable value ending with '='
        // goes on at the next line.
        if (p.quotedPrintable()) {
            // Following lines are taken raw, with no blank or continuation check, and lines.number
            // still advances so later line numbers stay right.
            while (p.value.endsWith('=') && !lines.atEnd()) {
                p.value.chop(1);
                p.value += lines.take().toByteArray();
            }
        }
        // BEGIN and END count only with the value VCARD, compared after trimming and in any letter
        // case.
        const bool begin = p.name == "BEGIN" && p.value.trimmed().toUpper() == "VCARD";
        const bool end = p.name == "END" && p.value.trimmed().toUpper() == "VCARD";
        // Outside a card only BEGIN:VCARD may appear; it starts a fresh Card at this line.
        if (depth == 0) {
            if (!begin)
                throw EImportError(fileName, lineNumber,
                                   seenCard ? QStringLiteral("texte en dehors d'une fiche vCard")
                                            : QStringLiteral("ce n'est pas un fichier vCard (il devrait "
                                                             "commencer par BEGIN:VCARD)"));
            seenCard = true;
            depth = 1;
            card = Card();
            card.line = lineNumber;
            continue;
        }
        // A nested BEGIN raises the depth, and the depth > 1 check below skips the nested card's
        // properties.
        if (begin) {
            ++depth;
            continue;
        }
        if (end) {
            // Only closing the outer card hands it to addCard.
            if (--depth == 0)
                addCard(card, out);
            continue;
        }
        if (depth > 1)
            continue;
        // FN, N and ORG keep their first occurrence; ORG keeps only its first component.
        if (p.name == "FN") {
            if (card.fn.isEmpty())
                card.fn = textValue(p);
        } else if (p.name == "N") {
            if (card.n.isEmpty())
                card.n = components(p);
        } else if (p.name == "ORG") {
            if (card.org.isEmpty())
                card.org = components(p).value(0);
        } else if (p.name == "NOTE") {
            card.notes << textValue(p);
        } else if (p.name == "TEL") {
            // TEL is kept whole because addCard still needs its group and parameters.
            card.tels.append(p);
        } else if (p.name == "X-ABLABEL") {
            // A label without a group is stored under an empty key, which addCard never looks up.
            card.labels.insert(p.group, textValue(p).trimmed());
        } else if (p.name == RemarkPropertyName) {
            card.ours = true;
            card.ourRemark = textValue(p).trimmed();
        }
    }
    // Reported at the line of the BEGIN that was never closed.
    if (depth > 0)
        throw EImportError(fileName, card.line,
                           QStringLiteral("la fiche vCard commencée à cette ligne n'a pas de fin (END:VCARD) : "
                                          "le fichier est sans doute tronqué"));
    // Reached when the input has only blank lines.
    if (!seenCard)
        throw EImportError(fileName, 0, QStringLiteral("le fichier ne contient aucune fiche vCard"));
    return out;
}

namespace {

// Undoes what unescape reads for backslash, comma, semicolon and newline; CRLF and a lone CR each
// become one "\n". ':' is not escaped.
QString escapeText(const QString &in)
{
    QString out;
    out.reserve(in.size() + 8);
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case ',': out += QStringLiteral("\\,"); break;
        case ';': out += QStringLiteral("\\;"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r':
            out += QStringLiteral("\\n");
            if (i + 1 < in.size() && in[i + 1] == u'\n')
                ++i;
            break;
        default: out += c;
        }
    }
    return out;
}

// One content line, folded at 75 octets: a break never falls inside a
// UTF-8 sequence, and each following part starts with a blank.
void appendLine(QByteArray &out, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    qsizetype pos = 0;
    qsizetype room = 75;
    // The first part holds 75 bytes; later parts hold 74 plus the leading space, so every physical
    // line stays at 75.
    while (utf8.size() - pos > room) {
        qsizetype cut = pos + room;
        // Backs up over UTF-8 continuation bytes (10xxxxxx): if byte 75 is the second byte of "é",
        // the cut moves to 74 and "é" starts the next part.
        while (cut > pos && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(utf8.constData() + pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        room = 74;
    }
    out.append(utf8.constData() + pos, utf8.size() - pos);
    out += "\r\n";
}

QString telType(const QString &remark)
{
    static const QHash<QString, QString> types = {
        {QStringLiteral("mobile"), QStringLiteral("CELL")},
        {QStringLiteral("domicile"), QStringLiteral("HOME")},
        {QStringLiteral("travail"), QStringLiteral("WORK")},
        {QStringLiteral("bureau"), QStringLiteral("WORK")},
        {QStringLiteral("fax"), QStringLiteral("FAX")},
        {QStringLiteral("fax domicile"), QStringLiteral("FAX,HOME")},
        {QStringLiteral("fax travail"), QStringLiteral("FAX,WORK")},
        {QStringLiteral("fax bureau"), QStringLiteral("FAX,WORK")},
        {QStringLiteral("mobile travail"), QStringLiteral("CELL,WORK")},
        {QStringLiteral("bipeur"), QStringLiteral("PAGER")},
        {QStringLiteral("voiture"), QStringLiteral("CAR")},
    };
    // The remark is matched trimmed and in lower case; an unknown remark gives an empty type and a
    // plain "TEL:".
    return types.value(remark.trimmed().toLower());
}

} // namespace

QString VCardNote(const QString &remark, const QString &notes, bool hasNotes)
{
    // With notes but no remark, a null notes string becomes an empty non-null one, so WriteVCard
    // still writes NOTE; without notes the null result means no NOTE line.
    if (remark.isEmpty())
        return hasNotes ? (notes.isNull() ? QStringLiteral("") : notes) : QString();
    // With remark "mobile" and notes "x", the note is "Remarque : mobile\n\nx", the form addCard
    // strips.
    const QString prefix = RemarkPrefix + remark;
    return hasNotes ? prefix + QStringLiteral("\n\n") + notes : prefix;
}

QByteArray WriteVCard(const QList<Contact> &entries)
{
    QByteArray out;
    out.reserve(entries.size() * 160);
    for (const Contact &e : entries) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        const QString name = escapeText(e.name);
        appendLine(out, QStringLiteral("FN:") + name);
        // N gets the whole name as family name, with the other four components empty.
        appendLine(out, QStringLiteral("N:") + name + QStringLiteral(";;;;"));
        if (!e.number.isEmpty()) {
            const QString type = telType(e.remark);
            appendLine(out, (type.isEmpty() ? QStringLiteral("TEL:") : QStringLiteral("TEL;TYPE=%1:").arg(type))
                                + escapeText(e.number));
        }
        const QString note = VCardNote(e.remark, e.notes, e.hasNotes);
        if (!note.isNull())
            appendLine(out, QStringLiteral("NOTE:") + escapeText(note));
        // Always written, even with an empty remark, so every card read back counts as ours and
        // keeps a numberless contact.
        appendLine(out, RemarkProperty + u':' + escapeText(e.remark));
        out += "END:VCARD\r\n";
    }
    return out;
}
