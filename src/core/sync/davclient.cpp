/*
 * Runs a CardDAV client over Qt Network. send() carries out one request at a time: it blocks in a
 * local event loop, follows redirects by hand, caps the size of the answer, accepts an untrusted
 * certificate only when it matches the fingerprint the user accepted, and turns every failure into
 * an ESyncError with a French message. discover, syncCollection, listMembers and multiget send
 * PROPFIND or REPORT bodies and read the 207 answers through parseMultiStatus. put and remove
 * guard their writes with If-Match or If-None-Match. cancel() shares m_cancelled and m_current
 * with send(), so a running request can be aborted.
 */
#include "core/sync/davclient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslError>
#include <QXmlStreamReader>

namespace {

// These namespace URIs form the first half of every key() that parseMultiStatus stores and that
// the callers look up.
const QString DavNs = QStringLiteral("DAV:");
const QString CardNs = QStringLiteral("urn:ietf:params:xml:ns:carddav");

// One <response> of a multistatus, its properties found with status 200.
struct DavResponse
{
    // The path of the response's own href, resolved against the request URL and fully decoded, so
    // it can be compared with paths from QUrl::path(FullyDecoded).
    QString href;
    int status = 0; // the response's own status, 0 when it has propstats
    // text holds only the character data at the property's own level; hrefs gets the DAV:href
    // elements found anywhere inside the property; kinds gets the names of the property's direct
    // child elements, such as the children of resourcetype.
    QHash<QString, QString> text;       // "ns|name" -> text
    QHash<QString, QStringList> hrefs;  // "ns|name" -> inner hrefs
    QHash<QString, QStringList> kinds;  // "ns|name" -> child element names
};

// syncToken is taken only from a DAV:sync-token that lies outside every response, which is where a
// sync-collection REPORT puts it.
struct MultiStatus
{
    QList<DavResponse> responses;
    QString syncToken;
};

// Builds the lookup key, for example key(DavNs, u"getetag") gives "DAV:|getetag".
QString key(QStringView ns, QStringView name)
{
    return ns.toString() + u'|' + name.toString();
}

// Takes the second space-separated word, so "HTTP/1.1 404 Not Found" gives 404. A line with fewer
// than two words, or a non-number second word, gives 0, which callers read as "no status".
int statusOf(const QString &line)
{
    // "HTTP/1.1 200 OK"
    const QStringList parts = line.simplified().split(u' ');
    return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// A relative href such as "card%201.vcf" resolves against base and comes back decoded as "/…/card
// 1.vcf". Absolute hrefs keep their own path.
QString decodedPath(const QUrl &base, const QString &href)
{
    return base.resolved(QUrl(href.trimmed(), QUrl::TolerantMode)).path(QUrl::FullyDecoded);
}

// Streams the XML with a hand-kept depth counter. Each start element adds one and each end element
// takes one away. readElementText() consumes its own end element, so every branch that calls it
// takes one away itself. Properties are gathered per propstat in the ps* buffers and merged into
// cur only when that propstat closes with an acceptable status.
MultiStatus parseMultiStatus(const QByteArray &body, const QUrl &base)
{
    MultiStatus ms;
    QXmlStreamReader x(body);
    DavResponse cur;
    bool inResponse = false, inPropstat = false, inProp = false;
    int propstatStatus = 0;
    QHash<QString, QString> psText;
    QHash<QString, QStringList> psHrefs, psKinds;
    QString propKey;
    int depth = 0, propDepth = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView ns = x.namespaceUri(), n = x.name();
            // Inside DAV:prop the first start element names the property and records its depth.
            // Deeper elements only add hrefs or kinds. The continue keeps a property that holds,
            // say, a DAV:status from being taken as the response's own status.
            if (inProp) {
                if (propKey.isEmpty()) {
                    propKey = key(ns, n);
                    propDepth = depth;
                } else if (ns == DavNs && n == u"href") {
                    psHrefs[propKey].append(decodedPath(base, x.readElementText()));
                    --depth;
                } else if (depth == propDepth + 1) {
                    psKinds[propKey].append(key(ns, n));
                }
                continue;
            }
            if (ns == DavNs && n == u"response") {
                inResponse = true;
                cur = DavResponse();
            } else if (inResponse && ns == DavNs && n == u"href" && !inPropstat) {
                cur.href = decodedPath(base, x.readElementText());
                --depth;
            } else if (inResponse && ns == DavNs && n == u"propstat") {
                inPropstat = true;
                propstatStatus = 0;
                psText.clear(), psHrefs.clear(), psKinds.clear();
            } else if (inPropstat && ns == DavNs && n == u"prop") {
                inProp = true;
            } else if (inResponse && ns == DavNs && n == u"status") {
                const int s = statusOf(x.readElementText());
                --depth;
                if (inPropstat)
                    propstatStatus = s;
                else
                    cur.status = s;
            } else if (!inResponse && ns == DavNs && n == u"sync-token") {
                ms.syncToken = x.readElementText().trimmed();
                --depth;
            }
        } else if (t == QXmlStreamReader::Characters) {
            // Text counts only at the property's own depth, so <d:getetag>"abc"</d:getetag> gives
            // "\"abc\"", and text inside nested child elements is not appended.
            if (inProp && !propKey.isEmpty() && depth == propDepth)
                psText[propKey] += x.text();
        } else if (t == QXmlStreamReader::EndElement) {
            const QStringView ns = x.namespaceUri(), n = x.name();
            if (inProp) {
                if (depth == propDepth) {
                    // operator[] inserts an empty value, so a property that is present but empty
                    // is still found by constFind and contains().
                    psText[propKey]; // present even when empty
                    propKey.clear();
                } else if (ns == DavNs && n == u"prop" && propKey.isEmpty()) {
                    // The prop closes only after its last property has cleared propKey. Until
                    // then, end elements at other depths are nested elements of the property.
                    inProp = false;
                }
            } else if (ns == DavNs && n == u"propstat") {
                inPropstat = false;
                // A propstat with no status line counts as success. Any other status, such as 404
                // for a property the server lacks, drops that propstat's properties.
                if (propstatStatus == 200 || propstatStatus == 0) {
                    // insert() overwrites, so when two accepted propstats carry the same property,
                    // the later one wins.
                    for (auto it = psText.cbegin(); it != psText.cend(); ++it)
                        cur.text.insert(it.key(), it.value());
                    for (auto it = psHrefs.cbegin(); it != psHrefs.cend(); ++it)
                        cur.hrefs.insert(it.key(), it.value());
                    for (auto it = psKinds.cbegin(); it != psKinds.cend(); ++it)
                        cur.kinds.insert(it.key(), it.value());
                }
            } else if (ns == DavNs && n == u"response") {
                inResponse = false;
                // cur is reset at the next <response>, so each appended response holds only its
                // own properties.
                ms.responses.append(cur);
            }
            // Reached for every end element, including those inside prop, which keeps depth
            // matched with the increment at each start.
            --depth;
        }
    }
    // The body is parsed whole, so running out of input means the body was cut short. That case
    // gets its own message; any other error reports the line of the malformed XML. Both are
    // Protocol errors.
    if (x.hasError())
        throw ESyncError(ESyncError::Protocol,
                         x.error() == QXmlStreamReader::PrematureEndOfDocumentError
                             ? QStringLiteral("La réponse du serveur (%1) est incomplète : elle s'arrête avant sa fin.")
                                   .arg(base.toDisplayString(QUrl::RemoveUserInfo))
                             : QStringLiteral("La réponse du serveur (%1) est illisible : XML mal formé à la ligne %2.")
                                   .arg(base.toDisplayString(QUrl::RemoveUserInfo))
                                   .arg(x.lineNumber()));
    return ms;
}

