#include "core/interchange/contacts.h"

#include "core/interchange/csv.h"
#include "core/interchange/textinput.h"
#include "core/interchange/vcard.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/cp1252.h"
#include "core/phonebook/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QStringList>

#include <array>
#include <cstring>

EImportError::EImportError(const QString &fileName, int line, const QString &reason)
    : EFileError(line > 0 ? QStringLiteral("Impossible d'importer le fichier « %1 », ligne %2 : %3")
                                .arg(QDir::toNativeSeparators(fileName))
                                .arg(line)
                                .arg(reason)
                          : QStringLiteral("Impossible d'importer le fichier « %1 » : %2")
                                .arg(QDir::toNativeSeparators(fileName), reason)),
      m_line(line)
{
}

namespace interchange {

int lineOf(const QByteArray &data, qsizetype offset)
{
    int line = 1;
    const qsizetype end = qMin(offset, data.size());
    for (qsizetype i = 0; i < end; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= data.size() || data[i + 1] != '\n')))
            ++line;
    }
    return line;
}

QByteArray prepareInput(const QByteArray &data, const QString &fileName)
{
    if (data.size() > MaxContactsFileBytes)
        throw EImportError(fileName, 0, QStringLiteral("le fichier dépasse la taille permise (64 Mio)"));
    QByteArray text = data;
    const bool le = data.startsWith("\xFF\xFE");
    if (le || data.startsWith("\xFE\xFF")) {
        if (data.size() % 2 != 0)
            throw EImportError(fileName, 0, QStringLiteral("texte UTF-16 tronqué (nombre impair d'octets)"));
        QStringDecoder utf16(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        const QString decoded = utf16(QByteArrayView(data).sliced(2));
        if (utf16.hasError())
            throw EImportError(fileName, 0, QStringLiteral("texte UTF-16 non valable"));
        text = decoded.toUtf8();
    } else if (data.startsWith("\xEF\xBB\xBF")) {
        text = data.mid(3);
    }
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        throw EImportError(fileName, lineOf(text, nul),
                           QStringLiteral("le fichier contient un octet nul : c'est un fichier binaire, "
                                          "pas un carnet d'adresses"));
    return text;
}


namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool wellFormedUtf8(const unsigned char *p, qsizetype n)
{
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int more;
        char32_t min;
        char32_t u;
        if ((c & 0xE0) == 0xC0) {
            more = 1, min = 0x80, u = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            more = 2, min = 0x800, u = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            more = 3, min = 0x10000, u = c & 0x07;
        } else {
            return false;
        }
        for (int k = 1; k <= more; ++k) {
            if (i + k >= n || (p[i + k] & 0xC0) != 0x80)
                return false;
            u = (u << 6) | (p[i + k] & 0x3F);
        }
        if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    return wellFormedUtf8(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

QString decodeText(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype ascii = 0;
    while (ascii < bytes.size() && p[ascii] < 0x80)
        ++ascii;
    if (ascii == bytes.size())
        return QString::fromLatin1(bytes);
    if (wellFormedUtf8(p + ascii, bytes.size() - ascii))
        return QString::fromUtf8(bytes);
    return Cp1252::decode(bytes.toByteArray());
}

QString matchKey(const QString &text)
{
    const QString d = text.normalized(QString::NormalizationForm_D).toLower();
    QString out;
    out.reserve(d.size());
    bool blank = false;
    for (QChar c : d) {
        if (c.isMark())
            continue;
        if (c.isLetterOrNumber()) {
            if (blank && !out.isEmpty())
                out += u' ';
            blank = false;
            out += c;
        } else {
            blank = true;
        }
    }
    return out;
}

} // namespace interchange

namespace {

enum Kind { Mobile, Fax, Pager, Car, Video, Isdn, Modem, Message, Textphone, Main, Switchboard, Assistant,
            Callback, Radio, Telex, KindCount };
enum Place { Home, Work, Office, PlaceCount };

constexpr std::array<const char *, KindCount> KindWords = {
    "mobile", "fax", "bipeur", "voiture", "visio", "RNIS", "modem", "messagerie", "téléscripteur",
    "principal", "standard", "assistant", "rappel", "radio", "télex"};
constexpr std::array<const char *, PlaceCount> PlaceWords = {"domicile", "travail", "bureau"};

struct Word
{
    const char *key;
    int kind;  // -1: none
    int place; // -1: none
};

// Words of labels, vCard types and column names (in matchKey form). A word
// with neither kind nor place says nothing about the number.
constexpr Word Words[] = {
    {"mobile", Mobile, -1}, {"cell", Mobile, -1}, {"cellular", Mobile, -1}, {"cellulaire", Mobile, -1},
    {"portable", Mobile, -1}, {"gsm", Mobile, -1}, {"iphone", Mobile, -1}, {"mob", Mobile, -1},
    {"fax", Fax, -1}, {"telecopie", Fax, -1}, {"telecopieur", Fax, -1},
    {"pager", Pager, -1}, {"bipeur", Pager, -1}, {"radiomessagerie", Pager, -1},
    {"car", Car, -1}, {"voiture", Car, -1}, {"video", Video, -1}, {"visio", Video, -1},
    {"isdn", Isdn, -1}, {"rnis", Isdn, -1}, {"modem", Modem, -1}, {"msg", Message, -1},
    {"messagerie", Message, -1}, {"textphone", Textphone, -1}, {"tty", Textphone, -1}, {"tdd", Textphone, -1},
    {"ats", Textphone, -1}, {"main", Main, -1}, {"primary", Main, -1}, {"principal", Main, -1},
    {"standard", Switchboard, -1}, {"company", Switchboard, -1}, {"societe", Switchboard, -1},
    {"assistant", Assistant, -1}, {"assistante", Assistant, -1}, {"callback", Callback, -1},
    {"radio", Radio, -1}, {"telex", Telex, -1},
    {"home", -1, Home}, {"domicile", -1, Home}, {"maison", -1, Home}, {"personal", -1, Home},
    {"perso", -1, Home}, {"personnel", -1, Home}, {"work", -1, Work}, {"travail", -1, Work},
    {"pro", -1, Work}, {"professionnel", -1, Work}, {"business", -1, Office}, {"office", -1, Office},
    {"bureau", -1, Office},
    {"voice", -1, -1}, {"pref", -1, -1}, {"other", -1, -1}, {"autre", -1, -1}, {"phone", -1, -1},
    {"telephone", -1, -1}, {"tel", -1, -1}, {"numero", -1, -1}, {"number", -1, -1}, {"n", -1, -1},
    {"no", -1, -1}, {"de", -1, -1}, {"du", -1, -1}, {"d", -1, -1}, {"l", -1, -1}, {"s", -1, -1},
    {"internet", -1, -1}, {"text", -1, -1}, {"x", -1, -1}, {"type", -1, -1},
};

const Word *findWord(const QString &key)
{
    for (const Word &w : Words)
        if (key == QLatin1StringView(w.key))
            return &w;
    return nullptr;
}

} // namespace

QString interchange::phoneType(const QString &label, bool keepOwnWords)
{
    QString text = label.trimmed();
    // Apple's own labels: "_$!<HomeFAX>!$_".
    if (text.startsWith(u"_$!<") && text.endsWith(u">!$_")) {
        text = text.mid(4, text.size() - 8);
        static const QStringList joined = {QStringLiteral("HomeFAX"), QStringLiteral("WorkFAX"),
                                           QStringLiteral("OtherFAX")};
        for (const QString &j : joined)
            if (text.compare(j, Qt::CaseInsensitive) == 0)
                text = text.left(text.size() - 3) + QStringLiteral(" fax");
    }
    const QStringList keys = interchange::matchKey(text).split(u' ', Qt::SkipEmptyParts);
    int kind = -1;
    int place = -1;
    for (const QString &k : keys) {
        bool digits = true;
        for (QChar c : k)
            digits = digits && c.isDigit();
        if (digits)
            continue;
        const Word *w = findWord(k);
        if (!w) {
            if (keepOwnWords)
                return label.trimmed();
            continue;
        }
        // The company's main number is its switchboard.
        if (w->kind >= 0 && kind != Switchboard && (kind < 0 || w->kind < kind || w->kind == Switchboard))
            kind = w->kind;
        if (w->place >= 0 && place < 0)
            place = w->place;
    }
    // A switchboard is the company's, wherever it is.
    if (kind == Switchboard)
        place = -1;
    QString out;
    if (kind >= 0)
        out = QString::fromUtf8(KindWords[kind]);
    if (place >= 0)
        out += (out.isEmpty() ? QString() : QStringLiteral(" ")) + QString::fromUtf8(PlaceWords[place]);
    return out;
}

QString FrenchPhoneType(const QString &label)
{
    return interchange::phoneType(label, true);
}

bool IsContactsFileName(const QString &path)
{
    const QString ext = AsciiUpper(ExtractExtension(path));
    return ext == u".VCF" || ext == u".VCARD" || ext == u".CSV";
}

ContactFile ReadContactsFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() > MaxContactsFileBytes)
        throw EImportError(path, 0, QStringLiteral("le fichier dépasse la taille permise (64 Mio)"));
    const QByteArray data = interchange::prepareInput(ReadWholeFile(path), path);
    bool blank = true;
    for (qsizetype i = 0; i < data.size() && blank; ++i)
        blank = data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n';
    if (blank)
        throw EImportError(path, 0, QStringLiteral("le fichier est vide"));
    const QString ext = AsciiUpper(ExtractExtension(path));
    qsizetype start = 0;
    while (start < data.size() && (data[start] == ' ' || data[start] == '\t' || data[start] == '\r'
                                   || data[start] == '\n'))
        ++start;
    const bool looksVCard = qstrnicmp(data.constData() + start, qMin<qsizetype>(11, data.size() - start),
                                      "BEGIN:VCARD", 11) == 0;
    if (looksVCard || ext == u".VCF" || ext == u".VCARD")
        return ReadVCard(data, path);
    return ReadCsv(data, path);
}
