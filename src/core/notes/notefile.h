#pragma once
// Notes files: the free text of one entry, Windows-1252 bytes without header
// or trailer. Lines end with CR LF when written; reading also accepts a lone
// CR and a lone LF. Nothing follows the last line, so a text without a final
// line break loads back unchanged and an empty text gives an empty file.
#include <QByteArray>
#include <QString>

// The pad's text ('\n' between lines) for the bytes of a notes file.
QString NotesText(const QByteArray &bytes);

// The bytes of a notes file for the pad's text. Lines are split at '\n',
// U+2028 and U+2029 (the editor's own line and paragraph breaks) and joined
// with CR LF; a lone CR in the text ends a line as well. Throws Exception,
// naming them, when characters have no Windows-1252 byte: they are never
// written as '?'.
QByteArray NotesBytes(const QString &text);

