// Clipboard copy and printing commands of the main window.
#include "app/dial.h"

void TMainForm::PopUpCopyToClipBrdClick() {}
void TMainForm::PopUpIncludeRemarksAClick(int) {}
