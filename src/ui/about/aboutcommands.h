#pragma once
// The About window and the help document.
#include <QString>

class QObject;
class THelpViewer;

// A fresh About window, modal, owned by no window and freed when closed.
void ShowAbout();

// Shows the help document "RIReva.HLP", looked for beside the executable (or
// in <prefix>/share/parlivre when installed: CurrentProgramFolders) at every
// call wherever the open book lies, at its contents (or at section, an
// id of the document), and returns the viewer. The viewer closes when owner
// (if any) is destroyed; a document that cannot be shown is the viewer's to
// report.
THelpViewer *ShowHelp(QObject *owner, const QString &section = QString());
