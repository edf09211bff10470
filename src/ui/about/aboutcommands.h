#pragma once
// The About window and the help document.
class QObject;

// A fresh About window, modal, owned by no window and freed when closed.
void ShowAbout();

// Shows the help document "RIReva.HLP", looked for beside the executable at
// every call wherever the open book lies, at its contents. The viewer closes
// when owner is destroyed; a document that cannot be shown is the viewer's to
// report.
void ShowHelp(QObject *owner);
