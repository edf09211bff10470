#pragma once
// Real CardDAV servers for the tests, started on 127.0.0.1 with a free port
// and their own storage folder, and stopped at the end: Radicale (with an
// htpasswd user) and Xandikos (no authentication of its own). Also a small
// fault-injecting proxy that stands in front of one of them.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <functional>
#include <memory>

inline quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class DavServer
{
public:
    enum Kind { Radicale, Xandikos };
    static constexpr const char *User = "alice";
    static constexpr const char *Password = "s3cret";
    // A second Radicale user (same password), whose address books a test
    // controls whole.
    static constexpr const char *OtherUser = "bob";

    // tls: Radicale over https with a self-signed certificate made by
    // openssl in the server's folder (newCertificate() makes another).
    explicit DavServer(Kind kind, bool tls = false) : m_kind(kind), m_tls(tls) {}
    ~DavServer() { stop(); }

    static bool available(Kind kind)
    {
        return !QStandardPaths::findExecutable(kind == Radicale ? QStringLiteral("radicale") : QStringLiteral("xandikos"))
                    .isEmpty();
    }

    // Starts the server and waits until it takes connections. Returns an
    // error text, "" when it runs.
    QString start()
    {
        if (m_port == 0)
            m_port = FreePort();
        const QString root = m_dir.path();
        if (m_tls && !QFile::exists(root + QStringLiteral("/cert.pem"))) {
            if (const QString err = newCertificate(); !err.isEmpty())
                return err;
        }
        QStringList args;
        QString program;
        if (m_kind == Radicale) {
            QFile users(root + QStringLiteral("/users"));
            users.open(QIODevice::WriteOnly);
            users.write(QByteArray(User) + ':' + Password + '\n');
            users.write(QByteArray(OtherUser) + ':' + Password + '\n');
            users.close();
            QFile cfg(root + QStringLiteral("/config"));
            cfg.open(QIODevice::WriteOnly);
            if (m_tls)
                cfg.write(QStringLiteral("[server]\nssl = True\ncertificate = %1/cert.pem\nkey = %1/key.pem\n")
                              .arg(root)
                              .toUtf8());
            cfg.write(QStringLiteral("%3hosts = 127.0.0.1:%1\n"
                                     "[auth]\ntype = htpasswd\nhtpasswd_filename = %2/users\nhtpasswd_encryption = plain\n"
                                     "delay = 0\n"
                                     "[storage]\nfilesystem_folder = %2/collections\n"
                                     "[logging]\nlevel = warning\n")
                          .arg(m_port)
                          .arg(root, m_tls ? QString() : QStringLiteral("[server]\n"))
                          .toUtf8());
            cfg.close();
            program = QStringLiteral("radicale");
            args << QStringLiteral("--config") << root + QStringLiteral("/config");
        } else {
            program = QStringLiteral("xandikos");
            args << QStringLiteral("--defaults") << QStringLiteral("-d") << root + QStringLiteral("/data")
                 << QStringLiteral("-l") << QStringLiteral("127.0.0.1") << QStringLiteral("-p") << QString::number(m_port);
        }
        // The server's log goes to a file: a pipe nobody reads while a test
        // or a bench waits on something else would fill up and stop the
        // server (Xandikos logs every request).
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(root + QStringLiteral("/server.log"));
        m_process.start(program, args);
        if (!m_process.waitForStarted())
            return program + QStringLiteral(" ne démarre pas");
        // Ready when a connection is taken; the deadline bounds the wait.
        QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_port);
            if (s.waitForConnected(1000))
                return {};
            if (m_process.state() != QProcess::Running) {
                QFile log(root + QStringLiteral("/server.log"));
                log.open(QIODevice::ReadOnly);
                return program + QStringLiteral(" s'est arrêté : ") + QString::fromUtf8(log.readAll());
            }
            m_process.waitForFinished(100);
        }
        return program + QStringLiteral(" ne répond pas");
    }

    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

    // A new self-signed certificate (and key) for 127.0.0.1, used from the
    // next start. Returns an error text, "" when made.
    QString newCertificate()
    {
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), m_dir.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       m_dir.filePath(QStringLiteral("cert.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1")});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            return QStringLiteral("openssl : ") + QString::fromUtf8(openssl.readAll());
        return {};
    }
    QString certificatePath() const { return m_dir.filePath(QStringLiteral("cert.pem")); }

    Kind kind() const { return m_kind; }
    quint16 port() const { return m_port; }
    QString scheme() const { return m_tls ? QStringLiteral("https") : QStringLiteral("http"); }
    QUrl root() const { return QUrl(QStringLiteral("%1://127.0.0.1:%2/").arg(scheme()).arg(m_port)); }
    // The address-book home of the user.
    QUrl home() const
    {
        return QUrl(m_kind == Radicale ? QStringLiteral("%1://127.0.0.1:%2/alice/").arg(scheme()).arg(m_port)
                                       : QStringLiteral("%1://127.0.0.1:%2/user/contacts/").arg(scheme()).arg(m_port));
    }
    QString storage() const { return m_dir.path(); }

    // Radicale: OtherUser's address books made to be exactly "Famille" and
    // "Bureau" (any other removed). Returns their URLs in that order.
    QList<QUrl> twoAddressBooks() const;

private:
    Kind m_kind;
    bool m_tls = false;
    quint16 m_port = 0;
    QTemporaryDir m_dir;
    QProcess m_process;
};

#include "core/sync/davclient.h"

