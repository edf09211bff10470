// Write faults at close, on the real window: a full disk, a read-only book
// or backup, a read-only folder, a book that is (or became) a folder, and
// dangling links. Each ends with a French error naming the file, the window
// open with its list unchanged, the previous files byte for byte as they
// were, nothing new in the folder and nothing created where a link points.
// Once the fault is gone, the same close succeeds.
#include "core/notes/notefile.h"
#include "filesupport.h"
#include "core/phonebook/entryline.h"
#include "core/errors.h"
#include "core/files/paths.h"
#include "testsupport.h"

#include <QDir>
#include <QListView>
#include <QStatusBar>
#include <QLabel>

#include <optional>

#include <signal.h>
#include <sys/resource.h>

using namespace testsupport;
using Lines = QList<QByteArray>;

namespace {

enum class Fault {
    DiskFull,
    ReadOnlyBook,
    ReadOnlyBackup,
    ReadOnlyFolderNewBook,
    BookBecameFolder,
    DanglingBookLink,
    DanglingBackupLink,
};

using coresupport::entries;

// Name -> bytes of every file (links as "-> target") under a folder.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    QMap<QString, QByteArray> out;
    QDir d(root);
    for (const QFileInfo &fi : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (fi.isSymLink()) {
            out.insert(fi.fileName(), "-> " + fi.symLinkTarget().toUtf8());
        } else if (fi.isDir()) {
            out.insert(fi.fileName() + u'/', {});
        } else {
            QFile f(fi.filePath());
            out.insert(fi.fileName(), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
        }
    }
    return out;
}

struct FileSizeLimit
{
    rlimit old{};
    explicit FileSizeLimit(rlim_t bytes)
    {
        // Past the limit a write fails with EFBIG instead of killing the process.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit lim = old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};

} // namespace

class TestWriteFaults : public QObject
{
    Q_OBJECT
private slots:
    void faultAtClose_data();
    void faultAtClose();
    void readOnlyFolderWritesInPlace();
    void bookUnreadableAtStart();
    void notesOnFullDisk_data();
    void notesOnFullDisk();
};

void TestWriteFaults::faultAtClose_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("named");  // the file the error names
    QTest::addColumn<QString>("reason"); // part of the French reason
    QTest::newRow("disk full (file size limit)") << Fault::DiskFull << "List.dat" << "taille permise";
    QTest::newRow("read-only book") << Fault::ReadOnlyBook << "List.dat" << "permission refusée";
    QTest::newRow("read-only backup") << Fault::ReadOnlyBackup << "List.Bak" << "permission refusée";
    QTest::newRow("read-only folder, new book") << Fault::ReadOnlyFolderNewBook << "List.dat" << "permission refusée";
    QTest::newRow("book became a folder") << Fault::BookBecameFolder << "List.dat" << "dossier";
    QTest::newRow("dangling link as book") << Fault::DanglingBookLink << "List.dat" << "lien symbolique";
    QTest::newRow("dangling link as backup") << Fault::DanglingBackupLink << "List.Bak" << "";
}

void TestWriteFaults::faultAtClose()
{
    QFETCH(Fault, fault);
    QFETCH(QString, named);
    QFETCH(QString, reason);

    MainFormFixture fx;
    QTemporaryDir elsewhere; // where links point: outside the data folder
    const Lines old = entries(20, "ancien");
    const QByteArray oldBytes = JoinBook(old);
    const QString book = fx.path(QStringLiteral("List.dat"));
    const QString backup = fx.path(QStringLiteral("List.Bak"));
    const QString target = elsewhere.filePath(QStringLiteral("cible.dat"));

    // Set-up before the window opens.
    switch (fault) {
    case Fault::ReadOnlyFolderNewBook:
        break;
    case Fault::DanglingBookLink:
        QVERIFY(QFile::link(target, book));
        break;
    default:
        fx.writeFile(QStringLiteral("List.dat"), oldBytes);
        fx.writeFile(QStringLiteral("List.Bak"), oldBytes);
        break;
    }
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    fx.show();
    // The user's work: 120 more entries, so the new book is about 10 KB.
    for (const QByteArray &l : entries(120, "nouveau"))
        testsupport::ctl<BookListModel>(fx.form, "Model")->book().add(l);
    fx.form->ShowEntryCount();
    const Lines shown = testsupport::ctl<BookListModel>(fx.form, "Model")->lines();
    const QString status = testsupport::ctl<QLabel>(fx.form, "StatusPanel")->text();

    // The fault itself, after loading.
    switch (fault) {
    case Fault::ReadOnlyBook:
        QVERIFY(QFile::setPermissions(book, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
    case Fault::ReadOnlyBackup:
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        break;
    case Fault::ReadOnlyFolderNewBook:
        QVERIFY(QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        break;
    case Fault::BookBecameFolder:
        QVERIFY(QFile::remove(book));
        QVERIFY(QDir().mkdir(book));
        break;
    case Fault::DanglingBackupLink:
        QVERIFY(QFile::remove(backup));
        QVERIFY(QFile::link(target, backup));
        break;
    default:
        break;
    }
    const auto before = snapshot(fx.dir.path());
    const auto beforeElsewhere = snapshot(elsewhere.path());

    ModalAnswer modal;

    // A backup link leaving the folder is replaced by a regular file, never
    // written through: closing works and nothing elsewhere changes.
    if (fault == Fault::DanglingBackupLink) {
        QVERIFY(fx.form->close());
        QVERIFY(!QFileInfo(backup).isSymLink());
        QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook(shown));
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook(shown));
        QCOMPARE(snapshot(elsewhere.path()), beforeElsewhere);
        QVERIFY(!QFileInfo::exists(target));
        return;
    }
    // The error, and the ways on: "Annuler" keeps the window open.
    const SeenBox &box = modal.next(QStringLiteral("Annuler"));
    bool closed = false;
    {
        std::optional<FileSizeLimit> limit;
        if (fault == Fault::DiskFull)
            limit.emplace(4096);
        closed = fx.form->close();
    }
    QVERIFY(!closed);
    QCOMPARE(modal.used(), 1);
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Parlivre"));
    const QString namedPath = QDir::toNativeSeparators(fx.path(named));
    QVERIFY2(box.text.contains(QStringLiteral("« %1 »").arg(namedPath)), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QVERIFY(fx.form->isVisible());
    QCOMPARE(testsupport::ctl<BookListModel>(fx.form, "Model")->lines(), shown);
    QCOMPARE(testsupport::ctl<QLabel>(fx.form, "StatusPanel")->text(), status);
    QCOMPARE(testsupport::ctl<QListView>(fx.form, "ListBox")->model()->rowCount(), shown.size());

    // On disk: the book written before the failing backup, nothing else.
    auto expected = before;
    // A failing backup comes after the book, which holds the list by then.
    if (fault == Fault::ReadOnlyBackup || fault == Fault::DanglingBackupLink)
        expected[QStringLiteral("List.dat")] = JoinBook(shown);
    QCOMPARE(snapshot(fx.dir.path()), expected);
    QCOMPARE(snapshot(elsewhere.path()), beforeElsewhere);
    if (fault == Fault::DiskFull || fault == Fault::ReadOnlyBook || fault == Fault::ReadOnlyBackup) {
        QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), oldBytes);
        if (fault != Fault::ReadOnlyBackup)
            QCOMPARE(fx.readFile(QStringLiteral("List.dat")), oldBytes);
    }

    // The fault removed, the same close saves the list.
    switch (fault) {
    case Fault::ReadOnlyBook:
    case Fault::ReadOnlyBackup:
        QFile::setPermissions(named == u"List.dat" ? book : backup, QFile::ReadOwner | QFile::WriteOwner);
        break;
    case Fault::ReadOnlyFolderNewBook:
        QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        break;
    case Fault::BookBecameFolder:
        QVERIFY(QDir().rmdir(book));
        break;
    case Fault::DanglingBookLink:
    case Fault::DanglingBackupLink:
        QVERIFY(QFile::remove(fx.path(named)));
        break;
    default:
        break;
    }
    QVERIFY(fx.form->close());
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook(shown));
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook(shown));
    QVERIFY(!QFileInfo::exists(target));
}

