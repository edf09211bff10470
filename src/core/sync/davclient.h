#pragma once
// A CardDAV client (WebDAV with the address-book extension) on Qt Network.
// Every call blocks its caller in a local event loop until the server has
// answered, so the synchronisation reads as a sequence of steps; run it in
// a worker thread where a window must stay responsive. cancel() may be
// called from any thread.
//
// Safety kept here: HTTPS is checked against the system's certificates;
// the one exception is the certificate whose SHA-256 fingerprint the user
// accepted for this server (setTrustedCertificate), never "any"; the password goes over plain http only to this
// machine (loopback) unless allowPlainHttp() was given after a warning;
// redirects are followed at most MaxRedirects times, never from https to
// http, and with a password never to another origin (scheme, host, port);
// every answer is limited in size (counted as it streams in, so an endless
// one costs at most the limit) and in time.
#include "core/errors.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// One address book found on the server.
struct AddressBookInfo
{
    QUrl url;
    QString displayName;
};

class ESyncError : public Exception
{
public:
    enum Kind {
        Network,      // no server, connection dropped, name unknown
        Timeout,      // no answer within the limit
        Certificate,  // the server's certificate is not trusted
        Auth,         // 401: wrong user name or password
        Forbidden,    // 403
        NotFound,     // 404 / 410: the address book is gone
        Precondition, // 412: changed on the server meanwhile
        Server,       // 5xx and other failures
        Full,         // 507: no room left on the server
        Protocol,     // an answer that cannot be read
        Insecure,     // the password would go over plain http
        Cancelled,    // cancel() was called
        Choice,       // several address books: the user must choose one
    };
    ESyncError(Kind kind, const QString &message, const QList<AddressBookInfo> &choices = {})
        : Exception(message), m_kind(kind), m_choices(choices)
    {
    }
    ESyncError(Kind kind, const QString &message, const QString &fingerprint)
        : Exception(message), m_kind(kind), m_fingerprint(fingerprint)
    {
    }
    Kind kind() const { return m_kind; }
    // Choice: the address books found.
    const QList<AddressBookInfo> &choices() const { return m_choices; }
    // Certificate: the SHA-256 fingerprint of the certificate refused
    // ("AB:12:..."), "" when the server showed none.
    const QString &fingerprint() const { return m_fingerprint; }

private:
    Kind m_kind;
    QList<AddressBookInfo> m_choices;
    QString m_fingerprint;
};

// The French sentence for a failure of the network reaching url: no
// answer, or one cut short when duringAnswer. Names the server; Qt's own
// English words are never the message.
ESyncError NetworkFailure(QNetworkReply::NetworkError error, const QUrl &url, int timeoutMs, bool duringAnswer);
// Same scheme, host and port (the scheme's own when none is given).
bool SameOrigin(const QUrl &a, const QUrl &b);

// The server's view of a collection's members: href (decoded path) -> ETag.
struct DavListing
{
    QHash<QString, QString> etags; // members changed or present
    QStringList removed;           // members gone (sync-collection only)
    QString token;                 // the new sync token; "" without one
    bool complete = false;         // etags lists every member
};

struct DavCard
{
    QString href; // decoded path
    QString etag;
    QByteArray text;
};

class DavClient
{
public:
    static constexpr int MaxRedirects = 5;
    // The largest answer read. A listing of 32,768 persons takes about
    // 12 Mo, a batch of cards far less: beyond it, a server that sends
    // without end is stopped before the memory fills.
    static constexpr qint64 MaxResponseBytes = qint64(32) * 1024 * 1024;
    // Read from the network by pieces of this size at most.
    static constexpr qint64 ReadPiece = 1024 * 1024;

    DavClient();
    ~DavClient();

    void setCredentials(const QString &user, const QString &password);
    // Per request: no byte received for this long stops it (Timeout).
    void setTimeout(int ms) { m_timeoutMs = ms; }
    void setMaxResponseBytes(qint64 bytes) { m_maxBytes = bytes; }
    // Lets the password go over plain http to another machine.
    void allowPlainHttp(bool allow) { m_plainHttp = allow; }
    // Accepts the certificate with this SHA-256 fingerprint (hex, colons
    // and case ignored) though the system does not trust it; "" = none.
    void setTrustedCertificate(const QString &fingerprint) { m_trusted = NormalFingerprint(fingerprint); }
    // "AB:12:...": the written form of a fingerprint; "" when fingerprint
    // is not 64 hex digits.
    static QString NormalFingerprint(const QString &fingerprint);
    void cancel();
    bool cancelled() const { return m_cancelled; }

