// "&Composer", the dialer set up with the main window, and the "&Fermer"
// hook, on the real window with a recording telephony fake.
#include "core/dialer/tapidial.h"
#include "fakedialer.h"
#include "core/phonebook/entryline.h"
#include "core/files/cp1252.h"
#include <QPushButton>

#include "testsupport.h"
#include "ui/platform/errorreporter.h"

#include <QLineEdit>
#include <QListView>

using namespace testsupport;

namespace {

// Converts the UTF-8 test text to CP1252 before building the entry line.
QByteArray entry(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          Cp1252::encode(QString::fromUtf8(number)));
}

} // namespace

class TestDialCommand : public QObject
{
    Q_OBJECT

    MainFormFixture *fx = nullptr;
    std::shared_ptr<FakeTelephony> tapi;
    std::shared_ptr<FakeCloser> closer;

    // Fresh fakes are made for each test and handed to the form's dialer before the window is
    // shown, so the dialer uses them from the first click.
    void open(const QList<QByteArray> &lines)
    {
        fx->open(lines);
        tapi = std::make_shared<FakeTelephony>();
        closer = std::make_shared<FakeCloser>();
        testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer")->SetTelephonyBackend(tapi);
        testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer")->SetWindowCloser(closer);
        fx->show();
    }

    // Selects the entry whose name is name.
    void select(const QByteArray &name)
    {
        // Searches the model's lines for the first entry with that name and selects it.
        for (int i = 0; i < fx->form->Count(); ++i) {
            if (EntryName(testsupport::ctl<BookListModel>(fx->form, "Model")->line(i)) == name) {
                fx->form->SetItemIndex(i);
                return;
            }
        }
        QFAIL("no such entry");
    }

    void clickDial()
    {
        // Checks that the button is enabled before clicking, so a disabled button fails the test
        // rather than leaving the click without effect.
        QVERIFY(testsupport::ctl<QPushButton>(fx->form, "BtnDial")->isEnabled());
        QTest::mouseClick(testsupport::ctl<QPushButton>(fx->form, "BtnDial"), Qt::LeftButton);
    }

private slots:
    void init() { fx = new MainFormFixture; }
    void cleanup()
    {
        delete fx;
        fx = nullptr;
    }

    void dialerSetUpWithTheWindow()
    {
        open({});
        TVLTAPIDialer *d = fx->form->findChild<TVLTAPIDialer *>(QStringLiteral("VLTAPIDialer"));
        QVERIFY(d);
        QCOMPARE(d, testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer"));
        QCOMPARE(d->MsgNoNumberToDial(), QStringLiteral("There is no number to dial!"));
        QCOMPARE(d->MsgErrorLoadingDLL(), QStringLiteral("Erreur loading TAPI32.DLL"));
        QCOMPARE(d->PhoneNumber(), QString());
        QCOMPARE(d->PartyToCall(), QString());
    }

    void dialsTheSelectedEntry_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("party");
        QTest::addColumn<QByteArray>("number");
        // The called party is the entry's name and the destination is its number; appName and
        // comment stay empty.
        QTest::newRow("plain") << entry("Dupont", "bureau", "01 23 45 67 89") << QByteArray("Dupont")
                               << QByteArray("01 23 45 67 89");
        // The name fills exactly 20 characters. The party is expected in the local 8-bit encoding,
        // not as the CP1252 bytes stored in the line.
        QTest::newRow("name fills 20 characters") << entry("Établissements Bérat", "", "+33 (0)5-55")
                                                  << QString::fromUtf8("Établissements Bérat").toLocal8Bit()
                                                  << QByteArray("+33 (0)5-55");
        // A hand-made line whose number column holds more than 16 characters:
        // 50..68 is read, trimmed.
        QTest::newRow("number read from 50 to 68")
            << QByteArray("Martin").leftJustified(49, ' ') + "0123456789012345678" << QByteArray("Martin")
            << QByteArray("0123456789012345678");
    }

