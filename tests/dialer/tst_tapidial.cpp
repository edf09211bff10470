// The dialer component on a recording fake of the telephony library.
#include "core/dialer/tapidial.h"
#include "fakedialer.h"

#include <QMetaProperty>
#include <QTest>

class TestTapiDial : public QObject
{
    Q_OBJECT

    struct Rig
    {
        // The dialer with both fakes injected. The Rig keeps its own shared_ptr to each fake, so
        // tests can inspect what the dialer did to them.
        TVLTAPIDialer dialer;
        std::shared_ptr<FakeTelephony> tapi = std::make_shared<FakeTelephony>();
        std::shared_ptr<FakeCloser> closer = std::make_shared<FakeCloser>();
        Rig()
        {
            dialer.SetTelephonyBackend(tapi);
            dialer.SetWindowCloser(closer);
        }
    };

    // Runs DialNumber and returns the message it raised ("" when none).
    static QString dialError(TVLTAPIDialer &d)
    {
        // Only ETAPIDialerError is caught; any other exception escapes and fails the test.
        try {
            d.DialNumber();
        } catch (const ETAPIDialerError &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void newDialer()
    {
        TVLTAPIDialer owner;
        TVLTAPIDialer d(&owner);
        QCOMPARE(d.parent(), &owner);
        QCOMPARE(d.PhoneNumber(), QString());
        QCOMPARE(d.PartyToCall(), QString());
        // A fresh dialer's load-error text ends with '!'. The DefaultMsgErrorLoadingDLL constant,
        // which an empty assignment falls back to, does not.
        QCOMPARE(d.MsgNoNumberToDial(), QStringLiteral("There is no number to dial!"));
        QCOMPARE(d.MsgErrorLoadingDLL(), QStringLiteral("Erreur loading TAPI32.DLL!"));
        QCOMPARE(DefaultMsgNoNumberToDial, QStringLiteral("There is no number to dial!"));
        QCOMPARE(DefaultMsgErrorLoadingDLL, QStringLiteral("Erreur loading TAPI32.DLL"));

        // Name, then the four texts in their published order.
        d.setObjectName(QStringLiteral("VLTAPIDialer"));
        QCOMPARE(d.property("Name").toString(), QStringLiteral("VLTAPIDialer"));
        const QMetaObject *mo = d.metaObject();
        QStringList own;
        // Starting at propertyOffset leaves out QObject's own objectName, so only the class's
        // published properties are listed, in declaration order. "Name" reads the objectName set
        // just above.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i)
            own << QString::fromLatin1(mo->property(i).name());
        QCOMPARE(own, QStringList({"Name", "PhoneNumber", "PartyToCall", "MsgNoNumberToDial", "MsgErrorLoadingDLL"}));
    }

    // Message properties turn an empty write into their default. A blank text counts as non-empty,
    // and PhoneNumber and PartyToCall are stored exactly as written.
    void setterRule_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("read");
        QTest::newRow("no number: empty gives the default") << QByteArray("MsgNoNumberToDial") << QString()
                                                            << QStringLiteral("There is no number to dial!");
        QTest::newRow("loading: empty gives the default without '!'")
            << QByteArray("MsgErrorLoadingDLL") << QString() << QStringLiteral("Erreur loading TAPI32.DLL");
        QTest::newRow("no number: own text kept") << QByteArray("MsgNoNumberToDial") << QStringLiteral("Pas de numéro")
                                                  << QStringLiteral("Pas de numéro");
        QTest::newRow("loading: own text kept") << QByteArray("MsgErrorLoadingDLL")
                                                << QStringLiteral("Erreur loading TAPI32.DLL")
                                                << QStringLiteral("Erreur loading TAPI32.DLL");
        QTest::newRow("blank is not empty") << QByteArray("MsgErrorLoadingDLL") << QStringLiteral("  ")
                                            << QStringLiteral("  ");
        QTest::newRow("number: stored as written, even empty") << QByteArray("PhoneNumber") << QString() << QString();
        QTest::newRow("party: stored as written") << QByteArray("PartyToCall") << QStringLiteral(" Dupont ")
                                                  << QStringLiteral(" Dupont ");
    }

    void setterRule()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, written);
        QFETCH(QString, read);
        TVLTAPIDialer d;
        // "before" is written first, so each row shows the setter replacing an earlier value
        // rather than leaving the initial one in place.
        d.setProperty(property.constData(), QStringLiteral("before"));
        // setProperty returns true only when a declared Q_PROPERTY was written, so this also
        // checks each name is a real, writable property.
        QVERIFY(d.setProperty(property.constData(), written));
        QCOMPARE(d.property(property.constData()).toString(), read);
    }

    // Only an empty number is refused. Blanks, signs and the party are handed to the library
    // unchanged, as local 8-bit text.
    void dialHandsOverTheTexts_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("party");
        QTest::newRow("plain") << QStringLiteral("0123456789") << QStringLiteral("Dupont");
        QTest::newRow("three blanks are a number") << QStringLiteral("   ") << QStringLiteral("Dupont");
        QTest::newRow("inner blanks and signs kept") << QStringLiteral("+33 (0)1 23-45#67*") << QStringLiteral("A");
        QTest::newRow("no party: empty text") << QStringLiteral("112") << QString();
        // "Établissements Bérat" is exactly 20 characters and must reach the call whole.
        QTest::newRow("full 20-character name") << QStringLiteral("05 55") << QStringLiteral("Établissements Bérat");
    }

    void dialHandsOverTheTexts()
    {
        QFETCH(QString, number);
        QFETCH(QString, party);
        Rig r;
        r.dialer.SetPhoneNumber(number);
        r.dialer.SetPartyToCall(party);
        QCOMPARE(dialError(r.dialer), QString());

        // One dial makes one load of TAPI32.DLL, one lookup of tapiRequestMakeCall, and one call
        // made while the library is loaded and with no null pointer. The application name and
        // comment are empty, and the library is unloaded once afterwards.
        QCOMPARE(r.tapi->loadedNames, QList<QByteArray>{"TAPI32.DLL"});
        QCOMPARE(r.tapi->entryPointNames, QList<QByteArray>{"tapiRequestMakeCall"});
        QCOMPARE(r.tapi->calls.size(), 1);
        const FakeTelephony::Call &c = r.tapi->calls.first();
        QVERIFY(!c.anyNull);
        QVERIFY(c.whileLoaded);
        QCOMPARE(c.destAddress, number.toLocal8Bit());
        QCOMPARE(c.appName, QByteArray());
        QCOMPARE(c.calledParty, party.toLocal8Bit());
        QCOMPARE(c.comment, QByteArray());
        QCOMPARE(r.tapi->unloads, 1);
        QVERIFY(!r.tapi->loaded);
        // The texts stay as assigned.
        QCOMPARE(r.dialer.PhoneNumber(), number);
        QCOMPARE(r.dialer.PartyToCall(), party);
        // Dialing never touches the dialer application.
        QVERIFY(r.closer->searches.isEmpty());
    }

    // The empty number is checked before anything is loaded. A missing library means nothing to
    // unload. A missing entry point unloads the library before reporting, and both load failures
    // share one message.
    void failures_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("canLoad");
        QTest::addColumn<bool>("hasEntryPoint");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("loads");
        QTest::addColumn<int>("unloads");
        QTest::newRow("empty number: nothing loaded") << QString() << true << true
                                                      << QStringLiteral("There is no number to dial!") << 0 << 0;
        QTest::newRow("library missing") << QStringLiteral("12") << false << true
                                         << QStringLiteral("Erreur loading TAPI32.DLL!") << 0 << 0;
        QTest::newRow("entry point missing: unloaded, reported")
            << QStringLiteral("12") << true << false << QStringLiteral("Erreur loading TAPI32.DLL!") << 1 << 1;
    }

    void failures()
    {
        QFETCH(QString, number);
        QFETCH(bool, canLoad);
        QFETCH(bool, hasEntryPoint);
        QFETCH(QString, message);
        QFETCH(int, loads);
        QFETCH(int, unloads);
        Rig r;
        r.tapi->canLoad = canLoad;
        r.tapi->hasEntryPoint = hasEntryPoint;
        r.dialer.SetPhoneNumber(number);
        r.dialer.SetPartyToCall(QStringLiteral("Dupont"));
        QCOMPARE(dialError(r.dialer), message);
        QVERIFY(r.tapi->calls.isEmpty());
        QCOMPARE(r.tapi->loads, loads);
        QCOMPARE(r.tapi->unloads, unloads);
        // An empty number must not even name the library to the fake.
        if (number.isEmpty())
            QVERIFY(r.tapi->loadedNames.isEmpty());
    }

    // Errors use the message in effect when DialNumber runs. Emptying MsgErrorLoadingDLL gives the
    // constant default, without the '!' that a fresh dialer shows.
    void errorsCarryTheCurrentMessages()
    {
        Rig r;
        r.dialer.SetMsgNoNumberToDial(QStringLiteral("Rien à composer"));
        QCOMPARE(dialError(r.dialer), QStringLiteral("Rien à composer"));
        r.tapi->canLoad = false;
        r.dialer.SetPhoneNumber(QStringLiteral("12"));
        r.dialer.SetMsgErrorLoadingDLL(QString());
        QCOMPARE(dialError(r.dialer), QStringLiteral("Erreur loading TAPI32.DLL"));
    }

    // The library is not kept between dials: each call loads and unloads it, and each call happens
    // while it is loaded.
    void eachDialLoadsAfresh()
    {
        Rig r;
        r.dialer.SetPhoneNumber(QStringLiteral("0123"));
        r.dialer.DialNumber();
        r.dialer.SetPhoneNumber(QStringLiteral("0456"));
        r.dialer.DialNumber();
        QCOMPARE(r.tapi->loads, 2);
        QCOMPARE(r.tapi->unloads, 2);
        QCOMPARE(r.tapi->calls.size(), 2);
        QVERIFY(r.tapi->calls[0].whileLoaded && r.tapi->calls[1].whileLoaded);
        QCOMPARE(r.tapi->calls[1].destAddress, QByteArray("0456"));
    }

    void withoutTelephonyNothingLoads()
    {
        // A dialer given no telephony backend reports the load error when dialing.
        TVLTAPIDialer d;
        d.SetPhoneNumber(QStringLiteral("12"));
        QCOMPARE(dialError(d), QStringLiteral("Erreur loading TAPI32.DLL!"));
        d.ClosePhoneDialer(); // no window system: nothing, no error
    }

    // windows are the titles the fake closer pretends are open; asked is what the dialer must ask
    // it to close.
    void closeAsksTheFirstTitleFound_data()
    {
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<QStringList>("asked");
        const QString pd = QStringLiteral("Phone Dialer");
        const QString na = QStringLiteral("Numéroteur d'appels");
        const QString nt = QStringLiteral("Numéroteur téléphonique");
        QTest::newRow("none") << QStringList{QStringLiteral("phone dialer"), QStringLiteral("Phone Dialer ")}
                              << QStringList{};
        // The search list's order wins over the order of open windows: with all three open, only
        // Phone Dialer is asked.
        QTest::newRow("first of all three") << QStringList{nt, na, pd} << QStringList{pd};
        QTest::newRow("Phone Dialer before the third") << QStringList{nt, pd} << QStringList{pd};
        QTest::newRow("second") << QStringList{nt, na} << QStringList{na};
        QTest::newRow("third") << QStringList{nt} << QStringList{nt};
    }

    void closeAsksTheFirstTitleFound()
    {
        QFETCH(QStringList, windows);
        QFETCH(QStringList, asked);
        Rig r;
        r.closer->windows = windows;
        r.dialer.ClosePhoneDialer();
        // A single search with all three titles in this order, and closing never loads the
        // telephony library.
        QCOMPARE(r.closer->searches.size(), 1);
        QCOMPARE(r.closer->searches.first(),
                 QStringList({"Phone Dialer", "Numéroteur d'appels", "Numéroteur téléphonique"}));
        QCOMPARE(r.closer->asked, asked);
        QVERIFY(r.tapi->loadedNames.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestTapiDial)
#include "tst_tapidial.moc"
