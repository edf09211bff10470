// Opening the notes pad from the main window.
#include "app/dial.h"
#include "notes/calpin.h"

void TMainForm::PopUpAddNoteClick()
{
    // The pad works on the selected entry; being modal, it keeps the
    // selection from changing until it has closed.
    auto *pad = new TCalpinForm(this);
    pad->ShowModal();
}

void TMainForm::ListBoxDblClick()
{
    PopUpAddNoteClick();
}
