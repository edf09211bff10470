// The CardDAV client's safety at the network's edge: the password kept to
// its own server across redirects, answers cut off at the size limit as
// they stream in, a French sentence for every network failure, and the
// sync state readable by the user alone. Against a real Radicale server on
// 127.0.0.1, with 127.0.0.2 standing for another machine.
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/phonebook/statefolder.h"
#include "core/sync/davclient.h"
#include "core/sync/syncengine.h"
#include "core/sync/syncstate.h"
#include "davservers.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QMetaEnum>
#include <QThread>
#include <QTest>
#include <QUuid>

#include <sys/stat.h>

namespace {

QByteArray L(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          Cp1252::encode(QString::fromUtf8(number)));
}

// Answers every request with a body that does not end: chunked, or under
// a declared length of 10 Go. Stops by itself once cap bytes are sent or a
// minute has gone (with finite, a chunked body ends properly at cap), so a client that never stops cannot hold the test. Runs
// in a thread of its own, as a server elsewhere would: it sends whatever
// the client's thread is doing.
class EndlessServer : public QObject
{
public:
    EndlessServer(bool declared, qint64 cap, bool finite = false) : m_declared(declared), m_cap(cap), m_finite(finite)
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection())
                serve(s);
        });
        moveToThread(&m_thread);
        m_server.moveToThread(&m_thread);
        m_thread.start();
    }
    ~EndlessServer()
    {
        m_thread.quit();
        m_thread.wait();
    }
    quint16 port() const { return m_server.serverPort(); }
    qint64 sent() const { return m_sent; }
    bool gaveUp() const { return m_gaveUp; }

private:
    void serve(QTcpSocket *s)
    {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        auto head = std::make_shared<QByteArray>();
        connect(s, &QTcpSocket::readyRead, this, [this, s, head] {
            const bool started = head->contains("\r\n\r\n");
            *head += s->readAll();
            if (started || !head->contains("\r\n\r\n"))
                return;
            s->write(m_declared ? QByteArray("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\n"
                                             "Content-Length: 10737418240\r\n\r\n")
                                : QByteArray("HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml\r\n"
                                             "Transfer-Encoding: chunked\r\n\r\n"));
            const QDeadlineTimer deadline(60000);
            const auto more = [this, s, deadline] {
                static const QByteArray piece(64 * 1024, 'x');
                while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 256 * 1024) {
                    if (m_finite && m_sent >= m_cap) {
                        s->write("0\r\n\r\n");
                        s->disconnectFromHost();
                        return;
                    }
                    if (m_sent >= m_cap || deadline.hasExpired()) {
                        m_gaveUp = true;
                        s->abort();
                        return;
                    }
                    s->write(m_declared ? piece : "10000\r\n" + piece + "\r\n");
                    m_sent += piece.size();
                }
            };
            connect(s, &QTcpSocket::bytesWritten, s, more);
            more();
        });
    }

    QThread m_thread;
    QTcpServer m_server;
    bool m_declared;
    qint64 m_cap;
    bool m_finite;
    std::atomic<qint64> m_sent{0};
    std::atomic<bool> m_gaveUp{false};
};

QString modeOf(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("absent");
    return QString::number(st.st_mode & 07777, 8);
}

// Files and folders under root that a group or others may read or enter.
QStringList openToOthers(const QString &root)
{
    QStringList found;
    if (modeOf(root) != u"absent" && (modeOf(root).toInt(nullptr, 8) & 077))
        found << root + u' ' + modeOf(root);
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (modeOf(path).toInt(nullptr, 8) & 077)
            found << path + u' ' + modeOf(path);
    }
    return found;
}

} // namespace

class TestDavClient : public QObject
{
    Q_OBJECT

    QTemporaryDir m_xdg;
    std::unique_ptr<DavServer> m_radicale;

