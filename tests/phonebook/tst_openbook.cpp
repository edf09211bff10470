// The open book's policies, without a window: opening, saving with the backup
// rules, switching, creating, books kept when they were not read whole,
// recovery from the backup, a second copy, links and automatic saving.
#include "core/phonebook/bookfile.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"
#include "coresupport.h"
#include "core/phonebook/statefolder.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <QSysInfo>
#include <atomic>
#include <thread>

namespace {

const QByteArray Martin = BuildEntryLine("Martin", "bureau", "01 02 03 04 05");
const QByteArray Dupont = BuildEntryLine("Dupont", "", "06 07 08 09 10");
const QByteArray Alice = BuildEntryLine("Alice", "", "11");
const QByteArray Bob = BuildEntryLine("Bob", "", "22");

using coresupport::Folder;

QList<QByteArray> manyLines(int n)
{
    QList<QByteArray> lines;
    for (int i = 0; i < n; ++i)
        lines << BuildEntryLine("Nom " + QByteArray::number(100000 + i), "", QByteArray::number(i));
    return lines;
}

} // namespace

class TestOpenBook : public QObject
{
    Q_OBJECT

private slots:
    void missingBookStartsEmptyUnderDefaultName()
    {
        Folder f;
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(book.file(), f.path(QStringLiteral("List.dat")));
        QCOMPARE(book.count(), 0);
        QVERIFY(!f.exists(QStringLiteral("List.dat")));
        // Closing an empty book: a 0-byte book, no backup.
        QVERIFY(book.save(OpenBook::SaveKind::Closing).isEmpty());
        QCOMPARE(f.read(QStringLiteral("List.dat")), QByteArray());
        QVERIFY(!f.exists(QStringLiteral("List.Bak")));
    }

    void closingAndLeavingBackupRules_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("backup");
        QTest::newRow("closing, entries: identical backup") << QList<QByteArray>{Martin, Dupont} << 0 << true;
        QTest::newRow("closing, empty: no backup") << QList<QByteArray>{} << 0 << false;
        QTest::newRow("leaving, empty: empty backup") << QList<QByteArray>{} << 1 << true;
        QTest::newRow("auto: never a backup") << QList<QByteArray>{Martin} << 2 << false;
    }
    void closingAndLeavingBackupRules()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, kind);
        QFETCH(bool, backup);
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Alice}));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.removeAt(0);
        for (const QByteArray &l : lines)
            book.add(l);
        book.save(OpenBook::SaveKind(kind));
        const QByteArray expected = JoinBook(book.lines());
        QCOMPARE(f.read(QStringLiteral("List.dat")), expected);
        QCOMPARE(f.exists(QStringLiteral("List.Bak")), backup);
        if (backup)
            QCOMPARE(f.read(QStringLiteral("List.Bak")), expected);
    }

    // A folder its owner may not write (so root neither), a writable book,
    // no backup: the book is written, the backup cannot be; the failure says
    // so and names the backup. Once the user goes on without it, books of
    // that folder save without it for the session; another folder still
    // reports its own.
    void backupThatCannotBeWritten()
    {
        Folder f;
        QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("ailleurs")));
        f.write(QStringLiteral("List.dat"), JoinBook({Alice}));
        f.write(QStringLiteral("Autre.dat"), JoinBook({Bob}));
        f.write(QStringLiteral("ailleurs/Loin.dat"), JoinBook({Dupont}));
        const QByteArray here = QFile::encodeName(f.dir());
        const QByteArray there = QFile::encodeName(f.path(QStringLiteral("ailleurs")));
        QCOMPARE(::chmod(here.constData(), 0555), 0);
        QCOMPARE(::chmod(there.constData(), 0555), 0);
        struct Writable
        {
            QByteArray a, b;
            ~Writable()
            {
                ::chmod(a.constData(), 0755);
                ::chmod(b.constData(), 0755);
            }
        } writable{here, there};

        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.add(Martin);
        try {
            book.save(OpenBook::SaveKind::Closing);
            QFAIL("the backup was written in a read-only folder");
        } catch (const EBackupFailed &e) {
            QCOMPARE(e.backupFile(), f.path(QStringLiteral("List.Bak")));
            QVERIFY2(e.message().contains(QDir::toNativeSeparators(f.path(QStringLiteral("List.Bak")))),
                     qPrintable(e.message()));
        }
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}));
        QVERIFY(!book.hasUnsavedEdits());
        // Leaving fails the same way until the user goes on without it.
        QVERIFY_THROWS_EXCEPTION(EBackupFailed, book.switchTo(f.path(QStringLiteral("Autre.dat"))));
        QCOMPARE(book.file(), f.path(QStringLiteral("List.dat")));
        book.goOnWithoutBackup();
        book.switchTo(f.path(QStringLiteral("Autre.dat")));
        QCOMPARE(book.file(), f.path(QStringLiteral("Autre.dat")));
        book.add(Martin);
        book.switchTo(f.path(QStringLiteral("ailleurs/Loin.dat")));
        QCOMPARE(f.read(QStringLiteral("Autre.dat")), JoinBook({Bob, Martin}));
        QVERIFY(!f.exists(QStringLiteral("List.Bak")) && !f.exists(QStringLiteral("Autre.Bak")));
        QVERIFY_THROWS_EXCEPTION(EBackupFailed, book.save(OpenBook::SaveKind::Closing));
        // A book not written at all is not a backup failure.
        QCOMPARE(::chmod(QFile::encodeName(f.path(QStringLiteral("ailleurs/Loin.dat"))).constData(), 0444), 0);
        book.add(Alice);
        try {
            book.save(OpenBook::SaveKind::Closing);
            QFAIL("a read-only book was written");
        } catch (const EBackupFailed &) {
            QFAIL("a book not written reported as written");
        } catch (const EFileError &) {
        }
        QVERIFY(book.hasUnsavedEdits());
    }

    void openSortsAndKeepsBytes()
    {
        Folder f;
        const QByteArray odd = QByteArray("\x81\x8D\xE9t\xE9", 5);
        f.write(QStringLiteral("List.dat"), Martin + "\n" + odd + "\r" + Dupont);
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(book.count(), 3);
        QCOMPARE(book.list().at(0), Dupont);
        book.save(OpenBook::SaveKind::Closing);
        QVERIFY(f.read(QStringLiteral("List.dat")).contains(odd + "\r\n"));
    }

    // A book that was not read whole is never written over, nor its backup:
    // typed entries go beside it.
    void bookNotReadWholeIsKept_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("linesRead");
        QTest::newRow("zeroed block") << QByteArray(Martin + "\r\n" + QByteArray(4096, '\0') + Dupont + "\r\n") << 1;
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFEM\0a\0r\0t\0i\0n\0", 14) << 1;
        QTest::newRow("binary") << QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10) << 1;
    }
    void bookNotReadWholeIsKept()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, linesRead);
        Folder f;
        f.write(QStringLiteral("List.dat"), bytes);
        f.write(QStringLiteral("List.Bak"), JoinBook({Martin, Dupont}));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(book.count(), linesRead);
        QVERIFY(book.keepsOriginal());
        QCOMPARE(book.report().warnings.size(), 1);
        QVERIFY(book.report().warnings.first().contains(QStringLiteral("ne sera pas remplacé")));

        // Closing without an edit writes nothing at all.
        QVERIFY(book.save(OpenBook::SaveKind::Closing).isEmpty());
        QCOMPARE(f.read(QStringLiteral("List.dat")), bytes);

        book.add(Alice);
        const QString message = book.save(OpenBook::SaveKind::Closing);
        QVERIFY(message.contains(QStringLiteral("List-1.dat")));
        QCOMPARE(f.read(QStringLiteral("List.dat")), bytes);
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Martin, Dupont}));
        QCOMPARE(book.file(), f.path(QStringLiteral("List-1.dat")));
        QCOMPARE(f.read(QStringLiteral("List-1.dat")), JoinBook(book.lines()));
        QCOMPARE(f.read(QStringLiteral("List-1.Bak")), JoinBook(book.lines()));
        // From now on the new book is an ordinary one.
        QVERIFY(!book.keepsOriginal());
    }

    void unreadableBookIsKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder") << QStringLiteral("folder");
