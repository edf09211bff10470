/*
 * Import and export commands for the open phonebook. Contacts files come from drops, command-line
 * arguments or Qt's open dialog. Each one is planned, confirmed when it adds lines, applied, saved
 * when it carries notes, then finished and summed up in a box. Export asks for a file and format
 * in Qt's save dialog, renders the whole book or only the selected line, and writes it in one
 * piece. A step whose Guard fails ends there.
 */
#include "ui/interchange/importcommands.h"

#include "core/interchange/contacts.h"
#include "core/interchange/importbook.h"
#include "core/phonebook/openbook.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"

#include "core/files/fileio.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <optional>

QStringList ContactsFilesOf(const QMimeData *mime)
{
    QStringList files;
    // Null mime data, or data without URLs, gives an empty list. Otherwise the local files that
    // IsContactsFileName accepts are kept in drop order.
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && IsContactsFileName(url.toLocalFile()))
            files.append(url.toLocalFile());
    }
    return files;
}

bool ImportContactsFiles(QWidget *parent, OpenBook &book, const QStringList &paths)
{
    bool added = false;
    for (const QString &path : paths) {
        std::optional<ImportPlan> plan;
        // A failed plan skips only this file; the later paths are still imported.
        if (!Guard([&] { plan = PlanImport(book, path); }))
            continue;
        // A plan with no lines asks nothing, yet still goes through ApplyImport and FinishImport
        // and shows its summary.
        if (!plan->lines.isEmpty()
            && ConfirmYesNo(parent, ImportQuestion(*plan, path)) != Answer::Yes)
            continue;
        ApplyImport(book, *plan);
        // The notes files only once their entries are on disk; a failed
        // save is shown, and the summary says the notes are not written.
        if (!plan->notes.isEmpty())
            Guard([&] { book.save(OpenBook::SaveKind::Auto); });
        const ImportReport report = FinishImport(book, *plan);
        // Once a file has added entries, the result stays true, whatever later files add.
        added = added || report.added > 0;
        ShowInformation(parent, ImportSummary(path, report));
    }
    return added;
}

QStringList ContactsFileArguments(const QString &dataDir, const QStringList &args)
{
    QStringList files;
    for (const QString &arg : args) {
        if (IsContactsFileName(arg))
            files.append(QFileInfo(arg).isAbsolute() ? arg : dataDir + arg);
    }
    return files;
}

namespace {

// The filter texts are also what selectedNameFilter is compared with in chooseExportFile, so
// changing a text here changes which format it picks.
const QString Vcard30Filter = QStringLiteral("vCard 3.0 (*.vcf)");
const QString Vcard40Filter = QStringLiteral("vCard 4.0 (*.vcf)");
const QString CsvFilter = QStringLiteral("CSV, colonnes de Google Contacts (*.csv)");
const QString SelectedFilter = QStringLiteral("Entrée sélectionnée seulement, vCard 3.0 (*.vcf)");

struct ExportTarget
{
    QString path;
    ExportFormat format = ExportFormat::VCard30;
    bool selectedOnly = false; // only the selected entry, not the whole book
};

QString proposedName(const QFileDialog &dialog)
{
    const QStringList files = dialog.selectedFiles();
    // Empty when nothing is selected; it serves as the name typed so far.
    return files.isEmpty() ? QString() : files.constFirst();
}

// The contacts file chosen in Qt's open dialog ("ImportContactsDialog",
// filtered on .vcf, .vcard, .csv), shown on folder; nullopt when cancelled.
std::optional<QString> chooseContactsFile(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, QStringLiteral("Importer des contacts"), folder);
    dialog.setObjectName(QStringLiteral("ImportContactsDialog"));
    SetHelpSection(&dialog, QStringLiteral("contacts-importer"));
    // Qt's own dialog: the same filter rules and texts on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Clearing CaseSensitive lets the name filters also match names such as CONTACT.VCF.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters({QStringLiteral("Contacts (*.vcf *.vcard *.csv)"), QStringLiteral("vCard (*.vcf *.vcard)"),
                           QStringLiteral("CSV (*.csv)")});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

