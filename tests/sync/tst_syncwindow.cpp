// The window's synchronisation: the menu item, the first-time dialog, the
// summary, the next synchronisation at once, closing during one. Against a
// real Radicale server.
#include "core/phonebook/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/sync/cardmap.h"
#include "core/sync/davclient.h"
#include "davservers.h"
#include "testsupport.h"
#include "ui/sync/synccommands.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QSslCertificate>
#include <QToolButton>
#include <QSignalSpy>
#include <QUuid>

using namespace testsupport;

namespace {

QByteArray L(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          Cp1252::encode(QString::fromUtf8(number)));
}

} // namespace

class TestSyncWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_home;
    std::unique_ptr<DavServer> m_radicale;
    MainFormFixture fx;

    QUrl newCollection()
    {
        DavClient c;
        c.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
        return c.createAddressBook(m_radicale->home(), QUuid::createUuid().toString(QUuid::Id128),
                                   QStringLiteral("Parlivre"));
    }
    int cardCount(const QUrl &col, const char *user = DavServer::User)
    {
        DavClient c;
        c.setCredentials(QString::fromLatin1(user), QString::fromLatin1(DavServer::Password));
        return int(c.listMembers(col).etags.size());
    }
    // Fills the first-time dialog, tests the connection, then synchronises.
    static ModalAnswer::Action fill(const QString &address, QString *tested)
    {
        return [address, tested](QWidget *w) {
            ctl<QLineEdit>(w, "SyncAddress")->setText(address);
            ctl<QLineEdit>(w, "SyncUser")->setText(QString::fromLatin1(DavServer::User));
            ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(DavServer::Password));
            ctl<QPushButton>(w, "SyncTest")->click();
            *tested = ctl<QLabel>(w, "SyncTestResult")->text();
            static_cast<QDialog *>(w)->accept();
        };
    }
    QAction *syncItem() { return ctl<QAction>(fx.form, "PopUpSync"); }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("PARLIVRE_NO_SECRET_STORE", "1");
        if (!DavServer::available(DavServer::Radicale))
            QSKIP("radicale absent");
        m_radicale = std::make_unique<DavServer>(DavServer::Radicale);
        const QString err = m_radicale->start();
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void cleanup() { fx.form.reset(); }

    void itemIsLastOfTheMenu()
    {
        fx.open({});
        const QList<QAction *> actions = ctl<QMenu>(fx.form, "PopUpMenu")->actions();
        QCOMPARE(actions.last()->objectName(), QStringLiteral("PopUpSync"));
        QCOMPARE(actions.last()->text(), QStringLiteral("Synchroniser le bottin…"));
    }

    // First time: the dialog (its connection test), the synchronisation
    // in the background, the summary; the second time, at once.
    void firstTimeThenAtOnce()
    {
        const QUrl col = newCollection();
        fx.open({L("Martin Paul", "mobile", "06 11"), L("Durand Zoé", "", "01 22")});
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        QString tested;
        {
            ModalAnswer modal;
            modal.then(fill(m_radicale->root().toString(), &tested));
            const SeenBox &summary = modal.next(QStringLiteral("OK"));
            QSignalSpy finished(sync, &BookSync::finished);
            syncItem()->trigger();
            QVERIFY(finished.wait(60000));
            modal.stop();
            QVERIFY2(tested.startsWith(u"Connexion réussie"), qPrintable(tested));
            QVERIFY2(summary.text.contains(u"sur le serveur : 2 personnes ajoutées"), qPrintable(summary.text));
        }
        QCOMPARE(cardCount(col), 2);
        QVERIFY(!ctl<QToolButton>(fx.form, "SyncCancel")->isVisible());

        // A card added elsewhere comes in at the next synchronisation, with
        // no dialog this time.
        DavClient c;
        c.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
        c.put(col, col.path() + QStringLiteral("x.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Petit Léa\r\nTEL:03 33\r\nEND:VCARD\r\n", {});
        {
            ModalAnswer modal;
            const SeenBox &summary = modal.next(QStringLiteral("OK"));
            QSignalSpy finished(sync, &BookSync::finished);
            syncItem()->trigger();
            QVERIFY(finished.wait(60000));
            modal.stop();
            QVERIFY2(summary.text.contains(u"dans le bottin : 1 personne ajoutée"), qPrintable(summary.text));
        }
        QCOMPARE(fx.form->Count(), 3);
        QVERIFY(fx.form->book().lines().contains(L("Petit Léa", "", "03 33")));
    }

    // A user with two address books: the synchronisation asks which one,
    // the dialog lists both (and the creation of "Parlivre"), the chosen
    // one takes the book and is remembered: the next synchronisation goes
    // to it at once.
    void choiceAmongAddressBooks()
    {
        const QList<QUrl> two = m_radicale->twoAddressBooks();
        fx.open({L("Martin Paul", "mobile", "06 11")}, QStringLiteral("Choix.dat"));
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        QStringList listed, listedAfterTest;
        QString why;
        {
            ModalAnswer modal;
            // First the server alone, not tested: the synchronisation finds
            // two address books and opens the dialog again to choose.
            modal.then([&](QWidget *w) {
                ctl<QLineEdit>(w, "SyncAddress")->setText(m_radicale->root().toString());
                ctl<QLineEdit>(w, "SyncUser")->setText(QString::fromLatin1(DavServer::OtherUser));
                ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(DavServer::Password));
                QVERIFY(!ctl<QComboBox>(w, "SyncAddressBook")->isEnabled());
                static_cast<QDialog *>(w)->accept();
            });
            modal.then([&](QWidget *w) {
                auto *books = ctl<QComboBox>(w, "SyncAddressBook");
                for (int i = 0; i < books->count(); ++i)
                    listed << books->itemText(i);
                why = ctl<QLabel>(w, "SyncTestResult")->text();
                // "Tester la connexion" finds the same ones.
                ctl<QPushButton>(w, "SyncTest")->click();
                for (int i = 0; i < books->count(); ++i)
                    listedAfterTest << books->itemText(i);
                books->setCurrentIndex(books->findText(QStringLiteral("Bureau"), Qt::MatchStartsWith));
                static_cast<QDialog *>(w)->accept();
            });
            const SeenBox &summary = modal.next(QStringLiteral("OK"));
            QSignalSpy finished(sync, &BookSync::finished);
            syncItem()->trigger();
            QVERIFY(finished.wait(60000));
            modal.stop();
            QCOMPARE(finished.size(), 1);
            QVERIFY2(summary.text.contains(u"sur le serveur : 1 personne ajoutée"), qPrintable(summary.text));
        }
        listed.sort();
        QCOMPARE(listed, QStringList({QStringLiteral("Bureau (%1)").arg(two[1].toString()),
                                      QStringLiteral("Créer « Parlivre »"),
                                      QStringLiteral("Famille (%1)").arg(two[0].toString())}));
        listedAfterTest.sort();
        QCOMPARE(listedAfterTest, listed);
        QVERIFY2(why.startsWith(u"Plusieurs carnets d'adresses sur"), qPrintable(why));
        QCOMPARE(cardCount(two[1], DavServer::OtherUser), 1);
        QCOMPARE(cardCount(two[0], DavServer::OtherUser), 0);

        // Remembered: the next one reads "Bureau" with no dialog.
        DavClient c;
        c.setCredentials(QString::fromLatin1(DavServer::OtherUser), QString::fromLatin1(DavServer::Password));
        c.put(two[1], two[1].path() + QStringLiteral("d.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:d\r\nFN:Durand Zoé\r\nTEL:01 22\r\nEND:VCARD\r\n", {});
        {
            ModalAnswer modal;
            const SeenBox &summary = modal.next(QStringLiteral("OK"));
            QSignalSpy finished(sync, &BookSync::finished);
            syncItem()->trigger();
            QVERIFY(finished.wait(60000));
            modal.stop();
            QVERIFY2(summary.text.contains(u"dans le bottin : 1 personne ajoutée"), qPrintable(summary.text));
        }
        QVERIFY(fx.form->book().lines().contains(L("Durand Zoé", "", "01 22")));
        QCOMPARE(cardCount(two[1], DavServer::OtherUser), 2);
        QCOMPARE(cardCount(two[0], DavServer::OtherUser), 0);
    }

    // An https server whose certificate the system does not trust: the
    // question shows its fingerprint and defaults to "Non"; "Non" leaves
    // the book as it was, "Oui" synchronises and is remembered (no question
    // next time); a new certificate asks again.
    void untrustedCertificateAsks()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("openssl absent");
        DavServer tls(DavServer::Radicale, true);
        const QString err = tls.start();
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const auto fingerprint = [&] {
            return DavClient::NormalFingerprint(QString::fromLatin1(
                QSslCertificate::fromPath(tls.certificatePath()).value(0).digest(QCryptographicHash::Sha256).toHex()));
        };
        DavClient maker;
        maker.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
        maker.setTrustedCertificate(fingerprint());
        const QUrl col = maker.createAddressBook(tls.home(), QStringLiteral("tls"), QStringLiteral("Parlivre"));
        const QList<QByteArray> lines{L("Martin Paul", "mobile", "06 11")};
        fx.open(lines, QStringLiteral("Tls.dat"));
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        const auto fillDialog = [&](QWidget *w) {
            ctl<QLineEdit>(w, "SyncAddress")->setText(col.toString());
            ctl<QLineEdit>(w, "SyncUser")->setText(QString::fromLatin1(DavServer::User));
            ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(DavServer::Password));
            static_cast<QDialog *>(w)->accept();
        };
        // Answers the question with button after checking its default.
        QString asked, defaultButton;
        const auto question = [&](const QString &button) {
            return [&, button](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                QVERIFY(box);
                asked = box->text();
                defaultButton = box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString();
                for (QAbstractButton *b : box->buttons())
                    if (b->text().remove(u'&') == button)
                        b->click();
            };
        };
        // 1 when the synchronisation ended well, 0 when not, -1 no end.
        const auto run = [&](const std::function<void(ModalAnswer &)> &answers) {
            ModalAnswer modal;
            answers(modal);
            QSignalSpy finished(sync, &BookSync::finished);
            syncItem()->trigger();
            if (!finished.wait(60000))
                return -1;
            modal.stop();
            return finished.first().first().toBool() ? 1 : 0;
        };

        // "Non": nothing changes anywhere.
        QCOMPARE(run([&](ModalAnswer &m) { m.then(fillDialog).then(question(QStringLiteral("Non"))); }), 0);
        QVERIFY2(asked.contains(fingerprint()) && asked.endsWith(u"Faire confiance à ce certificat ?"), qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("https://127.0.0.1:%1").arg(tls.port())), qPrintable(asked));
        QCOMPARE(defaultButton, QStringLiteral("Non"));
        QCOMPARE(fx.form->book().lines(), lines);
        QCOMPARE(maker.listMembers(col).etags.size(), 0);

        // "Oui": synchronised; the next time, no question.
        QCOMPARE(run([&](ModalAnswer &m) {
                     m.then(fillDialog).then(question(QStringLiteral("Oui")));
                     m.answer(QStringLiteral("OK"));
                 }),
                 1);
        QCOMPARE(maker.listMembers(col).etags.size(), 1);
        QCOMPARE(run([&](ModalAnswer &m) { m.answer(QStringLiteral("OK")); }), 1);

        // Another certificate: asked again, with its own fingerprint.
        tls.stop();
        QCOMPARE(tls.newCertificate(), QString());
        QCOMPARE(tls.start(), QString());
        QCOMPARE(run([&](ModalAnswer &m) { m.then(question(QStringLiteral("Non"))); }), 0);
        QVERIFY2(asked.contains(fingerprint()), qPrintable(asked));
        QCOMPARE(defaultButton, QStringLiteral("Non"));
    }

    // Closing the window while the server does not answer: the
    // synchronisation is cancelled, the book saved as usual and unchanged.
    void closingDuringSyncCancels()
    {
        const QUrl col = newCollection();
        FaultProxy proxy(m_radicale->port());
        proxy.setRule({"REPORT", FaultProxy::Hang, 0, 0, -1});
        QUrl address = col;
        address.setPort(proxy.port());
        const QList<QByteArray> lines = {L("Martin Paul", "mobile", "06 11")};
        fx.open(lines, QStringLiteral("Autre.dat")); // a book never synchronised
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        QString tested;
        ModalAnswer modal;
        modal.then([&](QWidget *w) {
            ctl<QLineEdit>(w, "SyncAddress")->setText(address.toString());
            ctl<QLineEdit>(w, "SyncUser")->setText(QString::fromLatin1(DavServer::User));
            ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(DavServer::Password));
            static_cast<QDialog *>(w)->accept();
        });
        syncItem()->trigger();
        modal.stop();
        QVERIFY(sync->running());
        QTRY_VERIFY(proxy.requests("REPORT") > 0);
        QVERIFY(ctl<QToolButton>(fx.form, "SyncCancel")->isVisibleTo(fx.form.get()));
        fx.form->close();
        QVERIFY(!sync->running());
        QCOMPARE(sync->lastMessage(), QStringLiteral("Synchronisation annulée : le bottin n'a pas été changé."));
        QCOMPARE(fx.form->book().lines(), lines);
        QCOMPARE(cardCount(col), 0);
    }
};

PARLIVRE_TEST_MAIN(TestSyncWindow)
#include "tst_syncwindow.moc"
