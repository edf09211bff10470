// About window and help commands of the main window.
#include "about/about.h"
#include "about/helpviewer.h"
#include "app/dial.h"
#include "phonebook/paths.h"

void TMainForm::PopUpAboutClick()
{
    // Owned by no window and freed when closed: each choice builds a fresh one.
    auto *about = new TAboutForm(nullptr);
    about->exec();
}

void TMainForm::BtnHelpClick()
{
    // Looked for beside the executable at every press, wherever the open book
    // lies. A document that cannot be shown is the viewer's to report.
    THelpViewer *viewer = THelpViewer::ShowContents(GetAppDir() + QStringLiteral("/RIReva.HLP"));
    connect(this, &QObject::destroyed, viewer, &QWidget::close, Qt::UniqueConnection);
}
