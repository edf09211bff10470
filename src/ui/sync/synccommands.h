#pragma once
// "Synchroniser le bottin…": the window's synchronisation of its open book.
// The first time, SyncDialog asks for the server; afterwards the command
// synchronises at once. The network part runs in a worker thread, its
// progress in the status bar with a cancel button; the book is changed and
// saved in the window's thread when the server work is done. A summary
// tells what changed on each side.
#include "core/sync/syncengine.h"
#include "ui/sync/syncdialog.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>

class OpenBook;
class QStatusBar;
class QThread;
class QToolButton;
class QWidget;

class BookSync : public QObject
{
    Q_OBJECT
public:
    // changed: called after the book took the server's changes.
    BookSync(OpenBook &book, QWidget *window, QStatusBar *bar, std::function<void()> changed);
    ~BookSync() override;

    // The menu item.
    void syncNow();
    // "Réglages de la synchronisation…": the dialog with the current
    // settings (the first-time dialog when there are none yet). A new
    // address or address book is synchronised with at once, and kept in the
    // sync state until that succeeds.
    void changeSettings();
    // When the option is set: at start, quietly (summary in the status bar).
    void atStart();
    // Before the window saves at close: a running synchronisation is
    // cancelled; with the option set, one runs to its end first.
    void beforeClose();
    bool running() const { return m_thread != nullptr; }
    void cancel();
    // The last summary or error, French.
    const QString &lastMessage() const { return m_lastMessage; }

    // Settings of the open book: address, user and option from its sync
    // state (the option of an earlier version from the user's settings).
    SyncSettings settings() const;

signals:
    void finished(bool ok);

private:
    bool start(bool quiet);
    void done();
    bool password(SyncSettings &s, bool quiet);
    // The first-time dialog (choices: address books to choose from); true
    // when the user asked to synchronise.
    bool askSettings(const SyncSettings &initial, const QList<AddressBookInfo> &choices = {},
                     const QString &why = {});
    // The option an earlier version kept in the user's settings moves to
    // the sync state.
    void moveLegacySettings();
    // Keeps the password of s (the option goes with the sync state).
    void keep(const SyncSettings &s);
    // "Ne plus synchroniser ce bottin": the sync state and the option go,
    // the password too unless another book uses the same account.
    void stopSyncing(const SyncSettings &s);
    // The outcome on one line in the status bar, whole in its tooltip.
    void showOutcome(const QString &text);

    OpenBook &m_book;
    QWidget *m_window;
    QStatusBar *m_bar;
    std::function<void()> m_changed;
    QToolButton *m_cancel = nullptr;
    QString m_outcomeLine;
    QThread *m_thread = nullptr;
    bool m_quiet = false;
    bool m_plainHttpAllowed = false;
    QString m_pendingAddress; // typed in the dialog, not yet resolved
    bool m_pendingCreate = false; // "Créer « Parlivre »" chosen
    SyncSettings m_asked;         // as the dialog gave them
    QString m_typed;              // the address of the running synchronisation

    // Shared with the worker.
    std::mutex m_mutex;
    DavClient *m_client = nullptr;
    bool m_cancelled = false;
    SyncOutcome m_outcome;
    QString m_error;
    QList<AddressBookInfo> m_choices; // the user must choose among these
    QString m_refusedCertificate;     // fingerprint of a certificate refused
    bool m_authFailed = false;
    QString m_guard;              // the guard stopped deletions: why, French
    int m_guardCount = 0;         // how many it would delete
    bool m_acceptDeletions = false; // the user said yes: for the next start
    QString m_statePath;
    QString m_bookFile; // the book being synchronised
    QString m_account;
    QString m_lastMessage;
};
