// Switching to another book and creating a new one. Both commands save the
// book being left, with its backup, before anything else changes: when that
// fails, the same book stays open.
#include "app/dial.h"
#include "app/errorreporter.h"
#include "phonebook/bookfile.h"
#include "phonebook/errors.h"
#include "phonebook/listmodel.h"
#include "phonebook/paths.h"
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>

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

QFileDialog *openDialog(TMainForm *form)
{
    if (!form->OpenDialog) {
        auto *d = new BookOpenDialog(form);
        d->setObjectName(QStringLiteral("OpenDialog"));
        // Qt's own dialog: the same filter rules and texts on every desktop.
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setAcceptMode(QFileDialog::AcceptOpen);
        // The chosen file need not exist; reading it then fails and is reported.
        d->setFileMode(QFileDialog::AnyFile);
        // "*.dat" matches names ending in ".dat" in any letter case.
        d->setFilter(d->filter() & ~QDir::CaseSensitive);
        d->setDefaultSuffix(QStringLiteral("dat"));
        form->OpenDialog = d;
    }
    // Also drops a wildcard filter typed during the last use.
    form->OpenDialog->setNameFilter(QStringLiteral("Fichier botin (*.dat)"));
    return form->OpenDialog;
}

// Caption, buttons and count for the book now open.
void showOpenBook(TMainForm *form)
{
    form->UpdateCaption();
    const bool entries = form->Count() > 0;
    form->BtnModif->setEnabled(entries);
    form->BtnDelete->setEnabled(entries);
    form->BtnDial->setEnabled(entries);
    if (entries)
        form->BtnAdd->setEnabled(false);
    form->ShowEntryCount();
}

// Reads path into the emptied list as at start and selects the first entry.
// Throws EFileError, a missing file included; the list is then empty and,
// when the file exists, marked as one that must not be replaced.
void readBook(TMainForm *form, const QString &path)
{
    form->Model->clear();
    if (!QFileInfo::exists(path))
        throw EFileError(ReadErrorMessage(path, FrenchSystemReason(ENOENT)));
    BookText text;
    try {
        text = ReadBook(path);
    } catch (...) {
        form->BookUnreadable = true;
        throw;
    }
    form->BookUnreadable = false;
    form->Model->assign(std::move(text.lines));
    if (form->Count() > 0)
        form->SetItemIndex(0);
    if (text.nulOffset >= 0)
        ShowInformation(form->isVisible() ? form : nullptr, NulWarningMessage(path, text));
}

// New books and notes live beside the open book. The list display sets this
// whenever it draws a row; doing it here as well gives the same folder when
// the list is empty or has not been drawn yet.
void followBookFolder(TMainForm *form)
{
    const QString dir = DirectoryPart(form->BookFile);
    if (!dir.isEmpty())
        form->DataDir = dir;
}

} // namespace

void TMainForm::PopUpUseNewClick()
{
    followBookFolder(this);
    QFileDialog *dialog = openDialog(this);
    dialog->setDirectory(GetAppDir());
    dialog->selectFile(QStringLiteral("*.dat"));
    if (dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
        // A typed name in another letter case stands for the one file that has it.
        const QString chosen = MatchLetterCase(dialog->selectedFiles().constFirst());
        SaveBook(true);
        const QString left = BookFile;
        BookFile = chosen;
        try {
            readBook(this, chosen);
        } catch (...) {
            // The book that was left has just been saved: open it again
            // rather than show an empty list that a later save would write
            // over the file that could not be read.
            ReportCurrentException();
            BookFile = left;
            Guard([&] { readBook(this, left); });
        }
        followBookFolder(this);
    }
    showOpenBook(this);
}

void TMainForm::PopUpCreateClick()
{
    followBookFolder(this);
    QString name = ProposedBookName;
    for (;;) {
        QInputDialog dialog(this);
        dialog.setObjectName(QStringLiteral("CreateDialog"));
        dialog.setInputMode(QInputDialog::TextInput);
        dialog.setWindowTitle(QStringLiteral("Création d'un nouveau Bottin"));
        dialog.setLabelText(QStringLiteral("Entrez un nom + .dat"));
        dialog.setTextValue(name);
        if (dialog.exec() != QDialog::Accepted)
            return;
        name = dialog.textValue();

        const bool usable = IsUsableBookName(name);
        const QString path = DataDir + name;
        // The open book counts as existing even before it is first saved.
        if (usable && (QFileInfo::exists(path) || path == BookFile)) {
            ShowInformation(this, QStringLiteral("Un bottin utilisant ce nom existe déjà!"));
            continue;
        }
        if (AsciiUpper(ExtractExtension(name)) != u".DAT") {
            ShowInformation(this, QStringLiteral("Le nom du fichier doit se terminer par '.DAT'"));
            continue;
        }
        if (!usable) {
            ShowInformation(this, QStringLiteral("Ce nom ne peut pas servir de nom de fichier : il ne doit contenir "
                                                 "ni « / » ni caractère de contrôle, ne pas être « . » ou « .. », "
                                                 "et ne pas dépasser 248 octets. Le nouveau bottin est toujours "
                                                 "créé dans le dossier « %1 ».")
                                      .arg(QDir::toNativeSeparators(DataDir)));
            continue;
        }
        break;
    }

    SaveBook(true);
    BookFile = DataDir + name;
    Model->clear();
    BookUnreadable = false;
    UpdateCaption();
    BtnModif->setEnabled(false);
    BtnDelete->setEnabled(false);
    BtnDial->setEnabled(false);
    ShowEntryCount();
}
