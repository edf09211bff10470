// The main window's dialer: set-up, the dial command and the two hooks.
#include "app/dial.h"

void TMainForm::SetupDialer() {}
void TMainForm::BtnDialClick() {}
void TMainForm::ClosePhoneDialerHook() {}
