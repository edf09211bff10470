// Entry point: splash unless NOSPLASH, main window, message loop.
#include "ui/app/dial.h"
#include "ui/app/appsetup.h"
#include "ui/app/splash.h"
#include "core/phonebook/cmdline.h"
#include "core/files/paths.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/termination.h"
#include "ui/platform/errorreporter.h"

#include <QApplication>
#include <QDialog>
#include <QSessionManager>
#include <QTimer>
#include <memory>

int main(int argc, char *argv[])
{
    // The arguments are the program's own: NOSPLASH, a book, contacts files;
    // anything else is ignored. Qt sees only the program's name, so that its
    // options (-style, -reverse, -platform, -geometry...) change nothing; its
    // environment variables (QT_QPA_PLATFORM...) still apply.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    const bool ShowSplash = ScanShowSplash(args);
    // Title, French standard texts and the design's font faces, before the
    // first window is drawn.
    SetupApplication(app);

    // The books live beside the program, or in the user's folder when it is
    // installed: without its folder nothing could be read or saved where the
    // user expects it.
    if (!IsUsableAppDir(GetAppDir())) {
        ShowErrorBox(nullptr, QStringLiteral("Parlivre ne peut pas déterminer le dossier où il est installé (son "
                                             "chemin est peut-être trop long) : il ne démarre pas, pour ne pas "
                                             "enregistrer vos bottins ailleurs."));
        return 1;
    }
    const ProgramFolders folders = CurrentProgramFolders();
    if (folders.installed) {
        const QString problem = MakeDataFolder(folders.dataDir);
        if (!problem.isEmpty()) {
            ShowErrorBox(nullptr, problem);
            return 1;
        }
    }

    std::unique_ptr<TSplashScreenForm> SplashScreenForm;
    if (ShowSplash) {
        SplashScreenForm = std::make_unique<TSplashScreenForm>();
        // Restarts the count: the splash stays five seconds from here.
        SplashScreenForm->StartHold();
        SplashScreenForm->show();
        SplashScreenForm->repaint();
        // Questions asked while it is up go above it.
        SetStartupWindow(SplashScreenForm.get());
    }

    app.setQuitOnLastWindowClosed(false);

    TMainForm *form = nullptr;
    try {
        form = new TMainForm(args, folders.dataDir);
    } catch (...) {
        SplashScreenForm.reset();
        ReportCurrentException();
        return 1;
    }
    form->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    // A kill from the system or the terminal closes as the user would: modal
    // windows first, then the main window, which saves the book.
    OnTerminationSignal(form, [form] { CloseForSignal(form); });
    // The end of the desktop session saves the book as closing does.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, form, [form](QSessionManager &manager) {
        try {
            form->CommitData();
        } catch (...) {
            if (manager.allowsInteraction()) {
                ReportCurrentException();
                manager.release();
                manager.cancel();
            }
        }
    });

    if (SplashScreenForm) {
        SplashScreenForm->close();
        for (;;) {
            bool canClose = false;
            SplashScreenForm->FormCloseQuery(canClose);
            if (canClose)
                break;
            app.processEvents(QEventLoop::WaitForMoreEvents);
        }
        SetStartupWindow(nullptr);
        SplashScreenForm.reset();
    }

    form->show();
    // Contacts files named on the command line ("Ouvrir avec") go into the
    // book that opened, once the window shows.
    QTimer::singleShot(0, form, [form] { Guard([&] { form->ImportContactsArguments(); }); });
    QTimer::singleShot(0, form, [form] { Guard([&] { form->SyncAtStart(); }); });
    return app.exec();
}
