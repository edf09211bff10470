// Entry editing handlers of the main window: Add, the two-click Modify,
// Delete, the fields' focus rules and the keys.
#include "ui/app/dial.h"

#include "core/phonebook/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "core/phonebook/paths.h"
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

// The notes file of a name when it exists; "" otherwise, and for a name that
// cannot have one.
QString existingNoteFile(const QString &dataDir, const QByteArray &name)
{
    const QString file = NoteFile(dataDir, name);
    return !file.isEmpty() && QFileInfo::exists(file) ? file : QString();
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
            const QString from = existingNoteFile(m_book->dataDir(), RememberedName);
            const QString to = NoteFile(m_book->dataDir(), newName);
            if (!from.isEmpty() && !to.isEmpty())
                QFile::rename(from, to); // a failure keeps both files as they are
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
    // Only a Yes deletes: a box closed without an answer (or by a signal) does not.
    if (ConfirmYesNo(this, QStringLiteral("Désirez-vous effacer ce numéro?")) != Answer::Yes)
        return;
    DeleteEntryAt(position);
}

void TMainForm::DeleteEntryAt(int position)
{
    // The question is modal, so nothing changed the list meanwhile; the
    // position is checked all the same.
    if (position < 0 || position >= Count())
        return;
    const QString note = existingNoteFile(m_book->dataDir(), EntryName(Model->line(position)));
    if (!note.isEmpty())
        QFile::remove(note); // a failure is not looked at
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
