/*
 * Reads contacts from CSV text and writes them back as CSV. ReadCsv decodes the prepared bytes,
 * lets CsvParser guess the separator from the first non-blank line and split the records, sorts
 * each header cell into a ColumnKind, then turns each row into one Contact per phone number.
 * WriteCsv writes a fixed header whose columns ReadCsv sorts back into name, notes, phone label
 * and value, plus a custom field named Remarque that carries the remark.
 */
#include "core/interchange/csv.h"

#include "core/interchange/phonetypes.h"
#include "core/interchange/textdecoding.h"

#include <QHash>
#include <QStringList>

namespace {

// One record's fields and the line where the record begins, counted from 1.
struct Record
{
    QStringList fields;
    int line = 0;
};

// Splits the text into records. Throws EImportError for a quoted field that
// is still open at the end.
class CsvParser
{
public:
    // Holds references to text and fileName, not copies, so both must outlive the parser; until
    // setSeparator is called, fields split on commas.
    CsvParser(const QString &text, const QString &fileName) : m_text(text), m_fileName(fileName) {}

    // Counts commas, semicolons and tabs outside quotes on the first non-blank line; e.g.
    // Nom;Téléphone;Remarque gives 2 semicolons and nothing else, so ';'. A tie between comma and
    // semicolon goes to comma, one between semicolon and tab goes to semicolon, and a line with
    // none of them gives comma.
    QChar detectSeparator() const
    {
        int comma = 0, semicolon = 0, tab = 0;
        bool quoted = false;
        bool started = false;
        // After the first character, an unquoted line end ends the count; line ends, commas and
        // semicolons inside quotes are passed over.
        for (QChar c : m_text) {
            // Blank lines before the header do not count.
            if (!started && (c == u'\n' || c == u'\r'))
                continue;
            started = true;
            if (c == u'"')
                quoted = !quoted;
            else if (!quoted && (c == u'\n' || c == u'\r'))
                break;
            else if (!quoted && c == u',')
                ++comma;
            else if (!quoted && c == u';')
                ++semicolon;
            else if (!quoted && c == u'\t')
                ++tab;
        }
        if (semicolon > comma && semicolon >= tab)
            return u';';
        if (tab > comma && tab > semicolon)
            return u'\t';
        return u',';
    }

