/*
 * Builds the synchronisation dialog and two helpers used with it: a password prompt and a way to
 * run blocking work off the window's thread. The dialog collects address, user, password and the
 * automatic option. "Tester la connexion" runs a DavClient discovery in a worker through RunAside,
 * then fills the address-book box through setChoices. settings() reads the fields back and takes
 * the box's choice only while the box is enabled, so a box left disabled gives no address book.
 * showSettings turns the first-time dialog into the settings dialog after construction, placing
 * its widgets relative to the result label, and can end the dialog with StopSyncing.
 */
#include "ui/sync/syncdialog.h"

#include "core/sync/syncengine.h"
#include "secrets/secretstore.h"
#include "ui/platform/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// Shown both in the password prompt and in the dialog, and only when SecretStore::available() is
// false.
const QString NotKept = QStringLiteral("Aucun trousseau de mots de passe ne répond sur ce bureau : le mot de passe "
                                       "sera demandé de nouveau à la prochaine session.");

// Wide enough for title to be read whole in the window's title bar, beside
// its icon and buttons.
void fitTitle(QWidget *w, const QString &title)
{
    // The title bar draws titles in a bold font, so the width is measured with a bold copy of the
    // widget's font. The 200 pixels leave room for the icon and buttons: a title 250 pixels wide
    // asks for at least 450, unless the widget already has a larger minimum.
    QFont font = w->font();
    font.setBold(true);
    w->setMinimumWidth(std::max(w->minimumWidth(), QFontMetrics(font).horizontalAdvance(title) + 200));
}

} // namespace

QString AskPassword(QWidget *parent, const QString &user, const QString &host)
{
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("SyncPasswordPrompt"));
    const QString title = QStringLiteral("Synchroniser le bottin");
    dialog.setWindowTitle(title);
    // The host is shown so the user knows which server the password is for. The note about no
    // secret store comes before it, separated by a blank line.
    QString label = QStringLiteral("Mot de passe de %1 sur %2 :").arg(user, host);
    if (!SecretStore::available())
        label = NotKept + QStringLiteral("\n\n") + label;
    dialog.setLabelText(label);
    // The dialog's own label is found by type, so a long warning wraps instead of widening the
    // prompt.
    if (auto *shown = dialog.findChild<QLabel *>())
        shown->setWordWrap(true);
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setOkButtonText(QStringLiteral("OK"));
    dialog.setCancelButtonText(QStringLiteral("Annuler"));
    fitTitle(&dialog, title);
    // Cancel returns a null QString, which the caller tells apart from an empty password.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // An accepted prompt never returns null: an empty field becomes a non-null empty string, so
    // "no password typed" is not mistaken for "cancelled".
    return dialog.textValue().isNull() ? QStringLiteral("") : dialog.textValue();
}

void RunAside(const std::function<void()> &f)
{
    // The local loop keeps the window repainting and answering while f runs. The lambda's captured
    // state stays valid because this function does not return until the thread ends.
    QEventLoop loop;
    QThread *t = QThread::create(f);
    // The thread emits finished from its own thread, so quit reaches the loop as a queued call. A
    // quick f that ends before exec still stops the loop once it starts.
    QObject::connect(t, &QThread::finished, &loop, &QEventLoop::quit);
    t->start();
    loop.exec();
    // The loop can return just before the thread has fully stopped; waiting makes deleting the
    // QThread legal.
    t->wait();
    delete t;
}

