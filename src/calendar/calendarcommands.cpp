// Opening calendar windows from the main window.
#include "app/dial.h"

void TMainForm::PopUpCalendarClick() {}
