#include "ui/phonebook/bookcommands.h"

#include "core/interchange/bookcontacts.h"
#include "core/files/fileio.h"
#include "core/files/paths.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPointer>

namespace {

const QString ProposedBookName = QStringLiteral("Liste des amis.dat");

// A name holding a wildcard ("*.dat" as first shown, or one the user types)
// filters the list instead of naming a file to open.
class BookOpenDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        const QStringList files = selectedFiles();
        const QString name = files.isEmpty() ? QString() : FileNamePart(files.constFirst());
        if (name.contains(u'*') || name.contains(u'?')) {
            if (auto *model = findChild<QFileSystemModel *>())
                model->setNameFilters({name});
            return;
        }
        QFileDialog::accept();
    }

    void done(int result) override
    {
        // The suggestion list of a typed name is a window of its own: it
        // would stay on screen after the dialog.
        for (auto *edit : findChildren<QLineEdit *>())
            if (edit->completer() && edit->completer()->popup())
                edit->completer()->popup()->hide();
        QFileDialog::done(result);
    }
};

// The open dialog, kept between uses while its parent stays the same.
QPointer<QFileDialog> OpenDialog;

QFileDialog *openDialog(QWidget *parent)
{
    if (!OpenDialog || OpenDialog->parentWidget() != parent) {
        delete OpenDialog;
        auto *d = new BookOpenDialog(parent);
        d->setObjectName(QStringLiteral("OpenDialog"));
        // Qt's own dialog: the same filter rules and texts on every desktop.
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setAcceptMode(QFileDialog::AcceptOpen);
        // The chosen file need not exist; reading it then fails and is reported.
        d->setFileMode(QFileDialog::AnyFile);
        // "*.dat" matches names ending in ".dat" in any letter case.
        d->setFilter(d->filter() & ~QDir::CaseSensitive);
        d->setDefaultSuffix(QStringLiteral("dat"));
        OpenDialog = d;
    }
    // Also drops a wildcard filter typed during the last use.
    OpenDialog->setNameFilter(QStringLiteral("Fichier botin (*.dat)"));
    return OpenDialog;
}

// The file chosen in the open dialog, shown on folder; nullopt when cancelled.
std::optional<QString> chooseBook(QWidget *parent, const QString &folder)
{
    QFileDialog *dialog = openDialog(parent);
    dialog->setDirectory(folder);
    dialog->selectFile(QStringLiteral("*.dat"));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    // A typed name in another letter case stands for the one file that has it.
    return MatchLetterCase(dialog->selectedFiles().constFirst());
}

// The name typed in the create dialog, first showing proposed; nullopt when
// cancelled.
std::optional<QString> askBookName(QWidget *parent, const QString &proposed)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CreateDialog"));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(QStringLiteral("Création d'un nouveau Bottin"));
    dialog.setLabelText(QStringLiteral("Entrez un nom + .dat"));
    dialog.setTextValue(proposed);
    // The window manager cuts the title to the window's width less its
    // own buttons; the dialog sizes itself from its field, so the field
    // is made wide enough for the whole title (in a title bar's larger,
    // bolder font).
    if (auto *edit = dialog.findChild<QLineEdit *>())
        edit->setMinimumWidth(dialog.fontMetrics().horizontalAdvance(dialog.windowTitle()) * 6 / 5 + 100);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

