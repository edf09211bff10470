#include "core/interchange/vcardreader.h"

#include "core/interchange/phonetypes.h"
#include "core/interchange/textdecoding.h"
#include "core/interchange/vcardsyntax.h"
#include "core/phonebook/entryline.h"
#include "core/files/cp1252.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>

#include <cstring>

namespace {

using vcard::forEachParam;
using vcard::Lines;
using vcard::sameWord;
using vcard::unescape;

QByteArrayView trimmedView(QByteArrayView v)
{
    return vcard::trimmedBlanks(v);
}

enum class Kind { Other, Begin, End, FN, N, Org, Note, Tel, Label, OurRemark, Uid };

Kind kindOf(QByteArrayView name)
{
    switch (name.size()) {
    case 1: return sameWord(name, "N") ? Kind::N : Kind::Other;
    case 2: return sameWord(name, "FN") ? Kind::FN : Kind::Other;
    case 3:
        return sameWord(name, "TEL") ? Kind::Tel : sameWord(name, "ORG") ? Kind::Org
                                                 : sameWord(name, "END") ? Kind::End
                                                 : sameWord(name, "UID") ? Kind::Uid : Kind::Other;
    case 4: return sameWord(name, "NOTE") ? Kind::Note : Kind::Other;
    case 5: return sameWord(name, "BEGIN") ? Kind::Begin : Kind::Other;
    case 9: return sameWord(name, "X-ABLABEL") ? Kind::Label : Kind::Other;
    case 19: return sameWord(name, "X-PARLIVRE-REMARQUE") ? Kind::OurRemark : Kind::Other;
    default: return Kind::Other;
    }
}

using Head = vcard::Property;
using vcard::splitProperty;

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
    if (!e.quotedPrintable && !e.base64 && e.charset.isEmpty())
        return interchange::decodeText(value);
    const QByteArray bytes = e.quotedPrintable ? quotedPrintableDecode(value)
                             : e.base64        ? QByteArray::fromBase64(value.toByteArray())
                                               : value.toByteArray();
    return decodeCharset(bytes, e.charset);
}

// The components of a structured value (N, ORG), split at unescaped ';'.
QStringList components(const QString &raw)
{
    QStringList out;
    QString part;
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

struct Tel
{
    QString number;
    QByteArray group; // upper case
    QString type;     // from its TYPE values
};

struct Card
{
    int line = 0;
    QString fn;
    QString nRaw;
    QByteArray nBytes;   // N as read, decoded only when FN is missing
    Encoding nEncoding;
    bool hasN = false;
    QString orgRaw;
    QStringList notes;
    bool ours = false;
    QList<QPair<QByteArray, QString>> ourRemarks; // group (upper case, "" for none) -> X-PARLIVRE-REMARQUE
    QString uid;
    QList<Tel> tels;
    QList<QPair<QByteArray, QString>> labels; // group -> X-ABLabel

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
        ourRemarks.clear();
        uid.clear();
        tels.clear();
        labels.clear();
    }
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
    if (backslash < 0 || (semicolon >= 0 && semicolon < backslash))
        return (semicolon < 0 ? raw : raw.left(semicolon)).trimmed();
    return components(raw).value(0);
}

// Our remark for a group: its own X-PARLIVRE-REMARQUE, else the card's
// ungrouped one. False when there is neither.
bool ourRemark(const Card &card, const QByteArray &group, QString *remark)
{
    const QPair<QByteArray, QString> *ungrouped = nullptr;
    for (const auto &r : card.ourRemarks) {
        if (!group.isEmpty() && r.first == group) {
            *remark = r.second;
            return true;
        }
        if (r.first.isEmpty() && !ungrouped)
            ungrouped = &r;
    }
    if (ungrouped)
        *remark = ungrouped->second;
    return ungrouped;
}

// The "Remarque : " lines at the head of a note, as PersonNote writes them,
// and what follows them. False when the note does not start so, or the
// lines are not followed by the end or a blank line.
bool remarkBlock(const QString &note, QStringList *lines, QString *rest, bool *restIsNotes)
{
    if (!note.startsWith(RemarkPrefix))
        return false;
    qsizetype pos = 0;
    lines->clear();
    while (pos < note.size() && QStringView(note).sliced(pos).startsWith(RemarkPrefix)) {
        qsizetype end = note.indexOf(u'\n', pos);
        if (end < 0)
            end = note.size();
        lines->append(note.mid(pos + RemarkPrefix.size(), end - pos - RemarkPrefix.size()));
        pos = end + 1;
    }
    if (pos >= note.size() + 1) { // the note ends with the last line
        rest->clear();
        *restIsNotes = false;
        return true;
    }
    if (pos < note.size() && note[pos] == u'\n') {
        *rest = note.mid(pos + 1);
        *restIsNotes = true;
        return true;
    }
    return false;
}