inline QList<QUrl> DavServer::twoAddressBooks() const
{
    DavClient c;
    c.setCredentials(QString::fromLatin1(OtherUser), QString::fromLatin1(Password));
    for (const AddressBookInfo &b : c.discover(root()))
        c.send("DELETE", b.url);
    QUrl home = root();
    home.setPath(QStringLiteral("/%1/").arg(QString::fromLatin1(OtherUser)));
    return {c.createAddressBook(home, QStringLiteral("famille"), QStringLiteral("Famille")),
            c.createAddressBook(home, QStringLiteral("bureau"), QStringLiteral("Bureau"))};
}

// Forwards HTTP requests to a server, one connection each way, and spoils
// the ones a rule picks. Runs in the test's thread: the client's waits let
// it work.
class FaultProxy : public QObject
{
public:
    enum Fault { None, Status, Drop, Partial, Hang, BadXml, Redirect };
    struct Rule
    {
        QByteArray verb;  // "" = any
        Fault fault = None;
        int status = 0;   // for Status
        int skip = 0;     // requests of that verb passed before the fault
        int times = 1;    // faults to give, -1 = every one
        QByteArray location = {}; // for Redirect: the Location given with status
    };

    // at: the loopback address it listens on (127.0.0.2 stands for another
    // machine).
    explicit FaultProxy(quint16 upstream, const QHostAddress &at = QHostAddress(QHostAddress::LocalHost))
        : m_upstream(upstream)
    {
        m_server.listen(at, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                serve(s);
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    void setRule(const Rule &r) { m_rule = r; m_seen = 0; }
    // Called with each request's verb before it is forwarded.
    std::function<void(const QByteArray &verb)> beforeForward;
    int requests(const QByteArray &verb) const { return m_count.value(verb); }
    // The head (request line and headers) of every request received.
    const QList<QByteArray> &heads() const { return m_heads; }

private:
    void serve(QTcpSocket *client)
    {
        auto buf = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, buf] {
            *buf += client->readAll();
            const qsizetype headEnd = buf->indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = buf->left(headEnd);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buf->size() < headEnd + 4 + length)
                return;
            QByteArray request = buf->left(headEnd + 4 + length);
            buf->remove(0, request.size());
            handle(client, request);
        });
    }

    bool picks(const QByteArray &verb)
    {
        if (m_rule.fault == None || (!m_rule.verb.isEmpty() && m_rule.verb != verb))
            return false;
        if (m_seen++ < m_rule.skip)
            return false;
        if (m_rule.times == 0)
            return false;
        if (m_rule.times > 0)
            --m_rule.times;
        return true;
    }

    void handle(QTcpSocket *client, QByteArray request)
    {
        const QByteArray verb = request.left(request.indexOf(' '));
        ++m_count[verb];
        m_heads.append(request.left(request.indexOf("\r\n\r\n")));
        const Fault fault = picks(verb) ? m_rule.fault : None;
        if (fault == Status) {
            const QByteArray body = "refused by the proxy";
            client->write("HTTP/1.1 " + QByteArray::number(m_rule.status) + " Fault\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            client->disconnectFromHost();
            return;
        }
        if (fault == Redirect) {
            client->write("HTTP/1.1 " + QByteArray::number(m_rule.status) + " Moved\r\nLocation: " + m_rule.location
                          + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            client->disconnectFromHost();
            return;
        }
        if (fault == Drop) {
            client->abort();
            client->deleteLater();
            return;
        }
        if (fault == Hang)
            return; // never answers
        if (fault == BadXml) {
            const QByteArray body = "<?xml version=\"1.0\"?><multistatus xmlns=\"DAV:\"><response><href>/x</hre";
            client->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            client->disconnectFromHost();
            return;
        }
        if (beforeForward)
            beforeForward(verb);
        // One request per upstream connection, closed after the answer.
        const qsizetype headEnd = request.indexOf("\r\n\r\n");
        QByteArray head = request.left(headEnd);
        QList<QByteArray> lines = head.split('\n');
        QByteArray rebuilt;
        for (QByteArray line : lines) {
            if (line.toLower().startsWith("connection:"))
                continue;
            rebuilt += line.trimmed() + "\r\n";
        }
        rebuilt += "Connection: close\r\n\r\n" + request.mid(headEnd + 4);
        auto *up = new QTcpSocket(this);
        QPointer<QTcpSocket> to(client);
        auto got = std::make_shared<QByteArray>();
        const bool partial = fault == Partial;
        connect(client, &QObject::destroyed, up, [up] { up->abort(); });
        connect(up, &QTcpSocket::connected, up, [up, rebuilt] { up->write(rebuilt); });
        connect(up, &QTcpSocket::readyRead, up, [up, got] { *got += up->readAll(); });
        connect(up, &QTcpSocket::disconnected, up, [up, got, to, partial] {
            up->deleteLater();
            if (!to)
                return;
            *got += up->readAll();
            if (partial) {
                // Headers and half the body, then the connection drops.
                const qsizetype bodyAt = got->indexOf("\r\n\r\n") + 4;
                to->write(got->left(bodyAt + (got->size() - bodyAt) / 2));
                to->flush();
                to->abort();
                return;
            }
            to->write(*got);
            to->disconnectFromHost();
        });
        up->connectToHost(QHostAddress::LocalHost, m_upstream);
    }

    quint16 m_upstream;
    QTcpServer m_server;
    Rule m_rule;
    int m_seen = 0;
    QHash<QByteArray, int> m_count;
    QList<QByteArray> m_heads;
};