// Escapes &, <, > and " so that user text, such as a display name or a sync token, can sit inside
// an XML element.
QByteArray xmlText(const QString &s)
{
    return s.toHtmlEscaped().toUtf8();
}

// Maps each SSL error to a short French phrase. Several Qt codes share one phrase, and send()
// merges equal phrases.
QString FrenchSslError(const QSslError &e)
{
    switch (e.error()) {
    case QSslError::SelfSignedCertificate:
    case QSslError::SelfSignedCertificateInChain:
        return QStringLiteral("certificat auto-signé, qu'aucune autorité reconnue par le système ne garantit");
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::CertificateUntrusted:
        return QStringLiteral("certificat émis par une autorité que le système ne reconnaît pas");
    case QSslError::CertificateExpired:
        return QStringLiteral("certificat expiré");
    case QSslError::CertificateNotYetValid:
        return QStringLiteral("certificat pas encore valable");
    case QSslError::HostNameMismatch:
        return QStringLiteral("certificat établi pour un autre nom de serveur");
    case QSslError::CertificateRevoked:
        return QStringLiteral("certificat révoqué");
    default:
        // Qt's own words, in English, only as a detail.
        return QStringLiteral("certificat refusé par le système (%1)").arg(e.errorString());
    }
}

QString hostOf(const QUrl &url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

int effectivePort(const QUrl &url)
{
    return url.port(url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80);
}

} // namespace

// Two URLs have the same origin when scheme and host match without regard to case and the
// effective ports are equal. Paths do not matter.
bool SameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