    void dialsTheSelectedEntry()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, party);
        QFETCH(QByteArray, number);
        open({entry("Aaron", "", "111"), line, entry("Zoé", "", "999")});
        select(EntryName(line));
        const int index = fx->form->ItemIndex();
        const QString name = testsupport::ctl<QLineEdit>(fx->form, "EditName")->text();
        clickDial();
        QCOMPARE(tapi->calls.size(), 1);
        QCOMPARE(tapi->calls[0].calledParty, party);
        QCOMPARE(tapi->calls[0].destAddress, number);
        QCOMPARE(tapi->calls[0].appName, QByteArray());
        QCOMPARE(tapi->calls[0].comment, QByteArray());
        // Each request loads the library once and unloads it once afterwards.
        QCOMPARE(tapi->loads, 1);
        QCOMPARE(tapi->unloads, 1);
        // Nothing else changes.
        QCOMPARE(fx->form->ItemIndex(), index);
        QCOMPARE(testsupport::ctl<QLineEdit>(fx->form, "EditName")->text(), name);
        QCOMPARE(fx->form->Count(), 3);

        clickDial(); // a second, separate request
        QCOMPARE(tapi->calls.size(), 2);
        // The second click loads the library again rather than reusing the first load.
        QCOMPARE(tapi->loads, 2);
        QCOMPARE(tapi->unloads, 2);
    }

    void failuresShowTheReporterBox_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::addColumn<bool>("canLoad");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("loadAttempts");
        // A blank number stops before any load attempt. A refused load makes one attempt, places
        // no call and shows the DLL message followed by a period that MsgErrorLoadingDLL lacks.
        QTest::newRow("blank number") << QByteArray("") << true << QStringLiteral("There is no number to dial!") << 0;
        QTest::newRow("no telephony") << QByteArray("0123") << false << QStringLiteral("Erreur loading TAPI32.DLL.")
                                      << 1;
    }

    void failuresShowTheReporterBox()
    {
        QFETCH(QByteArray, number);
        QFETCH(bool, canLoad);
        QFETCH(QString, text);
        QFETCH(int, loadAttempts);
        open({entry("Aaron", "", "111"), entry("Durand", "voisin", number.constData())});
        tapi->canLoad = canLoad;
        select("Durand");
        testsupport::ctl<QLineEdit>(fx->form, "EditRemark")->setText(QStringLiteral("en cours"));
        // Captured after the remark edit, so the checks below show that a failure leaves the model
        // lines, the selection and the edited remark as they were.
        const QList<QByteArray> before = testsupport::ctl<BookListModel>(fx->form, "Model")->lines();

        ModalAnswer modal;

        const SeenBox &box = modal.next(QStringLiteral("OK"));
        clickDial();
        QTRY_VERIFY(box.seen);
        QCOMPARE(box.title, QStringLiteral("Parlivre"));
        QCOMPARE(box.text, text);
        QCOMPARE(tapi->loadedNames.size(), loadAttempts);
        QVERIFY(tapi->calls.isEmpty());
        // Each successful load is matched by an unload, on the failure paths too.
        QCOMPARE(tapi->loads, tapi->unloads);
        QCOMPARE(testsupport::ctl<BookListModel>(fx->form, "Model")->lines(), before);
        QCOMPARE(EntryName(fx->form->SelectedLine().value_or(QByteArray())), QByteArray("Durand"));
        QCOMPARE(testsupport::ctl<QLineEdit>(fx->form, "EditRemark")->text(), QStringLiteral("en cours"));
    }

    void noSelectionPlacesNoCall()
    {
        open({entry("Aaron", "", "111")});
        // Values left from an earlier dial must survive a click made with nothing selected.
        testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer")->SetPhoneNumber(QStringLiteral("earlier"));
        testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer")->SetPartyToCall(QStringLiteral("Earlier"));
        fx->form->SetItemIndex(-1);
        // Forced on so that the click reaches the handler with no entry selected.
        testsupport::ctl<QPushButton>(fx->form, "BtnDial")->setEnabled(true);

        ModalAnswer modal;

        const SeenBox &box = modal.next(QStringLiteral("OK"));
        clickDial();
        QTRY_VERIFY(box.seen);
        QVERIFY2(box.text.contains(QStringLiteral("sélectionné")), qPrintable(box.text));
        // No load is attempted without a selection.
        QVERIFY(tapi->loadedNames.isEmpty());
        QCOMPARE(testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer")->PhoneNumber(), QStringLiteral("earlier"));
        QCOMPARE(testsupport::ctl<TVLTAPIDialer>(fx->form, "VLTAPIDialer")->PartyToCall(), QStringLiteral("Earlier"));
    }

    void dialingNeverEndsTheDialerApplication()
    {
        open({entry("Aaron", "", "111")});
        fx->form->SetItemIndex(0);
        closer->windows << QStringLiteral("Phone Dialer");
        // Clearing the list keeps only the searches made while dialing.
        closer->searches.clear();
        // Calls the click handler directly. A call is placed, yet the closer is never searched, so
        // a window titled like the dialer is left alone.
        QVERIFY(Guard([&] { fx->form->BtnDialClick(); }));
        QCOMPARE(tapi->calls.size(), 1);
        QVERIFY(closer->searches.isEmpty());
    }

    void closeButtonEndsTheDialerFirst()
    {
        open({entry("Aaron", "", "111")});
        bool visibleWhenAsked = false;
        // Only the call that finds the window records.
        closer->onCall = [this, &visibleWhenAsked] {
            if (!closer->windows.isEmpty())
                visibleWhenAsked = fx->form->isVisible();
        };
        closer->windows << QStringLiteral("Numéroteur d'appels");
        QTest::mouseClick(testsupport::ctl<QPushButton>(fx->form, "BtnClose"), Qt::LeftButton);
        QTRY_VERIFY(!fx->form->isVisible());
        QCOMPARE(closer->asked, QStringList{QStringLiteral("Numéroteur d'appels")});
        // The dialer window was found and closed while the main window was still visible, that is,
        // before the main window hid.
        QVERIFY(visibleWhenAsked);
    }
};

PARLIVRE_TEST_MAIN(TestDialCommand)
#include "tst_dialcommand.moc"
