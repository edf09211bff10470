// The program itself started with its splash on a real X server managed by
// openbox: a box shown while the main window is being built (the backup
// offer, the missing-book message) is stacked above the splash and is the
// active window, so that the user sees it and Enter answers it.
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace testsupport;

namespace {

// What the window manager says about the screen, read on a connection of
// the test's own.
struct Screen
{
    // A null display name makes xcb connect to the display named by the DISPLAY environment
    // variable.
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    // When the connection fails, root stays 0, which initTestCase reports as "no X server";
    // otherwise this is the root window of the first screen.
    xcb_window_t root = xcb_connection_has_error(c) ? 0 : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    ~Screen() { xcb_disconnect(c); }

    xcb_atom_t atom(const char *name) const
    {
        // Only-if-exists is 0, so the atom is created when the server lacks it; a failed reply
        // gives atom 0, and xcb replies are released with free.
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : 0;
        std::free(r);
        return a;
    }

    std::vector<uint32_t> values(xcb_window_t w, const char *property) const
    {
        std::vector<uint32_t> out;
        // Asks for up to 4096 units of any type from offset 0; only format-32 properties are
        // copied, so an absent property or one of 8- or 16-bit items yields an empty vector.
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
        if (r && r->format == 32) {
            const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(r));
            // The value length is divided by 4 as a byte count, so a 12-byte value gives three
            // entries.
            out.assign(v, v + xcb_get_property_value_length(r) / 4);
        }
        std::free(r);
        return out;
    }

    uint32_t value(xcb_window_t w, const char *property) const
    {
        const std::vector<uint32_t> v = values(w, property);
        // 0 stands for a missing property, which callers read as no window, no pid or no manager.
        return v.empty() ? 0 : v.front();
    }

    QString name(xcb_window_t w) const
    {
        // Requests the type UTF8_STRING only; a window titled solely through another type returns
        // no value and gives an empty string.
        xcb_get_property_reply_t *r = xcb_get_property_reply(
            c, xcb_get_property(c, 0, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 256), nullptr);
        QString out;
        if (r)
            out = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(r)),
                                    xcb_get_property_value_length(r));
        std::free(r);
        return out;
    }

    // A compliant window manager puts its check window on the root, so a nonzero value means one
    // is running.
    bool managed() const { return value(root, "_NET_SUPPORTING_WM_CHECK") != 0; }
};

// The windows of process pid as the window manager stacks them, bottom first.
struct Stacking
{
    xcb_window_t splash = 0, box = 0;
    // -1 marks a window of that kind not found in the stacking list.
    int splashAt = -1, boxAt = -1;
};

// The list runs bottom to top, and later matches overwrite earlier ones, so with several splashes
// or boxes the topmost of each is kept.
Stacking stackingOf(const Screen &s, qint64 pid)
{
    Stacking out;
    const xcb_atom_t splashType = s.atom("_NET_WM_WINDOW_TYPE_SPLASH");
    const std::vector<uint32_t> stack = s.values(s.root, "_NET_CLIENT_LIST_STACKING");
    for (int i = 0; i < int(stack.size()); ++i) {
        if (s.value(stack[i], "_NET_WM_PID") != uint32_t(pid))
            continue;
        const std::vector<uint32_t> types = s.values(stack[i], "_NET_WM_WINDOW_TYPE");
        // Any window of the process not typed as a splash, the main window included, counts as the
        // box.
        if (std::find(types.begin(), types.end(), splashType) != types.end()) {
            out.splash = stack[i];
            out.splashAt = i;
        } else {
            out.box = stack[i];
            out.boxAt = i;
        }
    }
    return out;
}

} // namespace

class TestStartupX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void boxAboveSplash_data();
    void boxAboveSplash();

private:
    // Serves as HOME and XDG directories for openbox and lives as long as the test object.
    QTemporaryDir m_wmHome;
    // Started in initTestCase and stopped in cleanupTestCase.
    QProcess m_wm;
};