// duringAnswer tells whether an HTTP status had already arrived. For a connection that closes or
// fails, it chooses between "cut during the answer" and "closed without answering".
ESyncError NetworkFailure(QNetworkReply::NetworkError error, const QUrl &url, int timeoutMs, bool duringAnswer)
{
    using E = QNetworkReply;
    const QString where = hostOf(url);
    const auto network = [](const QString &text) { return ESyncError(ESyncError::Network, text); };
    switch (error) {
    // Both codes are reported as the transfer timeout. A user's cancel also shows up as
    // OperationCanceledError, but send() tests m_cancelled before it calls this.
    case E::OperationCanceledError:
    case E::TimeoutError:
        // The delay is shown in whole seconds: 30000 ms gives "30 s" and 1500 ms gives "1 s".
        return ESyncError(ESyncError::Timeout, QStringLiteral("Le serveur %1 ne répond pas (délai de %2 s dépassé).")
                                                   .arg(where).arg(timeoutMs / 1000));
    case E::RemoteHostClosedError:
        return network(duringAnswer
                           ? QStringLiteral("La connexion au serveur %1 a été coupée pendant la réponse.").arg(where)
                           : QStringLiteral("Le serveur %1 a fermé la connexion sans répondre.").arg(where));
    case E::ConnectionRefusedError:
        return network(QStringLiteral("Le serveur %1 refuse la connexion (est-il démarré ?).").arg(where));
    case E::HostNotFoundError:
        return network(QStringLiteral("Le serveur %1 est introuvable : vérifiez son adresse et la connexion au "
                                      "réseau.").arg(where));
    case E::SslHandshakeFailedError:
        // The Certificate kind comes with an empty fingerprint, because at this point no
        // certificate was seen to offer for acceptance.
        return ESyncError(ESyncError::Certificate,
                          QStringLiteral("La connexion chiffrée (https) au serveur %1 a échoué : le serveur et "
                                         "Parlivre n'ont pas pu l'établir (le serveur parle-t-il https à cette "
                                         "adresse ?). La synchronisation est arrêtée.").arg(where),
                          QString());
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError:
        return network(QStringLiteral("Le réseau n'est pas disponible pour joindre le serveur %1 : vérifiez la "
                                      "connexion au réseau.").arg(where));
    case E::TooManyRedirectsError:
    case E::InsecureRedirectError:
        return ESyncError(ESyncError::Protocol, QStringLiteral("Le serveur %1 renvoie vers trop d'adresses.").arg(where));
    case E::ProxyConnectionRefusedError:
        return network(QStringLiteral("Le serveur mandataire (proxy) refuse la connexion : le serveur %1 n'a pas pu "
                                      "être joint.").arg(where));
    case E::ProxyConnectionClosedError:
        return network(QStringLiteral("Le serveur mandataire (proxy) a coupé la connexion vers le serveur %1.")
                           .arg(where));
    case E::ProxyNotFoundError:
        return network(QStringLiteral("Le serveur mandataire (proxy) des réglages du système est introuvable : le "
                                      "serveur %1 n'a pas pu être joint.").arg(where));
    case E::ProxyTimeoutError:
        return ESyncError(ESyncError::Timeout,
                          QStringLiteral("Le serveur mandataire (proxy) ne répond pas : le serveur %1 n'a pas pu être "
                                         "joint.").arg(where));
    case E::ProxyAuthenticationRequiredError:
        return network(QStringLiteral("Le serveur mandataire (proxy) demande un mot de passe : le serveur %1 n'a pas "
                                      "pu être joint.").arg(where));
    case E::UnknownProxyError:
        return network(QStringLiteral("Le serveur mandataire (proxy) a échoué : le serveur %1 n'a pas pu être joint.")
                           .arg(where));
    case E::AuthenticationRequiredError:
        return ESyncError(ESyncError::Auth,
                          QStringLiteral("Le serveur %1 refuse le nom d'utilisateur ou le mot de passe.").arg(where));
    case E::ContentAccessDenied:
    case E::ContentOperationNotPermittedError:
        return ESyncError(ESyncError::Forbidden, QStringLiteral("Le serveur %1 refuse l'accès (accès interdit).").arg(where));
    case E::ContentNotFoundError:
    case E::ContentGoneError:
        return ESyncError(ESyncError::NotFound,
                          QStringLiteral("Le carnet d'adresses n'existe pas ou plus sur le serveur %1.").arg(where));
    case E::ContentConflictError:
        return ESyncError(ESyncError::Precondition, QStringLiteral("Une fiche a changé sur le serveur %1 entre-temps.")
                                                        .arg(where));
    case E::ContentReSendError:
        return network(QStringLiteral("La demande n'a pas pu être renvoyée au serveur %1 après une coupure de la "
                                      "connexion.").arg(where));
    case E::ProtocolUnknownError:
        return ESyncError(ESyncError::Protocol,
                          QStringLiteral("L'adresse %1 n'est ni une adresse https ni une adresse http.").arg(where));
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure:
    case E::UnknownContentError:
        return ESyncError(ESyncError::Protocol,
                          QStringLiteral("Le serveur %1 a répondu d'une façon illisible (le protocole HTTP n'est pas "
                                         "respecté).").arg(where));
    case E::InternalServerError:
    case E::OperationNotImplementedError:
    case E::ServiceUnavailableError:
    case E::UnknownServerError:
        return ESyncError(ESyncError::Server,
                          QStringLiteral("Le serveur %1 a échoué (erreur interne ou service indisponible).").arg(where));
    // NoError, UnknownNetworkError and any code not listed in the switch all reach the generic
    // network message below.
    case E::NoError:
    case E::UnknownNetworkError:
        break;
    }
    return network(duringAnswer
                       ? QStringLiteral("La connexion au serveur %1 a été coupée pendant la réponse.").arg(where)
                       : QStringLiteral("La connexion au serveur %1 a échoué (erreur du réseau).").arg(where));
}

