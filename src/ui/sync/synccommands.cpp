/*
 * BookSync runs a CardDAV synchronisation of the open book on a worker thread and reports through
 * the status bar and dialogs. Settings live in the sync state file beside the book, and an old
 * automatic flag in QSettings is moved there. start gathers the address, password and consent to
 * plain http on the GUI thread, copies the book's persons and state, and hands them to a QThread.
 * The worker leaves its result in members (m_outcome, m_error, m_guard, m_choices,
 * m_refusedCertificate); done reads them on the GUI thread, may ask the user and restart, and
 * emits finished. m_mutex guards m_client and m_cancelled between cancel and the worker.
 */
#include "ui/sync/synccommands.h"

#include "core/phonebook/openbook.h"
#include "ui/platform/dialogs.h"
#include "secrets/secretstore.h"
#include "ui/sync/syncdialog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QSettings>
#include <QStatusBar>
#include <QThread>
#include <QToolButton>

namespace {

// A message of several lines as the status bar can show it: one line, the
// lines joined and their dashes taken off ("Synchronisation faite : sur le
// serveur : 3 personnes ajoutées, …"); the first line alone said nothing.
QString oneLine(const QString &text)
{
    // Example: "Synchronisation faite :\n- 3 ajoutées\n- 1 supprimée" gives "Synchronisation faite
    // : 3 ajoutées ; 1 supprimée", joined by a space after the colon, then by " ; ".
    QString out;
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(u"- ") || line.startsWith(u"\u2013 "))
            line = line.mid(2);
        if (line.isEmpty())
            continue;
        if (!out.isEmpty())
            out += out.endsWith(u':') || out.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(" ; ");
        out += line;
    }
    return out;
}

// Where earlier versions kept the automatic flag, in the window's settings;
// it now lives in the sync state, and moves there at the first chance.
QString legacyAutoKey(const QString &statePath)
{
    // For a state path ending in carnet.state the key is "sync/carnet/auto"; completeBaseName
    // drops only the last suffix.
    return QStringLiteral("sync/") + QFileInfo(statePath).completeBaseName() + QStringLiteral("/auto");
}

} // namespace

BookSync::BookSync(OpenBook &book, QWidget *window, QStatusBar *bar, std::function<void()> changed)
    : QObject(window), m_book(book), m_window(window), m_bar(bar), m_changed(std::move(changed))
{
    setObjectName(QStringLiteral("BookSync"));
    // Hidden until start shows it; done hides it again.
    m_cancel = new QToolButton(bar);
    m_cancel->setObjectName(QStringLiteral("SyncCancel"));
    m_cancel->setText(QStringLiteral("Annuler la synchronisation"));
    m_cancel->setAccessibleName(QStringLiteral("Annuler la synchronisation"));
    m_cancel->setAutoRaise(true);
    m_cancel->hide();
    bar->addPermanentWidget(m_cancel);
    connect(m_cancel, &QToolButton::clicked, this, &BookSync::cancel);
    // The whole outcome in the bar's tooltip while its line is shown: a long
    // one is cut at the window's edge.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString &shown) {
        // A timeout or any other message replaces the outcome line, and its full text must not
        // stay as the tooltip.
        if (shown != m_outcomeLine)
            m_bar->setToolTip(QString());
    });
}

void BookSync::showOutcome(const QString &text)
{
    m_outcomeLine = oneLine(text);
    // The bar clears it after ten seconds.
    m_bar->showMessage(m_outcomeLine, 10000);
    m_bar->setToolTip(text);
}

