#include "core/interchange/person.h"

#include "core/phonebook/entryline.h"

#include <QCryptographicHash>
#include <QHash>
#include <QStringEncoder>
#include <QUuid>

#include <cstring>

namespace {

// Fixed once: changing it changes every exported UID.
const QUuid UidNamespace(0x5b0e2d4a, 0x8f3c, 0x4c1e, 0x9a, 0x51, 0x2e, 0x7d, 0x60, 0x1b, 0x93, 0xc4);

// QUuid::createUuidV5 of the book's name and an entry name, made for a
// whole book at a time: the namespace and the book's name encoded once, the
// name encoded into a reused buffer and the text formatted here, so that a
// person costs one hash and one allocation (an export spends its time here).
class UidMaker
{
public:
    explicit UidMaker(const QString &bookName)
        : m_sha1(QCryptographicHash::Sha1), m_head(UidNamespace.toRfc4122() + (bookName + u'\n').toUtf8())
    {
    }

    QString operator()(const QString &name)
    {
        m_sha1.reset();
        m_sha1.addData(m_head);
        m_utf8.resize(m_encoder.requiredSpace(name.size()));
        char *end = m_encoder.appendToBuffer(m_utf8.data(), name);
        m_sha1.addData(QByteArrayView(m_utf8.constData(), end - m_utf8.constData()));
        const QByteArrayView digest = m_sha1.resultView();
        uchar id[16];
        std::memcpy(id, digest.constData(), 16);
        id[6] = uchar((id[6] & 0x0F) | 0x50);
        id[8] = uchar((id[8] & 0x3F) | 0x80);
        static constexpr char Hex[] = "0123456789abcdef";
        static constexpr char16_t Prefix[] = u"urn:uuid:";
        QString uid(9 + 36, Qt::Uninitialized);
        char16_t *w = reinterpret_cast<char16_t *>(uid.data());
        for (int i = 0; i < 9; ++i)
            *w++ = Prefix[i];
        for (int i = 0; i < 16; ++i) {
            if (i == 4 || i == 6 || i == 8 || i == 10)
                *w++ = u'-';
            *w++ = char16_t(Hex[id[i] >> 4]);
            *w++ = char16_t(Hex[id[i] & 0x0F]);
        }
        return uid;
    }

private:
    QCryptographicHash m_sha1;
    QByteArray m_head;
    QByteArray m_utf8;
    QStringEncoder m_encoder{QStringEncoder::Utf8};
};

} // namespace

QString PersonUid(const QString &bookName, const QString &name)
{
    return UidMaker(bookName)(name);
}

QList<Person> GroupPersons(const QList<Contact> &entries, const QString &bookName)
{
    QList<Person> out;
    UidMaker uidOf(bookName);
    QList<qsizetype> longNames; // persons whose names run past the name window
    QHash<QString, qsizetype> index;
    index.reserve(entries.size());
    out.reserve(entries.size());
    for (const Contact &e : entries) {
        // A sorted book has the entries of one name side by side.
        Person *found = !out.isEmpty() && out.last().name == e.name ? &out.last() : nullptr;
        if (!found) {
            auto it = index.constFind(e.name);
            if (it == index.constEnd()) {
                it = index.insert(e.name, out.size());
                Person p;
                p.name = e.name;
                if (e.name.size() > MaxNameLength)
                    longNames.append(out.size());
                else
                    p.uid = uidOf(e.name);
                out.append(std::move(p));
            }
            found = &out[*it];
        }
        Person &p = *found;
        p.phones.append({e.remark, e.number});
        if (e.hasNotes && !p.hasNotes) {
            p.hasNotes = true;
            p.notes = e.notes;
        }
    }
    // A name longer than the name window keeps the UID that its first 20
    // characters gave before names went out whole, so that other address
    // books update the card instead of adding one; when another person has
    // the same first 20 characters, each gets the UID of its whole name.
    QHash<QString, int> shortKeys;
    for (qsizetype i : longNames)
        ++shortKeys[out[i].name.left(MaxNameLength).trimmed()];
    for (qsizetype i : longNames) {
        const QString key = out[i].name.left(MaxNameLength).trimmed();
        const bool alone = shortKeys.value(key) == 1 && !index.contains(key);
        out[i].uid = uidOf(alone ? key : out[i].name);
    }
    return out;
}

QList<Contact> PersonContacts(const Person &person)
{
    QList<Contact> out;
    for (const PersonPhone &phone : person.phones) {
        Contact c;
        c.name = person.name;
        c.family = person.family;
        c.remark = phone.remark;
        c.number = phone.number;
        c.notes = person.notes;
        c.hasNotes = person.hasNotes;
        c.line = person.line;
        out.append(std::move(c));
    }
    return out;
}

QString PersonNote(const Person &p)
{
    // Built in one string: an export makes one for every card.
    const bool several = p.phones.size() > 1;
    qsizetype size = p.hasNotes ? p.notes.size() + 2 : 0;
    for (const PersonPhone &phone : p.phones)
        size += RemarkPrefix.size() + phone.remark.size() + phone.number.size() + 4;
    QString block;
    for (const PersonPhone &phone : p.phones) {
        if (phone.remark.isEmpty())
            continue;
        if (block.isEmpty())
            block.reserve(size);
        else
            block += u'\n';
        block += RemarkPrefix;
        block += phone.remark;
        if (several && !phone.number.isEmpty()) {
            block += QLatin1StringView(" (");
            block += phone.number;
            block += u')';
        }
    }
    if (block.isEmpty())
        return p.hasNotes ? (p.notes.isNull() ? QStringLiteral("") : p.notes) : QString();
    if (p.hasNotes) {
        block += QLatin1StringView("\n\n");
        block += p.notes;
    }
    return block;
}