// Redirects are manual so that send() can check every target, both for a downgrade to http and for
// a different origin, before the password goes there.
DavClient::DavClient() : m_nam(std::make_unique<QNetworkAccessManager>())
{
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Credentials go in every request's header; no cache of our own.
    m_nam->setCookieJar(nullptr);
}

DavClient::~DavClient() = default;

// Both values are kept as given and are encoded into every request's Basic header. An empty user
// sends no Authorization header.
void DavClient::setCredentials(const QString &user, const QString &password)
{
    m_user = user;
    m_password = password;
}

// Sets the flag that send() checks before each hop and after each wait. The abort is queued to
// m_nam's thread, and m_current is read only when it runs, so it hits whatever reply is in flight
// at that moment.
void DavClient::cancel()
{
    m_cancelled = true;
    QMetaObject::invokeMethod(
        m_nam.get(),
        [this] {
            if (QNetworkReply *r = m_current.load())
                r->abort();
        },
        Qt::QueuedConnection);
}

// Accepts hex digits separated by colons or whitespace in either case and returns uppercase byte
// pairs joined by colons, "AB:CD:…". The result must be exactly 64 hex digits (32 bytes, a SHA-256
// digest). Any other character, or a letter that is not hex and therefore breaks the fromHex round
// trip, gives an empty string.
QString DavClient::NormalFingerprint(const QString &fingerprint)
{
    QString hex;
    for (const QChar c : fingerprint)
        if (c.isLetterOrNumber())
            hex += c.toUpper();
        else if (c != u':' && !c.isSpace())
            return {};
    if (hex.size() != 64 || QByteArray::fromHex(hex.toLatin1()).toHex().toUpper() != hex.toLatin1())
        return {};
    QStringList pairs;
    for (int i = 0; i < hex.size(); i += 2)
        pairs << hex.mid(i, 2);
    return pairs.join(u':');
}

bool DavClient::isPlainRemote(const QUrl &url)
{
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    if (host == u"localhost" || host.endsWith(u".localhost"))
        return false;
    QHostAddress a;
    return !(a.setAddress(host) && a.isLoopback());
}