#ifdef Q_OS_UNIX
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("too large") << QStringLiteral("large");
        QTest::newRow("link to a device") << QStringLiteral("device");
#endif
    }
    void unreadableBookIsKept()
    {
        QFETCH(QString, kind);
        Folder f;
        const QString path = f.path(QStringLiteral("List.dat"));
        if (kind == u"folder") {
            QVERIFY(QDir().mkdir(path));
        }
#ifdef Q_OS_UNIX
        else if (kind == u"fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        } else if (kind == u"large") {
            QFile big(path);
            QVERIFY(big.open(QIODevice::WriteOnly));
            QVERIFY(big.resize(MaxReadBytes + 1)); // sparse: nothing is really written
        } else if (kind == u"device") {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        }
#endif
        OpenBook book(f.dir());
        QElapsedTimer t;
        t.start();
        QVERIFY_THROWS_EXCEPTION(EFileError, book.open(path));
        QVERIFY(t.elapsed() < 2000);
        QVERIFY(book.keepsOriginal());
        QCOMPARE(book.count(), 0);
        QVERIFY(book.save(OpenBook::SaveKind::Closing).isEmpty());
        book.add(Alice);
        QVERIFY(!book.save(OpenBook::SaveKind::Closing).isEmpty());
        QCOMPARE(book.file(), f.path(QStringLiteral("List-1.dat")));
        QCOMPARE(f.read(QStringLiteral("List-1.dat")), JoinBook({Alice}));
    }

    void readErrorNamesTheFile()
    {
        Folder f;
#ifdef Q_OS_UNIX
        const QString path = f.path(QStringLiteral("Tuyau.dat"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        try {
            ReadWholeFile(path);
            QFAIL("no error");
        } catch (const EFileError &e) {
            QVERIFY(e.message().contains(QStringLiteral("Tuyau.dat")));
            QVERIFY(e.message().contains(QStringLiteral("pas un fichier ordinaire")));
        }
#endif
    }

    void switchSavesTheBookLeft()
    {
        Folder f;
        f.write(QStringLiteral("Amis.dat"), JoinBook({Bob}));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.switchTo(f.path(QStringLiteral("Amis.dat")));
        // The empty book left: empty file and empty backup.
        QCOMPARE(f.read(QStringLiteral("List.dat")), QByteArray());
        QCOMPARE(f.read(QStringLiteral("List.Bak")), QByteArray());
        QCOMPARE(book.file(), f.path(QStringLiteral("Amis.dat")));
        QCOMPARE(book.lines(), QList<QByteArray>{Bob});

        // A missing file: the book that was left is open again.
        book.add(Alice);
        QVERIFY_THROWS_EXCEPTION(EFileError, book.switchTo(f.path(QStringLiteral("Absent.dat"))));
        QCOMPARE(book.file(), f.path(QStringLiteral("Amis.dat")));
        QCOMPARE(book.lines(), (QList<QByteArray>{Alice, Bob}));
        QCOMPARE(f.read(QStringLiteral("Amis.Bak")), JoinBook({Alice, Bob}));
    }

    void createStartsAnEmptyBookWrittenAtItsFirstSave()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.create(f.path(QStringLiteral("Neuf.dat")));
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Martin}));
        QCOMPARE(book.count(), 0);
        QVERIFY(!f.exists(QStringLiteral("Neuf.dat")));
        book.save(OpenBook::SaveKind::Closing);
        QCOMPARE(f.read(QStringLiteral("Neuf.dat")), QByteArray());
        QVERIFY(!f.exists(QStringLiteral("Neuf.Bak")));
    }

    void backupOffered_data()
    {
        QTest::addColumn<QByteArray>("bookBytes");
        QTest::addColumn<int>("backupEntries");
        QTest::addColumn<bool>("offered");
        QTest::newRow("empty book") << QByteArray() << 50 << true;
        QTest::newRow("under a tenth") << JoinBook(manyLines(4)) << 50 << true;
        // Not the backup's first lines (those would be a book cut short).
        QTest::newRow("a tenth") << JoinBook(manyLines(50).mid(45)) << 50 << false;
        QTest::newRow("cut short") << JoinBook(manyLines(30)).chopped(10) << 50 << true;
        QTest::newRow("full book") << JoinBook(manyLines(50)) << 50 << false;
        QTest::newRow("empty backup") << QByteArray() << 0 << false;
    }
    void backupOffered()
    {
        QFETCH(QByteArray, bookBytes);
        QFETCH(int, backupEntries);
        QFETCH(bool, offered);
        Folder f;
        f.write(QStringLiteral("List.dat"), bookBytes);
        f.write(QStringLiteral("List.Bak"), JoinBook(manyLines(backupEntries)));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(book.report().backupLines >= 0, offered);
        if (!offered)
            return;
        QCOMPARE(book.report().backupLines, backupEntries);
        book.restoreBackup();
        QCOMPARE(book.lines(), manyLines(backupEntries));
        QVERIFY(book.hasUnsavedEdits());
        book.save(OpenBook::SaveKind::Closing);
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook(manyLines(backupEntries)));
    }

    // Two copies on one book: the second save never overwrites the first.
    void changedOnDiskIsNeverOverwritten()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        OpenBook a(f.dir()), b(f.dir());
        a.open(f.path(QStringLiteral("List.dat")));
        b.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(a.report().otherCopy.isEmpty());
        QVERIFY(b.report().otherCopy.contains(QStringLiteral("déjà ouvert")));
        a.add(Alice);
        a.save(OpenBook::SaveKind::Closing);
        b.add(Bob);
        QVERIFY_THROWS_EXCEPTION(EBookChanged, b.save(OpenBook::SaveKind::Closing));
        QVERIFY_THROWS_EXCEPTION(EBookChanged, b.save(OpenBook::SaveKind::Auto));
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}));
        const QString message = b.saveBeside();
        QVERIFY(message.contains(QStringLiteral("List-1.dat")));
        QCOMPARE(f.read(QStringLiteral("List-1.dat")), JoinBook({Bob, Martin}));
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}));

        // A copy without edits of its own leaves the other's version alone.
        OpenBook c(f.dir());
        c.open(f.path(QStringLiteral("List-1.dat")));
        f.write(QStringLiteral("List-1.dat"), JoinBook({Dupont}));
        QVERIFY(c.save(OpenBook::SaveKind::Closing).isEmpty());
        QCOMPARE(f.read(QStringLiteral("List-1.dat")), JoinBook({Dupont}));
    }