SyncDialog::SyncDialog(const SyncSettings &initial, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SyncDialog"));
    setWindowTitle(QStringLiteral("Synchroniser le bottin"));
    SetHelpSection(this, QStringLiteral("synchroniser"));
    auto *intro = new QLabel(QStringLiteral("Le bottin se synchronise avec un carnet d'adresses CardDAV (Nextcloud, "
                                            "Radicale, votre hébergeur de courrier...)."),
                             this);
    intro->setWordWrap(true);
    // Each field starts from the settings passed in, so the dialog shown again keeps what the user
    // typed.
    m_address = new QLineEdit(initial.address, this);
    m_address->setObjectName(QStringLiteral("SyncAddress"));
    m_address->setPlaceholderText(QStringLiteral("https://cloud.exemple.fr/remote.php/dav"));
    // Wide enough for the example address to be read whole.
    m_address->setMinimumWidth(m_address->fontMetrics().horizontalAdvance(m_address->placeholderText() +
                                                                         QStringLiteral("MM")));
    m_user = new QLineEdit(initial.user, this);
    m_user->setObjectName(QStringLiteral("SyncUser"));
    m_password = new QLineEdit(initial.password, this);
    m_password->setObjectName(QStringLiteral("SyncPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_books = new QComboBox(this);
    m_books->setObjectName(QStringLiteral("SyncAddressBook"));
    m_books->setAccessibleName(QStringLiteral("Carnet d'adresses"));
    // Disabled until a test or setChoices fills it. settings() ignores the box while it is
    // disabled.
    m_books->setEnabled(false);
    m_books->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_automatic = new QCheckBox(QStringLiteral("Synchroniser à l'ouverture et à la fermeture du bottin"), this);
    m_automatic->setObjectName(QStringLiteral("SyncAutomatic"));
    m_automatic->setChecked(initial.automatic);
    m_test = new QPushButton(QStringLiteral("&Tester la connexion"), this);
    m_test->setObjectName(QStringLiteral("SyncTest"));
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("SyncTestResult"));
    m_result->setWordWrap(true);
    // The note appears only when no secret store is available, placed between the form and the
    // option.
    QLabel *notKept = nullptr;
    if (!SecretStore::available()) {
        notKept = new QLabel(NotKept, this);
        notKept->setObjectName(QStringLiteral("SyncPasswordNotKept"));
        notKept->setWordWrap(true);
    }

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Adresse du serveur :"), m_address);
    form->addRow(QStringLiteral("&Nom d'utilisateur :"), m_user);
    form->addRow(QStringLiteral("&Mot de passe :"), m_password);
    form->addRow(QStringLiteral("&Carnet d'adresses :"), m_books);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Synchroniser"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    if (notKept)
        layout->addWidget(notKept);
    layout->addWidget(m_automatic);
    layout->addWidget(m_test);
    layout->addWidget(m_result);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_test, &QPushButton::clicked, this, &SyncDialog::test);
    // Nothing to synchronise with before an address is given: the button
    // waits for one (and Enter does not close the dialog as Annuler would).
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    const auto needAddress = [this, ok] {
        // Blank space alone does not count as an address, matching the trimming in settings().
        const bool given = !m_address->text().trimmed().isEmpty();
        ok->setEnabled(given);
        ok->setToolTip(given ? QString() : QStringLiteral("Indiquez d'abord l'adresse du serveur."));
    };
    connect(m_address, &QLineEdit::textChanged, this, needAddress);
    // Called once so the button starts disabled when the initial address is empty.
    needAddress();
    fitTitle(this, windowTitle());
    // Another server or user: the address books found are no longer its.
    for (QLineEdit *e : {m_address, m_user})
        connect(e, &QLineEdit::textEdited, this, [this] {
            m_books->clear();
            m_books->setEnabled(false);
        });
}

namespace {

// Item data that cannot be mistaken for a collection URL, which marks the create choice.
const QString CreateItem = QStringLiteral("create");

} // namespace

SyncSettings SyncDialog::settings() const
{
    SyncSettings s;
    // Address and user are trimmed; the password is kept as typed, spaces included.
    s.address = m_address->text().trimmed();
    s.user = m_user->text().trimmed();
    s.password = m_password->text();
    s.automatic = m_automatic->isChecked();
    // With the box disabled or empty, addressBook stays empty and create stays false, meaning "not
    // chosen".
    if (m_books->isEnabled() && m_books->currentIndex() >= 0) {
        const QString chosen = m_books->currentData().toString();
        s.create = chosen == CreateItem;
        if (!s.create)
            s.addressBook = chosen;
    }
    return s;
}

void SyncDialog::setChoices(const QList<AddressBookInfo> &books, const QString &message)
{
    m_books->clear();
    bool ours = false;
    for (const AddressBookInfo &b : books) {
        // Credentials embedded in a discovered URL are stripped before it is shown or kept as item
        // data.
        const QString url = b.url.toString(QUrl::RemoveUserInfo);
        m_books->addItem(b.displayName.isEmpty() ? url : QStringLiteral("%1 (%2)").arg(b.displayName, url), url);
        // An address book whose display name is exactly "Parlivre" counts as the program's own, so
        // no create item is offered.
        ours = ours || b.displayName == u"Parlivre";
    }
    if (!ours)
        m_books->addItem(QStringLiteral("Créer « Parlivre »"), CreateItem);
    // The box is enabled only when there is a real choice. Two or more books enable it, and one
    // book without the name "Parlivre" gives two items (it and create). One "Parlivre" book, or no
    // books at all (create alone), leaves it disabled, so settings() then reports no choice.
    m_books->setEnabled(books.size() > 1 || (!books.isEmpty() && !ours));
    // The address book synchronised until now stays selected when it is still among the choices;
    // otherwise the first item is selected.
    const int current = m_current.isEmpty() ? -1 : m_books->findData(m_current);
    m_books->setCurrentIndex(current >= 0 ? current : 0);
    m_result->setText(message);
}

void SyncDialog::setMessage(const QString &message)
{
    m_result->setText(message);
}

