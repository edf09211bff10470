// Synchronisation with real CardDAV servers (Radicale, and Xandikos for the
// main cases), started by the test on 127.0.0.1.
#include "core/interchange/bookcontacts.h"
#include "core/notes/notesfolder.h"
#include "core/phonebook/bookfile.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"
#include "core/sync/cardmap.h"
#include "core/sync/davclient.h"
#include "core/sync/syncengine.h"
#include "davservers.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QSslCertificate>
#include <QSignalSpy>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

namespace {

// Builds one book line from UTF-8 text by encoding the name, remark and number to Cp1252 before
// joining them with BuildEntryLine. Expected lines are built the same way, so they compare byte
// for byte with what the book and ReadPersonCard give back.
QByteArray L(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          Cp1252::encode(QString::fromUtf8(number)));
}

// Takes the list by value and returns a sorted copy, so comparisons ignore the order in which the
// book or the server yields lines and the caller's list stays as it was.
QList<QByteArray> sorted(QList<QByteArray> l)
{
    std::sort(l.begin(), l.end());
    return l;
}

// A book in its own folder.
struct Book
{
    // Each Book gets its own temporary folder, so its book file, notes and sync state never mix
    // with another Book's, even within one test.
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/List.dat"); }
    // The data folder, with its trailing slash, as OpenBook and NotesFolder take it.
    QString data() const { return dir.path() + u'/'; }
    // Opens the file afresh on every call, so the result is what is on disk now, after any
    // synchronisation, and not a cached copy.
    QList<QByteArray> lines() const
    {
        OpenBook b(data());
        b.open(path());
        return sorted(b.lines());
    }
    // Replaces the whole content and saves with the Closing kind, so each change made by a test is
    // on disk before the next synchronisation opens the book.
    void set(const QList<QByteArray> &lines) const
    {
        OpenBook b(data());
        b.open(path());
        b.assign(lines);
        b.save(OpenBook::SaveKind::Closing);
    }
    // A read, append and write through set, so the file is opened twice.
    void add(const QByteArray &line) const { set(lines() << line); }
    // removeAll drops every line equal to the one given, not only the first.
    void remove(const QByteArray &line) const
    {
        QList<QByteArray> l = lines();
        l.removeAll(line);
        set(l);
    }
    // The name is encoded to Cp1252 as L does, so the notes are filed under the same bytes as the
    // entry's name.
    void setNotes(const char *name, const QString &text) const
    {
        NotesFolder(data()).write(Cp1252::encode(QString::fromUtf8(name)), text);
    }
    QString notes(const char *name) const
    {
        bool found = false;
        const QString text = NotesFolder(data()).read(Cp1252::encode(QString::fromUtf8(name)), &found);
        return found ? text : QStringLiteral("<none>");
    }
};

} // namespace

// Drives SyncOpenBook, DavClient and the command-line tool against Radicale and Xandikos servers
// started for the run, and checks both the book on disk and the cards the server holds.
class TestSync : public QObject
{
    Q_OBJECT

    QTemporaryDir m_xdg;
    // Created in initTestCase only when the server is installed. A null pointer makes server()
    // skip the row.
    std::unique_ptr<DavServer> m_radicale, m_xandikos;
    // Started lazily by tlsServer on first use, then kept for every later certificate test and
    // stopped in cleanupTestCase.
    std::unique_ptr<DavServer> m_tls; // Radicale over https, self-signed

    // The https server is a second Radicale, so it needs Radicale and openssl. If its start fails,
    // m_tls is reset before the failure is recorded, so this call returns nullptr and a later call
    // tries again.
    DavServer *tlsServer()
    {
        // nullptr after a skip or a failure: the caller returns.
        if (!m_radicale) {
            QTest::qSkip("radicale absent", __FILE__, __LINE__);
            return nullptr;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
            QTest::qSkip("openssl absent", __FILE__, __LINE__);
            return nullptr;
        }
        if (!m_tls) {
            m_tls = std::make_unique<DavServer>(DavServer::Radicale, true);
            const QString err = m_tls->start();
            if (!err.isEmpty()) {
                m_tls.reset();
                QTest::qFail(qPrintable(err), __FILE__, __LINE__);
            }
        }
        return m_tls.get();
    }
    // SHA-256 digest of the first certificate in the file, hex-encoded, then put in DavClient's
    // normal form. An unreadable or empty file gives an empty string.
    static QString fingerprintOf(const QString &certificatePath)
    {
        const QList<QSslCertificate> certs = QSslCertificate::fromPath(certificatePath);
        return certs.isEmpty() ? QString()
                               : DavClient::NormalFingerprint(
                                     QString::fromLatin1(certs.first().digest(QCryptographicHash::Sha256).toHex()));
    }
    // A new collection on the https server, made by a client that trusts it.
    QUrl newTlsCollection(DavServer &s)
    {
        DavClient c;
        credentials(c);
        // The fingerprint is trusted before the first request; without it, creating the collection
        // would stop at the certificate error this client is meant to get past.
        c.setTrustedCertificate(fingerprintOf(s.certificatePath()));
        return c.createAddressBook(s.home(), QUuid::createUuid().toString(QUuid::Id128), QStringLiteral("Parlivre"));
    }

