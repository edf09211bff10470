// Entry editing handlers of the main window: Add, the two-click Modify,
// Delete, the fields' focus rules and the keys.
#include "ui/app/dial.h"

#include "core/errors.h"
#include "core/notes/notesfolder.h"
#include "core/phonebook/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "ui/platform/dialogs.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

const QColor Silver(192, 192, 192);
const QColor White(255, 255, 255);

QByteArray fieldBytes(const QLineEdit *edit)
{
    return Cp1252::encode(edit->text());
}

} // namespace

void TMainForm::BtnAddClick()
{
    if (!EditName->text().isEmpty()) {
        Model->add(BuildEntryLine(fieldBytes(EditName), fieldBytes(EditRemark), fieldBytes(EditNumber)));
        const int found = Model->findName(TrimControls(fieldBytes(EditName)));
        if (found >= 0) {
            SetItemIndex(-1);
            SetItemIndex(found);
        }
    }
    clearFields();
    BtnAdd->setEnabled(false);
    if (Count() > 0) {
        BtnDial->setEnabled(true);
        BtnModif->setEnabled(true);
        BtnDelete->setEnabled(true);
    }
    ListBox->setFocus();
    ShowEntryCount();
}

void TMainForm::BtnModifClick()
{
    if (EditName->text().isEmpty()) {
        // First click: the selected entry into the fields.
        const int i = ItemIndex();
        if (i >= 0) {
            const QByteArray line = Model->line(i);
            EditName->setText(Cp1252::decode(EntryName(line)));
            EditRemark->setText(Cp1252::decode(EntryRemark(line)));
            EditNumber->setText(Cp1252::decode(EntryNumber(line)));
            RememberedName = fieldBytes(EditName);
            EditName->setFocus();
            BtnAdd->setEnabled(false);
        }
    } else {
        // Second click: the fields replace the selected entry.
        const int i = ItemIndex();
        QByteArray replacedName;
        const bool replaced = i >= 0;
        if (replaced) {
            replacedName = EntryName(Model->line(i));
            Model->removeAt(i);
        }
        Model->add(BuildEntryLine(fieldBytes(EditName), fieldBytes(EditRemark), fieldBytes(EditNumber)));
        const QByteArray newName = TrimControls(fieldBytes(EditName));
        // The notes follow the entry, but only the replaced entry's own notes:
        // a remembered name left by a first click on another entry (or on
        // another book) belongs to someone else.
        if (replaced && newName != RememberedName && RememberedName == replacedName) {
            try {
                NotesFolder(m_book->dataDir()).rename(RememberedName, newName);
            } catch (const EFileError &e) {
                ShowErrorBox(this, e.message());
            }
        }
        const int found = Model->findName(newName);
        if (found >= 0) {
            SetItemIndex(found);
            ListBox->setFocus();
        }
        clearFields();
        // Nothing was replaced: the list grew, and the count shown follows it.
        if (!replaced)
            ShowEntryCount();
    }
    if (Count() == 0) {
        BtnDial->setEnabled(false);
        BtnModif->setEnabled(false);
        BtnDelete->setEnabled(false);
    }
}

void TMainForm::BtnDeleteClick()
{
    const int position = ItemIndex();
    if (position < 0)
        return;
    if (ConfirmYesNo(this, QStringLiteral("Désirez-vous effacer ce numéro?")) == Answer::No)
        return;
    DeleteEntryAt(position);
}

void TMainForm::DeleteEntryAt(int position)
{
    // The question is modal, so nothing changed the list meanwhile; the
    // position is checked all the same.
    if (position < 0 || position >= Count())
        return;
    QString failure;
    try {
        NotesFolder(m_book->dataDir()).remove(EntryName(Model->line(position)));
    } catch (const EFileError &e) {
        failure = e.message();
    }
    Model->removeAt(position);
    ShowEntryCount();
    const int count = Count();
    if (position < count)
        SetItemIndex(position);
    else if (position == 0)
        SetItemIndex(-1);
    else
        SetItemIndex(position - 1);
    if (count == 0) {
        BtnDial->setEnabled(false);
        BtnModif->setEnabled(false);
        BtnDelete->setEnabled(false);
        BtnAdd->setEnabled(false);
    }
    clearFields();
    ListBox->setFocus();
    if (!failure.isEmpty())
        ShowErrorBox(this, failure);
}

void TMainForm::EditNameEnter()
{
    SetFieldColor(White);
    BtnAdd->setEnabled(true);
}

void TMainForm::ListBoxEnter()
{
    SetFieldColor(Silver);
}

void TMainForm::ListBoxClick()
{
    clearFields();
}

void TMainForm::EditNameKeyDown(int key)
{
    // Posted, so that it runs once the current key has been handled.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
}

void TMainForm::EditRemarkKeyDown(int key)
{
    // Posted, so that it runs once the current key has been handled.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
}

void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers shift, bool &handled)
{
    Q_UNUSED(shift);
    Q_UNUSED(handled); // the focused control sees the key afterwards
    if (key == Qt::Key_Escape) {
        clearFields();
        SetFieldColor(Silver);
        BtnAdd->setEnabled(false);
        ListBox->setFocus();
    } else if (key == Qt::Key_Delete && QApplication::focusWidget() == ListBox) {
        BtnDeleteClick();
    }
}
