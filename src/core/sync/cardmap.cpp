/*
 * Maps between a book's people and vCard 3.0 cards for sync: a person, a name with its sorted
 * entry lines, optional notes and a digest, is read from a card, built into a new card, or merged
 * into a server card. Cards are split into Prop records that keep each line's raw folded text, so
 * UpdatePersonCard copies untouched lines byte for byte and rewrites only the TELs, labels, FN, N
 * and NOTE the person changed. Each contact is fitted alone through FitContacts, so a card's
 * numbers become the entry lines an import would make. The digest functions hash a person to 64
 * bits, summing per-line hashes so line order does not count.
 */
#include "core/sync/cardmap.h"

#include "core/interchange/bookcontacts.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/vcardsyntax.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QVarLengthArray>

#include <algorithm>

namespace {

// One content line of a card: its text as found (folded, with its line
// end) and its parts, unfolded.
struct Prop
{
    QByteArray raw;
    QByteArray group;
    QByteArray name; // upper case
    QByteArray params;
    QByteArray value;
};

// Each logical line keeps in raw the physical lines it came from, each given "\r\n", and its
// parsed parts. Blank lines are dropped; a line that is no property keeps an empty name, so
// UpdatePersonCard copies it as found.
QList<Prop> splitCard(const QByteArray &card)
{
    QList<Prop> props;
    vcard::Lines lines(card);
    QByteArray buffer;
    while (!lines.atEnd()) {
        const qsizetype start = lines.pos();
        const QByteArrayView unfolded = lines.next(buffer);
        Prop p;
        // As found, with the line ends vCard wants, whatever the transport did.
        vcard::Lines parts(QByteArrayView(card).sliced(start, lines.pos() - start));
        while (!parts.atEnd())
            p.raw += parts.take().toByteArray() + "\r\n";
        if (unfolded.trimmed().isEmpty())
            continue;
        // A line that is no property keeps no name: it stays as found.
        vcard::Property h;
        if (vcard::splitProperty(unfolded, h)) {
            p.group = h.group.toByteArray();
            p.name = h.name.toByteArray().toUpper();
            p.params = h.params.toByteArray();
            p.value = h.value.toByteArray();
        }
        props.append(p);
    }
    return props;
}

QString unescape(const QByteArray &value)
{
    return vcard::unescape(QString::fromUtf8(value));
}

QByteArray escape(const QString &text)
{
    return vcard::escaped(text);
}

QByteArray folded(const QByteArray &line)
{
    return vcard::folded(line);
}

QByteArray property(const QByteArray &head, const QString &value)
{
    return folded(head + ':' + escape(value));
}

// The remark is lower-cased before lookup: "Bureau" gives WORK; an empty or unknown remark gives
// VOICE.
const char *telType(const QString &remark)
{
    static const QHash<QString, const char *> types = {
        {QStringLiteral("mobile"), "CELL"}, {QStringLiteral("portable"), "CELL"},
        {QStringLiteral("domicile"), "HOME"}, {QStringLiteral("maison"), "HOME"},
        {QStringLiteral("perso"), "HOME"},  {QStringLiteral("travail"), "WORK"},
        {QStringLiteral("bureau"), "WORK"}, {QStringLiteral("pro"), "WORK"},
        {QStringLiteral("fax"), "FAX"},
    };
    return types.value(remark.toLower(), "VOICE");
}

QString lineRemark(const QByteArray &line)
{
    return Cp1252::decode(EntryRemark(line));
}

QString lineNumber(const QByteArray &line)
{
    return Cp1252::decode(EntryNumber(line));
}

// The entry line a contact fits to; empty when it cannot be fitted.
QByteArray fitOne(const Contact &c)
{
    ContactFile f;
    f.contacts.append(c);
    // An empty book is passed, so nothing already in a book shapes the line; no line planned gives
    // an empty result.
    const ImportPlan plan = FitContacts({}, f);
    return plan.lines.value(0);
}

// Item 3, remark "mobile", number "0612" give "item3.TEL;TYPE=CELL:0612" then
// "item3.X-ABLabel:mobile"; the shared group ties the label to its TEL, and no label is written
// for an empty remark.
QByteArray telLines(const QString &remark, const QString &number, int item)
{
    const QByteArray group = "item" + QByteArray::number(item);
    QByteArray out = folded(group + ".TEL;TYPE=" + telType(remark) + ':' + escape(number));
    if (!remark.isEmpty())
        out += property(group + ".X-ABLabel", remark);
    return out;
}

// telIndex is filled only when the numbered TELs and the contacts read are as many; left empty, it
// tells UpdatePersonCard that TELs cannot be matched to contacts.
struct ParsedCard
{
    QList<Prop> props;
    QList<Contact> contacts;      // one per TEL with a number, in order
    QList<int> telIndex;          // props index of each contact's TEL
};

// A card ReadVCard rejects keeps its props but no contacts. TELs with a blank value or a bare
// "tel:" are not counted; the k-th counted TEL is paired with the k-th contact, whose remark
// becomes the X-ABLabel of its group unless that label is empty or starts with "_$!<".
ParsedCard parse(const QByteArray &card)
{
    ParsedCard pc;
    pc.props = splitCard(card);
    try {
        pc.contacts = ReadVCard(card, QStringLiteral("carte")).contacts;
    } catch (const std::exception &) {
        return pc;
    }
    QHash<QByteArray, QString> labels;
    for (const Prop &p : pc.props)
        if (!p.group.isEmpty() && p.name == "X-ABLABEL")
            labels.insert(p.group.toLower(), unescape(p.value).trimmed());
    QList<int> tels;
    for (int i = 0; i < pc.props.size(); ++i) {
        const Prop &p = pc.props[i];
        if (p.name == "TEL" && !QString::fromUtf8(p.value).trimmed().isEmpty()
            && QString::fromUtf8(p.value).trimmed() != u"tel:")
            tels.append(i);
    }
    if (tels.size() == pc.contacts.size()) {
        pc.telIndex = tels;
        for (int k = 0; k < tels.size(); ++k) {
            const Prop &p = pc.props[tels[k]];
            const QString label = labels.value(p.group.toLower());
            if (!p.group.isEmpty() && !label.isEmpty() && !label.startsWith(u"_$!<"))
                pc.contacts[k].remark = label;
        }
    }
    return pc;
}

// The entry name a contact with this name alone fits to, for comparing a card's FN with entry
// names.
QByteArray fittedName(const QString &name)
{
    Contact c;
    c.name = name;
    return EntryName(fitOne(c));
}

} // namespace