void SyncDialog::showSettings(const QString &addressBook, const QString &certificate)
{
    setWindowTitle(QStringLiteral("Réglages de la synchronisation"));
    SetHelpSection(this, QStringLiteral("reglages-synchronisation"));
    // The only QDialogButtonBox is the one built in the constructor, so findChild reaches its OK
    // button.
    findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Enregistrer"));
    m_current = addressBook;
    // The address book in use, shown; "Tester la connexion" lists the others.
    m_books->addItem(addressBook, addressBook);
    auto *layout = static_cast<QVBoxLayout *>(this->layout());
    // The certificate widgets and the stop button are inserted just above the result label, in
    // that order.
    int at = layout->indexOf(m_result);
    if (!certificate.isEmpty()) {
        auto *shown = new QLabel(QStringLiteral("Certificat accepté, empreinte SHA-256 :\n%1").arg(certificate), this);
        shown->setObjectName(QStringLiteral("SyncCertificate"));
        shown->setWordWrap(true);
        shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        auto *forget = new QPushButton(QStringLiteral("Oublier le certificat accepté"), this);
        forget->setObjectName(QStringLiteral("SyncForgetCertificate"));
        forget->setAccessibleName(QStringLiteral("Oublier le certificat accepté"));
        forget->setToolTip(QStringLiteral("Ne plus faire confiance à ce certificat : la prochaine synchronisation "
                                          "posera de nouveau la question"));
        connect(forget, &QPushButton::clicked, this, [this, shown, forget] {
            // Only recorded here; the caller reads forgetCertificate() after the dialog ends.
            m_forgetCertificate = true;
            shown->setText(QStringLiteral("Le certificat accepté sera oublié à l'enregistrement."));
            forget->setEnabled(false);
        });
        layout->insertWidget(at++, shown);
        layout->insertWidget(at++, forget);
    }
    auto *stop = new QPushButton(QStringLiteral("Ne plus synchroniser ce bottin"), this);
    stop->setObjectName(QStringLiteral("SyncStop"));
    stop->setAccessibleName(QStringLiteral("Ne plus synchroniser ce bottin"));
    stop->setToolTip(QStringLiteral("Le bottin et le carnet d'adresses restent tels quels ; Parlivre cesse de "
                                    "les synchroniser"));
    connect(stop, &QPushButton::clicked, this, [this, addressBook] {
        // The default answer is No, so Enter in the confirmation does not stop synchronising.
        if (ConfirmYesNo(this,
                         QStringLiteral("Ne plus synchroniser ce bottin avec %1 ?\n\nLe bottin et le carnet "
                                        "d'adresses du serveur restent tels quels. Parlivre oublie ce qu'il avait "
                                        "retenu de leurs synchronisations : s'il les synchronise de nouveau un jour, "
                                        "il les réunira comme la première fois, sans rien supprimer.")
                             .arg(addressBook),
                         Answer::No)
            == Answer::Yes)
            done(StopSyncing);
    });
    layout->insertWidget(at, stop);
}

void SyncDialog::test()
{
    // The settings are read from the widgets before the worker starts, because the worker must not
    // touch widgets.
    const SyncSettings s = settings();
    // Disabled while the worker runs, so a second click cannot start another test during the local
    // event loop.
    m_test->setEnabled(false);
    m_result->setText(QStringLiteral("Connexion en cours..."));
    QString result;
    QList<AddressBookInfo> books;
    bool reached = false;
    RunAside([&] {
        try {
            DavClient c;
            c.setCredentials(s.user, s.password);
            // A timeout keeps the wait from hanging when the server does not answer.
            c.setTimeout(20000);
            // reached is set only after discover returns, so any ESyncError leaves it false and
            // its message in result.
            books = c.discover(ServerUrl(s.address));
            reached = true;
        } catch (const ESyncError &e) {
            result = QStringLiteral("Échec : ") + e.message();
        }
    });
    // On failure, choices from an earlier test are cleared and the box is disabled, so they cannot
    // be chosen for this server.
    if (!reached) {
        m_books->clear();
        m_books->setEnabled(false);
        m_result->setText(result);
    } else if (books.isEmpty()) {
        setChoices(books, QStringLiteral("Connexion réussie ; aucun carnet d'adresses : le carnet « Parlivre » sera créé."));
    } else if (books.size() == 1) {
        setChoices(books, QStringLiteral("Connexion réussie : carnet d'adresses %1.")
                              .arg(books.first().url.toDisplayString(QUrl::RemoveUserInfo)));
    } else {
        setChoices(books, QStringLiteral("Connexion réussie : %1 carnets d'adresses ; choisissez celui du bottin.")
                              .arg(books.size()));
    }
    m_test->setEnabled(true);
    // Emitted after the widgets are updated, so a listener sees the final result.
    emit tested();
}