#ifdef Q_OS_UNIX
    // Every path to one book gives one lock, beside the book itself.
    void oneLockForEveryPathToTheBook_data()
    {
        QTest::addColumn<QString>("second"); // how the second copy names the book
        QTest::newRow("link to the book") << QStringLiteral("Lien.dat");
        QTest::newRow("linked folder") << QStringLiteral("Dossier/List.dat");
        QTest::newRow("folder by a detour") << QStringLiteral("sous/../List.dat");
        // Only where the file system does not tell letter cases apart:
        // elsewhere LIST.DAT is another book.
        QTemporaryDir probe;
        QFile lower(probe.filePath(QStringLiteral("a")));
        if (lower.open(QIODevice::WriteOnly) && QFileInfo::exists(probe.filePath(QStringLiteral("A"))))
            QTest::newRow("other letter case") << QStringLiteral("LIST.DAT");
    }

    void oneLockForEveryPathToTheBook()
    {
        QFETCH(QString, second);
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        QVERIFY(QDir(f.dir()).mkdir(QStringLiteral("sous")));
        QVERIFY(QFile::link(f.path(QStringLiteral("List.dat")), f.path(QStringLiteral("Lien.dat"))));
        QVERIFY(QFile::link(f.tmp.path(), f.path(QStringLiteral("Dossier"))));
        const QString other = f.path(second);
        QVERIFY(QFileInfo::exists(other));
        {
            OpenBook a(f.dir()), b(f.dir());
            a.open(f.path(QStringLiteral("List.dat")));
            QVERIFY(a.report().otherCopy.isEmpty());
            b.open(other);
            QVERIFY2(b.report().otherCopy.contains(QStringLiteral("déjà ouvert")), qPrintable(second));
            QVERIFY(f.exists(QStringLiteral(".List.dat.lock")));
            QVERIFY(!f.exists(QStringLiteral(".Lien.dat.lock")));
            QVERIFY(!f.exists(QStringLiteral(".LIST.DAT.lock")));
        }
        // The other way round: the copy that came through the other path
        // holds the lock.
        OpenBook c(f.dir()), d(f.dir());
        c.open(other);
        QVERIFY(c.report().otherCopy.isEmpty());
        d.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(d.report().otherCopy.contains(QStringLiteral("déjà ouvert")));
    }
#endif

    // What cannot be read as a live lock of this host is stale: the book
    // opens without a word, and nothing blocks on a pipe or a device.
    void staleLockIsIgnored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ended process") << QStringLiteral("dead");
        QTest::newRow("empty") << QStringLiteral("empty");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("process 0") << QStringLiteral("zero");
#ifdef Q_OS_UNIX
        QTest::newRow("folder") << QStringLiteral("folder");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("link to /dev/zero") << QStringLiteral("devzero");
