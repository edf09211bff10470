// Ending the system's dialer application on a real X server, and handing a
// call to a tel: handler registered the XDG way.
#include "core/dialer/tapidial.h"
#include "core/phonebook/entryline.h"
#include "core/dialer/windowcloser.h"
#include <QPushButton>

#include "testsupport.h"

#include <QDir>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <cstdlib>
#include <vector>

using namespace testsupport;

namespace {

// A separate program with one window titled as asked (dialerwindow.cpp).
struct DialerApp
{
    // The dialer-window child process; its stdout carries the "ready", "window N", "close" and
    // "retitled" lines that the queries below look for.
    QProcess proc;
    // Everything read so far from the child's stdout. readAllStandardOutput only returns bytes not
    // yet read, so they are appended here and each query searches the whole history: once a line
    // has been seen, it stays seen.
    QByteArray out;

    // Starts the child at once, with the window title as its first argument and any extra options
    // after it. Callers must still wait for ready() before touching the window.
    explicit DialerApp(const QString &title, const QStringList &extra = {})
    {
        // The child's stderr is passed straight through to the test's stderr, so only its stdout
        // is captured for the protocol lines.
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral(DIALER_WINDOW), QStringList{title} + extra);
    }
    // Kills a child that is still running and waits up to 2 s for it, so no dialer window outlives
    // the test that made it, including after a failed check.
    ~DialerApp()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(2000);
        }
    }
    // Appends whatever has arrived since the last call and returns the whole output so far,
    // without blocking.
    QByteArray output()
    {
        out += proc.readAllStandardOutput();
        return out;
    }
    bool ready() { return output().contains("ready\n"); }
    bool askedToClose() { return output().contains("close\n"); }
    bool ended() { return proc.state() == QProcess::NotRunning; }
    // Parses the decimal X window id from a "window <id>\n" line, or returns 0 before that line
    // arrives. For "ready\nwindow 4194305\n": at is 6, the number starts at 13, the newline is at
    // 20, and 20-6-7 gives 7 characters, "4194305".
    xcb_window_t window()
    {
        const QByteArray o = output();
        const qsizetype at = o.indexOf("window ");
        return at < 0 ? 0 : xcb_window_t(o.mid(at + 7, o.indexOf('\n', at) - at - 7).toULongLong());
    }
};

// Plays the part of an EWMH window manager on its own connection: publishes
// the check window, the supported features and the client list, and takes
// the close requests sent to the root. It manages nothing else.
struct FakeWindowManager
{
    // A separate connection to the same display the program under test uses; root is the first
    // screen's root window.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_window_t check = 0;

