// About window and help commands of the main window.
#include "app/dial.h"

void TMainForm::PopUpAboutClick() {}
void TMainForm::BtnHelpClick() {}