#endif
    }
    void staleLockIsIgnored()
    {
        QFETCH(QString, kind);
        Folder f;
        {
            OpenBook a(f.dir());
            a.open(f.path(QStringLiteral("List.dat")));
        }
        const QString lock = f.path(QStringLiteral(".List.dat.lock"));
        const QByteArray host = QSysInfo::machineHostName().toUtf8();
        if (kind == u"dead")
            f.write(QStringLiteral(".List.dat.lock"), "999999999\nParlivre\n" + host + "\n");
        else if (kind == u"empty")
            f.write(QStringLiteral(".List.dat.lock"), "");
        else if (kind == u"garbage")
            f.write(QStringLiteral(".List.dat.lock"), "\x01\x02 n'importe quoi");
        else if (kind == u"zero")
            f.write(QStringLiteral(".List.dat.lock"), "0\nParlivre\n" + host + "\n");
#ifdef Q_OS_UNIX
        else if (kind == u"folder")
            QVERIFY(QDir().mkdir(lock));
        else if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        else if (kind == u"devzero")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), lock));
#endif
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QVERIFY2(b.report().otherCopy.isEmpty(), qPrintable(b.report().otherCopy));
        // The lock is this copy's own now: a second one is told.
        OpenBook c(f.dir());
        c.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(c.report().otherCopy.contains(QStringLiteral("déjà ouvert")));
    }

    // Another computer's lock (a folder on a USB stick) is mentioned once;
    // the book opens all the same.
    void otherHostLockNeverReplaced()
    {
        Folder f;
        f.write(QStringLiteral(".List.dat.lock"), "4242\nParlivre\nun-autre-ordinateur\n");
        {
            OpenBook a(f.dir());
            a.open(f.path(QStringLiteral("List.dat")));
            QVERIFY(a.report().otherCopy.contains(QStringLiteral("un-autre-ordinateur")));
            a.add(Martin);
            a.save(OpenBook::SaveKind::Closing);
        }
        QVERIFY(f.read(QStringLiteral(".List.dat.lock")).contains("un-autre-ordinateur"));
        // Never replaced, nor removed by a close: said again at the next opening.
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(b.report().otherCopy.contains(QStringLiteral("un-autre-ordinateur")));
        QVERIFY(f.read(QStringLiteral(".List.dat.lock")).contains("un-autre-ordinateur"));
    }

    // A killed save's temporary file goes at the next opening of its folder;
    // a running process's, and files not named as ours, stay.
    void staleTemporariesRemoved()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        // Process 4194304 * 1000 cannot exist (above pid_max's ceiling).
        const QString dead = QStringLiteral(".parlivre-") + QString::number(quint64(4194305) * 1000, 36) + QStringLiteral(".tmp");
        const QString live = QStringLiteral(".parlivre-") + QString::number(quint64(::getppid()) * 1000 + 3, 36) + QStringLiteral(".tmp");
        f.write(dead, "cut");
        f.write(live, "in progress");
        f.write(QStringLiteral(".parlivre-notours.txt"), "kept");
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(f.read(dead), QByteArray("<missing>"));
        QCOMPARE(f.read(live), QByteArray("in progress"));
        QCOMPARE(f.read(QStringLiteral(".parlivre-notours.txt")), QByteArray("kept"));
    }

#ifdef Q_OS_UNIX
    void linksLeavingTheFolder()
    {
        Folder f;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + QStringLiteral("/precious.txt");
        {
            QFile o(outside);
            QVERIFY(o.open(QIODevice::WriteOnly));
            o.write("precious");
        }
        QVERIFY(QFile::link(outside, f.path(QStringLiteral("List.Bak"))));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.add(Alice);
        book.save(OpenBook::SaveKind::Closing);
        QCOMPARE(f.read(QStringLiteral("precious.txt")), QByteArray("<missing>"));
        QFile o(outside);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), QByteArray("precious"));
        QVERIFY(!QFileInfo(f.path(QStringLiteral("List.Bak"))).isSymLink());
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Alice}));
    }

    // A link to a file outside the folder planted as the backup, again and
    // again while the book is saved: never written through.
    void backupLinkRaceNeverWritesOutside()
    {
        Folder f;
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + QStringLiteral("/precious.txt");
        {
            QFile o(outside);
            QVERIFY(o.open(QIODevice::WriteOnly));
            o.write("precious");
        }
        const QByteArray backup = QFile::encodeName(f.path(QStringLiteral("List.Bak")));
        const QByteArray target = QFile::encodeName(outside);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop) {
                ::unlink(backup.constData());
                [[maybe_unused]] const int r = ::symlink(target.constData(), backup.constData());
            }
        });
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        for (int i = 0; i < 300; ++i) {
            book.add(BuildEntryLine("Nom " + QByteArray::number(i), "", "1"));
            try {
                book.save(OpenBook::SaveKind::Closing);
            } catch (const EFileError &) {
                // A lost race may fail a write; it never goes outside.
            }
        }
        stop = true;
        swapper.join();
        QFile o(outside);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), QByteArray("precious"));
    }

    void bookLinkIsWrittenThrough()
    {
        Folder f;
        QTemporaryDir elsewhere;
        const QString target = elsewhere.path() + QStringLiteral("/Vrai.dat");
        {
            QFile t(target);
            QVERIFY(t.open(QIODevice::WriteOnly));
            t.write(JoinBook({Martin}));
            QVERIFY(t.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
        }
        QVERIFY(QFile::link(target, f.path(QStringLiteral("List.dat"))));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.add(Alice);
        book.save(OpenBook::SaveKind::Closing);
        QVERIFY(QFileInfo(f.path(QStringLiteral("List.dat"))).isSymLink());
        QFile t(target);
        QVERIFY(t.open(QIODevice::ReadOnly));
        QCOMPARE(t.readAll(), JoinBook({Alice, Martin}));
        QCOMPARE(QFileInfo(target).permissions() & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    }
#endif

    void editsReachTheFileByThemselves()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        f.write(QStringLiteral("List.Bak"), JoinBook({Martin}));
        OpenBook book(f.dir());
        book.setAutoSave(100);
        book.open(f.path(QStringLiteral("List.dat")));
        // Each save is awaited (the book written, no edit pending), however
        // long a loaded machine takes; none is forced.
        book.add(Alice);
        QTRY_VERIFY_WITH_TIMEOUT(!book.hasUnsavedEdits(), 30000);
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}));
        book.removeAt(1);
        QTRY_VERIFY_WITH_TIMEOUT(!book.hasUnsavedEdits(), 30000);
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice}));
        // The backup keeps what the last close wrote.
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Martin}));
        QVERIFY(!book.hasUnsavedEdits());
    }

    // Where this test program's recovery copies go (XDG_STATE_HOME is set
    // for each test program).
    static QString stateDir() { return StateFolder::path(); }