// The file and format chosen in Qt's save dialog ("ExportBookDialog"), first
// showing proposed: vCard 3.0 by default, vCard 4.0 or CSV by the filter
// chosen, and, when withSelected, the selected entry alone by a filter of
// its own; nullopt when cancelled.
std::optional<ExportTarget> chooseExportFile(QWidget *parent, const QString &proposed, bool withSelected)
{
    QFileDialog dialog(parent, QStringLiteral("Exporter le bottin"));
    dialog.setObjectName(QStringLiteral("ExportBookDialog"));
    SetHelpSection(&dialog, QStringLiteral("contacts-exporter"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters = {Vcard30Filter, Vcard40Filter, CsvFilter};
    if (withSelected)
        filters << SelectedFilter;
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(Vcard30Filter);
    dialog.setDefaultSuffix(QStringLiteral("vcf"));
    // Example: with "book.vcf" typed, choosing CSV sets the suffix to csv and the name to
    // book.csv. Going back to vCard 4.0 gives book.vcf again. SelectedFilter also uses vcf.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        const bool csv = filter == CsvFilter;
        dialog.setDefaultSuffix(csv ? QStringLiteral("csv") : QStringLiteral("vcf"));
        // The name typed so far follows the format.
        const QString base = QFileInfo(proposedName(dialog)).completeBaseName();
        if (!base.isEmpty())
            dialog.selectFile(base + (csv ? QStringLiteral(".csv") : QStringLiteral(".vcf")));
    });
    // Folder and name are set apart, so the dialog opens in the proposed folder with only the file
    // name in the field.
    dialog.setDirectory(QFileInfo(proposed).absolutePath());
    dialog.selectFile(QFileInfo(proposed).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString filter = dialog.selectedNameFilter();
    ExportTarget target;
    target.path = dialog.selectedFiles().constFirst();
    // SelectedFilter and any unknown text fall through to VCard30, which matches the vCard 3.0 in
    // the selected filter's label.
    target.format = filter == CsvFilter        ? ExportFormat::Csv
                    : filter == Vcard40Filter ? ExportFormat::VCard40
                                              : ExportFormat::VCard30;
    target.selectedOnly = filter == SelectedFilter;
    return target;
}

} // namespace

bool ImportContactsFromDialog(QWidget *parent, OpenBook &book)
{
    const std::optional<QString> path = chooseContactsFile(parent, QDir::homePath());
    if (!path)
        return false;
    return ImportContactsFiles(parent, book, {*path});
}

bool ExportBookFromDialog(QWidget *parent, const OpenBook &book, const std::optional<QByteArray> &selected)
{
    const QFileInfo bookFile(book.file());
    // Example: a book file "contacts.dat" proposes contacts.vcf in the home folder.
    const QString proposed = QDir(QDir::homePath()).filePath(bookFile.completeBaseName() + QStringLiteral(".vcf"));
    const std::optional<ExportTarget> target = chooseExportFile(parent, proposed, selected.has_value());
    if (!target)
        return false;
    // SelectedFilter is offered only when selected has a value. Checking selected here still keeps
    // the dereference valid.
    const QList<QByteArray> lines = target->selectedOnly && selected ? QList<QByteArray>{*selected} : book.lines();
    int written = 0;
    const bool ok = Guard([&] {
        int skipped = 0;
        const QByteArray bytes = ExportBook(lines, book.dataDir(), bookFile.fileName(), target->format, true, &skipped);
        WriteWholeFile(target->path, bytes);
        // written is set only after the write succeeds; a failure returns false before any
        // summary. Example: 10 lines with 2 skipped gives 8.
        written = int(lines.size()) - skipped;
    });
    if (!ok)
        return false;
    // The singular text is used only for exactly one entry. Zero takes the plural text, with its
    // number written by FrenchCount.
    ShowInformation(parent, written == 1
                                ? QStringLiteral("1 entrée a été exportée dans « %1 ».")
                                      .arg(QDir::toNativeSeparators(target->path))
                                : QStringLiteral("%1 entrées ont été exportées dans « %2 ».")
                                      .arg(FrenchCount(written), QDir::toNativeSeparators(target->path)));
    return true;
}
