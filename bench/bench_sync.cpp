// Synchronisation against a real Radicale (or Xandikos) server started here, next to
// vdirsyncer doing the same work on its own collection in the same run:
//   first:       a book of N entries to an empty address book;
//   ten changes: 10 entries changed in the book (in the .vcf folder for
//                vdirsyncer), then synchronised;
//   nothing:     a synchronisation with nothing changed.
// Wall time, in seconds: both sides wait on the same server.
// Radicale checks the UID of every new card against all the cards of the
// collection, under its write lock: a first synchronisation is quadratic in
// the number of cards for any client, and the client waits on the server
// almost all the time (a few ms between a response and the next request).
// Its writes are fsync'ed: other disk work on the machine shows in both.
// The first synchronisation is measured in ROUNDS rounds, each client in
// turn on a new collection (Parlivre with a new copy of the book), so that
// the server warming up or the machine getting busier weighs on both.
// usage: bench_sync [entries] [rounds] [radicale|xandikos]
#include "../tests/sync/davservers.h"
#include "benchdata.h"
#include "core/phonebook/openbook.h"
#include "core/sync/syncengine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QUuid>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

DavServer *server = nullptr;

void credentials(DavClient &c)
{
    c.setCredentials(QString::fromLatin1(DavServer::User), QString::fromLatin1(DavServer::Password));
    c.setTimeout(600000);
}

QUrl newCollection()
{
    DavClient c;
    credentials(c);
    return c.createAddressBook(server->home(), QUuid::createUuid().toString(QUuid::Id128), QStringLiteral("Bench"));
}

double parlivre(const QString &dir, const QUrl &col)
{
    QElapsedTimer t;
    t.start();
    OpenBook book(dir + u'/');
    book.open(dir + QStringLiteral("/List.dat"));
    DavClient c;
    credentials(c);
    SyncOptions o;
    o.collection = col;
    SyncOpenBook(book, c, o, OpenBook::SaveKind::Closing);
    return t.elapsed() / 1000.0;
}