BookSync::~BookSync()
{
    // The worker writes into this object's members, so it is stopped and joined before they go.
    cancel();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

SyncSettings BookSync::settings() const
{
    SyncSettings s;
    const QString statePath = SyncState::pathFor(m_book.file());
    try {
        const SyncState state = SyncState::load(statePath);
        // An address chosen but not yet synchronised wins over the remembered collection. A state
        // that cannot be loaded leaves the defaults.
        s.address = state.pending.isEmpty() ? state.collection : state.pending;
        s.user = state.user;
        s.automatic = state.automatic;
    } catch (const Exception &) {
    }
    const QSettings legacy;
    if (legacy.contains(legacyAutoKey(statePath)))
        s.automatic = legacy.value(legacyAutoKey(statePath), false).toBool();
    return s;
}

void BookSync::moveLegacySettings()
{
    const QString statePath = SyncState::pathFor(m_book.file());
    QSettings legacy;
    if (!legacy.contains(legacyAutoKey(statePath)))
        return;
    try {
        const SyncState state = SyncState::load(statePath);
        // With neither a collection nor a pending address, the old flag is dropped without being
        // stored.
        if (!state.collection.isEmpty() || !state.pending.isEmpty())
            SyncState::remember(statePath, {.automatic = legacy.value(legacyAutoKey(statePath), false).toBool()});
        legacy.remove(legacyAutoKey(statePath));
    } catch (const Exception &) {
        // Kept where it is: read from there until the state can be written.
    }
}

void BookSync::cancel()
{
    std::lock_guard lock(m_mutex);
    // Set under the lock: if the worker has not yet registered its client, it sees this flag and
    // cancels the client itself.
    m_cancelled = true;
    if (m_client)
        m_client->cancel();
}

bool BookSync::password(SyncSettings &s, bool quiet)
{
    // No user means no credentials, and nothing to ask.
    if (s.user.isEmpty())
        return true;
    const QString host = ServerUrl(s.address).host();
    // Kept for done, which forgets this account's password after a refused login.
    m_account = SecretStore::account(s.user, host);
    if (!s.password.isEmpty())
        return true;
    s.password = SecretStore::read(m_account);
    // Only a null string, meaning nothing stored or the keychain failed, leads to the prompt.
    if (!s.password.isNull())
        return true;
    if (quiet)
        return false;
    // A null answer means the prompt gave no password; nothing is stored then.
    s.password = AskPassword(m_window, s.user, host);
    if (s.password.isNull())
        return false;
    SecretStore::write(m_account, s.password);
    return true;
}

void BookSync::syncNow()
{
    if (running()) {
        m_bar->showMessage(QStringLiteral("Une synchronisation est déjà en cours."), 5000);
        return;
    }
    SyncSettings s = settings();
    // No address yet: the first-time dialog, whose choice start takes from m_pendingAddress.
    if (s.address.isEmpty() && !askSettings(s))
        return;
    start(false);
}

bool BookSync::askSettings(const SyncSettings &initial, const QList<AddressBookInfo> &choices, const QString &why)
{
    SyncDialog dialog(initial, m_window);
    if (!choices.isEmpty())
        dialog.setChoices(choices, why);
    else if (!why.isEmpty())
        dialog.setMessage(why);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const SyncSettings s = dialog.settings();
    if (s.address.isEmpty())
        return false;
    // done reopens the dialog from these settings when the server offers several address books.
    m_asked = s;
    keep(s);
    // The user and the option are kept with the sync state; the address
    // book, once synchronised, as its collection.
    SyncState::remember(SyncState::pathFor(m_book.file()), {.user = s.user, .automatic = s.automatic});
    // A chosen address book wins over the typed address; start uses this instead of the saved
    // address, once.
    m_pendingAddress = s.addressBook.isEmpty() ? s.address : s.addressBook;
    m_pendingCreate = s.create;
    return true;
}

void BookSync::keep(const SyncSettings &s)
{
    // The state now carries the automatic flag, so the old key must not override it in settings().
    QSettings().remove(legacyAutoKey(SyncState::pathFor(m_book.file())));
    if (!s.user.isEmpty() && !s.password.isEmpty())
        SecretStore::write(SecretStore::account(s.user, ServerUrl(s.address).host()), s.password);
}

void BookSync::changeSettings()
{
    if (running()) {
        m_bar->showMessage(QStringLiteral("Une synchronisation est déjà en cours."), 5000);
        return;
    }
    const QString statePath = SyncState::pathFor(m_book.file());
    // Unlike settings(), a failure to load the state is not caught here.
    SyncState state = SyncState::load(statePath);
    if (state.collection.isEmpty()) {
        // Never synchronised: the first-time dialog.
        syncNow();
        return;
    }
    SyncSettings current = settings();
    if (!current.user.isEmpty()) {
        current.password = SecretStore::read(SecretStore::account(current.user, ServerUrl(current.address).host()));
        // The dialog gets an empty field rather than a null one when nothing is stored.
        if (current.password.isNull())
            current.password.clear();
    }
    SyncDialog dialog(current, m_window);
    dialog.showSettings(state.collection, state.certificate);
    const int answer = dialog.exec();
    if (answer == SyncDialog::StopSyncing) {
        stopSyncing(current);
        return;
    }
    const SyncSettings s = dialog.settings();
    if (answer != QDialog::Accepted || s.address.isEmpty()) {
        m_bar->showMessage(QStringLiteral("Réglages de la synchronisation inchangés."), 5000);
        return;
    }
    keep(s);
    // Elsewhere: remembered until a synchronisation there succeeds, so that
    // a failed one (network, password) is never followed by one with the
    // old address book.
    const QString target = s.addressBook.isEmpty() ? s.address : s.addressBook;
    const bool elsewhere = s.create || target != state.collection;
    SyncSettingsChange change{.user = s.user, .pending = elsewhere ? target : QString(), .automatic = s.automatic};
    if (dialog.forgetCertificate())
        change.certificate = QString();
    SyncState::remember(statePath, change);
    m_lastMessage = QStringLiteral("Réglages de la synchronisation enregistrés.");
    m_bar->showMessage(m_lastMessage, 5000);
    if (elsewhere) {
        m_asked = s;
        m_pendingAddress = target;
        m_pendingCreate = s.create;
        start(false);
    }
}

void BookSync::stopSyncing(const SyncSettings &s)
{
    const QString statePath = SyncState::pathFor(m_book.file());
    // Only the local state and old flag go; the book and the server's address book stay as they
    // are.
    SyncState::remove(statePath);
    QSettings().remove(legacyAutoKey(statePath));
    m_pendingAddress.clear();
    m_pendingCreate = false;
    // Consent to plain http belonged to the stopped setup, so the next one asks again.
    m_plainHttpAllowed = false;
    m_asked = SyncSettings();
    // The password belongs to the account: another book may use it still.
    if (!s.user.isEmpty()) {
        const QString host = ServerUrl(s.address).host();
        if (!AccountStillUsed(statePath, s.user, host))
            SecretStore::forget(SecretStore::account(s.user, host));
    }
    m_lastMessage = QStringLiteral("Le bottin n'est plus synchronisé ; il n'a pas été changé, ni le carnet "
                                   "d'adresses du serveur.");
    m_bar->showMessage(m_lastMessage, 10000);
}

void BookSync::atStart()
{
    moveLegacySettings();
    // A quiet start never prompts; without a stored password it only leaves a message.
    if (settings().automatic && !settings().address.isEmpty())
        start(true);
}

void BookSync::beforeClose()
{
    if (running()) {
        // Waits for the running synchronisation to end, cancelled, before the window goes.
        cancel();
        QEventLoop loop;
        connect(this, &BookSync::finished, &loop, &QEventLoop::quit);
        // Checked again after connecting, so the loop runs only while finished is still to come.
        if (running())
            loop.exec();
        return;
    }
    // A last quiet synchronisation, waited for; being quiet, done opens no dialog while the window
    // closes.
    if (settings().automatic && !settings().address.isEmpty() && start(true)) {
        QEventLoop loop;
        connect(this, &BookSync::finished, &loop, &QEventLoop::quit);
        if (running())
            loop.exec();
    }
}

bool BookSync::start(bool quiet)
{
    SyncSettings s = settings();
    if (!m_pendingAddress.isEmpty())
        s.address = m_pendingAddress;
    if (!password(s, quiet)) {
        if (quiet)
            m_bar->showMessage(QStringLiteral("Synchronisation non faite : mot de passe à donner par « Synchroniser le bottin… »."), 10000);
        return false;
    }
    const QUrl address = ServerUrl(s.address);
    m_typed = s.address;
    // Asked only when credentials would be sent; a quiet run gives up silently.
    if (DavClient::isPlainRemote(address) && !s.user.isEmpty() && !m_plainHttpAllowed) {
        if (quiet)
            return false;
        if (ConfirmYesNo(m_window, QStringLiteral("L'adresse %1 n'est pas chiffrée (http) : le mot de passe et les "
                                                  "contacts y passeraient en clair sur le réseau.\n\nSynchroniser quand "
                                                  "même ?")
                                       .arg(address.toDisplayString()))
            != Answer::Yes)
            return false;
        m_plainHttpAllowed = true;
    }
    // The persons and state are taken here on the GUI thread; the worker gets only copies and
    // never touches m_book.
    const QHash<QByteArray, SyncPerson> persons = BookPersons(m_book.lines(), m_book.dataDir());
    m_statePath = SyncState::pathFor(m_book.file());
    m_bookFile = m_book.file();
    const SyncState state = SyncState::load(m_statePath);
    m_quiet = quiet;
    m_cancelled = false;
    m_error.clear();
    m_authFailed = false;
    m_outcome = SyncOutcome();
    const bool plain = m_plainHttpAllowed;
    AddressBookRequest request;
    request.remembered = QUrl(state.collection);
    // A new address (typed now, or kept from the settings of an earlier
    // session) may receive "Parlivre" when its account has no address book.
    const bool fresh = !m_pendingAddress.isEmpty() || !state.pending.isEmpty();
    // Example: creation asked in the dialog gives Asked; a new address, typed now or pending in
    // the state, gives WhenNone; the remembered collection gives Never.
    request.create = m_pendingCreate ? CreateBook::Asked : fresh ? CreateBook::WhenNone : CreateBook::Never;
    // Consumed: a later start goes back to the saved settings.
    m_pendingAddress.clear();
    m_pendingCreate = false;
    m_choices.clear();
    m_refusedCertificate.clear();
    const QString statePath = m_statePath;
    const bool accept = m_acceptDeletions;
    // Permission to delete holds for this one run.
    m_acceptDeletions = false;
    m_guard.clear();
    m_guardCount = 0;
    // The worker writes result members without the lock; done reads them only after the thread has
    // finished.
    m_thread = QThread::create([this, s, address, persons, state, plain, request, statePath, accept] {
        DavClient client;
        client.setCredentials(s.user, s.password);
        client.allowPlainHttp(plain);
        client.setTrustedCertificate(state.certificate);
        {
            std::lock_guard lock(m_mutex);
            // The pointer is to the worker's stack client and is cleared under the lock at the
            // end, so cancel never reaches a destroyed client.
            m_client = &client;
            if (m_cancelled)
                client.cancel();
        }
        try {
            SyncOptions o;
            // The remembered collection, compared without user info, is used as is; any other
            // address goes through discovery, which may offer choices or create a book.
            o.collection = state.collection == address.toString(QUrl::RemoveUserInfo)
                               ? address
                               : FindAddressBook(client, address, request);
            o.progress = [this](const QString &text) {
                // Posted to the GUI thread; the QPointer skips a bar deleted meanwhile.
                QMetaObject::invokeMethod(m_bar, [bar = QPointer<QStatusBar>(m_bar), text] {
                    if (bar)
                        bar->showMessage(text);
                });
            };
            o.acceptDeletions = accept;
            m_outcome = RunSync(client, persons, state, statePath, o);
        } catch (const ESyncGuard &e) {
            m_guard = e.message();
            // The larger side is the count asked about: 2 on the book and 5 on the server give 5.
            m_guardCount = std::max(e.deletions().book, e.deletions().server);
        } catch (const ESyncError &e) {
            m_error = e.message();
            m_authFailed = e.kind() == ESyncError::Auth;
            m_choices = e.choices();
            if (e.kind() == ESyncError::Certificate)
                m_refusedCertificate = e.fingerprint();
        } catch (const Exception &e) {
            m_error = e.message();
        }
        std::lock_guard lock(m_mutex);
        m_client = nullptr;
    });
    // Queued to the GUI thread, since the thread emits finished from itself.
    connect(m_thread, &QThread::finished, this, &BookSync::done);
    m_bar->showMessage(QStringLiteral("Synchronisation du bottin..."));
    m_cancel->show();
    m_thread->start();
    return true;
}

void BookSync::done()
{
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_cancel->hide();
    bool ok = false;
    // Another book opened meanwhile counts as cancelled: the outcome is not applied to it.
    if (m_cancelled || m_book.file() != m_bookFile) {
        m_lastMessage = QStringLiteral("Synchronisation annulée : le bottin n'a pas été changé.");
    } else if (!m_choices.isEmpty() && !m_quiet) {
        // Several address books: the dialog again, to choose one.
        SyncSettings again = m_asked;
        // Empty when the run came from saved settings, not the dialog; the address typed for that
        // run is kept.
        if (again.address.isEmpty()) {
            again = settings();
            again.address = m_typed;
        }
        again.addressBook.clear();
        again.create = false;
        const QList<AddressBookInfo> choices = m_choices;
        m_choices.clear();
        m_bar->clearMessage();
        // A restart returns without emitting finished; the new run emits it when it ends.
        if (askSettings(again, choices, m_error) && start(false))
            return;
        m_lastMessage = QStringLiteral("Synchronisation non faite : ") + m_error;
        showOutcome(m_lastMessage);
        emit finished(false);
        return;
    } else if (!m_refusedCertificate.isEmpty() && !m_quiet) {
        // A certificate the system does not trust: trusted for this book
        // only when the user says so, seeing its fingerprint.
        const QString fingerprint = m_refusedCertificate;
        m_refusedCertificate.clear();
        m_bar->clearMessage();
        if (ConfirmYesNo(m_window,
                         m_error
                             + QStringLiteral("\n\nN'acceptez ce certificat que si son empreinte SHA-256 est bien "
                                              "celle du serveur (demandez-la à son administrateur) :\n%1\n\n"
                                              "Faire confiance à ce certificat ?")
                                   .arg(fingerprint),
                         Answer::No)
            == Answer::Yes) {
            try {
                // Stored before the restart, which reads the trusted certificate from the state.
                SyncState::remember(m_statePath, {.certificate = fingerprint});
                // The restart goes to the same address and creation choice as the refused run.
                m_pendingAddress = m_typed;
                m_pendingCreate = m_asked.create;
                if (start(false))
                    return;
            } catch (const Exception &e) {
                m_error = e.message();
            }
        }
        m_lastMessage = QStringLiteral("Synchronisation non faite : ") + m_error;
        showOutcome(m_lastMessage);
        emit finished(false);
        return;
    } else if (!m_guard.isEmpty()) {
        // Deletions the guard stopped: made only when the user says so; the
        // default answer deletes nothing.
        const QString why = m_guard;
        m_guard.clear();
        m_bar->clearMessage();
        // A quiet run never asks; its message sends the user to the menu.
        if (!m_quiet
            && ConfirmYesNo(m_window,
                            why
                                + (m_guardCount == 1
                                       ? QStringLiteral("\n\nSupprimer quand même cette personne ?")
                                       : QStringLiteral("\n\nSupprimer quand même ces %1 personnes ?").arg(m_guardCount))
                                + QStringLiteral("\n(Non : rien n'est supprimé ni changé, d'un côté comme de l'autre.)"),
                            Answer::No)
                   == Answer::Yes) {
            // Read once by the restarted run, then reset by start.
            m_acceptDeletions = true;
            m_pendingAddress = m_typed;
            m_pendingCreate = m_asked.create;
            if (start(false))
                return;
        }
        m_lastMessage = QStringLiteral("Synchronisation non faite, rien n'a été supprimé : ") + why
                        + (m_quiet ? QStringLiteral(" Synchronisez depuis le menu pour choisir.") : QString());
        showOutcome(m_lastMessage);
        emit finished(false);
        return;
    } else if (m_authFailed && !m_quiet) {
        // A refused password: the dialog again, the other settings kept,
        // to type it (or the user name) again.
        SecretStore::forget(m_account);
        SyncSettings again = settings();
        again.address = m_typed;
        again.password.clear();
        m_bar->clearMessage();
        if (askSettings(again, {}, m_error + QStringLiteral("\nVérifiez le nom d'utilisateur et le mot de passe.")) && start(false))
            return;
        m_lastMessage = QStringLiteral("Synchronisation non faite : ") + m_error;
        showOutcome(m_lastMessage);
        emit finished(false);
        return;
    } else if (!m_error.isEmpty()) {
        if (m_authFailed)
            SecretStore::forget(m_account);
        m_lastMessage = QStringLiteral("Synchronisation impossible : ") + m_error
                        + QStringLiteral("\nLe bottin n'a pas été changé ; ses modifications partiront à la prochaine "
                                         "synchronisation.");
    } else {
        try {
            // Applies the outcome to the book and saves it; m_changed is called even when the save
            // fails.
            FinishSync(m_book, m_outcome, m_statePath, OpenBook::SaveKind::Auto);
            ok = true;
            m_lastMessage = m_outcome.summary.text();
        } catch (const Exception &e) {
            m_lastMessage = QStringLiteral("Synchronisation faite, mais le bottin n'a pas pu être enregistré : ")
                            + e.message();
        }
        if (m_changed)
            m_changed();
    }
    showOutcome(m_lastMessage);
    // Boxes only for runs the user started and did not cancel; the status bar always shows the
    // outcome.
    if (!m_quiet && !m_cancelled) {
        if (ok)
            ShowInformation(m_window, m_lastMessage);
        else
            ShowErrorBox(m_window, m_lastMessage);
    }
    emit finished(ok);
}