    DavServer *server(const QString &kind)
    {
        // Any kind other than "xandikos" picks Radicale.
        DavServer *s = kind == u"xandikos" ? m_xandikos.get() : m_radicale.get();
        // After qSkip the null pointer is returned to the caller, which then returns.
        if (!s)
            QTest::qSkip("serveur absent", __FILE__, __LINE__);
        return s;
    }
    static void credentials(DavClient &c)
    {
        c.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
        // 20 s for every request. faults sets a shorter timeout after this call, because this call
        // would otherwise override it.
        c.setTimeout(20000);
    }
    // A new empty address book on s.
    QUrl newCollection(DavServer &s)
    {
        DavClient c;
        credentials(c);
        // A random 128-bit id as the collection name gives each test row a new, empty address book
        // on the shared server.
        return c.createAddressBook(s.home(), QUuid::createUuid().toString(QUuid::Id128), QStringLiteral("Parlivre"));
    }
    // The same collection address on another port, that of a FaultProxy, so the client's requests
    // pass through the proxy while the path stays the same.
    static QUrl through(const QUrl &col, quint16 port)
    {
        QUrl u = col;
        u.setPort(port);
        return u;
    }
    // A caller-supplied client keeps its trusted certificate or other settings, but its
    // credentials and timeout are set again here. The book is opened afresh and saved with the
    // Closing kind. ESyncError and ESyncGuard reach the caller unchanged.
    SyncSummary sync(const Book &b, const QUrl &col, bool dryRun = false, DavClient *client = nullptr,
                     bool acceptDeletions = false)
    {
        DavClient own;
        DavClient &c = client ? *client : own;
        credentials(c);
        OpenBook book(b.data());
        book.open(b.path());
        SyncOptions o;
        o.collection = col;
        o.dryRun = dryRun;
        // With a batch of 3, the two-card and four-card cases already need more than one multiget
        // round.
        o.batch = 3; // several multiget batches even in small cases
        o.acceptDeletions = acceptDeletions;
        return SyncOpenBook(book, c, o, OpenBook::SaveKind::Closing);
    }
    // The cards of the collection: href -> card text.
    QHash<QString, QByteArray> cards(const QUrl &col, const char *user = DavServer::User)
    {
        // credentials() is called for its timeout; the next line then replaces the user, so the
        // other user's address books can be read.
        DavClient c;
        credentials(c);
        c.setCredentials(QString::fromLatin1(user), QString::fromLatin1(DavServer::Password));
        // The listing's ETag map is keyed by href, so its keys are exactly the members to fetch.
        const DavListing l = c.listMembers(col);
        QHash<QString, QByteArray> out;
        for (const DavCard &card : c.multiget(col, l.etags.keys()))
            out.insert(card.href, card.text);
        return out;
    }
    // Every line the server's cards fit to, sorted.
    QList<QByteArray> serverLines(const QUrl &col, const char *user = DavServer::User)
    {
        QList<QByteArray> lines;
        // A person card with several numbers gives several lines. The result is sorted to compare
        // with Book::lines().
        for (const QByteArray &card : cards(col, user))
            lines += ReadPersonCard(card).person.lines;
        return sorted(lines);
    }
    QString hrefOf(const QUrl &col, const char *name)
    {
        // Walks the cards in hash order and returns the first whose parsed name equals the Cp1252
        // name. If two cards share the name, which one comes back is not fixed. An empty href
        // means no match.
        const auto all = cards(col);
        for (auto it = all.cbegin(); it != all.cend(); ++it)
            if (ReadPersonCard(it.value()).person.name == Cp1252::encode(QString::fromUtf8(name)))
                return it.key();
        return {};
    }
    // Another client's writes, straight to the server.
    void serverPut(const QUrl &col, const QString &href, const QByteArray &card)
    {
        DavClient c;
        credentials(c);
        // Written directly to the server, not through any proxy, with no precondition header; the
        // status must be 2xx.
        const auto r = c.send("PUT", DavClient::memberUrl(col, href), card, {{"Content-Type", "text/vcard"}});
        QVERIFY2(r.status >= 200 && r.status < 300, QByteArray::number(r.status));
    }
    void serverDelete(const QUrl &col, const QString &href)
    {
        DavClient c;
        credentials(c);
        // Deletes without an ETag, as a client that does not check the current version would.
        c.remove(col, href, {});
    }
    void serverEditNumber(const QUrl &col, const char *name, const char *from, const char *to)
    {
        // Finds the person's card, checks that it still holds the old number, and replaces it in
        // the raw text. QByteArray::replace changes every occurrence, so `from` must be specific
        // enough to hit only the number. The card then goes back to the same href as another
        // client's edit.
        const QString href = hrefOf(col, name);
        QVERIFY(!href.isEmpty());
        QByteArray card = cards(col).value(href);
        QVERIFY(card.contains(from));
        card.replace(from, to);
        serverPut(col, href, card);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void addressWithoutServer_data();
    void addressWithoutServer();
    void discovery_data();
    void discovery();
    void severalAddressBooks_data();
    void severalAddressBooks();
    void toolChoosesAddressBook_data();
    void toolChoosesAddressBook();
    void toolWithoutSecretStore_data();
    void toolWithoutSecretStore();
    void untrustedCertificate_data();
    void untrustedCertificate();
    void toolTrustsCertificate();
    void twoWay_data();
    void twoWay();
    void firstSyncMerges_data();
    void firstSyncMerges();
    void foreignCardKeptWhole();
    // A 21- and a 22-character name, with and without notes, reach the
    // server whole and come back identical on a second computer; names
    // that differ after the 20th character share one notes file.
    void wholeNamesOnAnotherComputer_data();
    void wholeNamesOnAnotherComputer();
    void faults_data();
    void faults();
    void preconditionFailedIsMerged();
    void invalidTokenResyncs();
    void dryRunChangesNothing();
    void killedToolResyncs_data();
    void killedToolResyncs();
    void serverEmptiedIsAsked_data();
    void serverEmptiedIsAsked();
    void bookEmptiedIsRefused();
    void vdirsyncerReadsAndWrites();
};

// The environment is set before any server or tool process starts, so every child inherits the
// temporary data and state folders and no test reaches the user's own files.
void TestSync::initTestCase()
{
    qputenv("XDG_DATA_HOME", m_xdg.path().toUtf8());
    // The persons a synchronisation deletes are kept in the state folder.
    qputenv("XDG_STATE_HOME", (m_xdg.path() + QStringLiteral("/state")).toUtf8());
    // The tools started here never reach the desktop's real secret store.
    qputenv("PARLIVRE_NO_SECRET_STORE", "1");
    // Each server is optional. A server that is installed but fails to start fails the whole run,
    // and the run is skipped only when neither server is installed.
    if (DavServer::available(DavServer::Radicale)) {
        m_radicale = std::make_unique<DavServer>(DavServer::Radicale);
        const QString err = m_radicale->start();
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
    if (DavServer::available(DavServer::Xandikos)) {
        m_xandikos = std::make_unique<DavServer>(DavServer::Xandikos);
        const QString err = m_xandikos->start();
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }
    if (!m_radicale && !m_xandikos)
        QSKIP("ni radicale ni xandikos ne sont installés");
}

void TestSync::cleanupTestCase()
{
    // The https server is stopped first, then the plain servers.
    m_tls.reset();
    m_radicale.reset();
    m_xandikos.reset();
}

void TestSync::addressWithoutServer_data()
{
    QTest::addColumn<QString>("typed");
    // Every row lacks a host name: nothing, blanks only, a scheme with no host, a path with no
    // host.
    QTest::newRow("empty") << "";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("scheme alone") << "https://";
    QTest::newRow("path alone") << "/remote.php/dav";
}

// An address that names no server is said as such, before any request,
// not as a server that cannot be found.
void TestSync::addressWithoutServer()
{
    QFETCH(QString, typed);
    DavClient c;
    credentials(c);
    try {
        // Must throw before any request. The Network kind with this exact message start separates
        // an address with no server from a server that cannot be reached.
        c.discover(ServerUrl(typed));
        QFAIL("no error");
    } catch (const ESyncError &e) {
        QCOMPARE(e.kind(), ESyncError::Network);
        QVERIFY2(e.message().startsWith(u"L'adresse du serveur est vide ou ne nomme aucun serveur"),
                 qPrintable(e.message()));
    }
}

void TestSync::discovery_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("radicale") << "radicale";
    QTest::newRow("xandikos") << "xandikos";
}

// From the server's bare address (well-known address, principal, home) and
// from the collection's own address.
void TestSync::discovery()
{
    QFETCH(QString, kind);
    DavServer *s = server(kind);
    // Created first so that the discovery that follows must list it among the user's address
    // books.
    const QUrl col = newCollection(*s);
    DavClient c;
    credentials(c);
    QUrl home;
    // From the bare root address, discovery reports the home set through the out parameter and
    // lists the books under it. The test looks for the new collection by path and by its display
    // name "Parlivre".
    const QList<AddressBookInfo> books = c.discover(s->root(), &home);
    QCOMPARE(home.path(), s->home().path());
    bool found = false;
    for (const AddressBookInfo &b : books)
        found = found || (b.url.path() == col.path() && b.displayName == u"Parlivre");
    QVERIFY(found);
    // Given a collection's own address, discovery stops at that one book.
    const QList<AddressBookInfo> direct = c.discover(col);
    QCOMPARE(direct.size(), 1);
    QCOMPARE(direct.first().url.path(), col.path());
}

void TestSync::severalAddressBooks_data()
{
    QTest::addColumn<QString>("wanted");
    // A key into byKey; "" looks up a default QUrl, meaning nothing remembered.
    QTest::addColumn<QString>("remembered"); // "famille", "bureau" or ""
    QTest::addColumn<QString>("expected");   // "famille", "bureau" or the start of the error
    QTest::newRow("none chosen") << "" << "" << "Plusieurs carnets d'adresses sur";
    QTest::newRow("by name") << "Bureau" << "" << "bureau";
    QTest::newRow("by name, any case") << "famille" << "" << "famille";
    // "bureau-url" is replaced by the full address of the second book; the remembered famille must
    // lose to it.
    QTest::newRow("by URL") << "bureau-url" << "famille" << "bureau";
    QTest::newRow("remembered") << "" << "bureau" << "bureau";
    // A wanted name that matches no book is an error even when a remembered book exists.
    QTest::newRow("absent") << "Vacances" << "bureau" << "Le carnet d'adresses « Vacances » n'est pas sur";
}

// A user with two address books: discovery lists both with their names;
// the one wanted or remembered is taken, else the choice is the user's.
void TestSync::severalAddressBooks()
{
    QFETCH(QString, wanted);
    QFETCH(QString, remembered);
    QFETCH(QString, expected);
    DavServer *s = server(QStringLiteral("radicale"));
    // The other user's two books: index 0 has the display name Famille, index 1 has Bureau.
    const QList<QUrl> two = s->twoAddressBooks();
    const QHash<QString, QUrl> byKey{{QStringLiteral("famille"), two[0]}, {QStringLiteral("bureau"), two[1]}};
    DavClient c;
    c.setCredentials(QString::fromLatin1(DavServer::OtherUser), QString::fromLatin1(DavServer::Password));
    QList<AddressBookInfo> books = c.discover(s->root());
    // Sorted by display name so that "Bureau" comes before "Famille", whatever order the server
    // gives.
    std::sort(books.begin(), books.end(), [](const auto &a, const auto &b) { return a.displayName < b.displayName; });
    QCOMPARE(books.size(), 2);
    QCOMPARE(books[0].displayName, QStringLiteral("Bureau"));
    QCOMPARE(books[0].url.path(), two[1].path());
    QCOMPARE(books[1].displayName, QStringLiteral("Famille"));
    QCOMPARE(books[1].url.path(), two[0].path());

    AddressBookRequest request;
    request.wanted = wanted == u"bureau-url" ? two[1].toString() : wanted;
    request.remembered = byKey.value(remembered);
    // Never creating here means that when no choice can be made, an error is the only outcome.
    request.create = CreateBook::Never;
    try {
        const QUrl got = FindAddressBook(c, s->root(), request);
        // Success is right only when `expected` names a book, and then it must be that book's
        // path.
        QVERIFY2(byKey.contains(expected), qPrintable(got.toString()));
        QCOMPARE(got.path(), byKey.value(expected).path());
    } catch (const ESyncError &e) {
        // An error is right only when `expected` is a message start, and then it must be a Choice
        // error that lists both books by name and address and carries both as choices.
        QVERIFY2(!byKey.contains(expected), qPrintable(e.message()));
        QCOMPARE(e.kind(), ESyncError::Choice);
        QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
        // The message names each one, with its address.
        for (const QUrl &u : two)
            QVERIFY2(e.message().contains(u.toDisplayString()), qPrintable(e.message()));
        QVERIFY(e.message().contains(u"Famille (") && e.message().contains(u"Bureau ("));
        QCOMPARE(e.choices().size(), 2);
    }
    // Asked to create: "Parlivre" beside them, once.
    request = {};
    request.create = CreateBook::Asked;
    const QUrl created = FindAddressBook(c, s->root(), request);
    QCOMPARE(FindAddressBook(c, s->root(), request).path(), created.path());
    QCOMPARE(c.discover(s->root()).size(), 3);
}

void TestSync::toolChoosesAddressBook_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    // "" means neither book may hold the line afterwards.
    QTest::addColumn<QString>("synced"); // the address book that takes the book: famille, bureau or ""
    QTest::addColumn<QString>("said");   // in the error output
    QTest::newRow("none chosen") << QStringList{} << 1 << "" << "Plusieurs carnets d'adresses sur";
    QTest::newRow("by name") << QStringList{"--carnet", "Bureau"} << 0 << "bureau" << "";
    QTest::newRow("by URL") << QStringList{"--carnet", "famille-url"} << 0 << "famille" << "";
    QTest::newRow("absent") << QStringList{"--carnet", "Vacances"} << 1 << ""
                            << "Le carnet d'adresses « Vacances » n'est pas sur";
    // The options before "then" make a first run; the second run gets no options, so it must use
    // the book remembered from the first.
    QTest::newRow("then remembered") << QStringList{"--carnet", "Bureau", "then", "none"} << 0 << "bureau" << "";
}