// Sends one request and returns the final answer with its status, body, final URL and ETag. Every
// failure throws ESyncError. Statuses of 400 and above other than 401 are returned, and the caller
// decides what they mean.
DavClient::Response DavClient::send(const QByteArray &verb, const QUrl &start, const QByteArray &body,
                                    const QHash<QByteArray, QByteArray> &headers)
{
    QUrl url = start;
    // The loop comes round again only after a redirect. The checks at its top are therefore
    // repeated for each new target URL.
    for (int hop = 0;; ++hop) {
        if (m_cancelled)
            throw ESyncError(ESyncError::Cancelled, QStringLiteral("Synchronisation annulée."));
        // An empty address typed becomes "https:///": said as such, not as
        // a server that cannot be found.
        if (url.host().isEmpty())
            throw ESyncError(ESyncError::Network,
                             QStringLiteral("L'adresse du serveur est vide ou ne nomme aucun serveur (exemple : "
                                            "https://cloud.exemple.fr/remote.php/dav)."));
        // Sending a password over plain http to a remote host is refused unless m_plainHttp has
        // been set.
        if (!m_user.isEmpty() && isPlainRemote(url) && !m_plainHttp)
            throw ESyncError(ESyncError::Insecure,
                             QStringLiteral("Le mot de passe partirait en clair (http) vers %1 : utilisez une "
                                            "adresse https.")
                                 .arg(hostOf(url)));
        QNetworkRequest req(url);
        // The transfer timeout restarts with each piece of data, so a slow but steady answer can
        // run longer than m_timeoutMs in total.
        req.setTransferTimeout(m_timeoutMs);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Parlivre"));
        // The credentials go on each request up front. A server therefore never has to challenge
        // with 401 first, which would not work here with no cookies and manual redirects.
        if (!m_user.isEmpty())
            req.setRawHeader("Authorization",
                             "Basic " + (m_user + u':' + m_password).toUtf8().toBase64());
        // An XML content type is the default for a body. A caller's own Content-Type, such as
        // put's vCard type, replaces it.
        if (!body.isEmpty() && !headers.contains("Content-Type"))
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml; charset=utf-8"));
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            req.setRawHeader(it.key(), it.value());

        QNetworkReply *reply = m_nam->sendCustomRequest(req, verb, body);
        // Published so that cancel(), running from the event queue, can find the reply to abort.
        m_current = reply;
        // Qt Network reads in a thread of its own: without a bound on its
        // buffer it keeps reading whatever this thread has not taken yet, so
        // an endless answer would fill the memory before the limit below is
        // seen. The answer is kept as the pieces read and joined once whole.
        reply->setReadBufferSize(ReadPiece);
        QEventLoop loop;
        bool tooLarge = false;
        QList<QByteArray> pieces;
        qint64 received = 0;
        // Drains the reply in pieces of at most ReadPiece bytes. When the running total goes past
        // m_maxBytes, everything read so far is dropped and the reply is aborted, so memory stays
        // bounded by the limit plus one piece.
        const auto take = [&] {
            while (!tooLarge && reply->bytesAvailable() > 0) {
                QByteArray piece = reply->read(ReadPiece);
                if (piece.isEmpty())
                    break;
                received += piece.size();
                if (received > m_maxBytes) {
                    tooLarge = true;
                    pieces.clear();
                    reply->abort();
                    break;
                }
                pieces.append(std::move(piece));
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
        // A declared length beyond the limit is refused before any of it.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            // An absent Content-Length reads as 0 and never triggers this. Answers without it are
            // caught later by take() as their bytes arrive.
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > m_maxBytes) {
                tooLarge = true;
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // A certificate the system does not trust: accepted only when it is
        // the very one the user accepted for this server.
        QString refused, problems;
        // Computes the peer certificate's SHA-256 fingerprint in the same form NormalFingerprint
        // gives, so it can be compared directly with m_trusted. When it is refused, the
        // fingerprint is kept for the error, and the distinct French problems are joined as "a ;
        // b".
        QObject::connect(reply, &QNetworkReply::sslErrors, &loop, [&](const QList<QSslError> &errors) {
            const QSslCertificate cert = reply->sslConfiguration().peerCertificate();
            const QString fingerprint = cert.isNull()
                                            ? QString()
                                            : NormalFingerprint(QString::fromLatin1(cert.digest(QCryptographicHash::Sha256).toHex()));
            if (!m_trusted.isEmpty() && fingerprint == m_trusted) {
                reply->ignoreSslErrors(errors);
                return;
            }
            refused = fingerprint;
            QStringList said;
            for (const QSslError &e : errors)
                if (const QString t = FrenchSslError(e); !said.contains(t))
                    said << t;
            problems = said.join(QStringLiteral(" ; "));
        });
        // A cancel that came before m_current was set would have found nothing to abort, so the
        // flag is checked once more here.
        if (m_cancelled)
            reply->abort();
        // The reply may already be finished, for example after the abort just above. Starting the
        // loop then would wait for a finished signal that has already gone.
        if (!reply->isFinished())
            loop.exec();
        // Cleared before the reply is released, so that a later queued abort never touches a reply
        // scheduled for deletion.
        m_current = nullptr;
        // deleteLater runs on every way out of this hop, including the throws below and the
        // continue for a redirect.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> hold(reply, [](QNetworkReply *r) { r->deleteLater(); });
        // Collects bytes that arrived after the last readyRead, once the reply has finished.
        if (reply->isOpen())
            take();

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const auto error = reply->error();
        const QString where = hostOf(url);
        // Cancellation is checked first because the abort it causes also looks like
        // OperationCanceledError. The size limit comes next for the same reason.
        if (m_cancelled)
            throw ESyncError(ESyncError::Cancelled, QStringLiteral("Synchronisation annulée."));
        if (tooLarge)
            throw ESyncError(ESyncError::Protocol,
                             QStringLiteral("La réponse de %1 dépasse %2 Mo : synchronisation arrêtée.")
                                 .arg(where).arg(m_maxBytes / (1024 * 1024)));
        // Only a handshake failure that raised sslErrors gets the detailed message. When a
        // fingerprint was seen it is shown, and it is also passed to the error so the user can
        // accept that certificate.
        if (error == QNetworkReply::SslHandshakeFailedError && status == 0 && !problems.isEmpty())
            throw ESyncError(ESyncError::Certificate,
                             refused.isEmpty()
                                 ? QStringLiteral("La connexion chiffrée au serveur %1 a échoué : %2. "
                                                  "La synchronisation est arrêtée.")
                                       .arg(where, problems)
                                 : QStringLiteral("Le certificat du serveur %1 n'est pas reconnu : %2 "
                                                  "(empreinte SHA-256 : %3). La synchronisation est arrêtée.")
                                       .arg(where, problems, refused),
                             refused);
        // No status: nothing usable came. A status and then an error: the
        // connection ended during the answer.
        if (status == 0)
            throw NetworkFailure(error, url, m_timeoutMs, false);
        // A status had already arrived when the connection dropped or timed out, so these become
        // "cut during the answer".
        if (error == QNetworkReply::RemoteHostClosedError || error == QNetworkReply::OperationCanceledError
            || error == QNetworkReply::TimeoutError)
            throw NetworkFailure(error, url, m_timeoutMs, true);
        QByteArray data;
        // A single piece is moved without a copy. Otherwise one reservation of `received` bytes
        // avoids growing the buffer over and over.
        if (pieces.size() == 1) {
            data = std::move(pieces.first());
        } else {
            data.reserve(qsizetype(received));
            for (const QByteArray &p : std::as_const(pieces))
                data += p;
        }
        pieces.clear();
        const qint64 declared = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        // A body shorter than its declared Content-Length was cut off. It is never handed on as
        // complete.
        if (declared > 0 && data.size() < declared)
            throw ESyncError(ESyncError::Network,
                             QStringLiteral("La réponse du serveur %1 est incomplète.").arg(where));
        if (status == 401)
            throw ESyncError(ESyncError::Auth,
                             QStringLiteral("Le serveur %1 refuse le nom d'utilisateur ou le mot de passe.").arg(where));
        // Any 3xx except 304 is followed by hand.
        if (status >= 300 && status < 400 && status != 304) {
            // Read as written: a path alone ("/dav/") is relative to url.
            const QUrl target = url.resolved(QUrl(QString::fromUtf8(reply->rawHeader("Location")).trimmed()));
            // A Location that cannot be read, or more hops than MaxRedirects, is treated as a
            // redirect loop.
            if (!target.isValid() || hop >= MaxRedirects)
                throw ESyncError(ESyncError::Protocol,
                                 QStringLiteral("Le serveur %1 renvoie vers trop d'adresses.").arg(where));
            if (url.scheme() == u"https" && target.scheme() != u"https")
                throw ESyncError(ESyncError::Insecure,
                                 QStringLiteral("Le serveur %1 renvoie vers une adresse non chiffrée (%2) : refusé.")
                                     .arg(where, target.toDisplayString(QUrl::RemoveUserInfo)));
            // The password goes to the server it was given for, never to
            // another one a redirect names: said, for the user to decide.
            if (!m_user.isEmpty() && !SameOrigin(start, target))
                throw ESyncError(ESyncError::Insecure,
                                 QStringLiteral("Le serveur %1 renvoie vers un autre serveur : %2. Le mot de passe "
                                                "n'est envoyé qu'au serveur indiqué dans les réglages ; si c'est bien "
                                                "là votre carnet d'adresses, indiquez cette adresse-là.")
                                     .arg(where, target.toDisplayString(QUrl::RemoveUserInfo)));
            // The next hop checks cancellation, the host and plain-http rules again for the new
            // URL.
            url = target;
            continue;
        }
        Response r;
        r.status = status;
        r.body = data;
        r.url = url;
        // The ETag is kept exactly as sent, quotes included, so it can be returned unchanged in
        // If-Match.
        r.etag = QString::fromLatin1(reply->rawHeader("ETag"));
        return r;
    }
}

// Always throws. Known statuses map to specific error kinds, and everything else becomes a Server
// error that includes the numeric status.
void DavClient::throwForStatus(const Response &r, const QString &what) const
{
    const QString where = r.url.toDisplayString(QUrl::RemoveUserInfo);
    switch (r.status) {
    case 403:
        throw ESyncError(ESyncError::Forbidden, QStringLiteral("Le serveur refuse %1 (%2 : accès interdit).").arg(what, where));
    case 404:
    case 410:
        throw ESyncError(ESyncError::NotFound, QStringLiteral("Le carnet d'adresses %1 n'existe pas ou plus sur le serveur.").arg(where));
    case 412:
        throw ESyncError(ESyncError::Precondition, QStringLiteral("%1 a changé sur le serveur entre-temps.").arg(where));
    case 507:
        throw ESyncError(ESyncError::Full, QStringLiteral("Le serveur n'a plus de place pour %1 (%2).").arg(what, where));
    default:
        throw ESyncError(ESyncError::Server, QStringLiteral("Le serveur a échoué sur %1 (%2, erreur %3).").arg(what, where).arg(r.status));
    }
}

// Keeps the collection's scheme, host, port and user info, and replaces the path with href taken
// as already decoded. A server path such as "/dav/b/x y.vcf" becomes a usable URL, and any query
// or fragment of the collection is dropped.
QUrl DavClient::memberUrl(const QUrl &collection, const QString &href)
{
    QUrl u = collection;
    u.setPath(href, QUrl::DecodedMode);
    u.setQuery(QString());
    u.setFragment(QString());
    return u;
}

namespace {

// Asks at once for the properties that each step of discover can use: whether the resource is an
// address book, its name, and the two pointers onward, the principal and the address-book home.
const QByteArray PropfindKind =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>"
    "<d:resourcetype/><d:displayname/><d:current-user-principal/><c:addressbook-home-set/>"
    "</d:prop></d:propfind>";

// True when resourcetype lists a CardDAV addressbook child.
bool isAddressBook(const DavResponse &r)
{
    return r.kinds.value(key(DavNs, u"resourcetype")).contains(key(CardNs, u"addressbook"));
}

} // namespace

// Tries, in order: the address itself as an address book, then the home it names, then the home
// its principal names, and finally the address itself taken as a home. *home is set only when the
// search reaches a home, so it is left untouched when the address is itself a book.
QList<AddressBookInfo> DavClient::discover(const QUrl &address, QUrl *home)
{
    // Every PROPFIND here must answer 207. hrefs are resolved against r.url, the URL after
    // redirects.
    const auto propfind = [&](const QUrl &url, const char *depth) {
        Response r = send("PROPFIND", url, PropfindKind, {{"Depth", depth}});
        if (r.status != 207)
            throwForStatus(r, QStringLiteral("la recherche du carnet d'adresses"));
        return std::pair{r, parseMultiStatus(r.body, r.url)};
    };
    // Book URLs always end in '/', so later member paths and the check against self in
    // syncCollection line up.
    const auto found = [](const DavResponse &r, const QUrl &base) {
        QUrl u = base;
        u.setPath(r.href.endsWith(u'/') ? r.href : r.href + u'/', QUrl::DecodedMode);
        return AddressBookInfo{u, r.text.value(key(DavNs, u"displayname")).trimmed()};
    };

    QUrl start = address;
    // The well-known lookup is tried only for a bare server address. On a 207 its final redirected
    // URL becomes the start.
    if (start.path().isEmpty() || start.path() == u"/") {
        // RFC 6764: the well-known address leads to the service's context.
        QUrl wk = start;
        wk.setPath(QStringLiteral("/.well-known/carddav"));
        try {
            Response r = send("PROPFIND", wk, PropfindKind, {{"Depth", "0"}});
            if (r.status == 207)
                start = r.url;
        } catch (const ESyncError &e) {
            // Protocol errors such as too many redirects or an unreadable answer make the
            // well-known step be skipped. Network, certificate and auth errors still stop the
            // search.
            if (e.kind() != ESyncError::Protocol)
                throw;
        }
    }
    auto [r0, ms0] = propfind(start, "0");
    // When the address is itself an address book, that book alone is returned.
    for (const DavResponse &r : ms0.responses)
        if (isAddressBook(r))
            return {found(r, r0.url)};
    QString principal;
    QString homePath;
    // When several responses carry a value, the last one wins.
    for (const DavResponse &r : ms0.responses) {
        if (const QStringList h = r.hrefs.value(key(CardNs, u"addressbook-home-set")); !h.isEmpty())
            homePath = h.first();
        if (const QStringList p = r.hrefs.value(key(DavNs, u"current-user-principal")); !p.isEmpty())
            principal = p.first();
    }
    if (homePath.isEmpty() && !principal.isEmpty()) {
        auto [r1, ms1] = propfind(DavClient::memberUrl(r0.url, principal), "0");
        for (const DavResponse &r : ms1.responses)
            if (const QStringList h = r.hrefs.value(key(CardNs, u"addressbook-home-set")); !h.isEmpty())
                homePath = h.first();
    }
    if (homePath.isEmpty())
        homePath = r0.url.path(QUrl::FullyDecoded); // a home given directly
    // The home path, whether absolute or relative, is placed on r0's scheme, host and port.
    const QUrl homeUrl = DavClient::memberUrl(r0.url, homePath);
    if (home)
        *home = homeUrl;
    // Depth 1 lists the home's children, and only those that are address books are kept. An empty
    // list is returned without an error.
    auto [r2, ms2] = propfind(homeUrl, "1");
    QList<AddressBookInfo> books;
    for (const DavResponse &r : ms2.responses)
        if (isAddressBook(r))
            books.append(found(r, r2.url));
    return books;
}

// Builds the new URL by adding segment and a trailing '/' to home's path: home "/dav/u" with
// "perso" gives "/dav/u/perso/". segment is taken as decoded text.
QUrl DavClient::createAddressBook(const QUrl &home, const QString &segment, const QString &displayName)
{
    QUrl url = home;
    QString path = home.path(QUrl::FullyDecoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + segment + u'/', QUrl::DecodedMode);
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:mkcol xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:set><d:prop>"
                            "<d:resourcetype><d:collection/><c:addressbook/></d:resourcetype>"
                            "<d:displayname>"
                            + xmlText(displayName) + "</d:displayname></d:prop></d:set></d:mkcol>";
    Response r = send("MKCOL", url, body);
    // 201 is the usual success; 200 is accepted as well. Anything else throws, including 405 for
    // an existing collection.
    if (r.status != 201 && r.status != 200)
        throwForStatus(r, QStringLiteral("la création du carnet d'adresses « %1 »").arg(displayName));
    return url;
}

// An empty token asks for the full list, so the result is marked complete. With a token, only
// changes since then come back, and removals arrive as members with a 404 or 410 status.
DavListing DavClient::syncCollection(const QUrl &collection, const QString &token)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>"
                            + xmlText(token) + "</d:sync-token><d:sync-level>1</d:sync-level>"
                            "<d:prop><d:getetag/></d:prop></d:sync-collection>";
    Response r = send("REPORT", collection, body, {{"Depth", "0"}});
    // A token the server no longer accepts is reported with the separate Precondition kind, not as
    // a plain refusal.
    if (r.status == 403 || r.status == 409) {
        if (r.body.contains("valid-sync-token"))
            throw ESyncError(ESyncError::Precondition, QStringLiteral("jeton de synchronisation refusé"));
    }
    if (r.status != 207)
        throwForStatus(r, QStringLiteral("la liste des fiches"));
    const MultiStatus ms = parseMultiStatus(r.body, r.url);
    DavListing l;
    l.token = ms.syncToken;
    l.complete = token.isEmpty();
    const QString self = collection.path(QUrl::FullyDecoded);
    for (const DavResponse &m : ms.responses) {
        // Skips the collection itself, whose href may come with or without the trailing '/' (for
        // self "/dav/b/", the href "/dav/b" matches), and any sub-collection.
        if (m.href == self || m.href + u'/' == self || m.href.endsWith(u'/'))
            continue;
        if (m.status == 404 || m.status == 410)
            l.removed.append(m.href);
        else
            l.etags.insert(m.href, m.text.value(key(DavNs, u"getetag")));
    }
    return l;
}

// Always a complete listing. Members with any resourcetype child are collections and are skipped,
// and so are hrefs ending in '/'.
DavListing DavClient::listMembers(const QUrl &collection)
{
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>";
    Response r = send("PROPFIND", collection, body, {{"Depth", "1"}});
    if (r.status != 207)
        throwForStatus(r, QStringLiteral("la liste des fiches"));
    const MultiStatus ms = parseMultiStatus(r.body, r.url);
    DavListing l;
    l.complete = true;
    for (const DavResponse &m : ms.responses) {
        if (m.href.endsWith(u'/') || !m.kinds.value(key(DavNs, u"resourcetype")).isEmpty())
            continue;
        l.etags.insert(m.href, m.text.value(key(DavNs, u"getetag")));
    }
    return l;
}

QList<DavCard> DavClient::multiget(const QUrl &collection, const QStringList &hrefs)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                      "<c:addressbook-multiget xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\">"
                      "<d:prop><d:getetag/><c:address-data/></d:prop>";
    for (const QString &h : hrefs)
        body += "<d:href>" + xmlText(memberUrl(collection, h).path(QUrl::FullyEncoded)) + "</d:href>";
    body += "</c:addressbook-multiget>";
    Response r = send("REPORT", collection, body, {{"Depth", "1"}});
    if (r.status != 207)
        throwForStatus(r, QStringLiteral("la lecture des fiches"));
    const MultiStatus ms = parseMultiStatus(r.body, r.url);
    QList<DavCard> cards;
    for (const DavResponse &m : ms.responses) {
        const auto data = m.text.constFind(key(CardNs, u"address-data"));
        // Members without address-data, or whose own status is not 200, are left out. A card that
        // was asked for may therefore be absent from the result.
        if (data == m.text.cend() || (m.status != 0 && m.status != 200))
            continue;
        cards.append(DavCard{m.href, m.text.value(key(DavNs, u"getetag")), data->toUtf8()});
    }
    return cards;
}

