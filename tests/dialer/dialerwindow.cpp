// Stands in for the system's dialer application: one top-level window titled
// as the first argument says. Prints "window <id>" and "ready" once the window
// is on screen and "close" when it is asked to close; then it ends.
// With --wm-name-only the window carries only a Latin-1 WM_NAME, as older
// X clients set it. A line on standard input becomes the new title; "retitled"
// is printed once the X server has it.
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>

namespace {

class DialerWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent *event) override
    {
        std::puts("close");
        std::fflush(stdout);
        QWidget::closeEvent(event);
    }
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    DialerWindow w;
    w.setWindowTitle(QString::fromUtf8(argv[1]));
    w.setGeometry(900, 700, 200, 100);
    w.show();
    if (!QTest::qWaitForWindowExposed(&w))
        return 3;
    if (argc > 2 && std::strcmp(argv[2], "--wm-name-only") == 0) {
        auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
        xcb_connection_t *c = x11->connection();
        const auto win = xcb_window_t(w.winId());
        const QByteArray latin1 = QString::fromUtf8(argv[1]).toLatin1();
        xcb_delete_property(c, win, atom(c, "_NET_WM_NAME"));
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(latin1.size()), latin1.constData());
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &w, [&] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) {
            input.setEnabled(false);
            return;
        }
        w.setWindowTitle(QString::fromUtf8(line).trimmed());
        xcb_connection_t *c = app.nativeInterface<QNativeInterface::QX11Application>()->connection();
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // flushes, then waits
        std::puts("retitled");
        std::fflush(stdout);
    });
    std::printf("window %llu\nready\n", static_cast<unsigned long long>(w.winId()));
    std::fflush(stdout);
    return app.exec();
}
