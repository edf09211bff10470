// Opening the notes pad from the main window.
#include "app/dial.h"

void TMainForm::PopUpAddNoteClick() {}
void TMainForm::ListBoxDblClick() { PopUpAddNoteClick(); }
