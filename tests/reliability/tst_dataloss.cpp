// Accidents around the program on the real main window, each ending without
// a lost entry: a book with a zero byte, an emptied book beside a full
// backup, a second window on the same book, a book changed on disk by
// someone else, a save that keeps failing at close, and SIGTERM to the
// running program.
#include "core/phonebook/entryline.h"
#include "core/phonebook/paths.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>

#include <signal.h>
#include <sys/stat.h>

using namespace testsupport;
using Lines = QList<QByteArray>;

namespace {

using coresupport::entries;

// True once process pid has a handler for sig (Linux: its SigCgt mask).
bool catchesSignal(qint64 pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    return false;
}

const QByteArray Added = BuildEntryLine("Zoé Nouvelle", "ajout", "0600000000");

BookListModel *model(const MainFormFixture &fx)
{
    return ctl<BookListModel>(fx.form, "Model");
}

QString native(const MainFormFixture &fx, const char *name)
{
    return QDir::toNativeSeparators(fx.path(QString::fromLatin1(name)));
}

} // namespace

class TestDataLoss : public QObject
{
    Q_OBJECT
private slots:
    void bookWithZeroByte();
    void emptyBookFullBackup_data();
    void emptyBookFullBackup();
    void secondWindowOnTheBook();
    void bookChangedOnDisk();
    void failedSaveAtClose_data();
    void failedSaveAtClose();
    void sigtermSaves_data();
    void sigtermSaves();
};

void TestDataLoss::bookWithZeroByte()
{
    MainFormFixture fx;
    QByteArray bytes = JoinBook(entries(30, "ancien"));
    bytes[10 * 70 + 5] = '\0';
    const QByteArray backup = JoinBook(entries(30, "sauvé"));
    fx.writeFile(QStringLiteral("List.dat"), bytes);
    fx.writeFile(QStringLiteral("List.Bak"), backup);

    ModalAnswer modal;
    const SeenBox &warning = modal.next(QStringLiteral("OK"));
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    QVERIFY(warning.seen);
    QVERIFY2(warning.text.contains(QStringLiteral("caractère nul")) && warning.text.contains(native(fx, "List.dat")),
             qPrintable(warning.text));
    QVERIFY(model(fx)->lines().size() >= 10 && model(fx)->lines().size() <= 11);
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();

    const SeenBox &info = modal.next(QStringLiteral("OK"));
    QVERIFY(fx.form->close());
    modal.stop();
    QVERIFY2(info.text.contains(native(fx, "List-1.dat")), qPrintable(info.text));
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), bytes);
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), backup);
    QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), JoinBook(shown));
}

void TestDataLoss::emptyBookFullBackup_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("Oui: the backup's lines") << QStringLiteral("Oui");
    QTest::newRow("Non: empty, as before") << QStringLiteral("Non");
}

void TestDataLoss::emptyBookFullBackup()
{
    QFETCH(QString, answer);
    MainFormFixture fx;
    const Lines backup = entries(40, "sauvé");
    fx.writeFile(QStringLiteral("List.dat"), {});
    fx.writeFile(QStringLiteral("List.Bak"), JoinBook(backup));

    ModalAnswer modal;
    const SeenBox &question = modal.next(answer);
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    modal.stop();
    QVERIFY(question.seen);
    QVERIFY2(question.text.contains(QStringLiteral("copie de sauvegarde")) && question.text.contains(QStringLiteral("40")),
             qPrintable(question.text));
    QCOMPARE(question.buttons.contains(QStringLiteral("Oui")), true);
    QCOMPARE(model(fx)->lines(), answer == u"Oui" ? backup : Lines{});
    QCOMPARE(ctl<QListView>(fx.form, "ListBox")->model()->rowCount(), answer == u"Oui" ? backup.size() : 0);
}

void TestDataLoss::secondWindowOnTheBook()
{
    MainFormFixture fx;
    fx.open(entries(5, "ancien"));
    ModalAnswer modal;
    const SeenBox &info = modal.next(QStringLiteral("OK"));
    TMainForm second({QStringLiteral("List.dat")}, fx.dir.path() + u'/');
    modal.stop();
    QVERIFY(info.seen);
    QVERIFY2(info.text.contains(QStringLiteral("déjà ouvert")) && info.text.contains(native(fx, "List.dat")),
             qPrintable(info.text));
}

