#include "ui/platform/termination.h"

#include "ui/platform/dialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#ifdef Q_OS_UNIX
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

// Async-signal-safe: one byte into the pipe, read by the event loop. The
// interrupted code may be about to read errno: it is left as it was.
void onSignal(int)
{
    const int saved = errno;
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &b, 1);
    errno = saved;
}

struct Registration
{
    QPointer<QObject> context;
    std::function<void()> handler;
};

QList<Registration> &registrations()
{
    static QList<Registration> list;
    return list;
}

// One reader for the pipe, however many handlers: the bytes of one wake are
// all read (the read end never blocks), then every live handler runs once in
// its context's thread.
void dispatch()
{
    char buffer[64];
    while (::read(g_pipe[1], buffer, sizeof buffer) > 0) {
    }
    QList<Registration> &list = registrations();
    list.removeIf([](const Registration &r) { return r.context.isNull(); });
    for (const Registration &r : QList<Registration>(list))
        if (r.context)
            QMetaObject::invokeMethod(r.context.data(), r.handler);
}

} // namespace

void OnTerminationSignal(QObject *context, std::function<void()> handler)
{
    if (g_pipe[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0)
            return;
        ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
        ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { dispatch(); });
        struct sigaction sa = {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        for (int sig : {SIGTERM, SIGHUP, SIGINT})
            ::sigaction(sig, &sa, nullptr);
    }
    registrations().append({context, std::move(handler)});
}
#else
void OnTerminationSignal(QObject *, std::function<void()>) {}
#endif

void CloseForSignal(QWidget *mainWindow)
{
    SetClosingBySignal(true);
    for (int i = 0; i < 16; ++i) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal == mainWindow)
            break;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        if (QApplication::activeModalWidget() == modal)
            break; // a window that closes only by its own button
    }
    QPointer<QWidget> window = mainWindow;
    QTimer::singleShot(0, mainWindow, [window] {
        if (window)
            window->close();
    });
    // Nobody answers a box opened from now on: each is closed as it comes,
    // and the program ends within two seconds whatever still runs.
    auto *watch = new QTimer(QCoreApplication::instance());
    watch->setInterval(50);
    QObject::connect(watch, &QTimer::timeout, watch, [window, watch] {
        if (!window || !window->isVisible()) {
            watch->deleteLater(); // closed: nothing more to watch
            return;
        }
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != window) {
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    watch->start();
    QTimer::singleShot(2000, QCoreApplication::instance(), [window] {
        if (window && window->isVisible())
            QCoreApplication::exit(0);
    });
}