    static void credentials(DavClient &c)
    {
        c.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
        c.setTimeout(20000);
    }
    QUrl newCollection()
    {
        DavClient c;
        credentials(c);
        return c.createAddressBook(m_radicale->home(), QUuid::createUuid().toString(QUuid::Id128),
                                   QStringLiteral("Parlivre"));
    }
    // Synchronises a book holding lines with collection; the error's
    // message, "" when it succeeded.
    static QString syncBook(const QString &folder, const QList<QByteArray> &lines, const QUrl &collection)
    {
        OpenBook book(folder);
        book.open(folder + QStringLiteral("List.dat"));
        if (book.lines().isEmpty()) {
            book.assign(lines);
            book.save(OpenBook::SaveKind::Closing);
        }
        DavClient c;
        credentials(c);
        SyncOptions o;
        o.collection = collection;
        try {
            SyncOpenBook(book, c, o, OpenBook::SaveKind::Closing);
        } catch (const Exception &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        qputenv("XDG_DATA_HOME", (m_xdg.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_STATE_HOME", (m_xdg.path() + QStringLiteral("/state")).toUtf8());
        if (!DavServer::available(DavServer::Radicale))
            return; // the tests that need it say so
        m_radicale = std::make_unique<DavServer>(DavServer::Radicale);
        const QString err = m_radicale->start();
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    void redirects_data();
    void redirects();
    void largeChunkedAnswer();
    void endlessAnswer_data();
    void endlessAnswer();
    void networkSentences_data();
    void networkSentences();
    void liveNetworkFailures_data();
    void liveNetworkFailures();
    void stateReadableByUserAlone();
};

void TestDavClient::redirects_data()
{
    QTest::addColumn<QString>("to");  // where the redirect points: "same", "host", "port"
    QTest::addColumn<bool>("withUser");
    QTest::addColumn<bool>("followed");
    QTest::newRow("same origin, other path") << "same" << true << true;
    QTest::newRow("another host (127.0.0.2)") << "host" << true << false;
    QTest::newRow("another port") << "port" << true << false;
    QTest::newRow("another host, no password") << "host" << false << true;
}

// A redirect to another origin never carries the password: the client stops
// and says where the server points; within the origin it is followed as
// before. The other origin (127.0.0.2, or another port) records every
// request it receives.
void TestDavClient::redirects()
{
    QFETCH(QString, to);
    QFETCH(bool, withUser);
    QFETCH(bool, followed);
    if (!m_radicale)
        QSKIP("radicale absent");
    // The other machine: a plain proxy to Radicale on 127.0.0.2.
    FaultProxy elsewhere(m_radicale->port(), QHostAddress(QStringLiteral("127.0.0.2")));
    FaultProxy otherPort(m_radicale->port());
    FaultProxy front(m_radicale->port());
    QVERIFY(elsewhere.port() != 0);
    // Radicale's web page: answered with or without a password.
    const QString path = QStringLiteral("/.web/");
    const QByteArray location =
        to == u"same"   ? path.toUtf8()
        : to == u"host" ? QStringLiteral("http://127.0.0.2:%1%2").arg(elsewhere.port()).arg(path).toUtf8()
                        : QStringLiteral("http://127.0.0.1:%1%2").arg(otherPort.port()).arg(path).toUtf8();
    front.setRule({"", FaultProxy::Redirect, 307, 0, 1, location});
    const QUrl start(QStringLiteral("http://127.0.0.1:%1/depart/").arg(front.port()));

    DavClient c;
    if (withUser)
        credentials(c);
    QString message;
    DavClient::Response r;
    try {
        r = c.send("GET", start);
    } catch (const ESyncError &e) {
        message = e.message();
        QCOMPARE(e.kind(), ESyncError::Insecure);
    }
    const FaultProxy &other = to == u"host" ? elsewhere : to == u"port" ? otherPort : front;
    if (followed) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
        QVERIFY2(r.status >= 200 && r.status < 500, QByteArray::number(r.status));
        QCOMPARE(r.url.path(), path);
        QVERIFY(!other.heads().isEmpty());
    } else {
        QVERIFY2(message.contains(QString::fromUtf8(location)) && message.contains(u"mot de passe"),
                 qPrintable(message));
        QVERIFY2(message.startsWith(QStringLiteral("Le serveur http://127.0.0.1:%1 renvoie vers un autre serveur")
                                        .arg(front.port())),
                 qPrintable(message));
    }
    // The password went to the first server; never to another origin.
    QVERIFY(front.heads().first().toLower().contains("\r\nauthorization: basic ") == withUser);
    if (to != u"same")
        for (const QByteArray &head : other.heads())
            QVERIFY2(!head.toLower().contains("authorization"), head.constData());
}

void TestDavClient::endlessAnswer_data()
{
    QTest::addColumn<bool>("declared");
    QTest::newRow("chunked, no end") << false;
    QTest::newRow("Content-Length 10 Go") << true;
}

// A chunked answer larger than the read buffer and within the limit comes
// whole: the bounded buffer never stalls the reading.
void TestDavClient::largeChunkedAnswer()
{
    const qint64 size = qint64(20) * 1024 * 1024;
    EndlessServer server(false, size, true);
    DavClient c;
    c.setTimeout(20000);
    const DavClient::Response r = c.send("GET", QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.port())));
    QCOMPARE(r.status, 207);
    QCOMPARE(r.body.size(), size);
}

// A server that sends without end: the synchronisation stops with the
// French message once the limit is passed, the book untouched, the server
// stopped by the client before its own cap.
void TestDavClient::endlessAnswer()
{
    QFETCH(bool, declared);
    const qint64 cap = qint64(1024) * 1024 * 1024;
    EndlessServer server(declared, cap);
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QList<QByteArray> lines = {L("Martin Paul", "", "06 11")};
    const QString message =
        syncBook(folder, lines, QUrl(QStringLiteral("http://127.0.0.1:%1/alice/carnet/").arg(server.port())));
    QVERIFY2(message == QStringLiteral("La réponse de http://127.0.0.1:%1 dépasse %2 Mo : synchronisation arrêtée.")
                           .arg(server.port())
                           .arg(DavClient::MaxResponseBytes / (1024 * 1024)),
             qPrintable(message));
    // The client stops a declared body before the server's own cap. A
    // chunked one is counted as it is taken, but Qt's network thread may
    // read ahead of it on a loaded machine, up to the server's cap: the
    // message above is what holds there.
    if (declared)
        QVERIFY(!server.gaveUp());
    // A declared length beyond the limit is refused before the body is
    // taken; until the refusal reaches Qt's network thread it may read
    // ahead (31.6 MB seen under the sanitizers on two loaded cores), so the
    // bound is generous: far below the 10 GB declared and the server's cap.
    // (A chunked one is counted as it is taken: bench/endless.sh measures
    // the memory.)
    const qint64 margin = 4 * DavClient::MaxResponseBytes;
    if (declared)
        QVERIFY2(server.sent() < margin, QByteArray::number(server.sent()));
    OpenBook book(folder);
    book.open(folder + QStringLiteral("List.dat"));
    QCOMPARE(book.lines(), lines);
}

void TestDavClient::networkSentences_data()
{
    // Every failure Qt Network can report, with the words that must say it
    // (none: a French sentence naming the server is enough).
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("words");
    const QHash<int, QString> words{
        {QNetworkReply::ConnectionRefusedError, QStringLiteral("refuse la connexion")},
        {QNetworkReply::RemoteHostClosedError, QStringLiteral("a fermé la connexion sans répondre")},
        {QNetworkReply::HostNotFoundError, QStringLiteral("est introuvable")},
        {QNetworkReply::TimeoutError, QStringLiteral("ne répond pas (délai de 20 s dépassé)")},
        {QNetworkReply::OperationCanceledError, QStringLiteral("ne répond pas")},
        {QNetworkReply::SslHandshakeFailedError, QStringLiteral("La connexion chiffrée (https)")},
        {QNetworkReply::TemporaryNetworkFailureError, QStringLiteral("Le réseau n'est pas disponible")},
        {QNetworkReply::ProxyConnectionRefusedError, QStringLiteral("mandataire (proxy) refuse la connexion")},
        {QNetworkReply::ProxyConnectionClosedError, QStringLiteral("mandataire (proxy) a coupé la connexion")},
        {QNetworkReply::ProxyNotFoundError, QStringLiteral("mandataire (proxy) des réglages du système est introuvable")},
        {QNetworkReply::ProxyTimeoutError, QStringLiteral("mandataire (proxy) ne répond pas")},
        {QNetworkReply::ProxyAuthenticationRequiredError, QStringLiteral("mandataire (proxy) demande un mot de passe")},
        {QNetworkReply::UnknownNetworkError, QStringLiteral("a échoué (erreur du réseau)")},
    };
    const QMetaEnum e = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    for (int i = 0; i < e.keyCount(); ++i)
        if (e.value(i) != QNetworkReply::NoError)
            QTest::newRow(e.key(i)) << e.value(i) << words.value(e.value(i));
}

// Each failure: a French sentence naming the server, never Qt's English
// words; the ones a user meets say what happened, each its own.
void TestDavClient::networkSentences()
{
    QFETCH(int, error);
    QFETCH(QString, words);
    const QUrl url(QStringLiteral("https://127.0.0.1:8443/alice/carnet/"));
    const ESyncError e = NetworkFailure(QNetworkReply::NetworkError(error), url, 20000, false);
    const QString m = e.message();
    QVERIFY2(m.contains(u"https://127.0.0.1:8443") && !m.contains(u"/alice"), qPrintable(m));
    QVERIFY2(m.startsWith(u"Le ") || m.startsWith(u"La ") || m.startsWith(u"L'") || m.startsWith(u"Une "),
             qPrintable(m));
    QVERIFY2(m.endsWith(u'.'), qPrintable(m));
    for (const char *english : {"error", "connection", "closed", "refused", "host ", "timed out", "unknown"})
        QVERIFY2(!m.contains(QLatin1String(english), Qt::CaseInsensitive), qPrintable(m));
    if (!words.isEmpty())
        QVERIFY2(m.contains(words), qPrintable(m));
    // The ones a user meets differ from each other.
    static QHash<QString, int> seen;
    if (!words.isEmpty() && error != QNetworkReply::OperationCanceledError) {
        QVERIFY2(!seen.contains(m), qPrintable(m));
        seen.insert(m, error);
    }
    // Cut during the answer: said as such.
    if (error == QNetworkReply::RemoteHostClosedError)
        QCOMPARE(NetworkFailure(QNetworkReply::RemoteHostClosedError, url, 20000, true).message(),
                 QStringLiteral("La connexion au serveur https://127.0.0.1:8443 a été coupée pendant la réponse."));
}

void TestDavClient::liveNetworkFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("words");
    QTest::newRow("refused port") << "refused" << "refuse la connexion (est-il démarré ?).";
    QTest::newRow("dropped by the proxy") << "drop" << "a fermé la connexion sans répondre.";
    QTest::newRow("cut during the answer") << "partial" << "";
}