    // Reads the record starting at m_pos into out and returns true, or returns false once the text
    // is used up. A line end just before the end of the text therefore makes no empty last record,
    // but an empty line inside the text gives a record of one empty field.
    bool next(Record &out)
    {
        if (m_pos >= m_text.size())
            return false;
        out.fields.clear();
        out.line = m_line;
        const QChar *p = m_text.constData();
        const qsizetype n = m_text.size();
        QString field;
        while (true) {
            // One field.
            field.clear();
            // A field that opens with a quote runs to its closing quote, across separators and
            // line ends.
            if (m_pos < n && p[m_pos] == u'"') {
                const int openLine = m_line;
                ++m_pos;
                while (true) {
                    if (m_pos >= n)
                        throw EImportError(m_fileName, openLine,
                                           QStringLiteral("un champ entre guillemets ouvert à cette ligne n'est "
                                                          "jamais refermé : le fichier est sans doute tronqué"));
                    const QChar c = p[m_pos];
                    if (c == u'"') {
                        // A doubled quote inside quotes stands for one quote character.
                        if (m_pos + 1 < n && p[m_pos + 1] == u'"') {
                            field += u'"';
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    // A line end inside quotes is kept as a single '\n', whether it was CR, LF or
                    // CRLF, and it is counted so that later records carry their true line.
                    if (c == u'\r' || c == u'\n') {
                        field += u'\n';
                        ++m_line;
                        m_pos += c == u'\r' && m_pos + 1 < n && p[m_pos + 1] == u'\n' ? 2 : 1;
                        continue;
                    }
                    field += c;
                    ++m_pos;
                }
            }
            // Unquoted text, or what follows a closing quote.
            const qsizetype start = m_pos;
            // Text after a closing quote, up to the separator, is appended to the field, e.g. "a"b
            // gives ab; in an unquoted field a quote is kept as it is.
            while (m_pos < n && p[m_pos] != m_separator && p[m_pos] != u'\r' && p[m_pos] != u'\n')
                ++m_pos;
            field.append(p + start, m_pos - start);
            out.fields << field;
            if (m_pos >= n)
                return true;
            if (p[m_pos] == m_separator) {
                ++m_pos;
                continue;
            }
            // CRLF is taken as one line end, so the next record does not begin with an empty
            // field.
            m_pos += p[m_pos] == u'\r' && m_pos + 1 < n && p[m_pos + 1] == u'\n' ? 2 : 1;
            ++m_line;
            return true;
        }
    }

    void setSeparator(QChar c) { m_separator = c; }

private:
    const QString &m_text;
    const QString &m_fileName;
    QChar m_separator = u',';
    qsizetype m_pos = 0;
    int m_line = 1;
};

// What a header column feeds: name parts, remark, notes, a number whose type comes from the header
// (Phone), or one half of a numbered label/value pair.
enum ColumnKind { Ignore, FullName, Given, Middle, Family, Org, Remark, Notes, Phone, PhoneLabel, PhoneValue,
                  CustomLabel, CustomValue };

struct Column
{
    ColumnKind kind = Ignore;
    // Pairs a Label column with the Value column of the same number; 0 for other kinds.
    int group = 0;  // N of "Phone N - Value", "Custom Field N - Label"
    QString label;  // the number's type, for a Phone column
};

// True only for a non-empty word made of digits alone.
bool isNumberWord(const QString &w)
{
    bool digits = !w.isEmpty();
    for (QChar c : w)
        digits = digits && c.isDigit();
    return digits;
}

bool isPhoneWord(const QString &w)
{
    static const QStringList words = {
        QStringLiteral("phone"), QStringLiteral("telephone"), QStringLiteral("tel"), QStringLiteral("mobile"),
        QStringLiteral("portable"), QStringLiteral("cellulaire"), QStringLiteral("gsm"), QStringLiteral("fax"),
        QStringLiteral("telecopie"), QStringLiteral("pager"), QStringLiteral("radiomessagerie"),
        QStringLiteral("callback"), QStringLiteral("isdn"), QStringLiteral("rnis"), QStringLiteral("telex"),
        QStringLiteral("radiotelephone")};
    return words.contains(w);
}

// Chooses the kind of a header from its match key: numbered Phone and Custom Field headers first,
// then known names, then any header holding a phone word; an unmatched header is ignored.
Column classify(const QString &header, bool hasGivenColumn)
{
    const QString key = interchange::matchKey(header);
    const QStringList w = key.split(u' ', Qt::SkipEmptyParts);
    Column c;
    // "Phone 1 - Value", "Custom Field 2 - Label".
    if (w.size() == 3 && w[0] == u"phone" && isNumberWord(w[1])) {
        // A key of the words phone, 2, value gives PhoneValue with group 2; with a last word other
        // than value, label or type, the column stays Ignore but keeps its group.
        c.group = w[1].toInt();
        if (w[2] == u"value")
            c.kind = PhoneValue;
        else if (w[2] == u"label" || w[2] == u"type")
            c.kind = PhoneLabel;
        return c;
    }
    if (w.size() == 4 && w[0] == u"custom" && w[1] == u"field" && isNumberWord(w[2])) {
        c.group = w[2].toInt();
        if (w[3] == u"value")
            c.kind = CustomValue;
        else if (w[3] == u"label" || w[3] == u"type")
            c.kind = CustomLabel;
        return c;
    }
    static const QHash<QString, ColumnKind> names = {
        {QStringLiteral("name"), FullName}, {QStringLiteral("full name"), FullName},
        {QStringLiteral("display name"), FullName}, {QStringLiteral("nom complet"), FullName},
        {QStringLiteral("nom affiche"), FullName}, {QStringLiteral("personne"), FullName},
        {QStringLiteral("personne compagnie"), FullName}, {QStringLiteral("contact"), FullName},
        {QStringLiteral("nom et prenom"), FullName}, {QStringLiteral("prenom et nom"), FullName},
        {QStringLiteral("first name"), Given}, {QStringLiteral("given name"), Given},
        {QStringLiteral("prenom"), Given}, {QStringLiteral("middle name"), Middle},
        {QStringLiteral("additional name"), Middle}, {QStringLiteral("deuxieme prenom"), Middle},
        {QStringLiteral("second prenom"), Middle}, {QStringLiteral("last name"), Family},
        {QStringLiteral("family name"), Family}, {QStringLiteral("nom de famille"), Family},
        {QStringLiteral("organization name"), Org}, {QStringLiteral("organization 1 name"), Org},
        {QStringLiteral("organization"), Org}, {QStringLiteral("organisation"), Org},
        {QStringLiteral("company"), Org}, {QStringLiteral("societe"), Org}, {QStringLiteral("entreprise"), Org},
        {QStringLiteral("remarque"), Remark}, {QStringLiteral("remarques"), Remark},
        {QStringLiteral("remark"), Remark}, {QStringLiteral("remarks"), Remark},
        {QStringLiteral("commentaire"), Remark}, {QStringLiteral("commentaires"), Remark},
        {QStringLiteral("notes"), Notes}, {QStringLiteral("note"), Notes},
        {QStringLiteral("number"), Phone}, {QStringLiteral("numero"), Phone},
        {QStringLiteral("phone number"), Phone}, {QStringLiteral("numero de telephone"), Phone},
        {QStringLiteral("n de telephone"), Phone}, {QStringLiteral("no de telephone"), Phone},
    };
    // nom alone is the family name when a given-name column exists, e.g. headers whose keys are
    // prenom and nom, and the full name otherwise.
    if (key == u"nom") {
        c.kind = hasGivenColumn ? Family : FullName;
        return c;
    }
    c.kind = names.value(key, Ignore);
    // Only headers missing from the table are searched word by word for a phone word.
    if (c.kind == Ignore) {
        for (const QString &word : w)
            if (isPhoneWord(word))
                c.kind = Phone;
    }
    // The type of a Phone column comes from its header text, and every number in that column gets
    // it.
    if (c.kind == Phone)
        c.label = interchange::phoneType(header, false);
    return c;
}

// Turns a Phone N label into the French number type.
QString labelType(QString label)
{
    label = label.trimmed();
    // Google marks the first number of a contact "* Mobile".
    if (label.startsWith(u'*'))
        label = label.mid(1).trimmed();
    return FrenchPhoneType(label);
}

QString valueOf(const QList<QPair<int, QString>> &fields, int group)
{
    for (const auto &[g, value] : fields)
        if (g == group)
            return value;
    return {};
}

// Appends one number per part separated by " ::: ", each part trimmed and given the same label;
// e.g. "01 02 ::: 03 04" gives two numbers, and blank parts give none.
void splitNumbers(const QString &value, const QString &label, QList<QPair<QString, QString>> &out)
{
    for (const QString &part : value.split(QStringLiteral(" ::: "))) {
        const QString number = part.trimmed();
        if (!number.isEmpty())
            out.append({label, number});
    }
}

} // namespace

// The header is the first record with a non-blank field; it must name a number column and a name
// column, and every later non-blank record is read as a row. Throws EImportError for an empty
// file, a header without those columns, or an unclosed quote.
ContactFile ReadCsv(const QByteArray &input, const QString &fileName)
{
    const QByteArray data = interchange::prepareInput(input, fileName);
    const QString text = interchange::decodeText(data);
    CsvParser parser(text, fileName);
    parser.setSeparator(parser.detectSeparator());
    Record header;
    while (parser.next(header)) {
        bool empty = true;
        for (const QString &f : header.fields)
            empty = empty && f.trimmed().isEmpty();
        if (!empty)
            break;
        header.fields.clear();
    }
    // Reached with no fields only when every record was blank, since the loop clears each record
    // it passes.
    if (header.fields.isEmpty())
        throw EImportError(fileName, 0, QStringLiteral("le fichier est vide"));

    // The whole header is searched for given-name columns first, because classify needs to know
    // this for nom wherever it stands.
    bool hasGiven = false;
    for (const QString &h : header.fields) {
        const QString key = interchange::matchKey(h);
        hasGiven = hasGiven || key == u"prenom" || key == u"first name" || key == u"given name";
    }
    QList<Column> columns;
    bool hasNumber = false, hasName = false, hasRemark = false;
    for (const QString &h : header.fields) {
        columns << classify(h, hasGiven);
        const ColumnKind k = columns.last().kind;
        hasNumber = hasNumber || k == Phone || k == PhoneValue;
        hasName = hasName || k == FullName || k == Given || k == Middle || k == Family || k == Org;
        hasRemark = hasRemark || k == Remark;
    }
    if (!hasNumber)
        throw EImportError(fileName, header.line,
                           QStringLiteral("cette ligne d'en-tête ne nomme aucune colonne de numéro de téléphone "
                                          "(« Téléphone », « Phone 1 - Value », « Mobile Phone »…) : ce n'est pas "
                                          "un fichier de contacts CSV"));
    if (!hasName)
        throw EImportError(fileName, header.line,
                           QStringLiteral("cette ligne d'en-tête ne nomme aucune colonne de nom (« Nom », "
                                          "« Name », « First Name »…) : ce n'est pas un fichier de contacts CSV"));

    ContactFile out;
    Record row;
    // Kept across rows, so each distinct label is turned into a French type only once.
    QHash<QString, QString> typeOf; // phone label -> French type
    while (parser.next(row)) {
        bool empty = true;
        for (const QString &f : row.fields)
            empty = empty && f.trimmed().isEmpty();
        if (empty)
            continue;
        QString fullName, org, remark, notes;
        QStringList parts[3]; // given, middle, family
        // With a Remark column in the header, its value is the remark of every number in the row,
        // even when it is empty.
        bool explicitRemark = hasRemark, remarkSet = false, notesSet = false;
        QList<QPair<int, QString>> phoneLabels, customLabels, customValues, phoneValues;
        QList<QPair<QString, QString>> numbers;
        // Cells past the last header column, and header columns past the row's last cell, are
        // passed over.
        for (qsizetype i = 0; i < columns.size() && i < row.fields.size(); ++i) {
            const QString &f = row.fields[i];
            const QString t = f.trimmed();
            switch (columns[i].kind) {
            // The first non-empty FullName or Org cell wins; Remark and Notes take their first
            // column even when it is empty, and notes stay untrimmed.
            case FullName:
                if (fullName.isEmpty())
                    fullName = t;
                break;
            case Given: if (!t.isEmpty()) parts[0] << t; break;
            case Middle: if (!t.isEmpty()) parts[1] << t; break;
            case Family: if (!t.isEmpty()) parts[2] << t; break;
            case Org:
                if (org.isEmpty())
                    org = t;
                break;
            case Remark:
                if (!remarkSet)
                    remark = t;
                remarkSet = true;
                break;
            case Notes:
                if (!notesSet)
                    notes = f;
                notesSet = true;
                break;
            case Phone: splitNumbers(t, columns[i].label, numbers); break;
            case PhoneLabel: phoneLabels.append({columns[i].group, t}); break;
            case PhoneValue: phoneValues.append({columns[i].group, t}); break;
            case CustomLabel: customLabels.append({columns[i].group, t}); break;
            case CustomValue: customValues.append({columns[i].group, t}); break;
            case Ignore: break;
            }
        }
        // Each Phone N value takes the label of the same N; a value without a label gets the type
        // of an empty label.
        for (const auto &[group, value] : phoneValues) {
            const QString label = valueOf(phoneLabels, group);
            auto type = typeOf.constFind(label);
            if (type == typeOf.constEnd())
                type = typeOf.insert(label, labelType(label));
            splitNumbers(value, *type, numbers);
        }
        // Without a Remark column, a Custom Field labelled remarque, in any letter case, gives the
        // remark; this is how WriteCsv stores it.
        if (!hasRemark) {
            for (const auto &[group, label] : customLabels) {
                if (label.compare(u"remarque", Qt::CaseInsensitive) == 0) {
                    explicitRemark = true;
                    remark = valueOf(customValues, group);
                    break;
                }
            }
        }

        Contact c;
        c.name = fullName;
        // The name falls back to the given, middle and family names joined by blanks, then to the
        // organisation.
        if (c.name.isEmpty())
            c.name = (parts[0] + parts[1] + parts[2]).join(u' ');
        if (c.name.isEmpty())
            c.name = org;
        c.notes = notes;
        c.hasNotes = !notes.isEmpty();
        c.line = row.line;
        for (const auto &[label, number] : numbers) {
            c.number = number;
            // The remark is the explicit one, else the number's type, else the organisation when
            // it is not already the name; e.g. a row named only by its organisation, with an
            // untyped number, gets no remark.
            c.remark = explicitRemark ? remark : !label.isEmpty() ? label : org != c.name ? org : QString();
            out.contacts.append(c);
        }
        // A row without a number still becomes a contact, with an empty number, when it has an
        // explicit remark; otherwise it is only counted.
        if (numbers.isEmpty()) {
            if (explicitRemark) {
                c.remark = remark;
                out.contacts.append(c);
            } else {
                ++out.withoutNumber;
            }
        }
    }
    return out;
}

namespace {

// Quotes a field that holds a comma, semicolon, quote or line break, or that starts or ends with
// white space, and doubles its quotes; e.g. say "hi" becomes "say ""hi""".
void appendField(QString &out, const QString &field)
{
    const bool quote = field.contains(u',') || field.contains(u'"') || field.contains(u'\n')
                       || field.contains(u'\r') || field.contains(u';')
                       || (!field.isEmpty() && (field.front().isSpace() || field.back().isSpace()));
    if (!quote) {
        out += field;
        return;
    }
    out += u'"';
    for (QChar c : field) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

} // namespace

// Writes one row per contact under a Google-style header, with CRLF line ends, encoded as UTF-8.
// The remark goes both into the phone label, through GooglePhoneLabel, and into Custom Field 1
// beside the fixed label Remarque.
QByteArray WriteCsv(const QList<Contact> &entries)
{
    QString out = QStringLiteral("First Name,Notes,Phone 1 - Label,Phone 1 - Value,"
                                 "Custom Field 1 - Label,Custom Field 1 - Value\r\n");
    out.reserve(out.size() + entries.size() * 80);
    for (const Contact &e : entries) {
        appendField(out, e.name);
        out += u',';
        // Notes are written only when hasNotes is set, so notes text without that flag is not
        // exported.
        appendField(out, e.hasNotes ? e.notes : QString());
        out += u',';
        // No phone label is written for an entry without a number.
        appendField(out, e.number.isEmpty() ? QString() : GooglePhoneLabel(e.remark));
        out += u',';
        appendField(out, e.number);
        out += QStringLiteral(",Remarque,");
        appendField(out, e.remark);
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}
