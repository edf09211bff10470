#pragma once
// The synchronisation settings of a book: server address, user name and
// password, checked with "Tester la connexion", and the option to
// synchronise at start and at close.
#include "core/sync/davclient.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

struct SyncSettings
{
    QString address;  // as typed: a server or a collection
    QString user;
    QString password;
    bool automatic = false; // at start and at close
    QString addressBook;    // the chosen address book's URL; "" = not chosen
    bool create = false;    // "Créer « Parlivre »" chosen
};

class SyncDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SyncDialog(const SyncSettings &initial, QWidget *parent = nullptr);
    SyncSettings settings() const;
    // The address books to choose from (found by a test or a
    // synchronisation), with a French line saying why.
    void setChoices(const QList<AddressBookInfo> &books, const QString &message);
    // A French line above the buttons (why the dialog is shown again).
    void setMessage(const QString &message);

    // "Réglages de la synchronisation…": the settings of a book already
    // synchronised with addressBook; certificate is the fingerprint of the
    // certificate the user accepted ("" for none). Adds "Oublier le
    // certificat accepté" (when there is one) and "Ne plus synchroniser ce
    // bottin", which ends the dialog with StopSyncing once confirmed.
    void showSettings(const QString &addressBook, const QString &certificate);
    static constexpr int StopSyncing = 2;
    // The user asked to forget the accepted certificate.
    bool forgetCertificate() const { return m_forgetCertificate; }

signals:
    void tested();

private:
    void test();

    QLineEdit *m_address;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QCheckBox *m_automatic;
    QComboBox *m_books;
    QPushButton *m_test;
    QLabel *m_result;
    QString m_current; // the address book synchronised until now
    bool m_forgetCertificate = false;
};

// Asks the password of user on host in a window of its own, its title
// shown whole; says when no secret store will keep it. Null when the user
// cancels.
QString AskPassword(QWidget *parent, const QString &user, const QString &host);

// Runs f in a worker thread and waits for it while the window keeps
// answering (a local event loop). f must not touch widgets.
void RunAside(const std::function<void()> &f);
