// Entry point: splash unless NOSPLASH, main window, message loop.
#include "app/dial.h"
#include "app/frenchtexts.h"
#include "app/splash.h"
#include "phonebook/cmdline.h"
#include "platform/errorreporter.h"

#include <QApplication>
#include <QTimer>
#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const bool ShowSplash = ScanShowSplash(args);
    // Title, French standard texts and the design's font faces, before the
    // first window is drawn.
    SetupApplication(app);

    std::unique_ptr<TSplashScreenForm> SplashScreenForm;
    if (ShowSplash) {
        SplashScreenForm = std::make_unique<TSplashScreenForm>();
        // Restarts the count: the splash stays five seconds from here.
        SplashScreenForm->Timer->setInterval(5000);
        SplashScreenForm->Timer->start();
        SplashScreenForm->show();
        SplashScreenForm->repaint();
    }

    app.setQuitOnLastWindowClosed(false);

    TMainForm *form = nullptr;
    try {
        form = new TMainForm(args);
    } catch (...) {
        SplashScreenForm.reset();
        ReportCurrentException();
        return 1;
    }
    form->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);

    if (SplashScreenForm) {
        SplashScreenForm->close();
        for (;;) {
            bool canClose = false;
            SplashScreenForm->FormCloseQuery(canClose);
            if (canClose)
                break;
            app.processEvents(QEventLoop::WaitForMoreEvents);
        }
        SplashScreenForm.reset();
    }

    form->show();
    return app.exec();
}
