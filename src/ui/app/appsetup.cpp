#include "ui/app/appsetup.h"

#include "ui/about/aboutcommands.h"
#include "ui/about/helpviewer.h"
#include "ui/app/dial.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"
#include "ui/platform/keyconventions.h"
#include "ui/platform/pictures.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QWindow>

namespace {

// F1: in the main window what its "&Aide" button does; in any other window
// the same help document, at the window's own section when it has one.
void showHelpFor(QWidget *window)
{
    THelpViewer *viewer = nullptr;
    auto *help = qobject_cast<TMainForm *>(window) ? window->findChild<QAbstractButton *>(QStringLiteral("BtnHelp"))
                                                   : nullptr;
    if (help) {
        help->click();
        viewer = THelpViewer::Current();
    } else {
        viewer = ShowHelp(nullptr, HelpSection(window));
    }
    if (!viewer || !window || window == viewer || !viewer->windowHandle())
        return;
    // A modal window blocks every window but those transient for it: asked
    // from one, the viewer belongs to it, so that it can be read and closed.
    const bool modal = window->isModal();
    viewer->windowHandle()->setTransientParent(modal ? window->windowHandle() : nullptr);
    if (modal)
        viewer->activateWindow();
}

} // namespace

void SetupApplication(QApplication &app)
{
    // Title only: a display name would be appended to every window caption.
    app.setApplicationName(QStringLiteral("Parlivre"));
    app.setOrganizationName(QStringLiteral("Velmorin"));
    app.setWindowIcon(Pictures::appIcon());

    // Oui/Non, Annuler and the file dialog in French. The program's own boxes
    // set their button texts themselves, so they read right without these.
    // Qt's own folder first, then "translations" beside the program, where a
    // deployed copy (windeployqt) keeps them.
    auto *qtbase = new QTranslator(&app);
    const QLocale french(QLocale::French, QLocale::France);
    bool loaded = false;
    for (const QString &dir : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QCoreApplication::applicationDirPath() + QStringLiteral("/translations")})
        if (!loaded)
            loaded = qtbase->load(french, QStringLiteral("qtbase"), QStringLiteral("_"), dir);
    if (loaded)
        app.installTranslator(qtbase);
    else
        delete qtbase;

    // The design's Windows faces, mapped to metric-compatible free faces.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    QFont::insertSubstitutions(QStringLiteral("Courier"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("Courier New"), QStringLiteral("DejaVu Sans Mono")});
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    QFont::insertSubstitutions(QStringLiteral("Time New Roman"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});

    // Enter on a focused button and F1, in every window.
    KeyConventions::Install([](QWidget *window) { Guard([&] { showHelpFor(window); }); });
}
