// Entry editing handlers of the main window: Add, the two-click Modify,
// Delete, the fields' focus rules and the keys.
#include "ui/app/dial.h"

#include "core/notes/notesfolder.h"
#include "core/files/cp1252.h"
#include "core/editing/editcommands.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "ui/phonebook/fieldvalidator.h"
#include "ui/platform/dialogs.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>

namespace {

QByteArray fieldBytes(const QLineEdit *edit)
{
    return Cp1252::encode(edit->text());
}

} // namespace

EntryFields TMainForm::TypedFields() const
{
    return {fieldBytes(EditName), fieldBytes(EditRemark), fieldBytes(EditNumber)};
}

void TMainForm::BtnAddClick()
{
    const EditResult r = AddEntry(*m_book, TypedFields());
    if (r.select >= 0) {
        SetItemIndex(-1);
        SetItemIndex(r.select);
    }
    ClearFields();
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
            m_rememberedLine = Model->line(i);
            // Whole, even past what typing may put in a field.
            const EntryFields shown = ShownFields(m_rememberedLine);
            EntryFieldValidator::setWholeText(EditName, Cp1252::decode(shown.name));
            EntryFieldValidator::setWholeText(EditRemark, Cp1252::decode(shown.remark));
            EntryFieldValidator::setWholeText(EditNumber, Cp1252::decode(shown.number));
            EditName->setFocus();
            BtnAdd->setEnabled(false);
        }
    } else {
        // Second click: the fields replace the selected entry.
        const int i = ItemIndex();
        const EditResult r = ModifyEntry(*m_book, NotesFolder(m_book->dataDir()), i, m_rememberedLine, TypedFields());
        if (r.select >= 0) {
            SetItemIndex(r.select);
            ListBox->setFocus();
        }
        ClearFields();
        // Nothing was replaced: the list grew, and the count shown follows it.
        if (i < 0)
            ShowEntryCount();
        if (!r.message.isEmpty())
            ShowErrorBox(this, r.message);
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
    // A termination signal never answers for the user: nothing is deleted.
    const Answer answer = ConfirmYesNo(this, QStringLiteral("Désirez-vous effacer ce numéro?"));
    if (answer == Answer::No || (answer == Answer::Closed && ClosingBySignal()))
        return;
    DeleteEntryAt(position);
}

void TMainForm::DeleteEntryAt(int position)
{
    // The question is modal, so nothing changed the list meanwhile; the
    // position is checked all the same.
    const EditResult r = DeleteEntry(*m_book, NotesFolder(m_book->dataDir()), position);
    if (!r.changed)
        return;
    ShowEntryCount();
    SetItemIndex(r.select);
    if (Count() == 0) {
        BtnDial->setEnabled(false);
        BtnModif->setEnabled(false);
        BtnDelete->setEnabled(false);
        BtnAdd->setEnabled(false);
    }
    ClearFields();
    ListBox->setFocus();
    if (!r.message.isEmpty())
        ShowErrorBox(this, r.message);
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
    ClearFields();
}

void TMainForm::EditNameKeyDown(int key)
{
    // Posted, so that it runs once the current key has been handled.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        QMetaObject::invokeMethod(this, [this] { focusNextChild(); }, Qt::QueuedConnection);
}

void TMainForm::EditRemarkKeyDown(int key)
{
    EditNameKeyDown(key); // the same rule
}

void TMainForm::FormKeyDown(int key, Qt::KeyboardModifiers shift, bool &handled)
{
    Q_UNUSED(shift);
    Q_UNUSED(handled); // the focused control sees the key afterwards
    if (key == Qt::Key_Escape) {
        ClearFields();
        SetFieldColor(Silver);
        BtnAdd->setEnabled(false);
        ListBox->setFocus();
    } else if (key == Qt::Key_Delete && QApplication::focusWidget() == ListBox) {
        BtnDeleteClick();
    }
}
