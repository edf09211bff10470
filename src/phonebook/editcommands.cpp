// Entry editing handlers of the main window.
#include "app/dial.h"

void TMainForm::BtnAddClick() {}
void TMainForm::BtnModifClick() {}
void TMainForm::BtnDeleteClick() {}
void TMainForm::EditNameEnter() {}
void TMainForm::ListBoxEnter() {}
void TMainForm::ListBoxClick() {}
void TMainForm::EditNameKeyDown(int) {}
void TMainForm::EditRemarkKeyDown(int) {}
void TMainForm::FormKeyDown(int, Qt::KeyboardModifiers, bool &) {}
