#pragma once
// The window's side of importing contacts: the files a drop carries, and the
// question and summary around each import into the open book.
#include <QString>
#include <QStringList>

class OpenBook;
class QMimeData;
class QWidget;

// The local files of a drag or drop whose names are contacts files
// (.vcf, .vcard, .csv), in order; empty when it carries none.
QStringList ContactsFilesOf(const QMimeData *mime);

// Imports each file into book, one after the other: the French question
// naming the file and the number of entries (Oui/Non), then on Oui the
// import and its summary. A file that cannot be read is reported and
// changes nothing; the next file goes on. A file with nothing to add is
// only summed up. Returns true when entries were added.
bool ImportContactsFiles(QWidget *parent, OpenBook &book, const QStringList &paths);

// The command-line arguments that name contacts files, as paths: relative
// ones are taken in dataDir (ending with a separator), absolute ones as given.
QStringList ContactsFileArguments(const QString &dataDir, const QStringList &args);
