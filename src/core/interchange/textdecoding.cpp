/*
 * Readies a contacts file's bytes for the readers and turns pieces of them into text. prepareInput
 * runs first on the whole file: it converts UTF-16 to UTF-8, drops a UTF-8 mark, and refuses
 * oversized or binary data. decodeText then reads a piece of such bytes as UTF-8 when it is
 * well-formed and as Windows-1252 otherwise. lineOf counts line ends for error messages, and
 * matchKey gives the folded form in which labels and column names are compared.
 */
#include "core/interchange/textdecoding.h"

#include "core/interchange/contact.h"
#include "core/files/cp1252.h"

#include <QStringDecoder>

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
        // Two octets per UTF-16 unit, so an odd count means the last unit is cut; decoding starts
        // after the two-octet mark.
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
    // The NUL search comes after the UTF-16 conversion, since UTF-16 text of Latin letters is full
    // of zero octets; its line is counted in the converted text.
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
        // For 0xC3 0xA9 the value becomes (0x03 << 6) | 0x29 = 0xE9, at least 0x80, so it passes;
        // 0xC0 0xA9 gives 0x29, below the minimum, an overlong form.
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

QString decodeText(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    qsizetype ascii = 0;
    // ASCII octets are valid either way, so validation starts at the first octet of 0x80 or more;
    // all-ASCII text goes through Latin-1, which gives the same characters.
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
    // Decomposing first splits "é" into "e" and a combining mark, which the loop drops; a blank is
    // added only before a letter or digit that follows others, so leading and trailing runs leave
    // none.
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