bool RunSavingStep(QWidget *parent, OpenBook &book, const std::function<QString()> &step)
{
    QString message;
    for (bool besideAsked = false;;) {
        try {
            message = step();
            break;
        } catch (const EBookChanged &changed) {
            if (besideAsked)
                throw;
            besideAsked = true;
            const QString beside = FreeNameBeside(book.file());
            if (ConfirmYesNo(parent, changed.message()
                                         + QStringLiteral(" Pour ne pas écraser ses changements, voulez-vous "
                                                          "enregistrer la liste dans « %1 » ?")
                                               .arg(native(beside)))
                != Answer::Yes)
                return false;
            ShowInformation(parent, book.saveBeside());
        } catch (const EBackupFailed &failed) {
            // The book is written; only its backup could not be.
            switch (AskAfterFailedSave(parent, failed.message(), book.file(), SaveFailureMoment::Leaving)) {
            case SaveFailureChoice::Retry:
                break;
            case SaveFailureChoice::SaveElsewhere:
                if (!SaveBookElsewhere(parent, book))
                    return false;
                break;
            case SaveFailureChoice::GoOnWithoutBackup:
                book.goOnWithoutBackup();
                break;
            case SaveFailureChoice::QuitWithoutSaving:
            case SaveFailureChoice::Stay:
                return false;
            }
        }
    }
    if (!message.isEmpty())
        ShowInformation(parent && parent->isVisible() ? parent : nullptr, message);
    return true;
}

SwitchOutcome UseOtherBook(QWidget *parent, OpenBook &book)
{
    const std::optional<QString> chosen = chooseBook(parent, CurrentProgramFolders().dataDir);
    if (!chosen)
        return SwitchOutcome::Cancelled;
    const int opened = book.opens();
    try {
        RunSavingStep(parent, book, [&] { return book.switchTo(*chosen); });
    } catch (...) {
        // A failed save leaves the same book open; a failed read opens the
        // book that was left again.
        ReportCurrentException();
    }
    if (book.opens() == opened)
        return SwitchOutcome::Stopped;
    ReportOpenedBook(parent, book);
    return SwitchOutcome::Opened;
}

