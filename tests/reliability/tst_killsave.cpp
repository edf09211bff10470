// Killing the program while it works on a book. A helper process
// (killsaver) saves a 10,000-entry book as closing does, alternating between
// two versions, and is killed with SIGKILL at random moments:
// - in a writable folder the book and the backup are each byte for byte one
//   of the two versions after every kill, and nothing is left that a later
//   start or the open dialog would take for a book or a backup;
// - in a read-only folder (written in place) at least one of them is a whole
//   version after every kill, and a torn book makes the next opening offer
//   the backup; without a backup, the recovery copy made before the write is
//   offered whatever its time, holds a whole version and is removed only
//   once the book holds it.
// Killed after adding entries without closing, the helper has left the book
// exactly as closing would write it, and the backup untouched.
#include "killbooks.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"
#include "core/phonebook/recovery.h"
#include "core/phonebook/statefolder.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testsupport;

namespace {

constexpr int Entries = 10000;

// A name a later start or the open dialog could take for a book or a backup.
bool looksLikeBookOrBackup(const QString &name)
{
    const QString ext = AsciiUpper(ExtractExtension(name));
    return ext == u".DAT" || ext == u".BAK" || name.endsWith(QStringLiteral("Bak"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// In place, so that it works in a read-only folder too (the tests run as root).
bool writeAll(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// SIGKILL leaves the kernel's page cache alone, so fsync plays no part in
// what a kill leaves: a memory file system (when there is one) gives the same
// answer in a fraction of the time. PARLIVRE_KILL_DIR chooses another place.
QString killBase()
{
    QString base = qEnvironmentVariable("PARLIVRE_KILL_DIR");
    if (base.isEmpty() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        base = QStringLiteral("/dev/shm");
    return (base.isEmpty() ? QDir::tempPath() : base) + QStringLiteral("/killsave-XXXXXX");
}

// Starts the helper and waits for its first line; false when it did not come.
bool startHelper(QProcess &p, const QStringList &args, const QByteArray &line, int timeoutMs = 20000)
{
    p.setProgram(QStringLiteral(KILLSAVER_PATH));
    p.setArguments(args);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start();
    if (!p.waitForStarted(timeoutMs))
        return false;
    QElapsedTimer t;
    t.start();
    while (!p.canReadLine()) {
        if (p.state() != QProcess::Running || t.elapsed() > timeoutMs)
            return false;
        p.waitForReadyRead(100);
    }
    return p.readLine().trimmed() == line;
}

void killHelper(QProcess &p)
{
    ::kill(pid_t(p.processId()), SIGKILL);
    p.waitForFinished(10000);
}

} // namespace

class TestKillSave : public QObject
{
    Q_OBJECT
private slots:
    void killDuringSave_data();
    void killDuringSave();
    void killAfterEdits_data();
    void killAfterEdits();
    void killWithEditsKept_data();
    void killWithEditsKept();
    void twoCopiesKeepTheirOwn();
};

void TestKillSave::killDuringSave_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("withBackup");
    QTest::newRow("writable folder") << false << true;
    QTest::newRow("read-only folder") << true << true;
    QTest::newRow("read-only folder, no backup") << true << false;
}

namespace {

// The recovery copies that ended processes left for book, removed.
void removeRecoveries(const QString &book)
{
    for (const StateFolder::Recovery &r : StateFolder::readRecoveries(book))
        StateFolder::removeRecoveryFile(r.file);
}

// Every recovery copy of book holding line, whoever keeps it.
QStringList recoveriesHolding(const QString &book, const QByteArray &line)
{
    QStringList found;
    const QString dir = StateFolder::path();
    for (const QString &name : QDir(dir).entryList({QStringLiteral("recuperation-*.dat")}, QDir::Files))
        if (readAll(dir + name + QStringLiteral(".bottin")).startsWith(book.toUtf8() + '\n')
            && readAll(dir + name).contains(line))
            found << dir + name;
    return found;
}

} // namespace

void TestKillSave::killDuringSave()
{
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, withBackup);
    const int kills = qEnvironmentVariableIntValue("PARLIVRE_KILLS") > 0 ? qEnvironmentVariableIntValue("PARLIVRE_KILLS")
                                                                       : 200;
    const QByteArray v1 = JoinBook(KillBookLines(Entries, 1)), v2 = JoinBook(KillBookLines(Entries, 2));
    QCOMPARE(v1.size(), Entries * 70);

    QTemporaryDir dir(killBase());
    QVERIFY(dir.isValid());
    const QString book = dir.path() + QStringLiteral("/List.dat"), backup = BackupName(book);
    QVERIFY(writeAll(book, v1) && (!withBackup || writeAll(backup, v1)));
    removeRecoveries(book);
    // The book and its backup are writable, the folder is not: the owner's
    // write bit decides, also for root.
    if (readOnlyFolder)
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    auto restoreFolder = qScopeGuard([&] { ::chmod(QFile::encodeName(dir.path()).constData(), 0700); });

    // How long one save takes in the helper, from its "go".
    qint64 saveMicros = 0;
    {
        QProcess p;
        QVERIFY(startHelper(p, {QStringLiteral("save"), book, QString::number(Entries), QStringLiteral("2")}, "go"));
        QElapsedTimer t;
        t.start();
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        saveMicros = qMax<qint64>(t.nsecsElapsed() / 2000, 200);
    }
    QCOMPARE(readAll(book), v1);
    QCOMPARE(readAll(backup), withBackup ? v1 : QByteArray());
    QVERIFY(StateFolder::readRecoveries(book).isEmpty());
    const QList<QByteArray> v1Lines = KillBookLines(Entries, 1), v2Lines = KillBookLines(Entries, 2);

    auto *rng = QRandomGenerator::global();
    int seenV1 = 0, seenV2 = 0, leftovers = 0, tornBooks = 0, tornBackups = 0, recovered = 0;
    for (int k = 0; k < kills; ++k) {
        QProcess p;
        QVERIFY2(startHelper(p, {QStringLiteral("save"), book, QString::number(Entries), QStringLiteral("-1")}, "go"),
                 "the saving helper did not start");
        // Anywhere in the first three saves.
        usleep(useconds_t(rng->bounded(quint32(3 * saveMicros))));
        killHelper(p);
        QVERIFY2(p.exitStatus() == QProcess::CrashExit, "the saving helper ended by itself");

        const QByteArray nowBook = readAll(book), nowBak = readAll(backup);
        const bool bookWhole = nowBook == v1 || nowBook == v2, bakWhole = nowBak == v1 || nowBak == v2;
        const QString where = QStringLiteral("kill %1: book of %2 bytes, backup of %3 bytes")
                                  .arg(k)
                                  .arg(nowBook.size())
                                  .arg(nowBak.size());
        if (!withBackup) {
            // Checked below through the recovery copy.
        } else if (readOnlyFolder) {
            QVERIFY2(bookWhole || bakWhole, qPrintable(where));
        } else {
            QVERIFY2(bookWhole && bakWhole, qPrintable(where));
        }
        tornBooks += !bookWhole;
        tornBackups += withBackup && !bakWhole;
        if (bookWhole)
            (nowBook == v1 ? seenV1 : seenV2)++;
        if (!withBackup) {
            // Whatever the book holds, the copies offered complete it into a
            // whole version, and a save that holds them removes them.
            OpenBook reopened(dir.path() + u'/');
            reopened.open(book);
            QVERIFY2(bookWhole || reopened.report().recoveryLines >= 0, qPrintable(where));
            int offered = 0;
            while (reopened.report().recoveryLines >= 0 && offered < 8) {
                reopened.restoreRecovery();
                ++offered;
            }
            const QList<QByteArray> lines = reopened.lines();
            QVERIFY2(LinesLacking(lines, v1Lines).isEmpty() || LinesLacking(lines, v2Lines).isEmpty(),
                     qPrintable(where));
            QVERIFY2(LinesLacking(v1Lines + v2Lines, lines).isEmpty(), qPrintable(where));
            recovered += !bookWhole;
            if (offered > 0) {
                try {
                    reopened.save(OpenBook::SaveKind::Closing);
                } catch (const EFileError &) {
                    // No backup can be made in the folder; the book is written.
                    QVERIFY2(!reopened.hasUnsavedEdits(), qPrintable(where));
                }
                QVERIFY2(StateFolder::readRecoveries(book).isEmpty(), qPrintable(where));
            }
        } else if (!bookWhole) {
            // The next start finds the whole copy and offers it.
            OpenBook reopened(dir.path() + u'/');
            try {
                reopened.open(book);
            } catch (...) {
            }
            QVERIFY2(reopened.report().backupLines >= 0, qPrintable(where));
            ++recovered;
        }

        const QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString &name : names) {
            if (name == u"List.dat" || name == u"List.Bak")
                continue;
            QVERIFY2(!readOnlyFolder || name.endsWith(QStringLiteral(".lock")), qPrintable(name));
            QVERIFY2(!looksLikeBookOrBackup(name), qPrintable(name));
            // Temporary files and the lock of a killed save; a later save
            // does not reuse them.
            ++leftovers;
            QFile::remove(dir.path() + u'/' + name);
        }
        // Each run starts from version 1 on both.
        QVERIFY(writeAll(book, v1) && (!withBackup || writeAll(backup, v1)));
        removeRecoveries(book);
    }
    qInfo("%s%s: %d kills, one save %lld us; whole book found as version 1: %d, version 2: %d; torn books: %d, "
          "torn backups: %d, torn books recovered from the backup (or the recovery copy): %d; files left by a kill: %d",
          readOnlyFolder ? "read-only folder" : "writable folder", withBackup ? "" : " without backup", kills, saveMicros, seenV1, seenV2, tornBooks,
          tornBackups, recovered, leftovers);
    // Kills landed during saves.
    QVERIFY(seenV2 > 0 || tornBooks > 0 || tornBackups > 0);
}

void TestKillSave::killAfterEdits_data()
{
    QTest::addColumn<int>("added");
    QTest::newRow("one entry") << 1;
    QTest::newRow("forty entries") << 40;
}

void TestKillSave::killAfterEdits()
{
    QFETCH(int, added);
    QTemporaryDir dir(killBase());
    QVERIFY(dir.isValid());
    const QString book = dir.path() + QStringLiteral("/List.dat"), backup = BackupName(book);
    const QList<QByteArray> start = KillBookLines(500, 1);
    const QByteArray backupBytes = JoinBook(KillBookLines(500, 2));
    QVERIFY(writeAll(book, JoinBook(start)) && writeAll(backup, backupBytes));

    QProcess p;
    QList<QByteArray> expected = start;
    for (int i = 0; i < added; ++i)
        expected << KillEditLine(i);
    // What closing would write, with the list sorted as the book is.
    OpenBook closing(dir.path() + u'/');
    closing.assign(expected);
    const QByteArray whole = JoinBook(closing.lines());

    QVERIFY2(startHelper(p, {QStringLiteral("edit"), book, QString::number(added)}, "added"),
             "the editing helper did not add its entries");
    // The automatic save writes every entry by itself, with no close: the
    // kill comes once the book holds them all.
    QTRY_VERIFY_WITH_TIMEOUT(readAll(book) == whole || p.state() != QProcess::Running, 30000);
    QCOMPARE(p.state(), QProcess::Running);
    killHelper(p);

    QCOMPARE(readAll(book), whole);
    QCOMPARE(readAll(backup), backupBytes);
    qInfo("killed after the automatic save of %d added entries: all on disk", added);
}

// Edits that could not go into the book (read-only folder and book, or a
// book another copy saved meanwhile) are in the recovery copy when the
// helper is killed, and the next opening offers them back.
void TestKillSave::killWithEditsKept_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only folder and book") << true;
    QTest::newRow("second copy") << false;
}

void TestKillSave::killWithEditsKept()
{
    QFETCH(bool, readOnly);
    constexpr int Added = 12;
    QTemporaryDir dir(killBase());
    QVERIFY(dir.isValid());
    const QString book = dir.path() + QStringLiteral("/List.dat");
    const QList<QByteArray> start = KillBookLines(300, 1);
    QVERIFY(writeAll(book, JoinBook(start)));
    removeRecoveries(book);
    OpenBook first(dir.path() + u'/');
    QList<QByteArray> expected = start;
    if (readOnly) {
        QVERIFY(::chmod(QFile::encodeName(book).constData(), 0444) == 0);
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    } else {
        // The first copy saves its own entry after the helper has read the book.
        first.open(book);
    }
    auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        ::chmod(QFile::encodeName(book).constData(), 0644);
    });
    QProcess p;
    QVERIFY2(startHelper(p, {QStringLiteral("edit"), book, QString::number(Added)}, "added"),
             "the editing helper did not add its entries");
    if (!readOnly) {
        const QByteArray own = KillEditLine(9000);
        first.add(own);
        first.save(OpenBook::SaveKind::Closing);
        expected << own;
    }
    p.readAll();
    // The helper keeps its list once an automatic save has failed.
    QTRY_VERIFY_WITH_TIMEOUT(recoveriesHolding(book, KillEditLine(Added - 1)).size() == 1, 20000);
    const QString recovery = recoveriesHolding(book, KillEditLine(Added - 1)).constFirst();
    QCOMPARE(p.state(), QProcess::Running);
    // A running copy's own is not offered to another.
    {
        OpenBook other(dir.path() + u'/');
        other.open(book);
        QCOMPARE(other.report().recoveryLines, -1);
    }
    killHelper(p);

    for (int i = 0; i < Added; ++i)
        expected << KillEditLine(i);
    std::sort(expected.begin(), expected.end());
    OpenBook next(dir.path() + u'/');
    next.open(book);
    QCOMPARE(next.report().recoveryFile, recovery);
    QCOMPARE(StateFolder::readRecoveries(book).size(), 1);
    QCOMPARE(next.report().recoveryLines, qsizetype(readOnly ? 300 + Added : 300 + Added));
    next.restoreRecovery();
    QList<QByteArray> lines = next.lines();
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, expected);
    removeRecoveries(book);
    qInfo("killed after %d entries %s: offered back at the next opening", Added,
          readOnly ? "in a read-only folder" : "beside a second copy");
}

