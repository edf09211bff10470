// The call manager of Unix desktops: the tel: URI, the XDG rules that find
// its handler, the handler's command line, and the main window without one.
#include "ui/dialer/telephony.h"
#include "core/phonebook/entryline.h"
#include <QPushButton>

#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

// Points every XDG search path into root and clears the desktop name.
void isolateXdg(const QString &root, const QByteArray &desktop = {})
{
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    // Two system data directories, sys1 before sys2, so the rows can test precedence between them.
    qputenv("XDG_DATA_DIRS", (root + QStringLiteral("/sys1:") + root + QStringLiteral("/sys2")).toLocal8Bit());
    if (desktop.isEmpty())
        qunsetenv("XDG_CURRENT_DESKTOP");
    else
        qputenv("XDG_CURRENT_DESKTOP", desktop);
}

// Creates the parent directories first. On an open failure QVERIFY returns from this helper only,
// but the failure is still recorded for the test.
void writeText(const QString &path, const QString &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text.toUtf8());
}

// A minimal application entry. Extra lines, such as MimeType, Hidden or TryExec, come after Exec.
QString app(const char *exec, const char *extra = "")
{
    return QStringLiteral("[Desktop Entry]\nType=Application\nName=Appel\nExec=%1\n%2")
        .arg(QString::fromUtf8(exec), QString::fromUtf8(extra));
}

} // namespace

