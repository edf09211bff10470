// The window's synchronisation: the menu item, the first-time dialog, the
// summary, the next synchronisation at once, closing during one. Against a
// real Radicale server.
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/sync/cardmap.h"
#include "core/sync/davclient.h"
#include "core/sync/syncstate.h"
#include "davservers.h"
#include "testsupport.h"
#include "ui/sync/synccommands.h"
#include "ui/sync/syncdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QCryptographicHash>
#include <QMessageBox>
#include <QSslCertificate>
#include <QStatusBar>
#include <QToolButton>
#include <QSettings>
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
            // The example address shows whole in the empty field.
            auto *field = ctl<QLineEdit>(w, "SyncAddress");
            QVERIFY(field->text().isEmpty());
            QVERIFY2(field->fontMetrics().horizontalAdvance(field->placeholderText()) + 8 <= field->width(),
                     qPrintable(QString::number(field->width())));
            field->setText(address);
            ctl<QLineEdit>(w, "SyncUser")->setText(QString::fromLatin1(DavServer::User));
            ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(DavServer::Password));
            ctl<QPushButton>(w, "SyncTest")->click();
            *tested = ctl<QLabel>(w, "SyncTestResult")->text();
            static_cast<QDialog *>(w)->accept();
        };
    }
    QAction *syncItem() { return ctl<QAction>(fx.form, "PopUpSync"); }
    QAction *settingsItem() { return ctl<QAction>(fx.form, "PopUpSyncSettings"); }
    static QString statePath(const MainFormFixture &f, const char *book)
    {
        return SyncState::pathFor(f.path(QString::fromLatin1(book)));
    }
    // Triggers item with the answers queued; true once BookSync says it
    // ended (when waitFor), the answers all used.
    static void run(QAction *item, BookSync *sync, const std::function<void(ModalAnswer &)> &answers,
                    bool waitFor, bool *ok = nullptr)
    {
        ModalAnswer modal;
        answers(modal);
        QSignalSpy finished(sync, &BookSync::finished);
        item->trigger();
        if (waitFor) {
            QVERIFY(finished.wait(60000));
            if (ok)
                *ok = finished.first().first().toBool();
        }
        modal.stop();
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", (m_home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_STATE_HOME", (m_home.path() + QStringLiteral("/state")).toUtf8());
        qputenv("PARLIVRE_NO_SECRET_STORE", "1");
        if (!DavServer::available(DavServer::Radicale))
            QSKIP("radicale absent");
        m_radicale = std::make_unique<DavServer>(DavServer::Radicale);
        const QString err = m_radicale->start();
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void cleanup() { fx.form.reset(); }

    void itemsLastOfTheMenu()
    {
        fx.open({});
        const QList<QAction *> actions = ctl<QMenu>(fx.form, "PopUpMenu")->actions();
        QVERIFY(actions.size() > 2);
        QCOMPARE(actions[actions.size() - 2]->objectName(), QStringLiteral("PopUpSync"));
        QCOMPARE(actions[actions.size() - 2]->text(), QStringLiteral("Synchroniser le bottin…"));
        QCOMPARE(actions.last()->objectName(), QStringLiteral("PopUpSyncSettings"));
        QCOMPARE(actions.last()->text(), QStringLiteral("Réglages de la synchronisation…"));
        QVERIFY(!actions.last()->toolTip().isEmpty());
    }

    // A card put on the server by another client.
    static void putCard(const QUrl &col, const char *user, const QString &file, const QByteArray &card)
    {
        DavClient c;
        c.setCredentials(QString::fromLatin1(user), QString::fromLatin1(DavServer::Password));
        c.put(col, col.path() + file, card, {});
    }

    // The menu item once the book is set up: the synchronisation at once,
    // its summary answered. Returns the summary's text.
    QString syncAtOnce()
    {
        ModalAnswer modal;
        const SeenBox &summary = modal.next(QStringLiteral("OK"));
        QSignalSpy finished(ctl<BookSync>(fx.form, "BookSync"), &BookSync::finished);
        syncItem()->trigger();
        if (!finished.wait(60000))
            return QStringLiteral("<la synchronisation ne finit pas>");
        modal.stop();
        return summary.text;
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
            // The status bar says it on one line, not its first line alone,
            // and whole in its tooltip, where the line is cut at the edge.
            auto *bar = ctl<QStatusBar>(fx.form, "StatusBar");
            const QString shown = bar->currentMessage();
            QVERIFY2(shown.startsWith(u"Synchronisation faite : sur le serveur : 2 personnes ajoutées")
                         && !shown.contains(u'\n'),
                     qPrintable(shown));
            QCOMPARE(bar->toolTip(), summary.text);
            bar->showMessage(QStringLiteral("Autre chose"));
            QCOMPARE(bar->toolTip(), QString());
        }
        QCOMPARE(cardCount(col), 2);
        QVERIFY(!ctl<QToolButton>(fx.form, "SyncCancel")->isVisible());

        // A card added elsewhere comes in at the next synchronisation, with
        // no dialog this time.
        putCard(col, DavServer::User, QStringLiteral("x.vcf"),
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:x\r\nFN:Petit Léa\r\nTEL:03 33\r\nEND:VCARD\r\n");
        const QString summary = syncAtOnce();
        QVERIFY2(summary.contains(u"dans le bottin : 1 personne ajoutée"), qPrintable(summary));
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
        putCard(two[1], DavServer::OtherUser, QStringLiteral("d.vcf"),
                "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:d\r\nFN:Durand Zoé\r\nTEL:01 22\r\nEND:VCARD\r\n");
        const QString summary = syncAtOnce();
        QVERIFY2(summary.contains(u"dans le bottin : 1 personne ajoutée"), qPrintable(summary));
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

        // Trusted, then forgotten in the settings: the question comes back.
        QCOMPARE(run([&](ModalAnswer &m) {
                     m.then(question(QStringLiteral("Oui")));
                     m.answer(QStringLiteral("OK"));
                 }),
                 1);
        QString shown;
        {
            ModalAnswer modal;
            modal.then([&](QWidget *w) {
                shown = ctl<QLabel>(w, "SyncCertificate")->text();
                ctl<QPushButton>(w, "SyncForgetCertificate")->click();
                static_cast<QDialog *>(w)->accept();
            });
            ctl<QAction>(fx.form, "PopUpSyncSettings")->trigger();
            modal.stop();
        }
        QVERIFY2(shown.contains(fingerprint()), qPrintable(shown));
        QVERIFY(!sync->running());
        QCOMPARE(SyncState::load(SyncState::pathFor(fx.path(QStringLiteral("Tls.dat")))).certificate, QString());
        asked.clear();
        QCOMPARE(run([&](ModalAnswer &m) { m.then(question(QStringLiteral("Non"))); }), 0);
        QVERIFY2(asked.contains(fingerprint()), qPrintable(asked));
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

    // A refused password, first time or after a change of settings: the
    // dialog again with the reason, the address and user kept, the
    // password to type again; a new address stays remembered until a
    // synchronisation there succeeds.
    void refusedPasswordLeadsBackToTheDialog()
    {
        const QUrl first = newCollection();
        const QUrl second = newCollection();
        fx.open({L("Martin Paul", "mobile", "06 11")}, QStringLiteral("Mdp.dat"));
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        QString why, title, address, user, password;
        const auto fillWith = [](const QUrl &col, const char *pass) {
            return [col, pass](QWidget *w) {
                ctl<QLineEdit>(w, "SyncAddress")->setText(col.toString());
                ctl<QLineEdit>(w, "SyncUser")->setText(QString::fromLatin1(DavServer::User));
                ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(pass));
                static_cast<QDialog *>(w)->accept();
            };
        };
        const auto seeAgain = [&](const std::function<void(QWidget *)> &then) {
            return [&, then](QWidget *w) {
                title = w->windowTitle();
                why = ctl<QLabel>(w, "SyncTestResult")->text();
                address = ctl<QLineEdit>(w, "SyncAddress")->text();
                user = ctl<QLineEdit>(w, "SyncUser")->text();
                password = ctl<QLineEdit>(w, "SyncPassword")->text();
                then(w);
            };
        };
        // The dialog that comes back, given the right password.
        const auto rightPassword = [](QWidget *w) {
            ctl<QLineEdit>(w, "SyncPassword")->setText(QString::fromLatin1(DavServer::Password));
            static_cast<QDialog *>(w)->accept();
        };
        bool ok = false;
        run(syncItem(), sync, [&](ModalAnswer &m) {
            m.then(fillWith(first, "faux"));
            m.then(seeAgain(rightPassword));
            m.answer(QStringLiteral("OK"));
        }, true, &ok);
        QVERIFY(ok);
        QCOMPARE(title, QStringLiteral("Synchroniser le bottin"));
        QVERIFY2(why.contains(u"refuse le nom d'utilisateur ou le mot de passe"), qPrintable(why));
        QCOMPARE(address, first.toString());
        QCOMPARE(user, QString::fromLatin1(DavServer::User));
        QCOMPARE(password, QString());
        QCOMPARE(cardCount(first), 1);

        // Another address book with a wrong password, then "Annuler" in the
        // dialog that comes back: the new address is kept, not the old one.
        run(settingsItem(), sync, [&](ModalAnswer &m) {
            m.then(fillWith(second, "faux"));
            m.then(seeAgain(ModalAnswer::cancel()));
        }, true, &ok);
        QVERIFY(!ok);
        QVERIFY2(why.contains(u"refuse le nom d'utilisateur ou le mot de passe"), qPrintable(why));
        QCOMPARE(address, second.toString());
        QVERIFY2(sync->lastMessage().startsWith(u"Synchronisation non faite : "), qPrintable(sync->lastMessage()));
        QCOMPARE(sync->settings().address, second.toString());
        // The settings show it; with the right password it is synchronised.
        run(settingsItem(), sync, [&](ModalAnswer &m) {
            m.then(seeAgain(rightPassword));
            m.answer(QStringLiteral("OK"));
        }, true, &ok);
        QVERIFY(ok);
        QCOMPARE(title, QStringLiteral("Réglages de la synchronisation"));
        QCOMPARE(address, second.toString());
        QCOMPARE(cardCount(second), 1);
        QCOMPARE(SyncState::load(statePath(fx, "Mdp.dat")).collection, second.toString());
        QCOMPARE(SyncState::load(statePath(fx, "Mdp.dat")).pending, QString());
    }

    // The settings after a first synchronisation: shown as they are;
    // the option alone is saved without a synchronisation; "Ne plus
    // synchroniser ce bottin" asks (default "Non"), then leaves book and
    // server as they are, forgets the state, and the next
    // "Synchroniser le bottin…" is a first time again.
    void settingsShownChangedAndStopped()
    {
        const QUrl col = newCollection();
        const QList<QByteArray> lines{L("Durand Zoé", "", "01 22"), L("Martin Paul", "mobile", "06 11")};
        fx.open(lines, QStringLiteral("Reglages.dat"));
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        QString tested;
        bool ok = false;
        run(syncItem(), sync, [&](ModalAnswer &m) {
            m.then(fill(col.toString(), &tested));
            m.answer(QStringLiteral("OK"));
        }, true, &ok);
        QVERIFY(ok);
        const QString state = statePath(fx, "Reglages.dat");
        QVERIFY(QFile::exists(state));

        QString address, user, ok1;
        bool automatic = true, certificateShown = true;
        run(settingsItem(), sync, [&](ModalAnswer &m) {
            m.then([&](QWidget *w) {
                address = ctl<QLineEdit>(w, "SyncAddress")->text();
                user = ctl<QLineEdit>(w, "SyncUser")->text();
                automatic = ctl<QCheckBox>(w, "SyncAutomatic")->isChecked();
                certificateShown = w->findChild<QWidget *>(QStringLiteral("SyncForgetCertificate")) != nullptr;
                ok1 = w->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->text();
                ctl<QCheckBox>(w, "SyncAutomatic")->setChecked(true);
                static_cast<QDialog *>(w)->accept();
            });
        }, false);
        QVERIFY(!sync->running());
        QCOMPARE(address, col.toString());
        QCOMPARE(user, QString::fromLatin1(DavServer::User));
        QVERIFY(!automatic);
        QVERIFY(!certificateShown);
        QCOMPARE(ok1, QStringLiteral("Enregistrer"));
        QVERIFY(sync->settings().automatic);
        QCOMPARE(sync->settings().address, col.toString());

        QStringList asked, defaults;
        bool stillOpen = false;
        const auto question = [&](const QString &button) {
            return [&, button](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                QVERIFY(box);
                asked << box->text();
                defaults << (box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString());
                ModalAnswer::click(button)(w);
            };
        };
        run(settingsItem(), sync, [&](ModalAnswer &m) {
            m.then([&](QWidget *w) {
                ctl<QPushButton>(w, "SyncStop")->click(); // "Non"
                stillOpen = w->isVisible();
                ctl<QPushButton>(w, "SyncStop")->click(); // "Oui"
            });
            m.then(question(QStringLiteral("Non")));
            m.then(question(QStringLiteral("Oui")));
        }, false);
        QVERIFY(stillOpen);
        QCOMPARE(asked.size(), 2);
        QVERIFY2(asked[0].startsWith(QStringLiteral("Ne plus synchroniser ce bottin avec %1 ?").arg(col.toString())),
                 qPrintable(asked[0]));
        QCOMPARE(defaults, QStringList({QStringLiteral("Non"), QStringLiteral("Non")}));
        QVERIFY(!QFile::exists(state));
        QVERIFY(!QFile::exists(state + QStringLiteral(".journal")));
        QCOMPARE(fx.form->book().lines(), lines);
        QCOMPARE(cardCount(col), 2);
        QCOMPARE(sync->settings().address, QString());
        QVERIFY(!sync->settings().automatic);
        QVERIFY2(sync->lastMessage().startsWith(u"Le bottin n'est plus synchronisé"), qPrintable(sync->lastMessage()));

        // A first time again: the dialog, empty.
        QString again;
        run(syncItem(), sync, [&](ModalAnswer &m) {
            m.then([&](QWidget *w) {
                again = w->windowTitle() + u'|' + ctl<QLineEdit>(w, "SyncAddress")->text();
                ModalAnswer::cancel()(w);
            });
        }, false);
        QCOMPARE(again, QStringLiteral("Synchroniser le bottin|"));
    }

    // The dialog: "Synchroniser" waits for an address (Enter in an empty
    // one does not close it as Annuler would); without a secret store it
    // says the password will be asked again. The password prompt's title
    // has room to show whole, and says the same.
    void dialogNeedsAddressAndSaysPasswordNotKept()
    {
        SyncDialog dialog(SyncSettings{});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        QCOMPARE(ok->text(), QStringLiteral("Synchroniser"));
        QVERIFY(!ok->isEnabled());
        QVERIFY(!ok->toolTip().isEmpty());
        auto *address = ctl<QLineEdit>(&dialog, "SyncAddress");
        address->setFocus();
        QTest::keyClick(address, Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QTest::keyClicks(address, "   ");
        QVERIFY(!ok->isEnabled());
        address->setText(m_radicale ? m_radicale->root().toString() : QStringLiteral("https://127.0.0.1:1/"));
        QVERIFY(ok->isEnabled());
        QVERIFY(ctl<QLabel>(&dialog, "SyncPasswordNotKept")->text().contains(u"demandé de nouveau à la prochaine session"));
        QTest::keyClick(address, Qt::Key_Return);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        QString label;
        int width = 0, needed = 0;
        ModalAnswer modal;
        modal.then([&](QWidget *w) {
            QCOMPARE(w->objectName(), QStringLiteral("SyncPasswordPrompt"));
            QCOMPARE(w->windowTitle(), QStringLiteral("Synchroniser le bottin"));
            label = static_cast<QInputDialog *>(w)->labelText();
            width = w->width();
            QFont bold = w->font();
            bold.setBold(true);
            needed = QFontMetrics(bold).horizontalAdvance(w->windowTitle());
            static_cast<QInputDialog *>(w)->setTextValue(QStringLiteral("s3cret"));
            static_cast<QDialog *>(w)->accept();
        });
        QCOMPARE(AskPassword(nullptr, QStringLiteral("alice"), QStringLiteral("127.0.0.1")), QStringLiteral("s3cret"));
        modal.stop();
        QVERIFY2(label.contains(u"Mot de passe de alice sur 127.0.0.1") && label.contains(u"demandé de nouveau"),
                 qPrintable(label));
        // Room for the title beside the title bar's icon and buttons.
        QVERIFY2(width >= needed + 150, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed + 150)));
    }

    // The option an earlier version kept in the window's settings is still
    // read, and moves to the book's sync state at the window's start.
    void legacyAutomaticFlagMoves()
    {
        fx.open({L("Martin Paul", "mobile", "06 11")}, QStringLiteral("Ancien.dat"));
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        const QString state = statePath(fx, "Ancien.dat");
        SyncState st;
        st.collection = newCollection().toString();
        st.user = QString::fromLatin1(DavServer::User);
        st.save(state);
        const QString key = QStringLiteral("sync/") + QFileInfo(state).completeBaseName() + QStringLiteral("/auto");
        QSettings().setValue(key, true);
        QVERIFY(sync->settings().automatic);
        // Quiet: a synchronisation with the password kept for this session,
        // or none, nothing asked either way.
        QSignalSpy finished(sync, &BookSync::finished);
        sync->atStart();
        if (sync->running())
            QVERIFY(finished.wait(60000));
        QVERIFY(!QSettings().contains(key));
        QVERIFY(SyncState::load(state).automatic);
        QVERIFY(sync->settings().automatic);
    }

    void emptiedSideAsks_data()
    {
        QTest::addColumn<bool>("serverEmptied");
        QTest::newRow("address book emptied on the server") << true;
        QTest::newRow("book emptied in the window") << false;
    }

    // Every person gone from one side (every card deleted on the server, or
    // every entry deleted in the window): the window asks before deleting
    // them from the other side, naming the count and the side, "Non" first;
    // "Non" changes nothing anywhere; "Oui" deletes, and the summary says
    // where persons deleted from the book are kept.
    void emptiedSideAsks()
    {
        QFETCH(bool, serverEmptied);
        const QUrl col = newCollection();
        const QList<QByteArray> lines{L("Durand Zoé", "", "01 22"), L("Martin Paul", "mobile", "06 11"),
                                      L("Petit Léa", "", "03 33")};
        fx.open(lines, serverEmptied ? QStringLiteral("Vide.dat") : QStringLiteral("Efface.dat"));
        fx.show();
        auto *sync = ctl<BookSync>(fx.form, "BookSync");
        QString tested;
        bool ok = false;
        run(syncItem(), sync, [&](ModalAnswer &m) {
            m.then(fill(col.toString(), &tested));
            m.answer(QStringLiteral("OK"));
        }, true, &ok);
        QVERIFY(ok);
        QCOMPARE(cardCount(col), 3);
        if (serverEmptied) {
            DavClient c;
            c.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
            for (const QString &href : c.listMembers(col).etags.keys())
                c.remove(col, href, {});
            QCOMPARE(cardCount(col), 0);
        } else {
            // As the Delete command does, entry after entry.
            while (fx.form->book().count() > 0)
                fx.form->DeleteEntryAt(0);
        }
        const QList<QByteArray> before = fx.form->book().lines();

        QString asked, byDefault;
        const auto question = [&](const QString &button) {
            return [&, button](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                QVERIFY(box);
                asked = box->text();
                byDefault = box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString();
                ModalAnswer::click(button)(w);
            };
        };
        run(syncItem(), sync, [&](ModalAnswer &m) { m.then(question(QStringLiteral("Non"))); }, true, &ok);
        QVERIFY(!ok);
        const QString said = serverEmptied
                                 ? QStringLiteral("Le carnet d'adresses du serveur est vide alors que le bottin contient 3 "
                                                  "personnes : la synchronisation les supprimerait du bottin.")
                                 : QStringLiteral("Le bottin est vide alors que le carnet d'adresses du serveur contient 3 "
                                                  "personnes : la synchronisation les supprimerait du serveur.");
        QVERIFY2(asked.startsWith(said) && asked.contains(u"Supprimer quand même ces 3 personnes ?"), qPrintable(asked));
        QCOMPARE(byDefault, QStringLiteral("Non"));
        QCOMPARE(fx.form->book().lines(), before);
        QCOMPARE(cardCount(col), serverEmptied ? 0 : 3);
        QVERIFY2(sync->lastMessage().contains(u"rien n'a été supprimé"), qPrintable(sync->lastMessage()));

        QString summary;
        run(syncItem(), sync, [&](ModalAnswer &m) {
            m.then(question(QStringLiteral("Oui")));
            m.then([&](QWidget *w) {
                summary = qobject_cast<QMessageBox *>(w)->text();
                ModalAnswer::click(QStringLiteral("OK"))(w);
            });
        }, true, &ok);
        QVERIFY(ok);
        QCOMPARE(fx.form->book().lines(), QList<QByteArray>());
        QCOMPARE(cardCount(col), 0);
        QVERIFY2(summary.contains(u"3 supprimées"), qPrintable(summary));
        QVERIFY2(summary.contains(u"gardées, avec leurs notes") == serverEmptied, qPrintable(summary));
    }
};

PARLIVRE_TEST_MAIN(TestSyncWindow)
#include "tst_syncwindow.moc"