Person personOf(const Card &card)
{
    Person p;
    p.line = card.line;
    p.uid = card.uid;
    QString name = card.fn.trimmed();
    QStringList n;
    if (card.hasN && (name.isEmpty() || name.size() > NameWidth))
        n = components(card.nBytes.isNull() ? card.nRaw : rawText(card.nBytes, card.nEncoding));
    if (name.isEmpty())
        name = (n.value(1) + u' ' + n.value(0)).trimmed();
    p.family = n.value(0);
    const QString org = card.orgRaw.isEmpty() ? QString() : firstComponent(card.orgRaw);
    if (name.isEmpty())
        name = org;
    p.name = name;

    bool hasNotes = !card.notes.isEmpty();
    QString notes = card.notes.size() == 1 ? card.notes[0] : card.notes.join(u'\n');
    if (notes.contains(u'\r'))
        notes.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    // The numbers, and the remarks that our own X-PARLIVRE-REMARQUE gives.
    QList<bool> known;
    for (const Tel &tel : card.tels) {
        QString number = tel.number;
        // A tel: URI (4.0); our own cards give the number as stored.
        if (!card.ours && number.size() >= 4 && (number[0] == u't' || number[0] == u'T')
            && number.startsWith(u"tel:", Qt::CaseInsensitive))
            number = number.mid(4).trimmed();
        if (number.isEmpty())
            continue;
        PersonPhone phone;
        phone.number = number;
        known << (card.ours && ourRemark(card, tel.group, &phone.remark));
        p.phones.append(phone);
    }
    // Groups of ours without a number: entries without number; so is an
    // ungrouped remark in a card of ours without any number.
    for (const auto &r : card.ourRemarks) {
        bool telInGroup = false;
        for (const Tel &tel : card.tels)
            telInGroup = telInGroup || (!r.first.isEmpty() && tel.group == r.first && !tel.number.isEmpty());
        if (!r.first.isEmpty() && !telInGroup) {
            p.phones.append({r.second, QString()});
            known << true;
        } else if (r.first.isEmpty() && card.tels.isEmpty()) {
            p.phones.append({r.second, QString()});
            known << true;
        }
    }

    // Remarks in NOTE: what PersonNote wrote, found again also when another
    // address book dropped X-PARLIVRE-REMARQUE.
    QStringList lines;
    QString rest;
    bool restIsNotes = false;
    bool allKnown = !p.phones.isEmpty();
    for (bool k : known)
        allKnown = allKnown && k;
    if (hasNotes && card.ours && allKnown) {
        // Ours: exactly the block that PersonNote wrote for these remarks.
        Person remarksOnly;
        remarksOnly.phones = p.phones;
        const QString block = PersonNote(remarksOnly);
        if (!block.isEmpty() && notes == block)
            notes.clear(), hasNotes = false;
        else if (!block.isEmpty() && notes.startsWith(block + QStringLiteral("\n\n")))
            notes = notes.mid(block.size() + 2);
    } else if (hasNotes && !p.phones.isEmpty() && remarkBlock(notes, &lines, &rest, &restIsNotes)) {
        bool matched = false;
        if (p.phones.size() == 1) {
            if (lines.size() == 1 && !known[0]) {
                p.phones[0].remark = lines[0];
                known[0] = true;
                matched = true;
            }
        } else {
            for (const QString &line : lines) {
                for (qsizetype i = 0; i < p.phones.size(); ++i) {
                    const QString tail = QStringLiteral(" (") + p.phones[i].number + u')';
                    if (known[i] || p.phones[i].number.isEmpty() || !line.endsWith(tail) || line.size() == tail.size())
                        continue;
                    p.phones[i].remark = line.chopped(tail.size());
                    known[i] = true;
                    matched = true;
                    break;
                }
            }
        }
        if (matched) {
            notes = rest;
            hasNotes = restIsNotes;
        }
    }
    p.notes = notes;
    p.hasNotes = hasNotes;

    // Other numbers: their type in French, else the organisation.
    qsizetype k = 0;
    for (const Tel &tel : card.tels) {
        QString number = tel.number;
        if (!card.ours && number.startsWith(u"tel:", Qt::CaseInsensitive))
            number = number.mid(4).trimmed();
        if (number.isEmpty())
            continue;
        if (!known[k]) {
            QString type;
            if (!tel.group.isEmpty())
                type = FrenchPhoneType(card.label(tel.group));
            if (type.isEmpty())
                type = tel.type;
            p.phones[k].remark = type.isEmpty() && org != name ? org : type;
        }
        ++k;
    }
    return p;
}

bool blank(QByteArrayView line)
{
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\x1a')
            return false;
    return true;
}

// Reads the cards of a file, one after the other. A card that cannot be
// read is passed over to its END:VCARD and recorded; the file is refused
// (EImportError) only when it is no vCard file at all.
class Reader
{
public:
    Reader(QByteArrayView data, const QString &fileName) : m_data(data), m_fileName(fileName)
    {
        // A card from an address book takes some 200 octets, rarely less than 100.
        out.persons.reserve(data.size() / 200 + 1);
    }

    VCardCards out;

