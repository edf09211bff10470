// Switching to another book and creating a new one.
#include "app/dial.h"

void TMainForm::PopUpUseNewClick() {}
void TMainForm::PopUpCreateClick() {}
