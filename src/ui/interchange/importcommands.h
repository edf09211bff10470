#pragma once
// The window's side of contacts: the files a drop carries, the question and
// summary around each import into the open book, and the two menu commands
// that import a file and export the book through file dialogs.
#include "core/interchange/bookcontacts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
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

// "Importer des contacts…" and "Exporter le bottin…": the file dialogs are
// behind ContactsDialogs, so that other front ends and tests can answer.

struct ExportTarget
{
    QString path;
    ExportFormat format = ExportFormat::VCard30;
    bool selectedOnly = false; // only the selected entry, not the whole book
};

class ContactsDialogs
{
public:
    virtual ~ContactsDialogs() = default;
    // The contacts file chosen in the open dialog (filtered on .vcf, .vcard,
    // .csv), shown on folder; nullopt when cancelled.
    virtual std::optional<QString> chooseContactsFile(QWidget *parent, const QString &folder) = 0;
    // The file and format chosen in the save dialog, first showing proposed:
    // vCard 3.0 by default, vCard 4.0 or CSV by the filter chosen, and, when
    // withSelected, the selected entry alone by a filter of its own; nullopt
    // when cancelled.
    virtual std::optional<ExportTarget> chooseExportFile(QWidget *parent, const QString &proposed,
                                                         bool withSelected) = 0;
};

// Qt's own file dialogs (object names "ImportContactsDialog" and
// "ExportBookDialog"), children of parent.
std::unique_ptr<ContactsDialogs> CreateStandardContactsDialogs();

// Asks for a contacts file, then imports it as a dropped file is (question,
// import, summary). Returns true when entries were added.
bool ImportContactsFromDialog(QWidget *parent, OpenBook &book, ContactsDialogs &dialogs);

// Asks for a file and a format, then writes the book's entries (or only
// selected, when the user chose it) with their notes there, and tells how
// many went out. Errors reach the reporter, naming the file. Returns false
// when cancelled or when nothing was written.
bool ExportBookFromDialog(QWidget *parent, const OpenBook &book, const std::optional<QByteArray> &selected,
                          ContactsDialogs &dialogs);