// With no lines, the person's name cut to MaxNameLength with controls trimmed; otherwise the shown
// name of the first line.
QByteArray NotesName(const SyncPerson &p)
{
    return p.lines.isEmpty() ? TrimControls(p.name.left(MaxNameLength)) : ShownName(p.lines.first());
}

// Keeps one text when it holds the other: other "a", notes "a b" give "a b". Otherwise both, with
// a blank line between: "x" and "y" give "x\n\ny". Empty notes are always contained, so other
// comes back as it was.
QString JoinNotes(const QString &other, const QString &notes)
{
    if (other.isEmpty() || other == notes || other.contains(notes))
        return other.isEmpty() ? notes : other;
    if (notes.contains(other))
        return notes;
    return other + QStringLiteral("\n\n") + notes;
}

// Acts only when the first line's name field is longer than MaxNameLength and shows as
// recorded.name. Each line's first NameWidth bytes become recorded.name padded on the left, the
// lines are sorted again, and the long name becomes recorded.name; a person with a digest is
// sealed again. Returns whether anything changed.
bool UncutRecord(SyncPerson &recorded)
{
    if (recorded.lines.isEmpty())
        return false;
    const QByteArray whole = EntryName(recorded.lines.first());
    if (whole == recorded.name || whole.size() <= MaxNameLength || ShownName(recorded.lines.first()) != recorded.name)
        return false;
    const QByteArray field = PadField(recorded.name, NameWidth, Align::Left, " ");
    for (QByteArray &line : recorded.lines)
        line = field + line.mid(NameWidth);
    std::sort(recorded.lines.begin(), recorded.lines.end());
    recorded.name = whole;
    if (recorded.digest)
        SealPerson(recorded);
    return true;
}

// A digest stands for a whole person: qHashBits must give 64 bits.
static_assert(sizeof(size_t) >= 8, "person digests need 64-bit hashes");

// Each field goes after its 8-byte length, so name "ab" with notes "c" and name "a" with notes
// "bc" give different bytes. The flag byte keeps "no notes" apart from empty notes, and notes are
// hashed as UTF-16 bytes.
quint64 DigestStart(const SyncPerson &p)
{
    // Every field after its length: no two different heads give the same bytes.
    QVarLengthArray<char, 512> b;
    const auto add = [&b](const void *data, qsizetype size) {
        const qint64 n = size;
        b.append(reinterpret_cast<const char *>(&n), sizeof n);
        b.append(static_cast<const char *>(data), size);
    };
    add(p.name.constData(), p.name.size());
    b.append(p.hasNotes ? '\1' : '\0');
    add(p.notes.constData(), p.notes.size() * qsizetype(sizeof(QChar)));
    return qHashBits(b.constData(), size_t(b.size()), QHashSeed::globalSeed());
}

quint64 DigestLine(const QByteArray &line)
{
    // The seed differs from the head's, so a line's hash never equals that of a head made of the
    // same bytes.
    return qHashBits(line.constData(), size_t(line.size()), QHashSeed::globalSeed() + 1);
}