#ifdef Q_OS_UNIX
    // A book that cannot be written: the failure is reported, the list is
    // kept in the recovery copy, and the save is tried again without a new
    // edit until it succeeds.
    void failedAutoSaveIsReportedAndRetried()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        QVERIFY(QFile::setPermissions(f.path(QStringLiteral("List.dat")), QFileDevice::ReadOwner));
        OpenBook book(f.dir());
        book.setAutoSave(50);
        book.open(f.path(QStringLiteral("List.dat")));
        QSignalSpy status(&book, &OpenBook::saveStatusChanged);
        book.add(Alice);
        QVERIFY(status.wait(5000));
        QVERIFY(book.autoSaveError().contains(QStringLiteral("pas encore enregistrés")));
        QVERIFY(book.autoSaveError().contains(QStringLiteral("List.dat")));
        QVERIFY(book.hasUnsavedEdits());
        const QString recovery = StateFolder::recoveryFileOf(book.file());
        QVERIFY(book.autoSaveError().contains(recovery));
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Martin}));
        QFile r(recovery);
        QVERIFY(r.open(QIODevice::ReadOnly));
        QCOMPARE(r.readAll(), JoinBook({Alice, Martin}));
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(recovery).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(::stat(QFile::encodeName(stateDir()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        QVERIFY(book.retryDelay() > 0);

        // Writable again: the next attempt comes by itself.
        QVERIFY(QFile::setPermissions(f.path(QStringLiteral("List.dat")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QTRY_COMPARE_WITH_TIMEOUT(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}), 10000);
        QVERIFY(book.autoSaveError().isEmpty());
        QVERIFY(!QFileInfo::exists(recovery));
    }

    // A book on a file system mounted read-only (a locked USB stick, a disk
    // remounted after errors): the failure says so, the list waits in the
    // recovery copy, and the save goes through once the disk is writable.
    // Needs the right to mount (root): skipped elsewhere.
    void readOnlyFileSystemIsSaidAndRecovered()
    {
        Folder f;
        const QString mountPoint = f.path(QStringLiteral("cle"));
        QVERIFY(QDir().mkdir(mountPoint));
        const QByteArray mp = QFile::encodeName(mountPoint);
        if (::mount("tmpfs", mp.constData(), "tmpfs", 0, "size=1m,mode=0755") != 0)
            QSKIP("mounting a file system is not permitted here");
        struct Unmount
        {
            QByteArray mp;
            ~Unmount() { ::umount2(mp.constData(), MNT_DETACH); }
        } unmount{mp};
        const QString file = mountPoint + QStringLiteral("/List.dat");
        {
            QFile w(file);
            QVERIFY(w.open(QIODevice::WriteOnly));
            w.write(JoinBook({Martin}));
        }
        QCOMPARE(::mount(nullptr, mp.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);

        OpenBook book(mountPoint);
        book.setAutoSave(50);
        book.open(file);
        QSignalSpy status(&book, &OpenBook::saveStatusChanged);
        book.add(Alice);
        QVERIFY(status.wait(5000));
        QVERIFY2(book.autoSaveError().contains(QStringLiteral("lecture seule")), qPrintable(book.autoSaveError()));
        QVERIFY(!book.autoSaveError().contains(QStringLiteral("permission")));
        QVERIFY(book.autoSaveError().contains(QStringLiteral("List.dat")));
        const QString recovery = StateFolder::recoveryFileOf(book.file());
        QFile r(recovery);
        QVERIFY(r.open(QIODevice::ReadOnly));
        QCOMPARE(r.readAll(), JoinBook({Alice, Martin}));
        try {
            book.save(OpenBook::SaveKind::Closing);
            QFAIL("a save on a read-only disk succeeded");
        } catch (const EFileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("le disque est en lecture seule")), qPrintable(e.message()));
        }
        QCOMPARE(f.read(QStringLiteral("cle/List.dat")), JoinBook({Martin}));

        // Writable again: the retry puts the entries in the book.
        QCOMPARE(::mount(nullptr, mp.constData(), nullptr, MS_REMOUNT, nullptr), 0);
        QTRY_COMPARE_WITH_TIMEOUT(f.read(QStringLiteral("cle/List.dat")), JoinBook({Alice, Martin}), 35000);
        QTRY_VERIFY(book.autoSaveError().isEmpty());
        QVERIFY(!QFileInfo::exists(recovery));
    }

    // In a read-only folder the book is written in place, the recovery copy
    // made first and dropped once the book is whole.
    void readOnlyFolderSavesAutomatically()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        QVERIFY(QFile::setPermissions(f.dir(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        OpenBook book(f.dir());
        book.setAutoSave(50);
        book.open(f.path(QStringLiteral("List.dat")));
        book.add(Alice);
        QTRY_COMPARE_WITH_TIMEOUT(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}), 5000);
        QVERIFY(book.autoSaveError().isEmpty());
        QVERIFY(!QFileInfo::exists(StateFolder::recoveryFileOf(book.file())));
        QVERIFY(QFile::setPermissions(f.dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                   | QFileDevice::ExeOwner));
    }
#endif

    // The second copy's edits cannot go into the book the first one saved:
    // they go to the recovery copy, offered back (merged) at the next opening.
    void secondCopyEditsAreOfferedBack()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        {
            OpenBook a(f.dir()), b(f.dir());
            b.setAutoSave(50);
            a.open(f.path(QStringLiteral("List.dat")));
            b.open(f.path(QStringLiteral("List.dat")));
            a.add(Alice);
            a.save(OpenBook::SaveKind::Closing);
            QSignalSpy status(&b, &OpenBook::saveStatusChanged);
            b.add(Bob);
            QVERIFY(status.wait(5000));
            QVERIFY(b.autoSaveError().contains(QStringLiteral("modifié sur le disque")));
        } // b is lost without a close
        OpenBook c(f.dir());
        c.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(c.report().recoveryLines, 2);
        c.restoreRecovery();
        QCOMPARE(c.lines(), (QList<QByteArray>{Alice, Bob, Martin}));
        c.save(OpenBook::SaveKind::Closing);
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Bob, Martin}));
        QVERIFY(!QFileInfo::exists(StateFolder::recoveryFileOf(c.file())));
        OpenBook d(f.dir());
        d.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(d.report().recoveryLines, -1);
    }

    // A recovery copy is offered by what it holds, not by its time: a book
    // cut by a kill after the copy was made is newer than the copy. Taken
    // back, it goes only once a save holds its entries.
    void recoveryOfferedWhateverTheTimes()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Alice, Dupont, Martin}));
        OpenBook a(f.dir());
        a.open(f.path(QStringLiteral("List.dat")));
        const QString copy = StateFolder::writeRecovery(a.file(), JoinBook({Alice, Dupont, Martin}), QStringLiteral("0"));
        QVERIFY(!copy.isEmpty());
        // Cut by a kill in the middle of Dupont, after the copy was made.
        f.write(QStringLiteral("List.dat"), JoinBook({Alice, Dupont}).left(70 + 30));
        QFile(copy).setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(b.report().recoveryLines, 3);
        QCOMPARE(b.report().recoveryFile, copy);
        b.restoreRecovery();
        QCOMPARE(b.lines(), (QList<QByteArray>{Alice, Dupont, Martin}));
        // A save that lacks some of the copy's entries keeps the copy.
        b.removeAt(2);
        QList<QByteArray> lines = b.lines();
        b.save(OpenBook::SaveKind::Closing);
        QVERIFY(!QFileInfo::exists(copy)); // Martin was removed by the user
        // A copy whose entries are all in the book is not offered, and goes.
        StateFolder::writeRecovery(a.file(), JoinBook({Alice}), QStringLiteral("0"));
        OpenBook c(f.dir());
        c.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(c.report().recoveryLines, -1);
        QVERIFY(!QFileInfo::exists(copy));
        QCOMPARE(c.lines(), lines);
    }

    // A copy kept by a program that has ended is offered even when its
    // process number now belongs to another running program (after a
    // restart, say); a running program keeps its copy by the lock it holds
    // (tst_killsave: "a running copy's own is not offered to another").
    void recoveryOfAnEndedProgramWhoseNumberIsTaken_data()
    {
        QTest::addColumn<bool>("staleLock");
        QTest::newRow("no lock left") << false;
        QTest::newRow("a killed program's lock") << true;
    }

    void recoveryOfAnEndedProgramWhoseNumberIsTaken()
    {
        QFETCH(bool, staleLock);
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        OpenBook a(f.dir());
        a.open(f.path(QStringLiteral("List.dat")));
        const QString own = StateFolder::writeRecovery(a.file(), JoinBook({Alice, Martin}), QStringLiteral("0"));
        QVERIFY(!own.isEmpty());
        // The same copy as process 1 (always running) would have named it.
        const QString session = QStringLiteral("1-0badcafe");
        const QString other = QString(own).replace(StateFolder::sessionId(), session);
        QVERIFY(QFile::rename(own, other));
        QVERIFY(QFile::rename(own + QStringLiteral(".bottin"), other + QStringLiteral(".bottin")));
        const QString lock = stateDir() + QStringLiteral("session-") + session + QStringLiteral(".lock");
        if (staleLock)
            QVERIFY(QFile(lock).open(QIODevice::WriteOnly));
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(b.report().recoveryFile, other);
        QCOMPARE(b.report().recoveryLines, 2);
        QVERIFY(!QFileInfo::exists(lock)); // nobody held it: removed on the way
        StateFolder::removeRecoveryFile(other);
        // A killed program's lock beside no copy goes too.
        QVERIFY(QFile(lock).open(QIODevice::WriteOnly));
        OpenBook c(f.dir());
        c.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(!QFileInfo::exists(lock));
    }

    // A copy taken back is kept when the book cannot take its entries.
    void takenRecoveryKeptUntilTheBookHoldsIt()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        OpenBook a(f.dir());
        a.open(f.path(QStringLiteral("List.dat")));
        const QString copy = StateFolder::writeRecovery(a.file(), JoinBook({Alice, Martin}), QStringLiteral("0"));
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(b.report().recoveryFile, copy);
        b.restoreRecovery();
        // Another program changed the book: it is not replaced, the copy stays.
        f.write(QStringLiteral("List.dat"), JoinBook({Dupont, Martin}));
        QVERIFY_THROWS_EXCEPTION(EBookChanged, b.save(OpenBook::SaveKind::Closing));
        QVERIFY(QFileInfo::exists(copy));
        // Saved beside, the book that holds them: the copy goes.
        b.saveBeside();
        QCOMPARE(f.read(QStringLiteral("List-1.dat")), JoinBook({Alice, Martin}));
        QVERIFY(!QFileInfo::exists(copy));
    }

    // "Non" keeps the copy and is not asked again; an unchanged book is
    // replaced by the copy (deletions of the lost session included).
    void recoveryDeclinedIsKeptAndNotAskedAgain()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin, Dupont}));
        OpenBook a(f.dir());
        a.open(f.path(QStringLiteral("List.dat")));
        const QByteArray before = f.read(QStringLiteral("List.dat"));
        QVERIFY(!StateFolder::writeRecovery(a.file(), JoinBook({Alice, Martin}),
                                            QString::number(qHash(before, 0)))
                     .isEmpty());
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(b.report().recoveryLines, 2);
        b.declineRecovery();
        OpenBook c(f.dir());
        c.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(c.report().recoveryLines, -1);
        QVERIFY(QFileInfo::exists(StateFolder::recoveryFileOf(c.file())));
        // Taken back later: the book had not changed, the copy replaces it.
        StateFolder::writeRecovery(a.file(), JoinBook({Alice, Martin}), QString::number(qHash(before, 0)));
        OpenBook d(f.dir());
        d.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(d.report().recoveryLines, 2);
        d.restoreRecovery();
        QCOMPARE(d.lines(), (QList<QByteArray>{Alice, Martin}));
    }

    // The backup offer adds what the book lacks and removes nothing; it is
    // asked once for a given backup; the backup is never replaced by less
    // than it holds unless the user removed those entries.
    void backupMergesAndIsAskedOnce_data()
    {
        QTest::addColumn<QByteArray>("bookBytes");
        QTest::addColumn<QByteArray>("backupBytes");
        QTest::addColumn<QList<QByteArray>>("merged");
        const QByteArray dora = BuildEntryLine("Dora", "", "33");
        const QByteArray carl = BuildEntryLine("Carl", "", "44");
        QTest::newRow("saved without a last line end")
            << QByteArray(Alice + "\r\n" + dora) << JoinBook({Alice, Bob, carl})
            << QList<QByteArray>{Alice, Bob, carl, dora};
        QTest::newRow("cut inside a line")
            << QByteArray(Alice + "\r\n" + Bob.left(5)) << JoinBook({Alice, Bob, carl})
            << QList<QByteArray>{Alice, Bob, carl};
        QTest::newRow("emptied") << QByteArray() << JoinBook({Alice, Bob}) << QList<QByteArray>{Alice, Bob};
        QTest::newRow("cut on a line end")
            << JoinBook(manyLines(6144)) << JoinBook(manyLines(20000)) << manyLines(20000);
    }
    void backupMergesAndIsAskedOnce()
    {
        QFETCH(QByteArray, bookBytes);
        QFETCH(QByteArray, backupBytes);
        QFETCH(QList<QByteArray>, merged);
        for (const bool yes : {true, false}) {
            Folder f;
            f.write(QStringLiteral("List.dat"), bookBytes);
            f.write(QStringLiteral("List.Bak"), backupBytes);
            {
                OpenBook book(f.dir());
                book.open(f.path(QStringLiteral("List.dat")));
                QVERIFY(book.report().backupLines > 0);
                if (yes) {
                    book.restoreBackup();
                    QCOMPARE(book.lines(), merged);
                } else {
                    book.declineBackup();
                }
                book.save(OpenBook::SaveKind::Closing);
            }
            // The full copy is still whole on disk: in the book and the
            // backup, or in the backup kept as it was (an empty book writes
            // none), or kept whole in the state folder when the backup
            // follows the book.
            OpenBook again(f.dir());
            again.open(f.path(QStringLiteral("List.dat")));
            QCOMPARE(again.report().backupLines, -1);
            if (yes || bookBytes.isEmpty()) {
                QCOMPARE(f.read(QStringLiteral("List.Bak")), yes ? JoinBook(merged) : backupBytes);
                QVERIFY(again.report().olderBackup.isEmpty());
            } else {
                QCOMPARE(f.read(QStringLiteral("List.Bak")), f.read(QStringLiteral("List.dat")));
                QFile kept(again.report().olderBackup);
                QVERIFY2(kept.open(QIODevice::ReadOnly), qPrintable(again.report().olderBackup));
                QCOMPARE(kept.readAll(), backupBytes);
                kept.remove();
                again.olderBackupSaid();
            }
        }
    }

    // Entries saved beside a kept book are named at its next opening, until
    // the user has heard of that file in its present state.
    void entriesSavedBesideAreFoundAgain()
    {
        Folder f;
        const QByteArray kept = Martin + "\r\n" + QByteArray(64, '\0') + Dupont + "\r\n";
        f.write(QStringLiteral("List.dat"), kept);
        {
            OpenBook book(f.dir());
            book.open(f.path(QStringLiteral("List.dat")));
            QVERIFY(book.report().besideFile.isEmpty());
            book.add(Alice);
            book.save(OpenBook::SaveKind::Closing);
            QCOMPARE(book.file(), f.path(QStringLiteral("List-1.dat")));
        }
        OpenBook again(f.dir());
        again.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(again.report().besideFile, f.path(QStringLiteral("List-1.dat")));
        again.declineBeside();
        OpenBook third(f.dir());
        third.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(third.report().besideFile.isEmpty());
        // New entries there: named again.
        {
            OpenBook beside(f.dir());
            beside.open(f.path(QStringLiteral("List-1.dat")));
            beside.add(Bob);
            beside.save(OpenBook::SaveKind::Closing);
        }
        OpenBook fourth(f.dir());
        fourth.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(fourth.report().besideFile, f.path(QStringLiteral("List-1.dat")));
        QCOMPARE(f.read(QStringLiteral("List.dat")), kept);
    }