void TestStartupX11::initTestCase()
{
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty())
        QSKIP("openbox is not installed: the stacking of windows needs a window manager");
    Screen s;
    QVERIFY2(s.root, "no X server");
    // A second manager could not take over the display, so the test stops rather than measuring
    // someone else's stacking.
    QVERIFY2(!s.managed(), "another window manager runs on this display");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own home: nothing of the user's is read or written.
    env.insert(QStringLiteral("HOME"), m_wmHome.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_wmHome.path());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_wmHome.path());
    m_wm.setProcessEnvironment(env);
    m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_wm.start(openbox, {QStringLiteral("--sm-disable")});
    QVERIFY(m_wm.waitForStarted());
    // Tests start only once openbox has set its check window, waiting up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(s.managed(), 20000);
}

void TestStartupX11::cleanupTestCase()
{
    if (m_wm.state() != QProcess::NotRunning) {
        m_wm.terminate();
        // Gives openbox 5 seconds to exit on SIGTERM before killing it.
        if (!m_wm.waitForFinished(5000))
            m_wm.kill();
    }
}

void TestStartupX11::boxAboveSplash_data()
{
    QTest::addColumn<QByteArray>("book");
    QTest::addColumn<QByteArray>("backup");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("title");
    // List.dat is written empty while List.Bak holds two entries, which leads to the box titled
    // Confirmation.
    QTest::newRow("backup offer") << QByteArray()
                                  << JoinBook({BuildEntryLine("Un", "", "1"), BuildEntryLine("Deux", "", "2")})
                                  << QStringList{} << QStringLiteral("Confirmation");
    // Amis.dat is passed as an argument but never written, which leads to the message titled
    // Parlivre.
    QTest::newRow("missing book message") << JoinBook({BuildEntryLine("Un", "", "1")}) << QByteArray()
                                          << QStringList{QStringLiteral("Amis.dat")} << QStringLiteral("Parlivre");
}

void TestStartupX11::boxAboveSplash()
{
    QFETCH(QByteArray, book);
    QFETCH(QByteArray, backup);
    QFETCH(QStringList, args);
    QFETCH(QString, title);
    // The program keeps its books beside itself: a copy of it in a folder
    // of the test's own.
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("parlivre"));
    QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_PROGRAM), program));
    // Sets owner read, write and execute explicitly, so the copy can be started whatever
    // permissions the copy kept.
    QVERIFY(QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(coresupport::writeFile(dir.filePath(QStringLiteral("List.dat")), book));
    if (!backup.isEmpty())
        QVERIFY(coresupport::writeFile(dir.filePath(QStringLiteral("List.Bak")), backup));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir.path());
    // Keeps the program's state inside the temporary folder as well.
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("etat")));
    QProcess parlivre;
    parlivre.setProcessEnvironment(env);
    parlivre.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    parlivre.start(program, args);
    QVERIFY(parlivre.waitForStarted());
    // The guard runs on every exit, so a failing QVERIFY still stops the program before the
    // temporary folder is removed.
    auto stop = qScopeGuard([&] {
        // Closes as "Fermer" would, answering nothing.
        parlivre.terminate();
        if (!parlivre.waitForFinished(10000))
            parlivre.kill();
    });

    Screen s;
    Stacking st;
    // Polls for up to 20 seconds, keeping the last reading in st, until the process shows both a
    // splash and another window.
    QTRY_VERIFY_WITH_TIMEOUT((st = stackingOf(s, parlivre.processId())).box && st.splash, 20000);
    // The title tells which of the two boxes appeared.
    QCOMPARE(s.name(st.box), title);
    // Above the splash, and the active window (the keyboard goes to it).
    QTRY_VERIFY_WITH_TIMEOUT(s.value(s.root, "_NET_ACTIVE_WINDOW") == st.box, 10000);
    // Read again after activation, because activating a window can restack it.
    st = stackingOf(s, parlivre.processId());
    // Indices count from the bottom, so the larger one is higher in the stack.
    QVERIFY2(st.boxAt > st.splashAt,
             qPrintable(QStringLiteral("box at %1, splash at %2").arg(st.boxAt).arg(st.splashAt)));
}

PARLIVRE_TEST_MAIN(TestStartupX11)
#include "tst_startup_x11.moc"