// The same sentences from real sockets: a port nobody listens on, a proxy
// that drops the connection before answering, and one that cuts it half
// way through the answer.
void TestDavClient::liveNetworkFailures()
{
    QFETCH(QString, fault);
    QFETCH(QString, words);
    if (fault != u"refused" && !m_radicale)
        QSKIP("radicale absent");
    std::unique_ptr<FaultProxy> proxy;
    quint16 port = FreePort();
    if (fault != u"refused") {
        proxy = std::make_unique<FaultProxy>(m_radicale->port());
        // Every try: Qt Network sends a request again once when its
        // connection closes early.
        proxy->setRule({"", fault == u"drop" ? FaultProxy::Drop : FaultProxy::Partial, 0, 0, -1, {}});
        port = proxy->port();
    }
    DavClient c;
    credentials(c);
    try {
        c.discover(QUrl(QStringLiteral("http://127.0.0.1:%1/alice/").arg(port)));
        QFAIL("no error");
    } catch (const ESyncError &e) {
        if (fault == u"partial") {
            // Without a length, the end of the connection ends the answer:
            // the XML is found cut instead.
            const QStringList said{
                QStringLiteral("La connexion au serveur http://127.0.0.1:%1 a été coupée pendant la réponse.").arg(port),
                QStringLiteral("La réponse du serveur http://127.0.0.1:%1 est incomplète.").arg(port),
                QStringLiteral("La réponse du serveur (http://127.0.0.1:%1/alice/) est incomplète : elle s'arrête "
                               "avant sa fin.").arg(port)};
            QVERIFY2(said.contains(e.message()), qPrintable(e.message()));
            return;
        }
        QCOMPARE(e.kind(), ESyncError::Network);
        QCOMPARE(e.message(), QStringLiteral("Le serveur http://127.0.0.1:%1 %2").arg(port).arg(words));
    }
}

