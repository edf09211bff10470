#pragma once
// The window's side of contacts: the files a drop carries, the question and
// summary around each import into the open book, and the two menu commands
// that import a file and export the book through file dialogs.
#include "core/interchange/bookcontacts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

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

// Asks in Qt's file dialog ("ImportContactsDialog") for a contacts file, then imports it as a dropped file is (question,
// import, summary). Returns true when entries were added.
bool ImportContactsFromDialog(QWidget *parent, OpenBook &book);

// Asks in Qt's file dialog ("ExportBookDialog") for a file and a format
// (vCard 3.0, 4.0, CSV, or the selected entry alone), then writes the book's entries (or only
// selected, when the user chose it) with their notes there, and tells how
// many went out. Errors reach the reporter, naming the file. Returns false
// when cancelled or when nothing was written.
bool ExportBookFromDialog(QWidget *parent, const OpenBook &book, const std::optional<QByteArray> &selected);
