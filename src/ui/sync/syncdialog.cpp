#include "ui/sync/syncdialog.h"

#include "core/sync/syncengine.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

void RunAside(const std::function<void()> &f)
{
    QEventLoop loop;
    QThread *t = QThread::create(f);
    QObject::connect(t, &QThread::finished, &loop, &QEventLoop::quit);
    t->start();
    loop.exec();
    t->wait();
    delete t;
}

SyncDialog::SyncDialog(const SyncSettings &initial, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("SyncDialog"));
    setWindowTitle(QStringLiteral("Synchroniser le bottin"));
    auto *intro = new QLabel(QStringLiteral("Le bottin se synchronise avec un carnet d'adresses CardDAV (Nextcloud, "
                                            "Radicale, votre hébergeur de courrier...)."),
                             this);
    intro->setWordWrap(true);
    m_address = new QLineEdit(initial.address, this);
    m_address->setObjectName(QStringLiteral("SyncAddress"));
    m_address->setPlaceholderText(QStringLiteral("https://cloud.exemple.fr/remote.php/dav"));
    m_user = new QLineEdit(initial.user, this);
    m_user->setObjectName(QStringLiteral("SyncUser"));
    m_password = new QLineEdit(initial.password, this);
    m_password->setObjectName(QStringLiteral("SyncPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_automatic = new QCheckBox(QStringLiteral("Synchroniser à l'ouverture et à la fermeture du bottin"), this);
    m_automatic->setObjectName(QStringLiteral("SyncAutomatic"));
    m_automatic->setChecked(initial.automatic);
    m_test = new QPushButton(QStringLiteral("Tester la connexion"), this);
    m_test->setObjectName(QStringLiteral("SyncTest"));
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("SyncTestResult"));
    m_result->setWordWrap(true);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Adresse du serveur :"), m_address);
    form->addRow(QStringLiteral("&Nom d'utilisateur :"), m_user);
    form->addRow(QStringLiteral("&Mot de passe :"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Synchroniser"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Annuler"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(m_automatic);
    layout->addWidget(m_test);
    layout->addWidget(m_result);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_test, &QPushButton::clicked, this, &SyncDialog::test);
}

SyncSettings SyncDialog::settings() const
{
    return {m_address->text().trimmed(), m_user->text().trimmed(), m_password->text(), m_automatic->isChecked()};
}

QString SyncDialog::testResult() const
{
    return m_result->text();
}

void SyncDialog::test()
{
    const SyncSettings s = settings();
    m_test->setEnabled(false);
    m_result->setText(QStringLiteral("Connexion en cours..."));
    QString result;
    RunAside([&] {
        try {
            DavClient c;
            c.setCredentials(s.user, s.password);
            c.setTimeout(20000);
            const QUrl url = FindAddressBook(c, ServerUrl(s.address), false);
            result = QStringLiteral("Connexion réussie : carnet d'adresses %1.").arg(url.toDisplayString(QUrl::RemoveUserInfo));
        } catch (const ESyncError &e) {
            if (e.kind() == ESyncError::NotFound && e.message().contains(u"Aucun carnet"))
                result = QStringLiteral("Connexion réussie ; aucun carnet d'adresses : le carnet « Parlivre » sera créé.");
            else
                result = QStringLiteral("Échec : ") + e.message();
        }
    });
    m_result->setText(result);
    m_test->setEnabled(true);
    emit tested();
}
