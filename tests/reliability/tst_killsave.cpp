// Killing the program while it saves: a child process saves a 10,000-entry
// book and its backup through the open book's save, alternating between two
// versions, and is killed with SIGKILL at random moments. After every kill
// the book and the backup are each byte for byte one of the two versions,
// and nothing is left that a later start or the open dialog would take for
// a book or a backup.
#include "phonebook/entryline.h"
#include "phonebook/openbook.h"
#include "phonebook/paths.h"
#include "testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace testsupport;

namespace {

QList<QByteArray> makeBook(int entries, int version)
{
    QList<QByteArray> lines;
    lines.reserve(entries);
    for (int i = 0; i < entries; ++i)
        lines << BuildEntryLine(QByteArray("Nom ") + QByteArray::number(i).rightJustified(6, '0'),
                                QByteArray("version ") + QByteArray::number(version),
                                QByteArray::number(5550000 + i * 7 + version));
    return lines;
}

// A name a later start or the open dialog could take for a book or a backup.
bool looksLikeBookOrBackup(const QString &name)
{
    const QString ext = AsciiUpper(ExtractExtension(name));
    return ext == u".DAT" || ext == u".BAK" || name.endsWith(QStringLiteral("Bak"));
}

} // namespace

class TestKillSave : public QObject
{
    Q_OBJECT
private slots:
    void killDuringSave();
};

void TestKillSave::killDuringSave()
{
    const int kills = qEnvironmentVariableIntValue("PARLIVRE_KILLS") > 0 ? qEnvironmentVariableIntValue("PARLIVRE_KILLS")
                                                                       : 500;
    // Two windows on the same book, one holding each version, loaded once;
    // the child only saves, as the program does at close.
    QTemporaryDir sources;
    OpenBook older(sources.path() + u'/'), newer(sources.path() + u'/');
    older.assign(makeBook(10000, 1));
    newer.assign(makeBook(10000, 2));
    // SIGKILL leaves the kernel's page cache alone, so fsync plays no part
    // in what a kill leaves: a memory file system (when there is one) gives
    // the same answer in a fraction of the time. PARLIVRE_KILL_DIR chooses
    // another place, a disk for instance.
    QString base = qEnvironmentVariable("PARLIVRE_KILL_DIR");
    if (base.isEmpty() && QFileInfo(QStringLiteral("/dev/shm")).isWritable())
        base = QStringLiteral("/dev/shm");
    QTemporaryDir dir(base.isEmpty() ? QDir::tempPath() + QStringLiteral("/killsave-XXXXXX")
                                     : base + QStringLiteral("/killsave-XXXXXX"));
    QVERIFY(dir.isValid());
    const QString book = dir.path() + QStringLiteral("/List.dat");
    // As closing saves: the book, then its backup.
    auto save = [&](OpenBook &version) { version.saveAs(book); };
    auto readBook = [&] {
        QFile f(book);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    save(newer);
    const QByteArray v2 = readBook();
    // How long one save of book and backup takes; version 1 is then on disk.
    QElapsedTimer t;
    t.start();
    save(older);
    const qint64 saveMicros = qMax<qint64>(t.nsecsElapsed() / 1000, 200);
    const QByteArray v1 = readBook();
    QCOMPARE(v1.size(), 10000 * 70);
    QVERIFY(v1 != v2);

    // A child that saves `saves` times (alternating, newer first; forever
    // when saves < 0) and exits 0. It says when it starts saving, so kill
    // moments are drawn over the saves and not over the fork. Returns its
    // pid once it has started, or -1.
    auto startSaver = [&](int saves) -> pid_t {
        int ready[2];
        if (::pipe(ready) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(ready[0]);
            const char go = 1;
            if (::write(ready[1], &go, 1) != 1)
                _exit(4);
            ::close(ready[1]);
            for (int i = 0; saves < 0 || i < saves; ++i) {
                try {
                    save(i % 2 ? older : newer);
                } catch (...) {
                    _exit(3);
                }
            }
            _exit(0);
        }
        ::close(ready[1]);
        char go = 0;
        const bool started = pid > 0 && ::read(ready[0], &go, 1) == 1;
        ::close(ready[0]);
        return started ? pid : -1;
    };

    // A forked child saves slower than this process (its first writes to
    // shared pages copy them): time two saves in a child, from its start.
    qint64 childSaveMicros = saveMicros;
    {
        const pid_t pid = startSaver(2);
        QVERIFY(pid > 0);
        QElapsedTimer c;
        c.start();
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        childSaveMicros = qMax(saveMicros, c.nsecsElapsed() / 2000);
    }
    // The calibration left version 2 on disk: version 1 again before the kills.
    save(older);

    auto *rng = QRandomGenerator::global();
    int seenV1 = 0, seenV2 = 0, leftovers = 0, mixed = 0;
    for (int k = 0; k < kills; ++k) {
        const pid_t pid = startSaver(-1);
        QVERIFY2(pid > 0, "the saving child did not start");
        // Anywhere in the first three saves.
        usleep(useconds_t(rng->bounded(quint32(3 * childSaveMicros))));
        ::kill(pid, SIGKILL);
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the saving child failed by itself");

        QFile b(book), bak(BackupName(book));
        QVERIFY(b.open(QIODevice::ReadOnly) && bak.open(QIODevice::ReadOnly));
        const QByteArray nowBook = b.readAll(), nowBak = bak.readAll();
        QVERIFY2(nowBook == v1 || nowBook == v2,
                 qPrintable(QStringLiteral("kill %1: torn book of %2 bytes").arg(k).arg(nowBook.size())));
        QVERIFY2(nowBak == v1 || nowBak == v2,
                 qPrintable(QStringLiteral("kill %1: torn backup of %2 bytes").arg(k).arg(nowBak.size())));
        (nowBook == v1 ? seenV1 : seenV2)++;
        mixed += nowBook != nowBak;

        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (name == u"List.dat" || name == u"List.Bak")
                continue;
            QVERIFY2(!looksLikeBookOrBackup(name), qPrintable(name));
            // Temporary files of a killed save; a later save does not reuse them.
            ++leftovers;
            QFile::remove(dir.path() + u'/' + name);
        }
    }
    qInfo("%d kills, one save %lld us (%lld us in a child); book found as version 1: %d, version 2: %d; book and backup differing: %d; "
          "temporary files left by a kill: %d; torn: 0",
          kills, saveMicros, childSaveMicros, seenV1, seenV2, mixed, leftovers);
    // Both versions were seen, so kills landed during saves.
    QVERIFY(seenV1 > 0 && seenV2 > 0);
}

PARLIVRE_TEST_MAIN(TestKillSave)
#include "tst_killsave.moc"