// After a synchronisation, nothing under the data folder ($XDG_DATA_HOME/
// parlivre: the state and its journal) nor the state folder (recovery
// copies) may be read by a group or others; a folder and a state left
// 0755/0644 by an earlier version are narrowed.
void TestDavClient::stateReadableByUserAlone()
{
    if (!m_radicale)
        QSKIP("radicale absent");
    const QString data = m_xdg.path() + QStringLiteral("/data/parlivre");
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString statePath = SyncState::pathFor(folder + QStringLiteral("List.dat"));
    QVERIFY(statePath.startsWith(data + QStringLiteral("/sync/")));
    // As an earlier version left them.
    QVERIFY(QDir().mkpath(data + QStringLiteral("/sync")));
    ::chmod(QFile::encodeName(data).constData(), 0755);
    ::chmod(QFile::encodeName(data + QStringLiteral("/sync")).constData(), 0755);
    {
        QFile old(statePath);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("{}");
    }
    ::chmod(QFile::encodeName(statePath).constData(), 0644);
    const ::mode_t mask = ::umask(022);

    const QString message = syncBook(folder, {L("Martin Paul", "", "06 11"), L("Durand Zoé", "", "01 22")},
                                     newCollection());
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QCOMPARE(modeOf(statePath), QStringLiteral("600"));
    QCOMPARE(SyncState::load(statePath).records.size(), 2);
    // A journal, as a synchronisation cut half way leaves it.
    SyncRecord r = SyncState::load(statePath).records.begin().value();
    SyncState::journal(statePath, r, false);
    QCOMPARE(modeOf(statePath + QStringLiteral(".journal")), QStringLiteral("600"));
    // A recovery copy beside them.
    QVERIFY(!StateFolder::writeRecovery(folder + QStringLiteral("List.dat"), "x\r\n", QStringLiteral("b")).isEmpty());
    ::umask(mask);

    QCOMPARE(openToOthers(data), QStringList());
    QCOMPARE(openToOthers(StateFolder::path()), QStringList());
    QCOMPARE(modeOf(data), QStringLiteral("700"));
    QCOMPARE(modeOf(data + QStringLiteral("/sync")), QStringLiteral("700"));
}

QTEST_GUILESS_MAIN(TestDavClient)
#include "tst_davclient.moc"