    void read()
    {
        Card card;
        int depth = 0; // 1 inside a card, more inside a card nested in it (2.1 AGENT)
        bool seenCard = false;
        bool broken = false;   // the current card holds a line that is no property
        int outside = -1;      // line of text met outside the cards, not yet recorded
        bool inBase64 = false;
        Head h;
        QByteArray softBroken;
        while (!m_lines.atEnd()) {
            QByteArrayView line = m_lines.take();
            const int lineNumber = m_lines.count();
            if (blank(line)) {
                inBase64 = false;
                continue;
            }
            line = m_lines.unfold(line, m_logical);
            if (!splitProperty(line, h)) {
                // 2.1 base64 values may go on over lines of their own.
                if (inBase64 && !line.contains(':'))
                    continue;
                if (!seenCard)
                    throw EImportError(m_fileName, lineNumber, NotVCard);
                if (depth > 0) {
                    // A line break left raw in a value, most often: the card
                    // is passed over, the others are read.
                    if (!broken)
                        out.skipped.append({card.line, QStringLiteral("ligne %1 illisible dans la fiche").arg(lineNumber)});
                    broken = true;
                } else if (outside < 0) {
                    outside = lineNumber;
                }
                continue;
            }
            Encoding enc = encodingOf(h.params);
            inBase64 = enc.base64;
            // 2.1 soft line breaks: a quoted-printable value ending with '='
            // goes on at the next line.
            if (enc.quotedPrintable && h.value.endsWith('=') && !m_lines.atEnd()) {
                softBroken = line.toByteArray();
                while (softBroken.endsWith('=') && !m_lines.atEnd()) {
                    softBroken.chop(1);
                    softBroken.append(m_lines.take());
                }
                splitProperty(softBroken, h);
                enc = encodingOf(h.params);
            }
            const Kind kind = kindOf(h.name);
            const bool begin = kind == Kind::Begin && sameWord(trimmedView(h.value), "VCARD");
            const bool end = kind == Kind::End && sameWord(trimmedView(h.value), "VCARD");
            if (depth == 0) {
                if (!begin) {
                    if (!seenCard)
                        throw EImportError(m_fileName, lineNumber, NotVCard);
                    if (outside < 0)
                        outside = lineNumber;
                    continue;
                }
                if (outside >= 0) {
                    out.skipped.append({outside, QStringLiteral("texte en dehors d'une fiche vCard")});
                    outside = -1;
                }
                seenCard = true;
                depth = 1;
                broken = false;
                card.reset(lineNumber);
                continue;
            }
            if (begin) {
                ++depth;
                continue;
            }
            if (end) {
                if (--depth == 0 && !broken)
                    out.persons.append(personOf(card));
                continue;
            }
            if (depth > 1 || broken)
                continue;
            switch (kind) {
            case Kind::FN:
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
                card.ours = true;
                card.ourRemarks.append({h.group.toByteArray().toUpper(), unescape(rawText(h.value, enc)).trimmed()});
                break;
            case Kind::Uid:
                if (card.uid.isEmpty())
                    card.uid = unescape(rawText(h.value, enc)).trimmed();
                break;
            default: break;
            }
        }
        if (depth > 0)
            out.skipped.append({card.line, QStringLiteral("la fiche n'a pas de fin (END:VCARD) : le fichier est sans "
                                                          "doute tronqué")});
        else if (outside >= 0)
            out.skipped.append({outside, QStringLiteral("texte en dehors d'une fiche vCard")});
        if (!seenCard)
            throw EImportError(m_fileName, 0, QStringLiteral("le fichier ne contient aucune fiche vCard"));
    }

private:
    const QString NotVCard = QStringLiteral("ce n'est pas un fichier vCard (il devrait commencer par BEGIN:VCARD)");
    QByteArrayView m_data;
    QString m_fileName;
    Lines m_lines{m_data};
    QByteArray m_logical;
    QHash<QByteArray, QString> m_types; // TEL parameters -> French type

    QString telType(QByteArrayView params)
    {
        const QByteArray key = QByteArray::fromRawData(params.data(), params.size());
        auto it = m_types.constFind(key);
        if (it != m_types.constEnd())
            return *it;
        QStringList words;
        forEachParam(params, [&](QByteArrayView name, QByteArrayView value) {
            if (sameWord(name, "TYPE") || (name.isEmpty() && !sameWord(value, "QUOTED-PRINTABLE")))
                words << QString::fromUtf8(value);
        });
        const QString type = interchange::phoneType(words.join(u' '), false);
        m_types.insert(params.toByteArray(), type);
        return type;
    }
};

} // namespace

VCardCards ReadVCardCards(const QByteArray &input, const QString &fileName)
{
    const QByteArray data = interchange::prepareInput(input, fileName);
    Reader r(data, fileName);
    r.read();
    return std::move(r.out);
}

ContactFile ReadVCard(const QByteArray &input, const QString &fileName)
{
    VCardCards cards = ReadVCardCards(input, fileName);
    ContactFile out;
    out.contacts.reserve(cards.persons.size() + cards.persons.size() / 4);
    for (const Person &p : cards.persons) {
        if (p.phones.isEmpty())
            ++out.withoutNumber;
        else
            out.contacts.append(PersonContacts(p));
    }
    out.skipped = std::move(cards.skipped);
    return out;
}