void TestWriteFaults::readOnlyFolderWritesInPlace()
{
    // A read-only folder (for root too) holding a writable book and backup:
    // both are written in place and the window closes.
    MainFormFixture fx;
    fx.open(entries(3, "ancien"));
    fx.writeFile(QStringLiteral("List.Bak"), "vieux\r\n");
    fx.show();
    testsupport::ctl<BookListModel>(fx.form, "Model")->book().add(BuildEntryLine("Ajout", "", "1"));
    const Lines shown = testsupport::ctl<BookListModel>(fx.form, "Model")->lines();
    QVERIFY(QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool closed = fx.form->close();
    QFile::setPermissions(fx.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(closed);
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook(shown));
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook(shown));
    QCOMPARE(testsupport::dataFiles(fx.dir.path()).size(), 2);
}

void TestWriteFaults::bookUnreadableAtStart()
{
    // A book that could not be read (here a folder) is never replaced: the
    // entries typed since go to a free name beside it, and the user is told.
    MainFormFixture fx;
    const QString book = fx.path(QStringLiteral("List.dat"));
    QVERIFY(QDir().mkdir(book));
    {
        ModalAnswer modal; // the read error shown at start, naming the book
        const SeenBox &error = modal.next(QStringLiteral("OK"));
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        QTRY_VERIFY(error.seen);
        QVERIFY2(error.text.contains(QDir::toNativeSeparators(book)), qPrintable(error.text));
    }
    fx.show();
    for (const QByteArray &l : entries(5, "nouveau"))
        testsupport::ctl<BookListModel>(fx.form, "Model")->book().add(l);
    const Lines shown = testsupport::ctl<BookListModel>(fx.form, "Model")->lines();
    ModalAnswer modal;
    const SeenBox &box = modal.next(QStringLiteral("OK"));
    QVERIFY(fx.form->close());
    QVERIFY(box.seen);
    const QString other = fx.path(QStringLiteral("List-1.dat"));
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(book)) && box.text.contains(QDir::toNativeSeparators(other)),
             qPrintable(box.text));
    QVERIFY(QFileInfo(book).isDir());
    QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), JoinBook(shown));
    QCOMPARE(fx.readFile(QStringLiteral("List-1.Bak")), JoinBook(shown));
}

void TestWriteFaults::notesOnFullDisk_data()
{
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::newRow("replaced through a temporary file") << false;
    QTest::newRow("written in place (read-only folder)") << true;
}

void TestWriteFaults::notesOnFullDisk()
{
    // Notes files share the writer: a write cut short by the disk leaves the
    // previous notes whole and is reported, in both ways of writing.
    QFETCH(bool, readOnlyFolder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Dupont.txt"));
    WriteNotes(path, QStringLiteral("anciennes notes"));
    const QByteArray old = ReadWholeFile(path);
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    QString message;
    {
        FileSizeLimit limit(1000);
        try {
            WriteNotes(path, QString(5000, u'n'));
        } catch (const EFileError &e) {
            message = e.message();
        }
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)) && message.contains(QStringLiteral("taille permise")),
             qPrintable(message));
    QCOMPARE(ReadWholeFile(path), old);
    QCOMPARE(testsupport::dataFiles(dir.path()), QStringList{QStringLiteral("Dupont.txt")});
}

PARLIVRE_TEST_MAIN(TestWriteFaults)
#include "tst_writefaults.moc"
