// Ending the system's dialer application on a real X server, and handing a
// call to a tel: handler registered the XDG way.
#include "dialer/tapidial.h"
#include "phonebook/entryline.h"
#include "platform/windowcloser.h"
#include <QPushButton>

#include "testsupport.h"

#include <QDir>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

// A separate program with one window titled as asked (dialerwindow.cpp).
struct DialerApp
{
    QProcess proc;
    QByteArray out;

    explicit DialerApp(const QString &title, const QStringList &extra = {})
    {
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QStringLiteral(DIALER_WINDOW), QStringList{title} + extra);
    }
    ~DialerApp()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(2000);
        }
    }
    QByteArray output()
    {
        out += proc.readAllStandardOutput();
        return out;
    }
    bool ready() { return output().contains("ready\n"); }
    bool askedToClose() { return output().contains("close\n"); }
    bool ended() { return proc.state() == QProcess::NotRunning; }
};

QByteArray entry(const char *name, const char *number)
{
    return BuildEntryLine(name, "", number);
}

const QString PhoneDialer = QStringLiteral("Phone Dialer");
const QString NumeroteurAppels = QStringLiteral("Numéroteur d'appels");
const QString NumeroteurTel = QStringLiteral("Numéroteur téléphonique");

} // namespace

class TestDialerX11 : public QObject
{
    Q_OBJECT

private slots:
    void closeButtonEndsTheDialerApplication()
    {
        // An empty book draws no rows: only "&Fermer" can end it here.
        MainFormFixture fx;
        fx.open({});
        fx.show();
        DialerApp dialer(PhoneDialer);
        QTRY_VERIFY(dialer.ready());
        QVERIFY(!dialer.ended());
        QTest::mouseClick(fx.form->BtnClose, Qt::LeftButton);
        QTRY_VERIFY(dialer.ended());
        QVERIFY(dialer.askedToClose());
        QVERIFY(!fx.form->isVisible());
    }

    void listRepaintEndsTheDialerApplication()
    {
        MainFormFixture fx;
        fx.open({entry("Dupont", "0123"), entry("Martin", "0456")});
        fx.show();
        DialerApp dialer(NumeroteurAppels);
        QTRY_VERIFY(dialer.ready());
        fx.form->ListBox->viewport()->update();
        QTRY_VERIFY(dialer.ended());
        QVERIFY(dialer.askedToClose());
    }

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

    void latin1WindowNameIsFound()
    {
        DialerApp dialer(NumeroteurAppels, {QStringLiteral("--wm-name-only")});
        QTRY_VERIFY(dialer.ready());
        TVLTAPIDialer d;
        d.SetWindowCloser(CreateSystemWindowCloser());
        d.ClosePhoneDialer();
        QTRY_VERIFY(dialer.ended());
    }

    void aRetitledWindowIsFoundAtOnce()
    {
        DialerApp dialer(QStringLiteral("Calculatrice"));
        QTRY_VERIFY(dialer.ready());
        const std::shared_ptr<WindowCloser> closer = CreateSystemWindowCloser();
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), -1);
        dialer.proc.write("Numéroteur téléphonique\n");
        QTRY_VERIFY(dialer.output().contains("retitled\n"));
        QCOMPARE(closer->CloseFirstWindowTitled(TVLTAPIDialer::PhoneDialerTitles()), 2);
        QTRY_VERIFY(dialer.ended());
    }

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
            f.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.tmp\" && mv \"$0.tmp\" '" + received.toLocal8Bit() + "'\n");
            f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        {
            QFile f(root + QStringLiteral("/data/applications/fake-calls.desktop"));
            QVERIFY(f.open(QIODevice::WriteOnly));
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
        fx.form->SetItemIndex(1);
        QTest::mouseClick(fx.form->BtnDial, Qt::LeftButton);
        QTRY_VERIFY(QFile::exists(received));
        QFile f(received);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), uri);
    }
};

PARLIVRE_TEST_MAIN(TestDialerX11)
#include "tst_dialer_x11.moc"