class TestTelHandler : public QObject
{
    Q_OBJECT

private slots:
    // Characters that would change the URI's meaning, or are unsafe on a command line, are
    // percent-encoded, such as blank, '#', '%', '?', quotes, backquote and tab. Visual separators,
    // '*', ';' and '=' stay.
    void telUri_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("uri");
        QTest::newRow("digits") << QStringLiteral("0123456789") << QStringLiteral("tel:0123456789");
        QTest::newRow("visual separators stay") << QStringLiteral("+33(0)1-23.45") << QStringLiteral("tel:+33(0)1-23.45");
        QTest::newRow("blanks") << QStringLiteral("01 23 45") << QStringLiteral("tel:01%2023%2045");
        QTest::newRow("only blanks") << QStringLiteral("   ") << QStringLiteral("tel:%20%20%20");
        QTest::newRow("star and hash") << QStringLiteral("*31#0612") << QStringLiteral("tel:*31%230612");
        QTest::newRow("percent and query") << QStringLiteral("12%?3") << QStringLiteral("tel:12%25%3F3");
        QTest::newRow("parameters stay") << QStringLiteral("0123;ext=45") << QStringLiteral("tel:0123;ext=45");
        QTest::newRow("quotes, backquote and controls")
            << QStringLiteral("1\"2`3\t") << QStringLiteral("tel:1%222%603%09");
        // '°' is U+00B0, which is C2 B0 in UTF-8, so it becomes %C2%B0.
        QTest::newRow("non-ASCII as UTF-8") << QStringLiteral("n°12") << QStringLiteral("tel:n%C2%B012");
    }

    void telUri()
    {
        QFETCH(QString, number);
        QFETCH(QString, uri);
        QCOMPARE(TelUri(number), uri);
    }

    // The Exec line is split under desktop-entry quoting rules. %u and %U become the URI as one
    // whole argument, even inside a word. With no field code the URI is appended. Other codes are
    // dropped, and %% gives '%'.
    void execArguments_data()
    {
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QStringList>("args");
        // The URI carries ';' and "$(id)" to show no shell ever reads it.
        const QString u = QStringLiteral("tel:01%2023;x=$(id)");
        QTest::newRow("%u") << QStringLiteral("gnome-calls %u") << QStringList{"gnome-calls", u};
        QTest::newRow("%U and options") << QStringLiteral("linphone --call %U") << QStringList{"linphone", "--call", u};
        QTest::newRow("inside an argument") << QStringLiteral("kdeconnect-handler --open=%u")
                                            << QStringList{"kdeconnect-handler", "--open=" + u};
        QTest::newRow("quoted program") << QStringLiteral("\"/opt/mon appel/bin\" %u")
                                        << QStringList{"/opt/mon appel/bin", u};
        // Four backslashes in the file are one in the argument.
        QTest::newRow("escapes in quotes") << QStringLiteral("sh \"a\\\\\\\\b\\\"c\\$d\" %u")
                                           << QStringList{"sh", "a\\b\"c$d", u};
        QTest::newRow("no field code: URL added") << QStringLiteral("appel") << QStringList{"appel", u};
        QTest::newRow("other codes dropped, %% kept")
            << QStringLiteral("appel %i %c %k 100%% %u") << QStringList{"appel", "100%", u};
        QTest::newRow("flatpak forwarding")
            << QStringLiteral("/usr/bin/flatpak run --file-forwarding org.gnome.Calls @@u %U @@")
            << QStringList{"/usr/bin/flatpak", "run", "--file-forwarding", "org.gnome.Calls", "@@u", u, "@@"};
        // An unterminated quote makes the whole line unusable, giving an empty list rather than a
        // partial command.
        QTest::newRow("unterminated quote: nothing") << QStringLiteral("\"appel %u") << QStringList{};
    }

    void execArguments()
    {
        QFETCH(QString, exec);
        QFETCH(QStringList, args);
        QCOMPARE(ExecArguments(exec, QStringLiteral("tel:01%2023;x=$(id)")), args);
    }

    void defaultHandler_data()
    {
        // files: "relative path|content" pairs under the XDG root.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QByteArray>("desktop");
        QTest::addColumn<QString>("expected");
        // defA ends without ';' and defB with one; both forms of the list must be read.
        const QString defA = QStringLiteral("[Default Applications]\nx-scheme-handler/tel=a.desktop\n");
        const QString defB = QStringLiteral("[Default Applications]\nx-scheme-handler/tel=b.desktop;\n");
        const QString appA = QStringLiteral("data/applications/a.desktop|") + app("appel-a %u");
        const QString appB = QStringLiteral("sys2/applications/b.desktop|") + app("appel-b %u");
        const QString declares = QStringLiteral("MimeType=text/plain;x-scheme-handler/tel;\n");

        QTest::newRow("nothing registered") << QStringList{} << QByteArray() << QString();
        QTest::newRow("default in the user's config")
            << QStringList{"config/mimeapps.list|" + defA, appA} << QByteArray() << "a.desktop";
        QTest::newRow("user's config beats the system's")
            << QStringList{"config/mimeapps.list|" + defB, "sys1/applications/mimeapps.list|" + defA, appA, appB}
            << QByteArray() << "b.desktop";
        QTest::newRow("default not installed: next one")
            << QStringList{"config/mimeapps.list|[Default Applications]\nx-scheme-handler/tel=gone.desktop;b.desktop\n",
                           appA, appB}
            << QByteArray() << "b.desktop";
        QTest::newRow("default only in data dir list")
            << QStringList{"sys1/applications/mimeapps.list|" + defB, appB} << QByteArray() << "b.desktop";
        // "ubuntu:GNOME" makes gnome-mimeapps.list (lowercased) come before the plain
        // mimeapps.list. With no ubuntu-mimeapps.list present, b wins.
        QTest::newRow("desktop-specific list first")
            << QStringList{"config/mimeapps.list|" + defA, "config/gnome-mimeapps.list|" + defB, appA, appB}
            << QByteArray("ubuntu:GNOME") << "b.desktop";
        // With no default listed anywhere, an entry that declares the scheme in MimeType is
        // enough.
        QTest::newRow("entry that only declares the type")
            << QStringList{"sys2/applications/c.desktop|" + app("appel-c %u", qPrintable(declares))} << QByteArray()
            << "c.desktop";
        QTest::newRow("declared but removed by the user")
            << QStringList{"sys2/applications/c.desktop|" + app("appel-c %u", qPrintable(declares)),
                           "config/mimeapps.list|[Removed Associations]\nx-scheme-handler/tel=c.desktop\n"}
            << QByteArray() << QString();
        QTest::newRow("added association")
            << QStringList{"config/mimeapps.list|[Added Associations]\nx-scheme-handler/tel=b.desktop;\n", appB}
            << QByteArray() << "b.desktop";
        // The user's Hidden copy shadows the system entry with the same id. The result is no
        // handler, not a fallback to the system copy.
        QTest::newRow("hidden by the user's copy")
            << QStringList{"config/mimeapps.list|" + defA, "sys1/applications/a.desktop|" + app("appel-a %u"),
                           "data/applications/a.desktop|" + app("appel-a %u", "Hidden=true\n")}
            << QByteArray() << QString();
        QTest::newRow("TryExec not installed")
            << QStringList{"config/mimeapps.list|" + defA,
                           "data/applications/a.desktop|" + app("appel-a %u", "TryExec=/nonexistent/appel\n")}
            << QByteArray() << QString();
        // A file in a vendor subdirectory gets an id with '-' in place of '/': kde/appel.desktop
        // is kde-appel.desktop.
        QTest::newRow("vendor subdirectory")
            << QStringList{"config/mimeapps.list|[Default Applications]\nx-scheme-handler/tel=kde-appel.desktop\n",
                           "sys2/applications/kde/appel.desktop|" + app("appel %u")}
            << QByteArray() << "kde-appel.desktop";
        // Types must match whole; a list for "telx" does not count for "tel".
        QTest::newRow("other types ignored")
            << QStringList{"config/mimeapps.list|[Default Applications]\nx-scheme-handler/telx=a.desktop\n", appA}
            << QByteArray() << QString();
    }

    void defaultHandler()
    {
#ifdef Q_OS_WIN
        QSKIP("XDG search paths are colon-separated Unix paths");
#endif
        QFETCH(QStringList, files);
        QFETCH(QByteArray, desktop);
        QFETCH(QString, expected);
        QTemporaryDir root;
        isolateXdg(root.path(), desktop);
        for (const QString &f : files) {
            // Splits each row at its first '|' into the path under root and the content.
            const qsizetype bar = f.indexOf(u'|');
            writeText(root.path() + u'/' + f.left(bar), f.mid(bar + 1));
        }
        const DesktopHandler h = FindDefaultHandler(QStringLiteral("x-scheme-handler/tel"));
        QCOMPARE(h.id, expected);
        // A handler's path is empty exactly when no handler was found.
        QCOMPARE(h.path.isEmpty(), expected.isEmpty());
    }

    // The program as a user without a call manager sees it.
    void noHandlerIsTheLoadingError()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows dials through TAPI32.DLL, not through a tel: handler");
#endif
        QTemporaryDir root;
        isolateXdg(root.path());
        MainFormFixture fx;
        fx.open({BuildEntryLine("Dupont", "", "01 23 45 67 89")});
        fx.show();
        fx.form->SetItemIndex(0);
        // The answer is set up before the click, because the message box is modal and would
        // otherwise block the test.
        ModalAnswer modal;
        const SeenBox &box = modal.next(QStringLiteral("OK"));
        QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnDial"), Qt::LeftButton);
        QTRY_VERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Parlivre"));
        // The main window shows its own text, ending with '.', rather than either of the dialer's
        // two variants.
        QCOMPARE(box.text, QStringLiteral("Erreur loading TAPI32.DLL."));
    }
};

PARLIVRE_TEST_MAIN(TestTelHandler)
#include "tst_telhandler.moc"
