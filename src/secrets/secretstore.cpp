/*
 * Keeps server passwords in a process-wide map and in the desktop secret store through QtKeychain,
 * under one service name and a user@host key. read and write go through the map first, so a
 * password once read or written is answered from memory for the rest of the process. lookup and
 * available ask the store only. Each store call runs a QtKeychain job to its end in a local event
 * loop before returning. With PARLIVRE_NO_SECRET_STORE set, only the map is used.
 */
#include "secrets/secretstore.h"

#include <QEventLoop>
#include <QHash>
#include <qt6keychain/keychain.h>

namespace {

const QString Service = QStringLiteral("Parlivre CardDAV");

// Function-local static, built on first use and shared by read, write and forget; only forget
// takes an entry out.
QHash<QString, QString> &session()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

// Runs a job to its end; jobs answer through the event loop.
bool finish(QKeychain::Job &job)
{
    QEventLoop loop;
    // Connected before start, so a job that finishes at once still ends the loop.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The jobs live on the stack of their callers, so QtKeychain must not delete them itself once
    // finished.
    job.setAutoDelete(false);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

bool storeDisabled()
{
    // Tests run without a desktop session.
    return qEnvironmentVariableIsSet("PARLIVRE_NO_SECRET_STORE");
}

} // namespace

namespace SecretStore {

QString account(const QString &user, const QString &host)
{
    return user + u'@' + host;
}

QString read(const QString &account)
{
    // A password held for the session wins over the store, which is not asked again for that
    // account.
    if (const auto it = session().constFind(account); it != session().cend())
        return *it;
    if (storeDisabled())
        return {};
    QKeychain::ReadPasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    if (!finish(job))
        return {};
    // Only a successful read is kept; a failed one asks the store again on the next call.
    session().insert(account, job.textData());
    return job.textData();
}

bool write(const QString &account, const QString &password)
{
    // Kept in the session before the store is tried, so a false return still leaves the password
    // usable until the process ends.
    session().insert(account, password);
    if (storeDisabled())
        return false;
    QKeychain::WritePasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.setTextData(password);
    return finish(job);
}

Lookup lookup(const QString &account)
{
    Lookup l;
    if (storeDisabled()) {
        l.problem = QStringLiteral("désactivé par PARLIVRE_NO_SECRET_STORE");
        return l;
    }
    QKeychain::ReadPasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    if (finish(job)) {
        l.status = Lookup::Found;
        l.password = job.textData();
    } else if (job.error() == QKeychain::EntryNotFound) {
        l.status = Lookup::Missing;
    } else {
        switch (job.error()) {
        case QKeychain::AccessDenied:
        case QKeychain::AccessDeniedByUser:
            l.problem = QStringLiteral("accès refusé");
            break;
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
            l.problem = QStringLiteral("aucun service de trousseau sur ce bureau");
            break;
        default:
            l.problem = QStringLiteral("aucun service de trousseau ne répond");
            break;
        }
        // QtKeychain's own words, when they say more.
        if (!job.errorString().isEmpty() && job.errorString() != u"Unknown error")
            l.problem += QStringLiteral(" : ") + job.errorString();
    }
    return l;
}

bool available()
{
    if (storeDisabled())
        return false;
    // Computed on the first call only, with a probe key: a store that says the entry is missing
    // still counts as answering.
    static const bool answers = [] {
        QKeychain::ReadPasswordJob job(Service);
        job.setInsecureFallback(false);
        job.setKey(QStringLiteral("parlivre-sonde"));
        finish(job);
        return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    }();
    return answers;
}

void forget(const QString &account)
{
    // Taken out of the session even when the store is disabled; the store's own result is not
    // looked at.
    session().remove(account);
    if (storeDisabled())
        return;
    QKeychain::DeletePasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    finish(job);
}

} // namespace SecretStore
