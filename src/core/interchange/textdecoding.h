#pragma once
// Text decoding shared by the readers: the bytes of a contacts file made
// ready for reading, UTF-8 or Windows-1252 text, the key that compares
// labels and column names.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace interchange {

// The file's bytes as UTF-8 or single-byte text: a UTF-16 text with its byte
// order mark converted to UTF-8, a UTF-8 byte order mark dropped. Throws
// EImportError for more than MaxContactsFileBytes and for a NUL byte (a
// binary file), naming its line.
QByteArray prepareInput(const QByteArray &data, const QString &fileName);

// UTF-8 when the bytes are valid UTF-8, else Windows-1252.
QString decodeText(QByteArrayView bytes);

// The line (from 1) of data that holds offset; CR LF, CR and LF end lines.
int lineOf(const QByteArray &data, qsizetype offset);

// Lower case, accents dropped, every run of other than letters and digits
// made one blank, trimmed: "Téléphone (bureau)" -> "telephone bureau".
QString matchKey(const QString &text);

} // namespace interchange
