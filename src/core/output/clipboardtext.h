#pragma once
// The open book as clipboard text: a header line with the book's path and a
// date, two empty lines, then every entry line as the list holds it. Every
// line, the last included, ends with CR LF.
#include <QByteArray>
#include <QList>
#include <QString>

// bookFile and dateText are used as given; entry lines are Windows-1252 bytes
// and are decoded character for character, never completed or trimmed, so a
// short hand-edited line stays short and accented letters read right once the
// text is pasted.
QString ClipboardText(const QString &bookFile, const QString &dateText, const QList<QByteArray> &lines);