double vdirsyncer(const QString &config, const QString &command)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("vdirsyncer"), {QStringLiteral("-c"), config, command});
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        std::fprintf(stderr, "vdirsyncer: %s\n", p.readAll().constData());
    return t.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 32768;
    const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 1);
    QTemporaryDir xdg;
    qputenv("XDG_DATA_HOME", xdg.path().toUtf8());
    const bool xandikos = argc > 3 && std::strcmp(argv[3], "xandikos") == 0;
    DavServer radicale(xandikos ? DavServer::Xandikos : DavServer::Radicale);
    if (const QString err = radicale.start(); !err.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(err));
        return 1;
    }
    server = &radicale;

    // Parlivre.
    QTemporaryDir bookDir;
    QList<QByteArray> lines = makeBenchBook(n);
    {
        OpenBook b(bookDir.path() + u'/');
        b.open(bookDir.path() + QStringLiteral("/List.dat"));
        b.assign(lines);
        b.save(OpenBook::SaveKind::Closing);
    }
    const QUrl colP = newCollection();
    const double pFirst = parlivre(bookDir.path(), colP);
    {
        OpenBook b(bookDir.path() + u'/');
        b.open(bookDir.path() + QStringLiteral("/List.dat"));
        QList<QByteArray> l = b.lines();
        for (int i = 0; i < 10; ++i) {
            QByteArray &x = l[(i * 997) % l.size()];
            x = BuildEntryLine(EntryName(x), EntryRemark(x), "01 99 99 99 0" + QByteArray::number(i));
        }
        b.assign(l);
        b.save(OpenBook::SaveKind::Closing);
    }
    const double pTen = parlivre(bookDir.path(), colP);
    const double pNothing = parlivre(bookDir.path(), colP);

    // vdirsyncer: the same cards, as a folder of .vcf files, to its own
    // empty collection.
    DavClient c;
    credentials(c);
    const DavListing listing = c.listMembers(colP);
    QTemporaryDir vdir;
    QDir().mkpath(vdir.path() + QStringLiteral("/vcf"));
    QStringList files;
    const QStringList hrefs = listing.etags.keys();
    for (qsizetype i = 0; i < hrefs.size(); i += 500)
        for (const DavCard &card : c.multiget(colP, hrefs.mid(i, 500))) {
            const QString f = vdir.path() + QStringLiteral("/vcf/") + QFileInfo(card.href).fileName();
            QFile out(f);
            out.open(QIODevice::WriteOnly);
            QByteArray text = card.text;
            text.replace("\r\n", "\n").replace("\n", "\r\n");
            out.write(text);
            files << f;
        }
    // Each vdirsyncer round: a new collection and a new status folder, the
    // last round's kept for the changes below.
    QList<double> pFirsts{pFirst}, vFirsts;
    QString config;
    for (int r = 0; r < rounds; ++r) {
        if (r > 0) {
            QTemporaryDir again;
            QFile::copy(bookDir.path() + QStringLiteral("/List.dat"), again.path() + QStringLiteral("/List.dat"));
            {
                OpenBook b(again.path() + u'/');
                b.open(again.path() + QStringLiteral("/List.dat"));
                b.assign(lines);
                b.save(OpenBook::SaveKind::Closing);
            }
            pFirsts << parlivre(again.path(), newCollection());
        }
        const QUrl colV = newCollection();
        const QString status = vdir.path() + QStringLiteral("/status%1/").arg(r);
        config = vdir.path() + QStringLiteral("/config%1").arg(r);
        QFile cfg(config);
        cfg.open(QIODevice::WriteOnly);
        cfg.write(QStringLiteral("[general]\nstatus_path = \"%3\"\n"
                                 "[pair pb]\na = \"pb_local\"\nb = \"pb_remote\"\ncollections = null\n"
                                 "[storage pb_local]\ntype = \"filesystem\"\npath = \"%1/vcf/\"\nfileext = \".vcf\"\n"
                                 "[storage pb_remote]\ntype = \"carddav\"\nurl = \"%2\"\nusername = \"alice\"\n"
                                 "password = \"s3cret\"\n")
                      .arg(vdir.path(), colV.toString(), status)
                      .toUtf8());
        cfg.close();
        vdirsyncer(config, QStringLiteral("discover"));
        vFirsts << vdirsyncer(config, QStringLiteral("sync"));
    }
    for (int i = 0; i < 10 && i < files.size(); ++i) {
        QFile f(files[(i * 997) % files.size()]);
        f.open(QIODevice::ReadOnly);
        QByteArray text = f.readAll();
        f.close();
        text.replace("END:VCARD", "TEL:01 99 99 99 0" + QByteArray::number(i) + "\r\nEND:VCARD");
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
    }
    const double vTen = vdirsyncer(config, QStringLiteral("sync"));
    const double vNothing = vdirsyncer(config, QStringLiteral("sync"));

    std::printf("%s, %d entries, %lld cards\n", xandikos ? "Xandikos" : "Radicale", n, (long long)hrefs.size());
    std::printf("%-14s %10s %10s %8s\n", "", "Parlivre", "vdirsyncer", "ratio");
    const auto row = [](const char *what, double p, double v) {
        std::printf("%-14s %9.2fs %9.2fs %8.2f\n", what, p, v, v > 0 ? p / v : 0.0);
    };
    for (int r = 0; r < rounds; ++r)
        row(rounds > 1 ? qPrintable(QStringLiteral("first, round %1").arg(r + 1)) : "first", pFirsts[r], vFirsts[r]);
    if (rounds > 1) {
        const double p = std::accumulate(pFirsts.cbegin(), pFirsts.cend(), 0.0);
        const double v = std::accumulate(vFirsts.cbegin(), vFirsts.cend(), 0.0);
        row("first, all", p, v);
    }
    row("ten changes", pTen, vTen);
    row("nothing", pNothing, vNothing);
    return 0;
}
