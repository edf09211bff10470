/*
 * Opens the About dialog modally, and opens the help contents in a viewer that closes when owner
 * is destroyed.
 */
#include "about/aboutcommands.h"

#include "about/about.h"
#include "about/helpviewer.h"
#include "phonebook/paths.h"

void ShowAbout()
{
    auto *about = new TAboutForm(nullptr);
    about->exec();
}

void ShowHelp(QObject *owner)
{
    THelpViewer *viewer = THelpViewer::ShowContents(GetAppDir() + QStringLiteral("/RIReva.HLP"));
    QObject::connect(owner, &QObject::destroyed, viewer, &QWidget::close, Qt::UniqueConnection);
}
