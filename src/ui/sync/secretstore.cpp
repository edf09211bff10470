/*
 * Keeps CardDAV passwords by account string ("user@host"), first in a process-wide hash and then
 * in the system keychain under one service name. read answers from the hash when it can and caches
 * what the keychain returns. write and forget change the hash first, so passwords still last the
 * session when the environment variable turns the keychain off or a job fails.
 */
#include "ui/sync/secretstore.h"

#include <QEventLoop>
#include <QHash>
#include <qt6keychain/keychain.h>

namespace {

const QString Service = QStringLiteral("Parlivre CardDAV");

QHash<QString, QString> &session()
{
    static QHash<QString, QString> passwords;
    return passwords;
}

// Runs a job to its end; jobs answer through the event loop.
bool finish(QKeychain::Job &job)
{
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    // The job lives on the caller's stack and its error is read after the loop, so it must not
    // delete itself.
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
    if (const auto it = session().constFind(account); it != session().cend())
        return *it;
    if (storeDisabled())
        return {};
    QKeychain::ReadPasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    if (!finish(job))
        return {};
    session().insert(account, job.textData());
    return job.textData();
}

bool write(const QString &account, const QString &password)
{
    // Cached even when the keychain is off or fails; the return value only reports the keychain.
    session().insert(account, password);
    if (storeDisabled())
        return false;
    QKeychain::WritePasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    job.setTextData(password);
    return finish(job);
}

void forget(const QString &account)
{
    session().remove(account);
    if (storeDisabled())
        return;
    QKeychain::DeletePasswordJob job(Service);
    job.setInsecureFallback(false);
    job.setKey(account);
    finish(job);
}

} // namespace SecretStore
