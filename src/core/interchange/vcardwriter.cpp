/*
 * Turns persons into vCard text. WriteVCard keeps one Output for the whole result and a second one
 * that is reused for each content line. writeCard builds each property in that line buffer,
 * escaping values straight into it, then folds the finished line into the result. The TEL type
 * text is looked up once per remark and cached across all cards of one export. The overload taking
 * entries groups them into persons first.
 */
#include "core/interchange/vcardwriter.h"

#include "core/interchange/phonetypes.h"
#include "core/interchange/vcardsyntax.h"

#include <QHash>

#include <cstring>

namespace {

// The output, written through a pointer into a QByteArray grown by
// doubling: no copy at the end.
class Output
{
public:
    // At least 256 octets are allocated up front. Octets past m_used are uninitialised until
    // written.
    explicit Output(qsizetype expected) : m_bytes(qMax<qsizetype>(expected, 256), Qt::Uninitialized) {}

    // Room for n more octets; returns where to write them.
    char *room(qsizetype n)
    {
        // The array grows by doubling, or straight to the need when one request is larger, so
        // room(n) always gives n writable octets. A resize can move the data, so a pointer from
        // room is stale after the next room call.
        if (m_used + n > m_bytes.size())
            m_bytes.resize(qMax(m_bytes.size() * 2, m_used + n));
        return m_bytes.data() + m_used;
    }
    // Sets the used length to where writing stopped. end must lie inside the space the last room
    // call returned.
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
    // Meant to be called once, at the end: the array is cut to the used length and moved out.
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
    // Reserves the worst case writeEscaped may write, 4 octets per UTF-16 unit, then commits only
    // what it wrote.
    out.commit(vcard::writeEscaped(out.room(4 * text.size()), text));
}

// One content line, folded.
void appendFolded(Output &out, const Output &line)
{
    // The line is finished unfolded before this call because fold needs the whole line to place
    // its breaks.
    vcard::fold(QByteArrayView(line.data(), line.size()), [&](const char *p, qsizetype n) { out.append(p, n); });
}

// The TYPE parameter of each remark met, found once per export.
using TypeCache = QHash<QString, QByteArray>;

// Writes one card into out, with line as scratch space.
void writeCard(Output &out, Output &line, const Person &p, VCardVersion version, TypeCache &types)
{
    const bool v4 = version == VCardVersion::V40;
    // Builds one property: head as given, the escaped value, then tail written without escaping,
    // all folded as one line.
    const auto property = [&](QByteArrayView head, QStringView value, const char *tail = nullptr) {
        line.clear();
        line.append(head.data(), head.size());
        appendEscaped(line, value);
        if (tail)
            line.append(tail, qsizetype(std::strlen(tail)));
        appendFolded(out, line);
    };
    out.append(v4 ? "BEGIN:VCARD\r\nVERSION:4.0\r\n" : "BEGIN:VCARD\r\nVERSION:3.0\r\n");
    property("FN:", p.name);
    // The name goes in the first component, followed by four empty ones written raw as the tail.
    // For example, "Dupont" gives "N:Dupont;;;;".
    property("N:", p.name, ";;;;");
    if (!p.uid.isEmpty())
        property("UID:", p.uid);
    // Groups are used only when there are several phones. The item number is the phone's position
    // in p.phones, so a phone without a number leaves a gap among the TEL groups but still gets
    // its remark under its own number.
    const bool grouped = p.phones.size() > 1;
    for (qsizetype i = 0; i < p.phones.size(); ++i) {
        const PersonPhone &phone = p.phones[i];
        if (phone.number.isEmpty())
            continue;
        auto type = types.constFind(phone.remark);
        if (type == types.constEnd()) {
            const QString t = VCardPhoneType(phone.remark);
            // The cache holds everything between "TEL" and the number: ";TYPE=" plus the type and
            // ':', lower case in 4.0, or just ":" when the remark gives no type. All cards of one
            // export share a version, so cached text never mixes cases.
            type = types.insert(phone.remark, t.isEmpty() ? QByteArray(":") : ";TYPE=" + (v4 ? t.toLower() : t).toLatin1() + ':');
        }
        line.clear();
        if (grouped) {
            line.append("item");
            const QByteArray n = QByteArray::number(i + 1);
            line.append(n.constData(), n.size());
            line.append(".");
        }
        line.append("TEL");
        line.append(type->constData(), type->size());
        appendEscaped(line, phone.number);
        appendFolded(out, line);
    }
    const QString note = PersonNote(p);
    // Only a null note omits NOTE; an empty but non-null note still writes "NOTE:".
    if (!note.isNull())
        property("NOTE:", note);
    if (!grouped) {
        // With one phone or none there is a single ungrouped remark line, empty when there is no
        // phone.
        property("X-PARLIVRE-REMARQUE:", p.phones.isEmpty() ? QString() : p.phones[0].remark);
    } else {
        for (qsizetype i = 0; i < p.phones.size(); ++i)
            property("item" + QByteArray::number(i + 1) + ".X-PARLIVRE-REMARQUE:", p.phones[i].remark);
    }
    out.append("END:VCARD\r\n");
}

} // namespace

QByteArray WriteVCard(const QList<Person> &persons, VCardVersion version)
{
    // The initial size assumes about 200 octets per card, and Output grows past that as needed.
    Output out(persons.size() * 200);
    Output line(256);
    TypeCache types;
    for (const Person &p : persons)
        writeCard(out, line, p, version, types);
    return out.take();
}

QByteArray WriteVCard(const QList<Contact> &entries, const QString &bookName, VCardVersion version)
{
    return WriteVCard(GroupPersons(entries, bookName), version);
}