// The tool with and without --carnet, when the server has two address
// books: the error lists them (code 1) and changes nothing; the chosen one
// takes the book and is remembered for the next run.
void TestSync::toolChoosesAddressBook()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, synced);
    QFETCH(QString, said);
    DavServer *s = server(QStringLiteral("radicale"));
    const QList<QUrl> two = s->twoAddressBooks();
    const QHash<QString, QUrl> byKey{{QStringLiteral("famille"), two[0]}, {QStringLiteral("bureau"), two[1]}};
    Book b;
    const QList<QByteArray> lines{L("Martin Paul", "mobile", "06 11")};
    b.set(lines);
    // The tool reads the password from descriptor 0, so it is written to stdin, which is then
    // closed. A timeout or a crash gives -1 instead of an exit code. "famille-url" is swapped for
    // the first book's full address.
    const auto tool = [&](const QStringList &extra, QByteArray *error) {
        QProcess p;
        p.setProgram(QStringLiteral(PARLIVRE_CONTACTS_TOOL));
        QStringList args{QStringLiteral("synchroniser"), b.path(), s->root().toString(), QStringLiteral("--utilisateur"),
                         QString::fromLatin1(DavServer::OtherUser), QStringLiteral("--mot-de-passe-fd"),
                         QStringLiteral("0")};
        for (const QString &o : extra)
            args << (o == u"famille-url" ? two[0].toString() : o);
        p.setArguments(args);
        p.start();
        p.write(QByteArray(DavServer::Password) + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return -1;
        *error = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray error;
    const qsizetype then = options.indexOf(QStringLiteral("then"));
    // The first run must succeed. The options are then cleared, so the checked run has none.
    if (then >= 0) {
        QCOMPARE(tool(options.mid(0, then), &error), 0);
        options.clear();
    }
    QCOMPARE(tool(options, &error), exitCode);
    const QString text = QString::fromUtf8(error);
    // On error the output names both books with their addresses and points to --carnet.
    if (!said.isEmpty()) {
        QVERIFY2(text.contains(said), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Famille (%1)").arg(two[0].toDisplayString())), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Bureau (%1)").arg(two[1].toDisplayString())), qPrintable(text));
        QVERIFY2(text.contains(u"--carnet"), qPrintable(text));
    }
    // Only the book that was synced may hold the line; the other stays empty. The local book is
    // unchanged in every row, since the server adds nothing to it.
    for (auto it = byKey.cbegin(); it != byKey.cend(); ++it)
        QCOMPARE(serverLines(it.value(), DavServer::OtherUser), it.key() == synced ? lines : QList<QByteArray>{});
    QCOMPARE(b.lines(), lines);
}

void TestSync::toolWithoutSecretStore_data()
{
    // Empty means no --mot-de-passe-fd; the tool would then ask on a terminal, and under QProcess
    // it has none.
    QTest::addColumn<QByteArray>("password"); // written to the tool's input; "" = no descriptor given
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("from the descriptor") << QByteArray(DavServer::Password) << 0 << "est lu sur le descripteur 0.";
    // Exit code 7 is what a refused password gives; toolTrustsCertificate expects the same code.
    QTest::newRow("wrong one") << QByteArray("faux") << 7 << "refuse le nom d'utilisateur ou le mot de passe";
    QTest::newRow("no terminal") << QByteArray() << 2 << "Mot de passe attendu";
}

// No secret service on the desktop's bus (a bus address where nothing
// listens): the tool says the store is not available and takes the
// password from the descriptor, or the terminal it would ask on.
void TestSync::toolWithoutSecretStore()
{
    QFETCH(QByteArray, password);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    Book b;
    b.set({L("Martin Paul", "mobile", "06 11")});
    QTemporaryDir nobus;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable set in initTestCase is removed so that the tool tries the secret store. The bus
    // address names a socket in an empty temporary folder, where nothing listens.
    env.remove(QStringLiteral("PARLIVRE_NO_SECRET_STORE"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + nobus.filePath(QStringLiteral("bus")));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(PARLIVRE_CONTACTS_TOOL));
    QStringList args{QStringLiteral("synchroniser"), b.path(), col.toString(), QStringLiteral("--utilisateur"),
                     QString::fromLatin1(DavServer::User)};
    if (!password.isEmpty())
        args << QStringLiteral("--mot-de-passe-fd") << QStringLiteral("0");
    p.setArguments(args);
    p.start();
    // Written even when no descriptor is given: only a newline, which the tool does not read as
    // the password.
    p.write(password + '\n');
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(60000));
    const QString error = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY2(p.exitCode() == exitCode, qPrintable(error));
    // Every row, success included, first says that the store is unavailable.
    QVERIFY2(error.startsWith(u"parlivre-contacts : Le trousseau de mots de passe du bureau n'est pas disponible ("),
             qPrintable(error));
    QVERIFY2(error.contains(said), qPrintable(error));
    // One card on the server only when the run succeeded.
    QCOMPARE(serverLines(col).size(), exitCode == 0 ? 1 : 0);
}

