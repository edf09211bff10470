/*
 * Converts between the bytes of a notes file and the editor's text. Reading decodes Windows-1252
 * and turns CR LF and lone CR into '\n', leaving lone LF as it is. Writing turns every line break
 * into CR LF and, before encoding, throws an Exception listing any characters Windows-1252 cannot
 * hold. Neither direction adds or drops a final line break.
 */
#include "core/notes/notefile.h"

#include "core/files/fileio.h"
#include "core/files/cp1252.h"
#include "core/errors.h"

#include <QDir>

QString NotesText(const QByteArray &bytes)
{
    QString text = Cp1252::decode(bytes);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The LF after a CR is skipped, so "a\r\nb\rc" reads as "a\nb\nc".
        if (c == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray NotesBytes(const QString &text)
{
    QString crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            crlf += QStringLiteral("\r\n");
        } else if (c == u'\r') {
            crlf += QStringLiteral("\r\n");
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            crlf += c;
        }
    }
    // Everything is converted to CR LF before this check, so only characters the text itself holds
    // can be reported.
    const QString missing = Cp1252::unencodable(crlf);
    if (!missing.isEmpty()) {
        QStringList shown;
        for (qsizetype i = 0; i < missing.size(); ++i) {
            char32_t code = missing[i].unicode();
            qsizetype len = 1;
            // A surrogate pair is shown as one code point, taking two units.
            if (missing[i].isHighSurrogate() && i + 1 < missing.size()) {
                code = QChar::surrogateToUcs4(missing[i], missing[i + 1]);
                len = 2;
            }
            // Control characters are named by their code only.
            const QString hex = QString::number(uint(code), 16).toUpper().rightJustified(4, u'0');
            shown << (QChar::isPrint(code) ? QStringLiteral("« %1 » (U+%2)").arg(missing.mid(i, len), hex)
                                           : QStringLiteral("U+%1").arg(hex));
            // The loop also adds 1, so a pair moves on by 2.
            i += len - 1;
        }
        throw Exception(QStringLiteral("Les notes n'ont pas été enregistrées, car un fichier de notes ne peut pas "
                                       "contenir ces caractères : %1. Remplacez-les ou effacez-les, puis fermez de "
                                       "nouveau le calepin")
                            .arg(shown.join(QStringLiteral(", "))));
    }
    return Cp1252::encode(crlf);
}