// The line count goes in with the sum, so equal sums from different numbers of lines give
// different digests. A hash of 0 becomes 1, keeping 0 for "no digest", which UncutRecord tests.
quint64 DigestEnd(quint64 sum, qsizetype lines)
{
    const quint64 b[2] = {sum, quint64(lines)};
    const quint64 h = qHashBits(b, sizeof b, QHashSeed::globalSeed() + 2);
    return h ? h : 1;
}

// Line hashes are added with wrap-around, so the digest does not depend on the order of the lines.
void SealPerson(SyncPerson &p)
{
    quint64 sum = DigestStart(p);
    for (const QByteArray &line : p.lines)
        sum += DigestLine(line);
    p.digest = DigestEnd(sum, p.lines.size());
}

// CRLF must be replaced before a lone CR, or "\r\n" would become two newlines.
QString FitNotes(const QString &notes)
{
    QString t = Cp1252::fold(notes);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

// The name comes from the first contact that fits; later contacts fitting to another name, and
// lines already taken, are dropped. A card without contacts gives one line from FN, with
// X-PARLIVRE-REMARQUE as its remark. The card is readable only when a name came out.
CardPerson ReadPersonCard(const QByteArray &card)
{
    CardPerson cp;
    const ParsedCard pc = parse(card);
    QString fn, ourRemark;
    bool hasOurRemark = false;
    QStringList notes;
    for (const Prop &p : pc.props) {
        if (p.name == "UID")
            cp.uid = QString::fromUtf8(p.value).trimmed();
        else if (p.name == "FN")
            fn = unescape(p.value).trimmed();
        else if (p.name == "X-PARLIVRE-REMARQUE")
            ourRemark = unescape(p.value), hasOurRemark = true;
        else if (p.name == "NOTE")
            notes.append(unescape(p.value));
    }
    SyncPerson &person = cp.person;
    for (const Contact &c : pc.contacts) {
        const QByteArray line = fitOne(c);
        if (line.isEmpty())
            continue;
        if (person.name.isEmpty())
            person.name = EntryName(line);
        if (EntryName(line) == person.name && !person.lines.contains(line))
            person.lines.append(line);
    }
    if (pc.contacts.isEmpty()) {
        // A card without numbers: one entry of its name.
        Contact c;
        c.name = fn;
        c.remark = hasOurRemark ? ourRemark : QString();
        const QByteArray line = fitOne(c);
        if (!line.isEmpty()) {
            person.name = EntryName(line);
            person.lines.append(line);
        }
    }
    std::sort(person.lines.begin(), person.lines.end());
    person.hasNotes = !notes.isEmpty();
    person.notes = FitNotes(notes.join(u'\n'));
    cp.readable = !person.name.isEmpty();
    return cp;
}

// Only lines with a number become TELs, grouped item1, item2... in line order. A numberless first
// line's remark goes to X-PARLIVRE-REMARQUE, which ReadPersonCard reads back; NOTE is written
// whenever hasNotes is set, even for empty notes.
QByteArray BuildPersonCard(const QString &uid, const SyncPerson &p)
{
    const QString name = Cp1252::decode(p.name);
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    out += folded("UID:" + uid.toUtf8());
    out += property("FN", name);
    out += folded("N:" + escape(name) + ";;;;");
    int item = 0;
    bool anyNumber = false;
    for (const QByteArray &line : p.lines) {
        if (EntryNumber(line).isEmpty())
            continue;
        anyNumber = true;
        out += telLines(lineRemark(line), lineNumber(line), ++item);
    }
    if (!anyNumber && !p.lines.isEmpty() && !EntryRemark(p.lines.first()).isEmpty())
        out += property("X-PARLIVRE-REMARQUE", lineRemark(p.lines.first()));
    if (p.hasNotes)
        out += property("NOTE", p.notes);
    out += "END:VCARD\r\n";
    return out;
}

// A card that does not start with BEGIN is replaced by a new card with a fresh UID. Otherwise
// every property is copied as found, except TELs no longer in the book, their labels, and FN, N
// and NOTE when the person changed them; new numbers and notes go just before END.
QByteArray UpdatePersonCard(const QByteArray &serverCard, const SyncPerson &p)
{
    const ParsedCard pc = parse(serverCard);
    if (pc.props.isEmpty() || pc.props.first().name != "BEGIN")
        return BuildPersonCard(QUuid::createUuid().toString(QUuid::WithoutBraces), p);

    // Which TELs still stand for an entry of the book.
    QList<QByteArray> wanted;
    for (const QByteArray &line : p.lines)
        if (!EntryNumber(line).isEmpty())
            wanted.append(line);
    // Each contact fitted once (fitting is the costly part).
    QList<QByteArray> fitted;
    fitted.reserve(pc.contacts.size());
    for (const Contact &c : pc.contacts)
        fitted.append(fitOne(c));
    QHash<int, bool> keepTel; // props index -> kept
    QHash<QByteArray, bool> keptGroups;
    for (int k = 0; k < pc.telIndex.size(); ++k) {
        const QByteArray &line = fitted[k];
        const int idx = pc.telIndex[k];
        const bool keep = !line.isEmpty() && wanted.removeOne(line);
        keepTel.insert(idx, keep);
        if (!pc.props[idx].group.isEmpty())
            keptGroups.insert(pc.props[idx].group.toLower(), keep);
    }
    // When false, telIndex is empty: no TEL is matched, each is copied as found, and every
    // numbered line stays in wanted and is added at END.
    const bool telsKnown = pc.telIndex.size() == pc.contacts.size();
    // A TEL whose number alone changed keeps its place, group and type.
    QHash<int, QByteArray> renumbered;
    // A dropped TEL takes the first wanted line with the same remark: a "mobile" TEL whose number
    // changed is rewritten in place instead of removed and added again.
    for (int k = 0; k < pc.telIndex.size(); ++k) {
        const int idx = pc.telIndex[k];
        if (keepTel.value(idx, true))
            continue;
        const QByteArray &old = fitted[k];
        for (qsizetype w = 0; w < wanted.size(); ++w) {
            if (EntryRemark(wanted[w]) == EntryRemark(old)) {
                renumbered.insert(idx, wanted.takeAt(w));
                break;
            }
        }
    }

    QString fn, serverNotes;
    bool serverHasNotes = false;
    for (const Prop &pr : pc.props) {
        if (pr.name == "FN")
            fn = unescape(pr.value).trimmed();
        if (pr.name == "NOTE")
            serverNotes += (serverHasNotes ? QStringLiteral("\n") : QString()) + unescape(pr.value), serverHasNotes = true;
    }
    // The name as reading the card fits it (N gives the family name): the
    // card's own name stays unless the user changed the entry's.
    QByteArray readName = fittedName(fn);
    for (const QByteArray &line : std::as_const(fitted)) {
        if (!line.isEmpty()) {
            readName = EntryName(line);
            break;
        }
    }
    const bool keepName = readName == p.name;
    // Both sides are compared after FitNotes, so server notes that differ only in line ends count
    // as unchanged.
    const bool keepNotes = serverHasNotes == p.hasNotes && FitNotes(serverNotes) == p.notes;

    // The highest N over groups named "itemN": with item1 and item4 on the card, new TELs start at
    // item5; a group whose number does not parse counts as 0.
    int item = 0;
    for (const Prop &pr : pc.props)
        if (pr.group.startsWith("item")) {
            bool ok = false;
            item = std::max(item, int(pr.group.mid(4).toInt(&ok)));
        }

    QSet<QByteArray> renumberedGroups;
    for (auto it = renumbered.cbegin(); it != renumbered.cend(); ++it)
        if (!pc.props[it.key()].group.isEmpty())
            renumberedGroups.insert(pc.props[it.key()].group.toLower());
    QByteArray out;
    const QString name = Cp1252::decode(p.name);
    for (int i = 0; i < pc.props.size(); ++i) {
        const Prop &pr = pc.props[i];
        if (pr.name == "END") {
            for (const QByteArray &line : wanted)
                out += telLines(lineRemark(line), lineNumber(line), ++item);
            // Unchanged notes stay where they were; changed notes are written here only when the
            // person has notes, so removed notes leave no NOTE.
            if (!keepNotes && p.hasNotes)
                out += property("NOTE", p.notes);
            out += pr.raw;
            continue;
        }
        if (pr.name == "TEL" && telsKnown) {
            if (renumbered.contains(i)) {
                // The group and the parameters, with TYPE, stay as found; only the number is new.
                const QByteArray head = (pr.group.isEmpty() ? QByteArray() : pr.group + '.') + "TEL" + pr.params;
                out += folded(head + ':' + escape(lineNumber(renumbered.value(i))));
                continue;
            }
            if (keepTel.contains(i) && !keepTel.value(i))
                continue;
        } else if (!pr.group.isEmpty() && pr.name == "X-ABLABEL" && keptGroups.contains(pr.group.toLower())
                   && !keptGroups.value(pr.group.toLower()) && !renumberedGroups.contains(pr.group.toLower())) {
            continue;
        } else if (!keepName && pr.name == "FN") {
            out += property("FN", name);
            continue;
        } else if (!keepName && pr.name == "N") {
            out += folded("N:" + escape(name) + ";;;;");
            continue;
        } else if (!keepNotes && pr.name == "NOTE") {
            continue;
        }
        out += pr.raw;
    }
    return out;
}