namespace {

// A file of that name in folder, ignoring letter case, as on the disks the
// books come from.
bool BookNameTaken(const QString &folder, const QString &name)
{
    if (QFileInfo::exists(folder + name))
        return true;
    for (const QString &file : FolderFileNames(folder))
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

bool CreateNewBook(QWidget *parent, OpenBook &book)
{
    QString name = ProposedBookName;
    for (;;) {
        const std::optional<QString> typed = askBookName(parent, name);
        if (!typed)
            return false;
        name = *typed;

        const bool usable = IsUsableBookName(name);
        const QString path = book.dataDir() + name;
        // The open book not yet on disk is free while it is empty; with
        // entries, starting it anew would lose them.
        const bool openWithEntries = path.compare(book.file(), Qt::CaseInsensitive) == 0 && book.count() > 0;
        if (usable && (BookNameTaken(book.dataDir(), name) || openWithEntries)) {
            ShowInformation(parent, QStringLiteral("Un bottin utilisant ce nom existe déjà!"));
            continue;
        }
        if (AsciiUpper(ExtractExtension(name)) != u".DAT") {
            ShowInformation(parent, QStringLiteral("Le nom du fichier doit se terminer par '.DAT'"));
            continue;
        }
        if (!usable) {
            ShowInformation(parent,
                            QStringLiteral("Ce nom ne peut pas servir de nom de fichier : il ne doit contenir "
                                           "ni « / » ni caractère de contrôle, ne pas être « . » ou « .. », "
                                           "et ne pas dépasser 248 octets. Le nouveau bottin est toujours "
                                           "créé dans le dossier « %1 ».")
                                .arg(native(book.dataDir())));
            continue;
        }
        break;
    }
    const QString path = book.dataDir() + name;
    if (!RunSavingStep(parent, book, [&] { return book.create(path); }))
        return false;
    // Another copy of the program may have started the same book.
    ReportOpenedBook(parent, book);
    return true;
}

namespace {

// Says once where the backup that no longer followed the book was kept.
void ReportOlderBackup(QWidget *over, OpenBook &book)
{
    const QString kept = book.report().olderBackup;
    if (kept.isEmpty())
        return;
    ShowInformation(over, QStringLiteral("La copie de sauvegarde « %1 » contenait des numéros qui ne sont pas dans le "
                                         "bottin « %2 » : elle a été remplacée par une copie du bottin lors du dernier "
                                         "enregistrement. L'ancienne copie de sauvegarde est gardée entière dans "
                                         "« %3 ».")
                              .arg(native(BackupName(book.file())), native(book.file()), native(kept)));
    book.olderBackupSaid();
}

} // namespace

void ReportOpenedBook(QWidget *parent, OpenBook &book)
{
    QWidget *over = parent && parent->isVisible() ? parent : nullptr;
    const OpenBook::Report report = book.report();
    for (const QString &warning : report.warnings)
        ShowInformation(over, warning);
    ReportOlderBackup(over, book);
    if (!report.otherCopy.isEmpty())
        ShowInformation(over, report.otherCopy);
    // Entries typed for this book in an earlier session went beside it.
    if (!report.besideFile.isEmpty()) {
        const QString question =
            QStringLiteral("Des numéros tapés pour le bottin « %1 » lors d'une session précédente ont été "
                           "enregistrés à côté de lui, dans « %2 », parce qu'il ne pouvait pas être remplacé. "
                           "Voulez-vous ouvrir « %2 » ?")
                .arg(native(book.file()), native(report.besideFile));
        const Answer answer = ConfirmYesNo(over, question);
        if (answer == Answer::Yes) {
            const QString beside = report.besideFile;
            book.declineBeside();
            Guard([&] { book.open(beside); });
            // What opening that file found, its own questions included.
            ReportOpenedBook(parent, book);
            return;
        }
        if (answer == Answer::No)
            book.declineBeside();
    }
    // One question per recovery copy (one per copy of the program that could
    // not save), each answer bringing the next.
    for (QString asked; book.report().recoveryLines >= 0 && book.report().recoveryFile != asked;) {
        const OpenBook::Report &recovery = book.report();
        asked = recovery.recoveryFile;
        const QString question =
            QStringLiteral("Des numéros tapés dans le bottin « %1 » n'ont pas pu y être enregistrés lors d'une "
                           "session précédente. Ils ont été gardés dans « %2 » (%3 numéro(s)). Voulez-vous les "
                           "reprendre ?")
                .arg(native(book.file()), native(asked))
                .arg(recovery.recoveryLines);
        const Answer answer = ConfirmYesNo(over, question);
        if (answer == Answer::Yes) {
            Guard([&] { book.restoreRecovery(); });
        } else if (answer == Answer::No) {
            book.declineRecovery();
            ShowInformation(over, QStringLiteral("Les numéros restent gardés dans « %1 ». Ils ne vous seront plus "
                                                 "proposés ; « Utiliser un autre bottin » peut ouvrir ce fichier.")
                                      .arg(native(asked)));
        } else {
            break;
        }
    }
    if (report.backupLines >= 0) {
        const QString question =
            QStringLiteral("Le bottin « %1 » contient %2 numéro(s), mais sa copie de sauvegarde « %3 » en contient "
                           "%4 : il a peut-être été vidé ou abîmé. Voulez-vous ajouter à la liste les numéros de la "
                           "copie de sauvegarde qui lui manquent ? Aucun numéro de la liste n'en est retiré.")
                .arg(native(book.file()), FrenchCount(book.count()), native(BackupName(book.file())),
                     FrenchCount(report.backupLines));
        const Answer answer = ConfirmYesNo(over, question);
        if (answer == Answer::Yes)
            Guard([&] { book.restoreBackup(); });
        else if (answer == Answer::No)
            book.declineBackup();
    }
}

SaveFailureChoice AskAfterFailedSave(QWidget *parent, const QString &error, const QString &bookWritten,
                                     SaveFailureMoment moment)
{
    const QString state =
        bookWritten.isEmpty()
            ? QStringLiteral("Les numéros de la liste ne sont pas encore enregistrés.")
            : QStringLiteral("Les numéros de la liste sont enregistrés dans le bottin « %1 » ; seule sa copie de "
                             "sauvegarde « %2 » n'a pas pu être écrite. Si vous continuez sans elle, la question ne "
                             "sera plus posée pour les bottins de ce dossier jusqu'à la fermeture de Parlivre.")
                  .arg(native(bookWritten), native(BackupName(bookWritten)));
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Parlivre"),
                    ReporterText(error) + QStringLiteral("\n\n") + state + QStringLiteral(" Que voulez-vous faire ?"),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("SaveFailedBox"));
    // The entries are in the book: going on without its backup loses nothing,
    // and is the default.
    QPushButton *goOn = nullptr;
    if (!bookWritten.isEmpty())
        goOn = box.addButton(moment == SaveFailureMoment::Closing
                                 ? QStringLiteral("&Fermer sans copie de sauvegarde")
                                 : QStringLiteral("&Continuer sans copie de sauvegarde"),
                             QMessageBox::AcceptRole);
    QPushButton *retry = box.addButton(QStringLiteral("&Réessayer"),
                                       goOn ? QMessageBox::ActionRole : QMessageBox::AcceptRole);
    QPushButton *elsewhere = box.addButton(QStringLiteral("&Enregistrer sous…"), QMessageBox::ActionRole);
    QPushButton *quit = goOn ? nullptr
                             : box.addButton(QStringLiteral("&Quitter sans enregistrer"),
                                             QMessageBox::DestructiveRole);
    QPushButton *stay = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(goOn ? goOn : retry);
    box.setEscapeButton(stay);
    box.exec();
    if (goOn && box.clickedButton() == goOn)
        return SaveFailureChoice::GoOnWithoutBackup;
    if (box.clickedButton() == retry)
        return SaveFailureChoice::Retry;
    if (box.clickedButton() == elsewhere)
        return SaveFailureChoice::SaveElsewhere;
    if (quit && box.clickedButton() == quit
        && ConfirmYesNo(parent, QStringLiteral("Quitter sans enregistrer ? Les numéros ajoutés, modifiés ou "
                                               "supprimés depuis le dernier enregistrement seront perdus."),
                        Answer::No)
               == Answer::Yes)
        return SaveFailureChoice::QuitWithoutSaving;
    return SaveFailureChoice::Stay;
}

ChangedBookChoice AskAfterChangedBook(QWidget *parent, const QString &changed, const QString &beside)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Parlivre"),
                    changed
                        + QStringLiteral("\n\nPour ne pas écraser ses changements, la liste peut être enregistrée à "
                                         "côté de lui, dans « %1 ». Que voulez-vous faire ?")
                              .arg(native(beside)),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("BookChangedBox"));
    QPushButton *aside = box.addButton(QStringLiteral("&Enregistrer à côté"), QMessageBox::AcceptRole);
    QPushButton *quit = box.addButton(QStringLiteral("&Quitter sans enregistrer"), QMessageBox::DestructiveRole);
    QPushButton *stay = box.addButton(QStringLiteral("Annuler"), QMessageBox::RejectRole);
    box.setDefaultButton(aside);
    box.setEscapeButton(stay);
    box.exec();
    if (box.clickedButton() == aside)
        return ChangedBookChoice::SaveBeside;
    if (box.clickedButton() == quit
        && ConfirmYesNo(parent,
                        QStringLiteral("Quitter sans enregistrer ? Les numéros ajoutés, modifiés ou supprimés dans "
                                       "cette fenêtre depuis le dernier enregistrement seront perdus ; le bottin "
                                       "garde la version enregistrée par l'autre programme."),
                        Answer::No)
               == Answer::Yes)
        return ChangedBookChoice::QuitWithoutSaving;
    return ChangedBookChoice::Stay;
}

bool SaveBookElsewhere(QWidget *parent, OpenBook &book)
{
    QFileDialog dialog(parent, QStringLiteral("Enregistrer le bottin sous"), book.dataDir());
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Fichier botin (*.dat)"));
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    book.saveAs(dialog.selectedFiles().constFirst());
    return true;
}
