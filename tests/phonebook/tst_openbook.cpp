// The open book's policies, without a window: opening, saving with the backup
// rules, switching, creating, books kept when they were not read whole,
// recovery from the backup, a second copy, links and automatic saving.
#include "core/phonebook/bookfile.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/phonebook/paths.h"
#include "coresupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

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
        QTest::newRow("a tenth") << JoinBook(manyLines(5)) << 50 << false;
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
        // Where the file system tells letter cases apart, LIST.DAT is
        // another book.
        if (!QFileInfo::exists(other))
            QSKIP("this file system tells letter cases apart");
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

    void staleLockIsIgnored()
    {
        Folder f;
        {
            OpenBook a(f.dir());
            a.open(f.path(QStringLiteral("List.dat")));
        }
        // A lock left by a process that has ended.
        f.write(QStringLiteral(".List.dat.lock"), "999999999\nParlivre\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        OpenBook b(f.dir());
        b.open(f.path(QStringLiteral("List.dat")));
        QVERIFY2(b.report().otherCopy.isEmpty(), qPrintable(b.report().otherCopy));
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
        book.add(Alice);
        QTRY_COMPARE_WITH_TIMEOUT(f.read(QStringLiteral("List.dat")), JoinBook({Alice, Martin}), 1000);
        book.removeAt(1);
        QTRY_COMPARE_WITH_TIMEOUT(f.read(QStringLiteral("List.dat")), JoinBook({Alice}), 1000);
        // The backup keeps what the last close wrote.
        QCOMPARE(f.read(QStringLiteral("List.Bak")), JoinBook({Martin}));
        QVERIFY(!book.hasUnsavedEdits());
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