#ifdef Q_OS_UNIX
    // Another program rewrites the book in place, same size, and puts the
    // old time back: the change is still seen.
    void inPlaceRewriteWithOldTimeIsNoticed()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Martin}));
        const QByteArray path = QFile::encodeName(f.path(QStringLiteral("List.dat")));
        struct stat before;
        QCOMPARE(::stat(path.constData(), &before), 0);
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        {
            QFile in(f.path(QStringLiteral("List.dat")));
            QVERIFY(in.open(QIODevice::ReadWrite));
            in.write(JoinBook({Dupont}).leftJustified(JoinBook({Martin}).size(), ' ', true));
        }
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
        book.add(Alice);
        QVERIFY_THROWS_EXCEPTION(EBookChanged, book.save(OpenBook::SaveKind::Closing));
    }
#endif

    void tooLongNameIsSaidAtOnce()
    {
        Folder f;
        const QString name = QString(246, u'n') + QStringLiteral(".dat");
        f.write(name, JoinBook({Martin}));
        OpenBook book(f.dir());
        book.open(f.path(name));
        QCOMPARE(book.report().warnings.size(), 1);
        QVERIFY(book.report().warnings.first().contains(QStringLiteral("248 octets")));
    }

    // The backup follows the book at close and when the book is left, even
    // when it held entries the list lacks (an older or unrelated backup):
    // that backup is kept whole in the state folder first (0600), and the
    // next opening says where, once.
    void backupFollowsTheBookAndKeepsTheOlder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("closing") << int(OpenBook::SaveKind::Closing);
        QTest::newRow("leaving") << int(OpenBook::SaveKind::Leaving);
    }
    void backupFollowsTheBookAndKeepsTheOlder()
    {
        QFETCH(int, kind);
        for (const QString &name : QDir(StateFolder::path()).entryList({QStringLiteral("List.dat.*.Bak")}))
            QFile::remove(StateFolder::path() + name);
        const QByteArray older = JoinBook({BuildEntryLine("Xavier", "", "1"), BuildEntryLine("Yves", "", "2"),
                                           BuildEntryLine("Zoe", "", "3")});
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Alice}));
        f.write(QStringLiteral("List.Bak"), older);
        {
            OpenBook book(f.dir());
            book.open(f.path(QStringLiteral("List.dat")));
            QCOMPARE(book.report().backupLines, -1);
            book.add(Bob);
            book.save(OpenBook::SaveKind(kind));
            // A second save keeps it once.
            book.save(OpenBook::SaveKind(kind));
        }
        QCOMPARE(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Bob}));
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Alice, Bob}));
        const QString dir = StateFolder::path();
        const QStringList kept = QDir(dir).entryList({QStringLiteral("List.dat.*.Bak")}, QDir::Files);
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.first().contains(QDate::currentDate().toString(Qt::ISODate)), qPrintable(kept.first()));
        QFile keptFile(dir + kept.first());
        QVERIFY(keptFile.open(QIODevice::ReadOnly));
        QCOMPARE(keptFile.readAll(), older);
        QCOMPARE(keptFile.permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            OpenBook again(f.dir());
            again.open(f.path(QStringLiteral("List.dat")));
            QCOMPARE(again.report().olderBackup, dir + kept.first());
            QCOMPARE(again.report().backupLines, -1);
            again.olderBackupSaid();
        }
        OpenBook third(f.dir());
        third.open(f.path(QStringLiteral("List.dat")));
        QVERIFY(third.report().olderBackup.isEmpty());
        keptFile.remove();
    }

    // Every entry deleted by the user: the empty book opens next time without
    // its backup offered. A book emptied afterwards by another program (a
    // new 0-byte file) is offered its backup again.
    void deleteAllIsRemembered_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::newRow("closed") << true;
        QTest::newRow("killed after the automatic save") << false;
    }
    void deleteAllIsRemembered()
    {
        QFETCH(bool, closed);
        const QByteArray un = BuildEntryLine("Un", "", "1"), deux = BuildEntryLine("Deux", "", "2");
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({un, deux}));
        f.write(QStringLiteral("List.Bak"), JoinBook({un, deux}));
        {
            OpenBook book(f.dir());
            book.open(f.path(QStringLiteral("List.dat")));
            book.removeAt(0);
            book.save(OpenBook::SaveKind::Auto);
            book.removeAt(0);
            book.save(OpenBook::SaveKind::Auto);
            if (closed)
                book.save(OpenBook::SaveKind::Closing);
        }
        QCOMPARE(f.read(QStringLiteral("List.dat")), QByteArray());
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({un, deux}));
        {
            OpenBook again(f.dir());
            again.open(f.path(QStringLiteral("List.dat")));
            QCOMPARE(again.count(), 0);
            QCOMPARE(again.report().backupLines, -1);
            // An entry added and deleted in the next session: still the
            // user's empty book.
            again.add(Alice);
            again.save(OpenBook::SaveKind::Auto);
            again.removeAt(0);
            again.save(OpenBook::SaveKind::Closing);
        }
        {
            OpenBook third(f.dir());
            third.open(f.path(QStringLiteral("List.dat")));
            QCOMPARE(third.report().backupLines, -1);
        }
        // Another program writes the book empty again, later.
        QFile::remove(f.path(QStringLiteral("List.dat")));
        f.write(QStringLiteral("List.dat"), QByteArray());
        OpenBook later(f.dir());
        later.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(later.report().backupLines, 2);
    }

    // Not every entry of the backup was deleted by the user: still offered.
    void emptiedWithEntriesNotRemovedIsOffered()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Alice}));
        f.write(QStringLiteral("List.Bak"), JoinBook({Alice, Martin}));
        {
            OpenBook book(f.dir());
            book.open(f.path(QStringLiteral("List.dat")));
            book.removeAt(0);
            book.save(OpenBook::SaveKind::Closing);
        }
        OpenBook again(f.dir());
        again.open(f.path(QStringLiteral("List.dat")));
        QCOMPARE(again.report().backupLines, 2);
    }

    void backupTakesWhatTheUserRemoved()
    {
        Folder f;
        f.write(QStringLiteral("List.dat"), JoinBook({Alice, Bob, Martin}));
        f.write(QStringLiteral("List.Bak"), JoinBook({Alice, Bob, Martin}));
        OpenBook book(f.dir());
        book.open(f.path(QStringLiteral("List.dat")));
        book.removeAt(1);
        book.save(OpenBook::SaveKind::Closing);
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Alice, Martin}));
    }

    void freeNameBeside()
    {
        Folder f;
        f.write(QStringLiteral("List-1.dat"), "");
        f.write(QStringLiteral("List-2.Bak"), "");
        QCOMPARE(FreeNameBeside(f.path(QStringLiteral("List.dat"))), f.path(QStringLiteral("List-3.dat")));
    }
};

QTEST_GUILESS_MAIN(TestOpenBook)
#include "tst_openbook.moc"