// With no ETag the card must be new, so If-None-Match: * makes the server refuse an existing one.
// With an ETag, If-Match makes the write fail with 412 if the card changed in between. The
// returned ETag is empty when the server sends none.
QString DavClient::put(const QUrl &collection, const QString &href, const QByteArray &card, const QString &ifMatch)
{
    QHash<QByteArray, QByteArray> h{{"Content-Type", "text/vcard; charset=utf-8"}};
    if (ifMatch.isEmpty())
        h.insert("If-None-Match", "*");
    else
        h.insert("If-Match", ifMatch.toLatin1());
    Response r = send("PUT", memberUrl(collection, href), card, h);
    if (r.status != 200 && r.status != 201 && r.status != 204)
        throwForStatus(r, QStringLiteral("l'envoi d'une fiche"));
    return r.etag;
}

void DavClient::remove(const QUrl &collection, const QString &href, const QString &ifMatch)
{
    QHash<QByteArray, QByteArray> h;
    if (!ifMatch.isEmpty())
        h.insert("If-Match", ifMatch.toLatin1());
    // Without an ETag the delete is unconditional.
    Response r = send("DELETE", memberUrl(collection, href), {}, h);
    // 404 and 410 count as success: the card is already gone, which is the state the delete is
    // meant to reach.
    if (r.status == 404 || r.status == 410 || (r.status >= 200 && r.status < 300))
        return;
    throwForStatus(r, QStringLiteral("la suppression d'une fiche"));
}