// Two copies that cannot save (read-only book and folder) keep their entries
// in a recovery copy each: both killed, the next opening offers both, one
// after the other, and nothing of either is lost.
void TestKillSave::twoCopiesKeepTheirOwn()
{
    constexpr int Added = 5;
    QTemporaryDir dir(killBase());
    QVERIFY(dir.isValid());
    const QString book = dir.path() + QStringLiteral("/List.dat");
    const QList<QByteArray> start = KillBookLines(50, 1);
    QVERIFY(writeAll(book, JoinBook(start)));
    removeRecoveries(book);
    QVERIFY(::chmod(QFile::encodeName(book).constData(), 0444) == 0);
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    auto restore = qScopeGuard([&] {
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        ::chmod(QFile::encodeName(book).constData(), 0644);
    });
    QProcess a, b;
    QVERIFY(startHelper(a, {QStringLiteral("edit"), book, QString::number(Added), QStringLiteral("0")}, "added"));
    QVERIFY(startHelper(b, {QStringLiteral("edit"), book, QString::number(Added), QStringLiteral("100")}, "added"));
    QTRY_VERIFY_WITH_TIMEOUT(recoveriesHolding(book, KillEditLine(Added - 1)).size() == 1
                                 && recoveriesHolding(book, KillEditLine(100 + Added - 1)).size() == 1,
                             20000);
    const QString fileA = recoveriesHolding(book, KillEditLine(Added - 1)).constFirst();
    const QString fileB = recoveriesHolding(book, KillEditLine(100 + Added - 1)).constFirst();
    QVERIFY(fileA != fileB);
    killHelper(a);
    killHelper(b);

    QList<QByteArray> expected = start;
    for (int i = 0; i < Added; ++i)
        expected << KillEditLine(i) << KillEditLine(100 + i);
    std::sort(expected.begin(), expected.end());
    OpenBook next(dir.path() + u'/');
    next.open(book);
    QStringList offered;
    while (next.report().recoveryLines >= 0 && offered.size() < 4) {
        QCOMPARE(next.report().recoveryLines, qsizetype(50 + Added));
        offered << next.report().recoveryFile;
        next.restoreRecovery();
    }
    offered.sort();
    QStringList files{fileA, fileB};
    files.sort();
    QCOMPARE(offered, files);
    QList<QByteArray> lines = next.lines();
    std::sort(lines.begin(), lines.end());
    QCOMPARE(lines, expected);
    // The book cannot take them: a close keeps both copies.
    try {
        next.save(OpenBook::SaveKind::Closing);
    } catch (const EFileError &) {
    }
    QVERIFY(QFileInfo::exists(fileA) && QFileInfo::exists(fileB));
    removeRecoveries(book);
    qInfo("two copies killed in a read-only folder: both recovery copies offered, %lld entries taken back",
          qsizetype(lines.size()));
}

PARLIVRE_TEST_MAIN(TestKillSave)
#include "tst_killsave.moc"