void TestSync::untrustedCertificate_data()
{
    QTest::addColumn<QString>("trusted"); // "", "other" or "this"
    QTest::newRow("the system's trust only") << "";
    // A fingerprint of 64 'A' characters, which the server's certificate does not have.
    QTest::newRow("another certificate accepted") << "other";
    QTest::newRow("this certificate accepted") << "this";
}

// Radicale over https with a self-signed certificate: the synchronisation
// stops, naming the server and the problem, with the certificate's
// fingerprint, and the book is untouched; the certificate the user accepted
// (its fingerprint) is the one exception.
void TestSync::untrustedCertificate()
{
    QFETCH(QString, trusted);
    DavServer *s = tlsServer();
    if (!s)
        return;
    const QString fingerprint = fingerprintOf(s->certificatePath());
    // 32 SHA-256 bytes are 64 hex digits, and 31 separators between the byte pairs bring the
    // written form to 95 characters.
    QCOMPARE(fingerprint.size(), 95);
    const QUrl col = newTlsCollection(*s);
    Book b;
    const QList<QByteArray> lines{L("Martin Paul", "mobile", "06 11")};
    b.set(lines);
    DavClient c;
    c.setTrustedCertificate(trusted == u"this"    ? fingerprint
                            : trusted == u"other" ? QString(64, u'A')
                                                  : QString());
    // With this certificate trusted, the sync goes through and the one person becomes one card.
    if (trusted == u"this") {
        QCOMPARE(sync(b, col, false, &c).serverAdded, 1);
        QCOMPARE(c.listMembers(col).etags.size(), 1);
        return;
    }
    try {
        sync(b, col, false, &c);
        QFAIL("synchronised with an untrusted certificate");
    } catch (const ESyncError &e) {
        // The error carries the kind, the fingerprint and a message that names the https address
        // with the server's port.
        QCOMPARE(e.kind(), ESyncError::Certificate);
        QCOMPARE(e.fingerprint(), fingerprint);
        QVERIFY2(e.message().startsWith(QStringLiteral("Le certificat du serveur https://127.0.0.1:%1 n'est pas reconnu : "
                                                       "certificat auto-signé")
                                            .arg(s->port())),
                 qPrintable(e.message()));
        QVERIFY2(e.message().contains(fingerprint), qPrintable(e.message()));
    }
    // Stopped before any change: the book is as it was and no state file was written, so nothing
    // about this server is remembered.
    QCOMPARE(b.lines(), lines);
    QVERIFY(!QFile::exists(SyncState::pathFor(b.path())));
}

// The tool: the fingerprint in the error, --certificat to accept it,
// remembered for the book; another certificate is refused again.
void TestSync::toolTrustsCertificate()
{
    DavServer *s = tlsServer();
    if (!s)
        return;
    const QString first = fingerprintOf(s->certificatePath());
    const QUrl col = newTlsCollection(*s);
    Book b;
    b.set({L("Martin Paul", "mobile", "06 11")});
    const auto tool = [&](const QStringList &extra, QByteArray *error,
                          const QByteArray &password = QByteArray(DavServer::Password)) {
        QProcess p;
        p.setProgram(QStringLiteral(PARLIVRE_CONTACTS_TOOL));
        p.setArguments(QStringList{QStringLiteral("synchroniser"), b.path(), col.toString(), QStringLiteral("--utilisateur"),
                                   QString::fromLatin1(DavServer::User), QStringLiteral("--mot-de-passe-fd"),
                                   QStringLiteral("0")}
                       + extra);
        p.start();
        p.write(password + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return -1;
        *error = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    QByteArray error;
    // Exit code 7 for the untrusted certificate. The output gives the fingerprint and the whole
    // --certificat option to type. No state file is written yet.
    QCOMPARE(tool({}, &error), 7);
    QVERIFY2(error.contains(first.toLatin1()) && error.contains("--certificat " + first.toLatin1()), error.constData());
    QVERIFY(!QFile::exists(SyncState::pathFor(b.path())));
    // Exit code 1 for a value that is not a fingerprint.
    QCOMPARE(tool({QStringLiteral("--certificat"), QStringLiteral("pas une empreinte")}, &error), 1);
    // Trusted, then refused for a wrong password: the trust given is kept,
    // the next run does not stop at the certificate again.
    QCOMPARE(tool({QStringLiteral("--certificat"), first}, &error, "pas le bon"), 7);
    QVERIFY2(!error.contains("--certificat"), error.constData());
    QCOMPARE(SyncState::load(SyncState::pathFor(b.path())).certificate, first);
    // Without --certificat and still with the wrong password, the remembered trust is used: the
    // run stops at the password, not at the certificate.
    QCOMPARE(tool({}, &error, "pas le bon"), 7);
    QVERIFY2(!error.contains("--certificat"), error.constData());
    // Accepted in the written form or as plain lower-case hex.
    QCOMPARE(tool({QStringLiteral("--certificat"), first.toLower().remove(u':')}, &error), 0);
    QCOMPARE(SyncState::load(SyncState::pathFor(b.path())).certificate, first);
    // The remembered fingerprint alone is now enough for a full sync.
    QCOMPARE(tool({}, &error), 0);

    // The server's certificate changes: refused again, its new fingerprint
    // shown; the one accepted before stays as it was.
    s->stop();
    // The server is stopped, given a new certificate and started again. Both calls return an empty
    // string on success.
    QCOMPARE(s->newCertificate(), QString());
    QCOMPARE(s->start(), QString());
    const QString second = fingerprintOf(s->certificatePath());
    QVERIFY(second != first);
    // Refused with the new fingerprint shown. The trust stored for the old certificate is not
    // replaced.
    QCOMPARE(tool({}, &error), 7);
    QVERIFY2(error.contains(second.toLatin1()), error.constData());
    QCOMPARE(SyncState::load(SyncState::pathFor(b.path())).certificate, first);
}

void TestSync::twoWay_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QList<QByteArray>>("expected");
    const QByteArray a1 = L("Martin Paul", "mobile", "06 11 11 11 11");
    const QByteArray b1 = L("Durand Zoé", "bureau", "01 22 22 22 22");
    // Each change is run against both servers. The expected lines are sorted once here, to match
    // Book::lines().
    for (const char *kind : {"radicale", "xandikos"}) {
        const auto row = [&](const char *change, const QList<QByteArray> &expected) {
            QTest::addRow("%s %s", kind, change) << kind << change << sorted(expected);
        };
        row("none", {a1, b1});
        row("local add", {a1, b1, L("Petit Léa", "", "03 33")});
        row("local second number", {a1, b1, L("Martin Paul", "domicile", "04 44")});
        row("local edit", {L("Martin Paul", "mobile", "06 99 99 99 99"), b1});
        row("local delete", {b1});
        row("server add", {a1, b1, L("Blanc Éric", "mobile", "05 55")});
        row("server edit", {L("Martin Paul", "mobile", "06 12 34 56 78"), b1});
        row("server delete", {b1});
        // Both sides edit the same number: both versions are kept, as two lines of one person, and
        // the summary counts one conflict.
        row("both edit", {L("Martin Paul", "mobile", "06 99 99 99 99"), L("Martin Paul", "mobile", "06 12 34 56 78"), b1});
        // An edit on one side wins over a delete on the other, in both directions.
        row("local delete server edit", {L("Martin Paul", "mobile", "06 12 34 56 78"), b1});
        row("server delete local edit", {L("Martin Paul", "mobile", "06 99 99 99 99"), b1});
        // Notes rows leave the lines as they were; only the notes travel.
        row("local notes", {a1, b1});
        row("server notes", {a1, b1});
    }
}

// After a first synchronisation, one side changes, and after the next one
// both sides hold the expected entries, a second synchronisation has
// nothing left to do, and every person is one card.
void TestSync::twoWay()
{
    QFETCH(QString, kind);
    QFETCH(QString, change);
    QFETCH(QList<QByteArray>, expected);
    DavServer *s = server(kind);
    const QUrl col = newCollection(*s);
    Book b;
    const QByteArray a1 = L("Martin Paul", "mobile", "06 11 11 11 11");
    const QByteArray b1 = L("Durand Zoé", "bureau", "01 22 22 22 22");
    b.set({a1, b1});
    // The first sync puts both persons on the server as two new cards.
    SyncSummary first = sync(b, col);
    QCOMPARE(first.serverAdded, 2);
    QCOMPARE(serverLines(col), sorted({a1, b1}));

    const QByteArray a2 = L("Martin Paul", "mobile", "06 99 99 99 99");
    if (change == u"local add")
        b.add(L("Petit Léa", "", "03 33"));
    if (change == u"local second number")
        b.add(L("Martin Paul", "domicile", "04 44"));
    // Changes are picked by prefix and by name, so "both edit" gets the local and the server edit.
    // "local delete" also covers "local delete server edit", and "server delete" also covers
    // "server delete local edit".
    if (change.startsWith(u"local edit") || change == u"both edit" || change == u"server delete local edit")
        b.set({a2, b1});
    if (change.startsWith(u"local delete"))
        b.remove(a1);
    if (change == u"local notes")
        b.setNotes("Martin Paul", QStringLiteral("Code porte : 1234\nÉtage 2"));
    if (change == u"server add")
        serverPut(col, QStringLiteral("%1blanc.vcf").arg(col.path()),
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:blanc\r\nFN:Blanc Éric\r\nN:Blanc;Éric;;;\r\n"
                  "TEL;TYPE=CELL:05 55\r\nEND:VCARD\r\n");
    if (change.startsWith(u"server edit") || change == u"both edit" || change == u"local delete server edit")
        serverEditNumber(col, "Martin Paul", "06 11 11 11 11", "06 12 34 56 78");
    if (change.startsWith(u"server delete"))
        serverDelete(col, hrefOf(col, "Martin Paul"));
    if (change == u"server notes") {
        const QString href = hrefOf(col, "Martin Paul");
        QByteArray card = cards(col).value(href);
        // In the vCard text, "\," is an escaped comma. The book must get "Vu au salon, 2024" back
        // without the backslash.
        card.replace("END:VCARD", "NOTE:Vu au salon\\, 2024\r\nEND:VCARD");
        serverPut(col, href, card);
    }

    const SyncSummary second = sync(b, col);
    QCOMPARE(b.lines(), expected);
    QCOMPARE(serverLines(col), expected);
    if (change == u"both edit")
        QCOMPARE(second.conflicts, 1);
    if (change == u"local notes") {
        // A line break in the book's notes is written into the card as the escaped "\n".
        QVERIFY(cards(col).value(hrefOf(col, "Martin Paul")).contains("NOTE:Code porte : 1234\\n"));
    }
    if (change == u"server notes")
        QCOMPARE(b.notes("Martin Paul"), QStringLiteral("Vu au salon, 2024"));
    // One card per person.
    QSet<QByteArray> names;
    for (const QByteArray &l : expected)
        names.insert(EntryName(l));
    QCOMPARE(cards(col).size(), names.size());
    // Nothing left to do.
    const SyncSummary third = sync(b, col);
    QVERIFY2(third.nothing(), qPrintable(third.text()));
    QCOMPARE(b.lines(), expected);
}

void TestSync::firstSyncMerges_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("radicale") << "radicale";
    QTest::newRow("xandikos") << "xandikos";
}

