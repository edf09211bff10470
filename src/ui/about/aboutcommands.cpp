/*
 * Opens the About window and the help document, tying the help viewer's life to an optional owner.
 */
#include "ui/about/aboutcommands.h"

#include "ui/about/about.h"
#include "ui/about/helpviewer.h"
#include "core/files/paths.h"

void ShowAbout()
{
    auto *about = new TAboutForm(nullptr);
    about->exec();
}

THelpViewer *ShowHelp(QObject *owner, const QString &section)
{
    THelpViewer *viewer = THelpViewer::ShowSection(CurrentProgramFolders().helpFile, section);
    // UniqueConnection keeps repeated calls with one owner from stacking close connections.
    if (owner && viewer)
        QObject::connect(owner, &QObject::destroyed, viewer, &QWidget::close, Qt::UniqueConnection);
    return viewer;
}
