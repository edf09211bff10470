#pragma once
// Windows-1252 text. Every byte decodes to one character and encodes back to
// the same byte, the five bytes that the code page leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) included: they map to U+0081... so that lines read
// from a file survive display and editing untouched.
#include <QByteArray>
#include <QString>

namespace Cp1252 {

QString decode(const QByteArray &bytes);

// Decodes size bytes into out, which has room for size characters.
void decodeInto(const char *bytes, qsizetype size, char16_t *out);

// Characters without a Windows-1252 byte become '?' and *ok is set to false.
QByteArray encode(const QString &text, bool *ok = nullptr);

bool canEncode(QChar c);

// The distinct characters of text that have no byte, in order of appearance.
QString unencodable(const QString &text);

// Text made storable: every character without a Windows-1252 byte becomes its
// closest letter there, found by Unicode decomposition (QString::normalized):
// combining marks are dropped, as few as possible, until the character exists
// ("ễ" -> "ê", "Ŝ" -> "S", "ă" -> "a"), then compatibility forms are tried
// ("ﬁ" -> "fi", full-width "Ａ" -> "A"). Letters that have no decomposition,
// the stroke letters mostly, take their plain letter from a table ("Ł" -> "L",
// "đ" -> "d", "ı" -> "i", "ŀ" -> "l", "ĳ" -> "ij"). Characters that already have a byte
// ("œ", "€", "é") and text in decomposed form that composes to them stay.
// Returns the text without the characters that have no approximation; those
// go to *unkept, distinct, in order of appearance (a surrogate pair as one).
QString fold(const QString &text, QString *unkept = nullptr);

} // namespace Cp1252