    // True when a Basic password would go to url over plain http to a host
    // other than this machine.
    static bool isPlainRemote(const QUrl &url);

    struct Response
    {
        int status = 0;
        QByteArray body;
        QUrl url; // after redirects
        QString etag;
    };
    // Sends one request; follows redirects. Throws ESyncError for network
    // failures, 401, time and size limits; other statuses are returned.
    Response send(const QByteArray &verb, const QUrl &url, const QByteArray &body = {},
                  const QHash<QByteArray, QByteArray> &headers = {});

    // The address books reachable from address: the collection itself when
    // it is one, else through /.well-known/carddav, the current user's
    // principal and its address-book home. *home receives the home's URL.
    QList<AddressBookInfo> discover(const QUrl &address, QUrl *home = nullptr);
    // Creates an address book named displayName under home (MKCOL).
    QUrl createAddressBook(const QUrl &home, const QString &segment, const QString &displayName);

    // sync-collection since token ("" = every member). Throws ESyncError
    // Precondition when the server declares the token invalid, Forbidden or
    // Server when the report is not offered.
    DavListing syncCollection(const QUrl &collection, const QString &token);
    // Every member and its ETag (PROPFIND, Depth 1).
    DavListing listMembers(const QUrl &collection);
    // The cards at hrefs (addressbook-multiget); members missing on the
    // server are left out.
    QList<DavCard> multiget(const QUrl &collection, const QStringList &hrefs);
    // PUT: ifMatch "" creates (If-None-Match: *). Returns the new ETag, ""
    // when the server gives none. Throws Precondition on 412.
    QString put(const QUrl &collection, const QString &href, const QByteArray &card, const QString &ifMatch);
    // DELETE with If-Match. A member already gone is no error.
    void remove(const QUrl &collection, const QString &href, const QString &ifMatch);

    static QUrl memberUrl(const QUrl &collection, const QString &href);

private:
    void throwForStatus(const Response &r, const QString &what) const;

    std::unique_ptr<QNetworkAccessManager> m_nam;
    QString m_user;
    QString m_password;
    int m_timeoutMs = 60000;
    qint64 m_maxBytes = MaxResponseBytes;
    bool m_plainHttp = false;
    QString m_trusted;
    std::atomic<bool> m_cancelled{false};
    std::atomic<QNetworkReply *> m_current{nullptr};
};

// The cards of one address book, as the synchronisation reads and writes
// them: every write is conditional, so a card changed meanwhile on the
// server is never overwritten (ESyncError Precondition).
class CardStore
{
public:
    virtual ~CardStore() = default;
    // The cards at hrefs; members missing are left out.
    virtual QList<DavCard> read(const QStringList &hrefs) = 0;
    // Creates the card at href, only if there is none there. Returns the
    // new ETag, "" when the store gives none.
    virtual QString create(const QString &href, const QByteArray &card) = 0;
    // Replaces the card at href, only if its ETag is still etag.
    virtual QString update(const QString &href, const QByteArray &card, const QString &etag) = 0;
    // Deletes the card at href, only if its ETag is still etag; one
    // already gone is no error.
    virtual void remove(const QString &href, const QString &etag) = 0;
};

// A collection on a CardDAV server as a CardStore.
class DavCardStore : public CardStore
{
public:
    DavCardStore(DavClient &client, const QUrl &collection) : m_client(client), m_collection(collection) {}
    QList<DavCard> read(const QStringList &hrefs) override { return m_client.multiget(m_collection, hrefs); }
    QString create(const QString &href, const QByteArray &card) override
    {
        return m_client.put(m_collection, href, card, QString());
    }
    QString update(const QString &href, const QByteArray &card, const QString &etag) override
    {
        return m_client.put(m_collection, href, card, etag);
    }
    void remove(const QString &href, const QString &etag) override { m_client.remove(m_collection, href, etag); }

private:
    DavClient &m_client;
    QUrl m_collection;
};