// A book and an address book that both hold entries: merged, the same
// name and number once, nothing replaced.
void TestSync::firstSyncMerges()
{
    QFETCH(QString, kind);
    DavServer *s = server(kind);
    const QUrl col = newCollection(*s);
    // The server starts with Martin Paul's mobile, the same person and number as in the book, and
    // with a vCard 4 card whose number is a tel: URI.
    serverPut(col, col.path() + QStringLiteral("a.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Martin Paul\r\nTEL;TYPE=CELL:06 11\r\nEND:VCARD\r\n");
    serverPut(col, col.path() + QStringLiteral("c.vcf"),
              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:c\r\nFN:Nguyễn Văn Anh\r\nTEL;VALUE=uri:tel:+48-22-123\r\nEND:VCARD\r\n");
    Book b;
    // Martin Paul has two numbers locally. Only "06 11" is also on the server, so the merge must
    // give that line once, not twice.
    b.set({L("Martin Paul", "mobile", "06 11"), L("Martin Paul", "", "07 77"), L("Durand Zoé", "", "01 22")});
    sync(b, col);
    // The Nguyễn card comes into the book as a line with the name shown here and the number
    // without its "tel:" prefix.
    const QList<QByteArray> expected = sorted({L("Martin Paul", "mobile", "06 11"), L("Martin Paul", "", "07 77"),
                                               L("Durand Zoé", "", "01 22"), L("Nguyên Van Anh", "", "+48-22-123")});
    QCOMPARE(b.lines(), expected);
    QCOMPARE(serverLines(col), expected);
    // Three persons make three cards: Martin Paul's two numbers share one.
    QCOMPARE(cards(col).size(), 3);
    QVERIFY(sync(b, col).nothing());
}

// A card from another address book (photo, unknown properties, a name too
// long for the line) keeps everything on the server when only its number
// is edited in the book.
void TestSync::foreignCardKeptWhole()
{
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    // A folded PHOTO property: its second line begins with a space.
    const QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////\r\n"
                             " ///////////////////////////////////////////////////////////////////////8=\r\n";
    const QByteArray card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:long-1\r\n"
                            "FN:Jean-Baptiste de La Fontaine-Saint-Exupéry\r\n"
                            "N:de La Fontaine-Saint-Exupéry;Jean-Baptiste;;;\r\n"
                            + photo
                            + "X-SOCIALPROFILE;TYPE=mastodon:https://exemple.social/@jb\r\n"
                              "EMAIL;TYPE=HOME:jb@exemple.fr\r\n"
                              "item1.TEL;TYPE=CELL:+33 (0)6 12 34 56 78 99\r\nitem1.X-ABLabel:_$!<Mobile>!$_\r\n"
                              "TEL;TYPE=WORK:01 40 00 00 00\r\n"
                              "END:VCARD\r\n";
    serverPut(col, col.path() + QStringLiteral("long.vcf"), card);
    Book b;
    // An empty book imports the card. Its two TEL properties give two lines.
    sync(b, col);
    const QList<QByteArray> lines = b.lines();
    QCOMPARE(lines.size(), 2);
    const QByteArray name = EntryName(lines.first());
    QCOMPARE(name, QByteArray("La Fontaine-Saint-Exup")); // fitted as on import: the family name first
    // Nothing changed here: the card stays as it was.
    QVERIFY(sync(b, col).nothing());
    // The server keeps the card in its own form (Radicale orders and folds
    // it again): what it holds now is what must stay.
    const QByteArray before = cards(col).value(col.path() + QStringLiteral("long.vcf"));
    QVERIFY(before.contains("PHOTO"));

    QList<QByteArray> edited;
    // Only the work number line changes. It keeps the fitted name and remark, so the book still
    // fits the same card.
    for (const QByteArray &l : lines)
        edited << (EntryNumber(l) == "01 40 00 00 00" ? BuildEntryLine(name, EntryRemark(l), "01 40 00 00 01") : l);
    b.set(edited);
    const SyncSummary s2 = sync(b, col);
    QCOMPARE(s2.serverChanged, 1);
    const QByteArray after = cards(col).value(col.path() + QStringLiteral("long.vcf"));
    // Every line but the edited number's, unfolded, as it was.
    const auto unfolded = [](QByteArray text) {
        text.replace("\r\n", "\n").replace("\n ", "");
        QSet<QByteArray> lines;
        for (const QByteArray &l : text.split('\n'))
            if (!l.contains("01 40 00 00") && !l.startsWith("REV:"))
                lines.insert(l);
        return lines;
    };
    QCOMPARE(unfolded(after), unfolded(before));
    QVERIFY(after.contains("FN:Jean-Baptiste de La Fontaine-Saint-Exupéry"));
    QVERIFY(after.contains("PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ"));
    QVERIFY(after.contains(":01 40 00 00 01"));
    QVERIFY(!after.contains("01 40 00 00 00"));
    QVERIFY(sync(b, col).nothing());
}

void TestSync::faults_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<int>("kind");
    // A negative kind checks the outcome rather than an error kind. -1: a problem reported for one
    // card, with no error. -2: no error at all. -3: either Network or Protocol.
    QTest::newRow("403 on PUT") << int(FaultProxy::Status) << 403 << QByteArray("PUT") << -1;
    QTest::newRow("500 on PUT") << int(FaultProxy::Status) << 500 << QByteArray("PUT") << int(ESyncError::Server);
    QTest::newRow("507 on PUT") << int(FaultProxy::Status) << 507 << QByteArray("PUT") << int(ESyncError::Full);
    QTest::newRow("500 on listing") << int(FaultProxy::Status) << 500 << QByteArray("REPORT") << -2;
    QTest::newRow("404 collection") << int(FaultProxy::Status) << 404 << QByteArray("REPORT") << int(ESyncError::NotFound);
    // No verb: the 401 applies to whatever request comes first.
    QTest::newRow("401") << int(FaultProxy::Status) << 401 << QByteArray() << int(ESyncError::Auth);
    QTest::newRow("dropped") << int(FaultProxy::Drop) << 0 << QByteArray("PUT") << int(ESyncError::Network);
    QTest::newRow("partial") << int(FaultProxy::Partial) << 0 << QByteArray("REPORT") << -3;
    QTest::newRow("slow") << int(FaultProxy::Hang) << 0 << QByteArray("PUT") << int(ESyncError::Timeout);
    QTest::newRow("malformed XML") << int(FaultProxy::BadXml) << 0 << QByteArray("REPORT") << int(ESyncError::Protocol);
}

// A failing server: a French message, the book as it was, and the next
// synchronisation finishes the work without duplicates or losses.
void TestSync::faults()
{
    QFETCH(int, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, verb);
    QFETCH(int, kind);
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    serverPut(col, col.path() + QStringLiteral("srv.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:srv\r\nFN:Serveur Sam\r\nTEL:09 99\r\nEND:VCARD\r\n");
    Book b;
    // Three local persons and one server card. When the failure ends, the server must hold four
    // cards, each once.
    const QList<QByteArray> mine = {L("Martin Paul", "", "06 11"), L("Durand Zoé", "", "01 22"), L("Petit Léa", "", "03 33")};
    b.set(mine);
    FaultProxy proxy(s->port());
    // The second PUT fails: one card went, the others did not.
    // Dropped and cut answers everywhere: Qt Network tries a request again
    // once when its connection closes early.
    const int times = fault == FaultProxy::Drop || fault == FaultProxy::Partial ? -1 : 1;
    // The fourth field is 1 for PUT and 0 otherwise; see the comment above on the second PUT.
    proxy.setRule({verb, FaultProxy::Fault(fault), status, verb == "PUT" ? 1 : 0, times});
    DavClient c;
    // 1.5 s so the slow row reaches its timeout quickly.
    c.setTimeout(1500);
    QString message;
    SyncSummary summary;
    try {
        credentials(c);
        // Set again because credentials() has just set the timeout back to 20 s.
        c.setTimeout(1500);
        OpenBook book(b.data());
        book.open(b.path());
        SyncOptions o;
        // Through the proxy, so the rule applies to this synchronisation's requests.
        o.collection = through(col, proxy.port());
        summary = SyncOpenBook(book, c, o, OpenBook::SaveKind::Closing);
    } catch (const ESyncError &e) {
        message = e.message();
        // A non-negative kind must match the thrown error exactly.
        if (kind >= 0)
            QCOMPARE(int(e.kind()), kind);
        if (kind == -3) // cut short: the connection or the XML
            QVERIFY(e.kind() == ESyncError::Network || e.kind() == ESyncError::Protocol);
    }
    if (kind == -1) {
        // 403 on one card: named, the others synchronised.
        QVERIFY(message.isEmpty());
        QCOMPARE(summary.problems.size(), 1);
        QVERIFY2(summary.problems.first().contains(u"interdit"), qPrintable(summary.problems.first()));
    } else if (kind == -2) {
        // No sync-collection: the ETags of every member instead.
        QVERIFY2(message.isEmpty(), qPrintable(message));
    } else {
        // Any thrown error leaves the book as it was on disk.
        QVERIFY(!message.isEmpty());
        QCOMPARE(b.lines(), sorted(mine));
    }
    // The next synchronisation, with a working server, finishes the work.
    proxy.setRule({});
    sync(b, through(col, proxy.port()));
    const QList<QByteArray> all = sorted(QList<QByteArray>(mine) << L("Serveur Sam", "", "09 99"));
    QCOMPARE(b.lines(), all);
    QCOMPARE(serverLines(col), all);
    QCOMPARE(cards(col).size(), 4);
    QVERIFY(sync(b, through(col, proxy.port())).nothing());
}

// A card changed by another client between the listing and the PUT: the
// server refuses the write (412), the card is read again and both versions
// are kept.
void TestSync::preconditionFailedIsMerged()
{
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    Book b;
    b.set({L("Martin Paul", "", "06 11")});
    FaultProxy proxy(s->port());
    // The first sync, with no fault, puts the card on the server. The local number then changes,
    // so the next sync must PUT it.
    sync(b, through(col, proxy.port()));
    b.set({L("Martin Paul", "", "06 22")});
    bool done = false;
    // Runs before the proxy forwards a request. The first PUT triggers a direct server edit to "06
    // 33", so the card's version changes just before the book's write arrives. The flag keeps
    // later PUTs, such as the one after the merge, unchanged.
    proxy.beforeForward = [&](const QByteArray &verb) {
        if (verb == "PUT" && !done) {
            done = true;
            serverEditNumber(col, "Martin Paul", "06 11", "06 33");
        }
    };
    const SyncSummary r = sync(b, through(col, proxy.port()));
    QVERIFY(done);
    // The refused write is settled as a conflict, not reported as a problem, and both numbers end
    // up on both sides.
    QVERIFY2(r.problems.isEmpty(), qPrintable(r.text()));
    QCOMPARE(r.conflicts, 1);
    const QList<QByteArray> both = sorted({L("Martin Paul", "", "06 22"), L("Martin Paul", "", "06 33")});
    QCOMPARE(b.lines(), both);
    QCOMPARE(serverLines(col), both);
    QVERIFY(sync(b, through(col, proxy.port())).nothing());
}

// A sync token the server no longer knows: every card is compared again.
void TestSync::invalidTokenResyncs()
{
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    Book b;
    b.set({L("Martin Paul", "", "06 11"), L("Durand Zoé", "", "01 22")});
    sync(b, col);
    const QString statePath = SyncState::pathFor(b.path());
    QFile f(statePath);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The state file is JSON with a "token" key. It must hold a token after the first sync, and is
    // then given a token the server never issued.
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QVERIFY(!o.value(QStringLiteral("token")).toString().isEmpty());
    o.insert(QStringLiteral("token"), QStringLiteral("http://radicale.org/ns/sync/0000000000000000"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
    f.close();
    // A change the sync can find only by comparing the cards again, since the stored token is no
    // use now.
    serverEditNumber(col, "Durand Zoé", "01 22", "01 23");
    const SyncSummary r = sync(b, col);
    // Exactly the changed person reaches the book, and the server still holds two cards, with no
    // duplicates.
    QCOMPARE(r.bookChanged, 1);
    QCOMPARE(b.lines(), sorted({L("Martin Paul", "", "06 11"), L("Durand Zoé", "", "01 23")}));
    QCOMPARE(cards(col).size(), 2);
}

void TestSync::dryRunChangesNothing()
{
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    serverPut(col, col.path() + QStringLiteral("srv.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:srv\r\nFN:Serveur Sam\r\nTEL:09 99\r\nEND:VCARD\r\n");
    Book b;
    b.set({L("Martin Paul", "", "06 11")});
    // A dry run still counts what would be done (one card up, one line down), yet the book, the
    // server and the state file stay as they were.
    const SyncSummary r = sync(b, col, true);
    QCOMPARE(r.serverAdded, 1);
    QCOMPARE(r.bookAdded, 1);
    QCOMPARE(b.lines(), QList<QByteArray>{L("Martin Paul", "", "06 11")});
    QCOMPARE(cards(col).size(), 1);
    QVERIFY(!QFile::exists(SyncState::pathFor(b.path())));
}

void TestSync::killedToolResyncs_data()
{
    QTest::addColumn<QByteArray>("verb");
    // How many requests of that verb the proxy has counted when the tool is killed.
    QTest::addColumn<int>("at");
    QTest::newRow("listing") << QByteArray("REPORT") << 1;
    QTest::newRow("first PUT") << QByteArray("PUT") << 1;
    QTest::newRow("tenth PUT") << QByteArray("PUT") << 10;
    // 25 persons make 25 cards, so the 25th PUT is the last one.
    QTest::newRow("last PUT") << QByteArray("PUT") << 25;
}

// The tool killed in the middle of a synchronisation (a request on its
// way): the next run finishes the work, without duplicates or losses.
void TestSync::killedToolResyncs()
{
    QFETCH(QByteArray, verb);
    QFETCH(int, at);
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    QList<QByteArray> mine;
    // Two-digit numbers, "Personne 00" to "Personne 24", keep the names distinct and easy to sort.
    for (int i = 0; i < 25; ++i)
        mine << L(qPrintable(QStringLiteral("Personne %1").arg(i, 2, 10, QLatin1Char('0'))), "", "01 02 03");
    // A second number for Personne 00, so 26 lines belong to 25 persons.
    mine << L("Personne 00", "bureau", "09 09");
    // Five server cards, "Serveur 0" to "Serveur 4", each with its own number.
    for (int i = 0; i < 5; ++i)
        serverPut(col, col.path() + QStringLiteral("srv%1.vcf").arg(i),
                  QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nUID:srv%1\r\nFN:Serveur %1\r\nTEL:05 0%1\r\nEND:VCARD\r\n")
                      .arg(i)
                      .toUtf8());
    Book b;
    b.set(mine);
    FaultProxy proxy(s->port());
    const QString address = through(col, proxy.port()).toString();
    // The password is written to stdin but the channel is not closed. The test then waits on the
    // finished signal.
    const auto tool = [&](QProcess &p) {
        p.setProgram(QStringLiteral(PARLIVRE_CONTACTS_TOOL));
        p.setArguments({QStringLiteral("synchroniser"), b.path(), address, QStringLiteral("--utilisateur"),
                        QString::fromLatin1(DavServer::User), QStringLiteral("--mot-de-passe-fd"), QStringLiteral("0")});
        p.start();
        QVERIFY(p.waitForStarted());
        p.write(QByteArray(DavServer::Password) + '\n');
    };
    QProcess victim;
    bool killed = false;
    // Kills the first run from inside the proxy's hook, when the counted requests of that verb
    // reach `at`, so the tool dies with that request on its way.
    proxy.beforeForward = [&](const QByteArray &v) {
        if (v == verb && proxy.requests(v) == at && !killed) {
            killed = true;
            victim.kill();
        }
    };
    tool(victim);
    QSignalSpy ended(&victim, &QProcess::finished);
    QVERIFY(ended.wait(60000));
    QVERIFY(killed);
    // A killed process ends with CrashExit, not with an exit code.
    QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
    // The second run is not killed.
    proxy.beforeForward = nullptr;

    QProcess again;
    tool(again);
    QSignalSpy ended2(&again, &QProcess::finished);
    QVERIFY(ended2.wait(60000));
    QVERIFY2(again.exitCode() == 0, again.readAllStandardError().constData());
    QList<QByteArray> all = mine;
    for (int i = 0; i < 5; ++i)
        all << L(qPrintable(QStringLiteral("Serveur %1").arg(i)), "", qPrintable(QStringLiteral("05 0%1").arg(i)));
    QCOMPARE(b.lines(), sorted(all));
    QCOMPARE(serverLines(col), sorted(all));
    // 25 persons from the book and 5 from the server make 30 cards: no duplicate and nothing lost
    // after the interrupted run.
    QCOMPARE(cards(col).size(), 30);
    QVERIFY(sync(b, through(col, proxy.port())).nothing());
}

void TestSync::serverEmptiedIsAsked_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("radicale") << "radicale";
    QTest::newRow("xandikos") << "xandikos";
}

// Every card deleted elsewhere (a phone reset, a wrong account): the
// synchronisation stops before deleting anything, naming the count and the
// side; with the user's word the book loses them, but they stay in a vCard
// file of the state folder with their notes, the backup keeps their
// entries, and their notes files go only then.
void TestSync::serverEmptiedIsAsked()
{
    QFETCH(QString, kind);
    DavServer *s = server(kind);
    const QUrl col = newCollection(*s);
    Book b;
    QList<QByteArray> mine;
    for (int i = 0; i < 12; ++i)
        mine << L(qPrintable(QStringLiteral("Personne %1").arg(i, 2, 10, QLatin1Char('0'))), "", "01 02 03");
    b.set(mine);
    b.setNotes("Personne 03", QStringLiteral("Code porte : 1234"));
    QCOMPARE(sync(b, col).serverAdded, 12);
    // Deletes every card directly, as another client emptying the address book would.
    for (const QString &href : cards(col).keys())
        serverDelete(col, href);

    // The guard's message gives the count of 12 persons and the side that is empty.
    try {
        sync(b, col);
        QFAIL("no guard");
    } catch (const ESyncGuard &e) {
        QCOMPARE(e.message(), QStringLiteral("Le carnet d'adresses du serveur est vide alors que le bottin contient 12 "
                                             "personnes : la synchronisation les supprimerait du bottin."));
    }
    try {
        // The guard holds in a dry run too.
        sync(b, col, true);
        QFAIL("no guard in a dry run");
    } catch (const ESyncGuard &) {
    }
    // Both refusals leave the lines and the notes as they were.
    QCOMPARE(b.lines(), sorted(mine));
    QCOMPARE(b.notes("Personne 03"), QStringLiteral("Code porte : 1234"));

    // acceptDeletions is the only way through the guard. All 12 persons go, and the notes file
    // goes with them.
    const SyncSummary done = sync(b, col, false, nullptr, true);
    QCOMPARE(done.bookDeleted, 12);
    QCOMPARE(b.lines(), QList<QByteArray>());
    QCOMPARE(b.notes("Personne 03"), QStringLiteral("<none>"));
    // Kept: the vCard file the summary names, the backup.
    QVERIFY2(done.text().contains(done.keptIn) && !done.keptIn.isEmpty(), qPrintable(done.text()));
    QFile kept(done.keptIn);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The kept vCard file must not be readable by group or others.
    QCOMPARE(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const QByteArray vcf = kept.readAll();
    // Every deleted person is in the file, the notes included, and the backup next to the book
    // still holds the old lines.
    QCOMPARE(vcf.count("BEGIN:VCARD"), 12);
    QVERIFY(vcf.contains("NOTE:Code porte : 1234"));
    QCOMPARE(sorted(SplitBook(ReadWholeFile(BackupName(b.path()))).lines), sorted(mine));
    QVERIFY(sync(b, col).nothing());
}

// The book emptied (0 bytes beside its backup): the tool refuses as the
// importer does (code 6); forced, the guard refuses (code 8); only both
// options empty the server.
void TestSync::bookEmptiedIsRefused()
{
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    Book b;
    QList<QByteArray> mine;
    for (int i = 0; i < 30; ++i)
        mine << L(qPrintable(QStringLiteral("Personne %1").arg(i, 2, 10, QLatin1Char('0'))), "", "01 02 03");
    b.set(mine);
    QCOMPARE(sync(b, col).serverAdded, 30);
    {
        QFile f(b.path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }
    const auto tool = [&](const QStringList &options, QString *error) {
        QProcess p;
        p.setProgram(QStringLiteral(PARLIVRE_CONTACTS_TOOL));
        p.setArguments(QStringList{QStringLiteral("synchroniser"), b.path(), col.toString(),
                                   QStringLiteral("--utilisateur"), QString::fromLatin1(DavServer::User),
                                   QStringLiteral("--mot-de-passe-fd"), QStringLiteral("0")}
                       + options);
        p.start();
        p.write(QByteArray(DavServer::Password) + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(60000))
            return -1;
        *error = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString error;
    // Exit code 6 without options, with the count of numbers on each side. The server keeps its 30
    // cards.
    QCOMPARE(tool({}, &error), 6);
    QVERIFY2(error.contains(u"contient 30 numéro(s), le bottin seulement 0"), qPrintable(error));
    QCOMPARE(cards(col).size(), 30);
    // --forcer gets past that check, but the empty-book guard stops the run with code 8 and names
    // --accepter-suppressions. Nothing is deleted.
    QCOMPARE(tool({QStringLiteral("--forcer")}, &error), 8);
    QVERIFY2(error.contains(u"Le bottin est vide alors que le carnet d'adresses du serveur contient 30 personnes")
                 && error.contains(u"--accepter-suppressions"),
             qPrintable(error));
    QCOMPARE(cards(col).size(), 30);
    // With --essai as well, the guard still gives 8.
    QCOMPARE(tool({QStringLiteral("--forcer"), QStringLiteral("--essai")}, &error), 8);
    // Only --forcer and --accepter-suppressions together empty the server.
    QCOMPARE(tool({QStringLiteral("--forcer"), QStringLiteral("--accepter-suppressions")}, &error), 0);
    QCOMPARE(cards(col).size(), 0);
}

// vdirsyncer, a client written elsewhere, copies the address book into a
// folder of .vcf files: it reads every card Parlivre wrote, and a card it
// changes comes into the book.
void TestSync::vdirsyncerReadsAndWrites()
{
    const QString vdirsyncer = QStandardPaths::findExecutable(QStringLiteral("vdirsyncer"));
    if (vdirsyncer.isEmpty())
        QSKIP("vdirsyncer absent");
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    Book b;
    // Two numbers for Martin Paul and notes with a semicolon, so vdirsyncer must keep one card
    // with several TEL lines and the note text.
    b.set({L("Martin Paul", "mobile", "06 11"), L("Martin Paul", "bureau", "01 40"), L("Durand Zoé", "", "02 22")});
    b.setNotes("Martin Paul", QStringLiteral("Code : 1234; étage 2"));
    sync(b, col);

    QTemporaryDir dir;
    QDir().mkpath(dir.path() + QStringLiteral("/vcf"));
    QFile cfg(dir.path() + QStringLiteral("/config"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    // A filesystem storage paired with the CardDAV collection. "collections = null" pairs the one
    // collection named by the url, with no discovery of others.
    cfg.write(QStringLiteral("[general]\nstatus_path = \"%1/status/\"\n"
                             "[pair pb]\na = \"pb_local\"\nb = \"pb_remote\"\ncollections = null\n"
                             "[storage pb_local]\ntype = \"filesystem\"\npath = \"%1/vcf/\"\nfileext = \".vcf\"\n"
                             "[storage pb_remote]\ntype = \"carddav\"\nurl = \"%2\"\nusername = \"%3\"\npassword = \"%4\"\n")
                  .arg(dir.path(), col.toString(), QString::fromLatin1(DavServer::User),
                       QString::fromLatin1(DavServer::Password))
                  .toUtf8());
    cfg.close();
    // Runs vdirsyncer with output and errors merged, so a non-zero exit shows all of its output.
    const auto run = [&](const QStringList &args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(vdirsyncer, QStringList{QStringLiteral("-c"), cfg.fileName()} + args);
        QVERIFY(p.waitForStarted());
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    };
    run({QStringLiteral("discover")});
    run({QStringLiteral("sync")});
    QDir vcf(dir.path() + QStringLiteral("/vcf"));
    const QStringList files = vcf.entryList({QStringLiteral("*.vcf")}, QDir::Files);
    // Three lines for two persons make two files.
    QCOMPARE(files.size(), 2);
    QList<QByteArray> lines;
    QString martin;
    for (const QString &f : files) {
        QFile file(vcf.filePath(f));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        const CardPerson cp = ReadPersonCard(text);
        // Every card carries a UID that vdirsyncer kept in the file.
        QVERIFY(!cp.uid.isEmpty());
        QVERIFY(text.contains("UID:" + cp.uid.toUtf8()));
        lines += cp.person.lines;
        if (cp.person.name == "Martin Paul") {
            QCOMPARE(cp.person.notes, QStringLiteral("Code : 1234; étage 2"));
            martin = vcf.filePath(f);
        }
    }
    QCOMPARE(sorted(lines), b.lines());

    // A change made in the folder goes to the server through vdirsyncer,
    // then into the book.
    QFile m(martin);
    QVERIFY(m.open(QIODevice::ReadOnly));
    QByteArray text = m.readAll();
    m.close();
    QVERIFY(text.contains(":06 11"));
    // Changes the mobile number in the local file. vdirsyncer's next sync sends it to the server,
    // and Parlivre's sync then brings it into the book as one changed line.
    text.replace(":06 11", ":06 12");
    QVERIFY(m.open(QIODevice::WriteOnly | QIODevice::Truncate));
    m.write(text);
    m.close();
    run({QStringLiteral("sync")});
    const SyncSummary r = sync(b, col);
    QCOMPARE(r.bookChanged, 1);
    QCOMPARE(b.lines(), sorted({L("Martin Paul", "mobile", "06 12"), L("Martin Paul", "bureau", "01 40"),
                                L("Durand Zoé", "", "02 22")}));
}

void TestSync::wholeNamesOnAnotherComputer_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("notes");
    // 21 and 22 characters. Both agree on their first 20, "Marie-Bérénice Lévêq", which is the
    // name the notes are stored under.
    const QString n21 = QStringLiteral("Marie-Bérénice Lévêqu"), n22 = QStringLiteral("Marie-Bérénice Lévêque");
    QTest::newRow("21 characters") << QStringList{n21} << false;
    QTest::newRow("21 characters, notes") << QStringList{n21} << true;
    QTest::newRow("22 characters") << QStringList{n22} << false;
    QTest::newRow("22 characters, notes") << QStringList{n22} << true;
    QTest::newRow("both, one notes file") << QStringList{n21, n22} << true;
}

void TestSync::wholeNamesOnAnotherComputer()
{
    QFETCH(QStringList, names);
    QFETCH(bool, notes);
    DavServer *s = server(QStringLiteral("radicale"));
    const QUrl col = newCollection(*s);
    Book first, second;
    QList<QByteArray> lines;
    for (const QString &n : names)
        lines << BuildEntryLine(Cp1252::encode(n), "bureau", "01 23 45 67 8" + QByteArray::number(lines.size()));
    first.set(lines);
    if (notes)
        first.setNotes("Marie-Bérénice Lévêq", QStringLiteral("Code : 1234\nÉtage 2"));
    sync(first, col);
    QString onServer;
    // CRLF becomes LF so each FN can be looked for between two line breaks: the whole name, not a
    // cut one.
    for (const QByteArray &card : cards(col))
        onServer += QString::fromUtf8(card).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QString &n : names)
        QVERIFY2(onServer.contains(QStringLiteral("\nFN:") + n + u'\n'), qPrintable(onServer));

    // A second, empty book plays the other computer. It must get the same lines, and the notes
    // under the 20-character name only when the row wrote them.
    sync(second, col);
    QCOMPARE(second.lines(), first.lines());
    QCOMPARE(second.notes("Marie-Bérénice Lévêq"), notes ? QStringLiteral("Code : 1234\nÉtage 2") : QStringLiteral("<none>"));
    // Afterwards, neither computer has anything left to synchronise.
    QVERIFY(sync(first, col).nothing());
    QVERIFY(sync(second, col).nothing());
}

// The tests run without a GUI application. The moc include is needed because TestSync is declared
// with Q_OBJECT in this .cpp file.
QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