void TestDataLoss::bookChangedOnDisk()
{
    MainFormFixture fx;
    fx.open(entries(10, "ancien"));
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();
    // Another program writes its own version meanwhile.
    const QByteArray other = JoinBook(entries(12, "autre"));
    fx.writeFile(QStringLiteral("List.dat"), other);

    ModalAnswer modal;
    const SeenBox &question = modal.next(QStringLiteral("Oui"));
    const SeenBox &info = modal.next(QStringLiteral("OK"));
    QVERIFY(fx.form->close());
    modal.stop();
    QVERIFY2(question.text.contains(QStringLiteral("modifié sur le disque")) && question.text.contains(native(fx, "List-1.dat")),
             qPrintable(question.text));
    QVERIFY2(info.text.contains(native(fx, "List-1.dat")), qPrintable(info.text));
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), other);
    QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), JoinBook(shown));
}

void TestDataLoss::failedSaveAtClose_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("confirm"); // the next answer: a button, a file name, or ""
    QTest::addColumn<bool>("closes");
    QTest::newRow("Annuler keeps the window") << QStringLiteral("Annuler") << QString() << false;
    QTest::newRow("Quitter sans enregistrer, Oui") << QStringLiteral("Quitter sans enregistrer")
                                                   << QStringLiteral("Oui") << true;
    QTest::newRow("Enregistrer sous") << QStringLiteral("Enregistrer sous…") << QStringLiteral("Ailleurs.dat")
                                      << true;
}

void TestDataLoss::failedSaveAtClose()
{
    QFETCH(QString, choice);
    QFETCH(QString, confirm);
    QFETCH(bool, closes);
    MainFormFixture fx;
    const QByteArray old = JoinBook(entries(20, "ancien"));
    fx.writeFile(QStringLiteral("List.Bak"), old);
    fx.openBytes(old);
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();
    // Read-only for its owner, so for root too.
    const QString book = fx.path(QStringLiteral("List.dat"));
    QCOMPARE(::chmod(QFile::encodeName(book).constData(), 0444), 0);
    auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(book).constData(), 0644); });

    ModalAnswer modal;
    QString boxName;
    QStringList buttons;
    modal.then([&](QWidget *w) {
        boxName = w->objectName();
        for (auto *b : w->findChildren<QPushButton *>())
            buttons << b->text().remove(u'&');
        ModalAnswer::click(choice)(w);
    });
    const QString elsewhere = fx.path(confirm);
    if (confirm.endsWith(QStringLiteral(".dat")))
        modal.then(ModalAnswer::choose(elsewhere));
    else if (!confirm.isEmpty())
        modal.answer(confirm);
    const bool closed = fx.form->close();
    modal.stop();
    QCOMPARE(boxName, QStringLiteral("SaveFailedBox"));
    for (const char *b : {"Réessayer", "Enregistrer sous…", "Quitter sans enregistrer", "Annuler"})
        QVERIFY2(buttons.contains(QString::fromUtf8(b)), qPrintable(buttons.join(u'|')));
    QCOMPARE(closed, closes);
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), old);
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), old);
    if (!closes) {
        QVERIFY(fx.form->isVisible());
        QCOMPARE(model(fx)->lines(), shown);
    }
    if (confirm.endsWith(QStringLiteral(".dat")))
        QCOMPARE(fx.readFile(confirm), JoinBook(shown));
}

// The built program, sent SIGTERM once it holds its book, closes as Fermer
// does: the backup appears beside the book.
void TestDataLoss::sigtermSaves_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("NOSPLASH") << QStringList{QStringLiteral("NOSPLASH")};
    // Qt's own options are arguments like any other: ignored. A platform
    // that does not exist would stop the program before its window.
    QTest::newRow("Qt's options ignored")
        << QStringList{QStringLiteral("NOSPLASH"), QStringLiteral("-platform"), QStringLiteral("nosuchplatform"),
                       QStringLiteral("-reverse"), QStringLiteral("-style"), QStringLiteral("nosuchstyle")};
}

void TestDataLoss::sigtermSaves()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("parlivre"));
    QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_PATH), exe));
    QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_HELP_PATH), dir.filePath(QStringLiteral("RIReva.HLP"))));
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray book = JoinBook(entries(15, "ancien"));
    {
        QFile f(dir.filePath(QStringLiteral("List.dat")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(book) == book.size());
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(exe, args);
    QVERIFY(p.waitForStarted(10000));
    const QString lock = dir.filePath(QStringLiteral(".List.dat.lock"));
    // The book is open and the program catches SIGTERM: the signal is handled
    // as the user's close, by the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(p.processId(), SIGTERM) || p.state() != QProcess::Running, 20000);
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(lock));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("List.Bak"))));
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QFile bak(dir.filePath(QStringLiteral("List.Bak")));
    QVERIFY(bak.open(QIODevice::ReadOnly));
    QCOMPARE(bak.readAll(), book);
    QVERIFY(!QFileInfo::exists(lock));
}

PARLIVRE_TEST_MAIN(TestDataLoss)
#include "tst_dataloss.moc"