    // Interns an atom with a server round trip on every call, and returns 0 if there is no reply.
    // xcb replies are malloc'ed, so std::free releases them.
    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }
    // Replaces a property on w with 32-bit items of the given type. The property name is interned
    // anew on each call.
    void setWindows(xcb_window_t w, const char *property, const std::vector<uint32_t> &values, xcb_atom_t type)
    {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(property), type, 32, uint32_t(values.size()),
                            values.data());
    }
    // GetInputFocus needs a reply, so once it returns, the server has handled every earlier
    // request on this connection. The closer can then see the properties.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    // The check window is a 1x1 input-only window at -1,-1. EWMH has the check window name itself
    // in _NET_SUPPORTING_WM_CHECK as well as the root naming it. _NET_CLOSE_WINDOW is advertised
    // only when closesWindows is true. This lets a test choose between closing through the manager
    // and asking the window directly.
    void start(const std::vector<xcb_window_t> &clients, bool closesWindows)
    {
        check = xcb_generate_id(c);
        xcb_create_window(c, 0, check, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0,
                          nullptr);
        setWindows(check, "_NET_SUPPORTING_WM_CHECK", {check}, XCB_ATOM_WINDOW);
        setWindows(root, "_NET_SUPPORTING_WM_CHECK", {check}, XCB_ATOM_WINDOW);
        std::vector<uint32_t> supported{atom("_NET_CLIENT_LIST")};
        if (closesWindows)
            supported.push_back(atom("_NET_CLOSE_WINDOW"));
        setWindows(root, "_NET_SUPPORTED", supported, XCB_ATOM_ATOM);
        // The client list holds only the windows passed in, so any other top-level window is not
        // "managed" in the closer's eyes.
        setWindows(root, "_NET_CLIENT_LIST", std::vector<uint32_t>(clients.begin(), clients.end()), XCB_ATOM_WINDOW);
        // Selecting SubstructureRedirect on the root is what lets this connection receive the
        // client messages EWMH clients send to the root. It is done last, after the properties,
        // and sync() makes everything visible before start returns.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        sync();
    }

    // The window of the last _NET_CLOSE_WINDOW request received, 0 if none.
    xcb_window_t asked = 0;
    // Drains every queued event without blocking and remembers the window of the latest
    // _NET_CLOSE_WINDOW message. It returns the remembered value even when no new event came, so
    // QTRY_COMPARE can poll it.
    xcb_window_t closeRequest()
    {
        while (xcb_generic_event_t *ev = xcb_poll_for_event(c)) {
            // The 0x7f mask clears the bit that marks events sent with SendEvent, which is how
            // every client message here arrives.
            if ((ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto *cm = reinterpret_cast<xcb_client_message_event_t *>(ev);
                if (cm->type == atom("_NET_CLOSE_WINDOW"))
                    asked = cm->window;
            }
            std::free(ev);
        }
        return asked;
    }

    // Deletes the three root properties and the check window, so later tests find no window
    // manager. sync() makes sure the deletions reach the server before the connection, and with it
    // the redirect selection, goes away.
    ~FakeWindowManager()
    {
        for (const char *p : {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_CLIENT_LIST"})
            xcb_delete_property(c, root, atom(p));
        if (check)
            xcb_destroy_window(c, check);
        sync();
        xcb_disconnect(c);
    }
};

// A phonebook line with an empty middle field, as the tests only need a name and a number.
QByteArray entry(const char *name, const char *number)
{
    return BuildEntryLine(name, "", number);
}

// The three dialer titles. The CloseFirstWindowTitled results in these tests (0, 2) are their
// positions in PhoneDialerTitles(): Phone Dialer, Numéroteur d'appels, Numéroteur téléphonique.
const QString PhoneDialer = QStringLiteral("Phone Dialer");
const QString NumeroteurAppels = QStringLiteral("Numéroteur d'appels");
const QString NumeroteurTel = QStringLiteral("Numéroteur téléphonique");

} // namespace

class TestDialerX11 : public QObject
{
    Q_OBJECT

private slots:
    // Clicking BtnClose must ask the real dialer window to close (the child prints "close" and
    // exits) and must also hide the form.
    void closeButtonEndsTheDialerApplication()
    {
        // An empty book draws no rows: only "&Fermer" can end it here.
        MainFormFixture fx;
        fx.open({});
        fx.show();
        DialerApp dialer(PhoneDialer);
        QTRY_VERIFY(dialer.ready());
        QVERIFY(!dialer.ended());
        QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnClose"), Qt::LeftButton);
        QTRY_VERIFY(dialer.ended());
        QVERIFY(dialer.askedToClose());
        QVERIFY(!fx.form->isVisible());
    }

    // With a non-empty book, only a repaint of the ListBox viewport is triggered, and the dialer
    // still ends. So the repaint path alone asks it to close.
    void listRepaintEndsTheDialerApplication()
    {
        MainFormFixture fx;
        fx.open({entry("Dupont", "0123"), entry("Martin", "0456")});
        fx.show();
        DialerApp dialer(NumeroteurAppels);
        QTRY_VERIFY(dialer.ready());
        testsupport::ctl<QListView>(fx.form, "ListBox")->viewport()->update();
        QTRY_VERIFY(dialer.ended());
        QVERIFY(dialer.askedToClose());
    }

    // The third title's window is started first, so the search order of the titles decides, not
    // the order in which windows appeared. Return values: 0 for Phone Dialer, then 2 for the
    // remaining window, then -1 once none is left.
    void onlyTheFirstTitleFoundIsAsked()
    {
        DialerApp third(NumeroteurTel);
        DialerApp first(PhoneDialer);
        QTRY_VERIFY(third.ready());
        QTRY_VERIFY(first.ready());
        const std::shared_ptr<WindowCloser> closer = CreateSystemWindowCloser();
        const QStringList &titles = TVLTAPIDialer::PhoneDialerTitles();
        QCOMPARE(closer->CloseFirstWindowTitled(titles), 0);
        QTRY_VERIFY(first.ended());
        // Both would have been asked in the same flush; the first one has
        // already handled it and ended.
        QVERIFY(!third.askedToClose());
        QVERIFY(!third.ended());
        QCOMPARE(closer->CloseFirstWindowTitled(titles), 2);
        QTRY_VERIFY(third.ended());
        QCOMPARE(closer->CloseFirstWindowTitled(titles), -1);
    }

    // --wm-name-only makes the child set only the legacy WM_NAME, so the accented title must still
    // match when read from that property.
    void latin1WindowNameIsFound()
    {
        DialerApp dialer(NumeroteurAppels, {QStringLiteral("--wm-name-only")});
        QTRY_VERIFY(dialer.ready());
        TVLTAPIDialer d;
        d.SetWindowCloser(CreateSystemWindowCloser());
        d.ClosePhoneDialer();
        QTRY_VERIFY(dialer.ended());
    }

    // No title is remembered between calls: the first search finds nothing, and the same window,
    // renamed, is found by the very next call with no wait.
    void aRetitledWindowIsFoundAtOnce()
    {
        DialerApp dialer(QStringLiteral("Calculatrice"));
        QTRY_VERIFY(dialer.ready());
        const std::shared_ptr<WindowCloser> closer = CreateSystemWindowCloser();
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), -1);
        // The child reads its new title from stdin and answers "retitled" once it has applied it.
        // The test waits for that answer before searching again.
        dialer.proc.write("Numéroteur téléphonique\n");
        QTRY_VERIFY(dialer.output().contains("retitled\n"));
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), 2);
        QTRY_VERIFY(dialer.ended());
    }

    // Runs the test under a manager that offers _NET_CLOSE_WINDOW and under one that does not.
    void windowManagerListIsUsed_data()
    {
        QTest::addColumn<bool>("wmCloses");
        QTest::newRow("manager closes windows on request") << true;
        QTest::newRow("manager without _NET_CLOSE_WINDOW") << false;
    }

    // Under a window manager the windows it lists are the top-level ones:
    // a better title outside the list is not looked at.
    void windowManagerListIsUsed()
    {
        // The "outside" window has the better title (index 0) but is absent from the manager's
        // list, so the result must be 2, the managed window's title.
        QFETCH(bool, wmCloses);
        DialerApp managed(NumeroteurTel);
        DialerApp outside(PhoneDialer);
        QTRY_VERIFY(managed.ready());
        QTRY_VERIFY(outside.ready());
        FakeWindowManager wm;
        wm.start({managed.window()}, wmCloses);
        const std::shared_ptr<WindowCloser> closer = CreateSystemWindowCloser();
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), 2);
        // With _NET_CLOSE_WINDOW supported, the request goes to the manager as a root client
        // message. The fake does not forward it, so the app itself hears nothing. Without it, the
        // closer asks the window directly, and the manager receives no request.
        if (wmCloses) {
            // Asked through the manager only, which here does nothing more.
            QTRY_COMPARE(wm.closeRequest(), managed.window());
            QVERIFY(!managed.askedToClose());
        } else {
            QTRY_VERIFY(managed.ended());
            QCOMPARE(wm.closeRequest(), xcb_window_t(0));
        }
        QVERIFY(!outside.askedToClose());
    }

    // Each row differs from "Phone Dialer" or "Numéroteur d'appels" in only one way (case,
    // trailing text, leading blank, accents). Matching must be exact.
    void nothingHappensWithoutSuchWindow_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("letter case differs") << QStringLiteral("phone dialer");
        QTest::newRow("longer title") << QStringLiteral("Phone Dialer - Ligne 1");
        QTest::newRow("leading blank") << QStringLiteral(" Phone Dialer");
        QTest::newRow("accents missing") << QStringLiteral("Numeroteur d'appels");
    }

    void nothingHappensWithoutSuchWindow()
    {
        QFETCH(QString, title);
        DialerApp other(title);
        QTRY_VERIFY(other.ready());
        const std::shared_ptr<WindowCloser> closer = CreateSystemWindowCloser();
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), -1);
        // A window the program does own is found: the other one was looked at.
        DialerApp marker(PhoneDialer);
        QTRY_VERIFY(marker.ready());
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), 0);
        QTRY_VERIFY(marker.ended());
        QVERIFY(!other.askedToClose());
        QVERIFY(!other.ended());
    }

    // The tel: handler's argument is the percent-encoded URI. Blanks, quotes, backquote and '#'
    // are encoded; '+', parentheses, '-', '$' and ';' are kept, and nothing is passed through a
    // shell.
    void composerHandsTheNumberToTheTelHandler_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<QByteArray>("uri");
        QTest::newRow("blanks") << QByteArray("01 23 45 67 89") << QByteArray("tel:01%2023%2045%2067%2089");
        QTest::newRow("international") << QByteArray("+33 (0)1-23") << QByteArray("tel:+33%20(0)1-23");
        QTest::newRow("shell characters stay data") << QByteArray("1\"$(id)`;#") << QByteArray("tel:1%22$(id)%60;%23");
    }

    void composerHandsTheNumberToTheTelHandler()
    {
        QFETCH(QByteArray, number);
        QFETCH(QByteArray, uri);
        // Every XDG path points into the temporary directory, and XDG_CURRENT_DESKTOP is unset, so
        // only the mimeapps.list written below picks the handler.
        QTemporaryDir xdg;
        const QString root = xdg.path();
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
        qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/sys")).toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
        QVERIFY(QDir().mkpath(root + QStringLiteral("/config")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/data/applications")));

        const QString received = root + QStringLiteral("/received");
        const QString script = root + QStringLiteral("/fake-calls");
        {
            QFile f(script);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The script prints $1 verbatim with printf '%s', adding no newline and reading no
            // escapes. It writes a temporary file and then renames it, so "received" appears only
            // with its full content, which the QTRY_VERIFY below depends on.
            f.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" '" + received.toLocal8Bit() + "'\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        {
            QFile f(root + QStringLiteral("/data/applications/fake-calls.desktop"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Exec uses %u, so the URI arrives as the single argument $1.
            f.write("[Desktop Entry]\nType=Application\nName=Appels\nExec=" + script.toLocal8Bit()
                    + " %u\nMimeType=x-scheme-handler/tel;\n");
        }
        {
            QFile f(root + QStringLiteral("/config/mimeapps.list"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Default Applications]\nx-scheme-handler/tel=fake-calls.desktop\n");
        }

        MainFormFixture fx;
        fx.open({entry("Aaron", "111"), entry("Dupont", number.constData())});
        fx.show();
        // Selects the second row so that Dupont's number, not Aaron's 111, is dialed.
        fx.form->SetItemIndex(1);
        QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnDial"), Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(received));
        QFile f(received);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), uri);
    }
};

PARLIVRE_TEST_MAIN(TestDialerX11)
#include "tst_dialer_x11.moc"
