// Accidents around the program on the real main window, each ending without
// a lost entry: a book with a zero byte, an emptied book beside a full
// backup, a second window on the same book, a book changed on disk by
// someone else, a save that keeps failing at close, and SIGTERM to the
// running program.
#include "core/phonebook/entryline.h"
#include "core/notes/notesfolder.h"
#include "core/files/paths.h"
#include "core/phonebook/statefolder.h"
#include "ui/notes/calpin.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/termination.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>

#include <signal.h>
#include <sys/stat.h>

using namespace testsupport;
using Lines = QList<QByteArray>;

namespace {

using coresupport::entries;

// True once process pid has a handler for sig (Linux: its SigCgt mask).
bool catchesSignal(qint64 pid, int sig)
{
    // Reads the kernel's status text for the process; on a system without /proc, or once the
    // process is gone, the open fails and the answer is false.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // Scans each line for the caught-signals mask, whose text after the 7-character "SigCgt:"
    // label is a hexadecimal bit set.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    // A status text without a SigCgt line counts as not catching the signal.
    return false;
}

// An entry added after opening in several tests, so that the list shown differs from the book on
// disk and closing has something to save.
const QByteArray Added = BuildEntryLine("Zoé Nouvelle", "ajout", "0600000000");

// Finds the form's child named "Model", whose lines() are what the window holds and whose book()
// takes direct edits.
BookListModel *model(const MainFormFixture &fx)
{
    return ctl<BookListModel>(fx.form, "Model");
}

// Files are named in boxes with native separators, so expected paths are converted the same way
// before searching box texts.
QString native(const MainFormFixture &fx, const char *name)
{
    return QDir::toNativeSeparators(fx.path(QString::fromLatin1(name)));
}

} // namespace

// Each slot runs an accident against a real TMainForm or a separately started program, then checks
// the bytes of the book, its backup and any file written beside them.
class TestDataLoss : public QObject
{
    Q_OBJECT
private slots:
    void bookWithZeroByte();
    // QTest runs each _data slot before the slot of the same name, which then runs once per row
    // added there.
    void emptyBookFullBackup_data();
    void emptyBookFullBackup();
    void secondWindowOnTheBook();
    void bookChangedOnDisk();
    void failedSaveAtClose_data();
    void failedSaveAtClose();
    void sigtermSaves_data();
    void sigtermSaves();
    void failedAutoSaveShownUntilSaved();
    void backupMergedOnceWithComposer();
    void bookChangedChoices_data();
    void bookChangedChoices();
    void onlyBackupFailedAtClose();
    void signalAnswersNoQuestion_data();
    void signalAnswersNoQuestion();
    void signalWithBookChangedElsewhere();
    void backupFollowsAndTheOlderIsSaidOnce();
    void deleteAllAsksNothingNextStart();
    void signalEndsTheProcess_data();
    void signalEndsTheProcess();
};

void TestDataLoss::bookWithZeroByte()
{
    MainFormFixture fx;
    QByteArray bytes = JoinBook(entries(30, "ancien"));
    // Puts one NUL byte inside the book's text, which must make the load warn and keep only part
    // of the entries.
    bytes[10 * 70 + 5] = '\0';
    // The backup has different entries from the book, so the checks at the end can tell that
    // neither file was rewritten.
    const QByteArray backup = JoinBook(entries(30, "sauvé"));
    fx.writeFile(QStringLiteral("List.dat"), bytes);
    fx.writeFile(QStringLiteral("List.Bak"), backup);

    ModalAnswer modal;
    // Modal boxes block the call that raises them, so each answer is set up before that call; the
    // SeenBox reference is filled in once the box appears.
    const SeenBox &warning = modal.next(QStringLiteral("OK"));
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    QVERIFY(warning.seen);
    QVERIFY2(warning.text.contains(QStringLiteral("caractère nul")) && warning.text.contains(native(fx, "List.dat")),
             qPrintable(warning.text));
    // The damaged book is not rejected whole: 10 or 11 of its 30 entries must be loaded.
    QVERIFY(model(fx)->lines().size() >= 10 && model(fx)->lines().size() <= 11);
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();

    // Closing shows an information box, which must name List-1.dat, the file the list was saved
    // to.
    const SeenBox &info = modal.next(QStringLiteral("OK"));
    QVERIFY(fx.form->close());
    modal.stop();
    QVERIFY2(info.text.contains(native(fx, "List-1.dat")), qPrintable(info.text));
    // Neither the damaged book nor the backup is touched at close; the list shown, including the
    // added entry, goes only to List-1.dat.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), bytes);
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), backup);
    QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), JoinBook(shown));
}

void TestDataLoss::emptyBookFullBackup_data()
{
    // Both answers to the offer are tested, since refusing it must leave the empty book empty.
    QTest::addColumn<QString>("answer");
    QTest::newRow("Oui: the backup's lines") << QStringLiteral("Oui");
    QTest::newRow("Non: empty, as before") << QStringLiteral("Non");
}

void TestDataLoss::emptyBookFullBackup()
{
    QFETCH(QString, answer);
    MainFormFixture fx;
    const Lines backup = entries(40, "sauvé");
    // An empty book beside a 40-entry backup is what must trigger the offer to restore.
    fx.writeFile(QStringLiteral("List.dat"), {});
    fx.writeFile(QStringLiteral("List.Bak"), JoinBook(backup));

    ModalAnswer modal;
    const SeenBox &question = modal.next(answer);
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    modal.stop();
    QVERIFY(question.seen);
    // The question names the backup and gives its entry count, here 40.
    QVERIFY2(question.text.contains(QStringLiteral("copie de sauvegarde")) && question.text.contains(QStringLiteral("40")),
             qPrintable(question.text));
    QCOMPARE(question.buttons.contains(QStringLiteral("Oui")), true);
    QCOMPARE(model(fx)->lines(), answer == u"Oui" ? backup : Lines{});
    // The list view's row count is checked as well as the model, so the change must reach what the
    // user sees: 40 rows for "Oui", 0 for "Non".
    QCOMPARE(ctl<QListView>(fx.form, "ListBox")->model()->rowCount(), answer == u"Oui" ? backup.size() : 0);
}

void TestDataLoss::secondWindowOnTheBook()
{
    MainFormFixture fx;
    fx.open(entries(5, "ancien"));
    ModalAnswer modal;
    const SeenBox &info = modal.next(QStringLiteral("OK"));
    // A second window on the same folder and book name; building it must raise an information box
    // saying the book is already open.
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
    // Written while the first window has unsaved changes, so at close the window's list and the
    // file on disk disagree.
    fx.writeFile(QStringLiteral("List.dat"), other);

    ModalAnswer modal;
    // Two boxes come in order at close: the question about the changed file, then an information
    // box naming where the list went.
    const SeenBox &question = modal.next(QStringLiteral("Enregistrer à côté"));
    const SeenBox &info = modal.next(QStringLiteral("OK"));
    QVERIFY(fx.form->close());
    modal.stop();
    QVERIFY2(question.text.contains(QStringLiteral("modifié sur le disque")) && question.text.contains(native(fx, "List-1.dat")),
             qPrintable(question.text));
    QVERIFY2(info.text.contains(native(fx, "List-1.dat")), qPrintable(info.text));
    // The other program's version stays in List.dat; the window's list, including Added, is
    // written to List-1.dat.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), other);
    QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), JoinBook(shown));
}

void TestDataLoss::failedSaveAtClose_data()
{
    QTest::addColumn<QString>("choice");
    // "" means no second box is expected; a name ending in ".dat" answers a file chooser; anything
    // else is a button text.
    QTest::addColumn<QString>("confirm"); // the next answer: a button, a file name, or ""
    QTest::addColumn<bool>("closes");
    // Cancelling leaves the window open with the unsaved list intact, and no second box follows.
    QTest::newRow("Annuler keeps the window") << QStringLiteral("Annuler") << QString() << false;
    QTest::newRow("Quitter sans enregistrer, Oui") << QStringLiteral("Quitter sans enregistrer")
                                                   << QStringLiteral("Oui") << true;
    // The file chooser is given Ailleurs.dat inside the fixture folder, where the list must then
    // be written.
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
    // The backup equals the book, so after any choice both files must still read as old.
    fx.writeFile(QStringLiteral("List.Bak"), old);
    fx.openBytes(old);
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();
    // Read-only for its owner, so for root too.
    const QString book = fx.path(QStringLiteral("List.dat"));
    // A read-only book makes every save fail; the owner-only mode stops root from writing too, as
    // the existing comment says.
    QCOMPARE(::chmod(QFile::encodeName(book).constData(), 0444), 0);
    // Gives write permission back on any exit from the test, including a failed check that returns
    // early.
    auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(book).constData(), 0644); });

    ModalAnswer modal;
    QString boxName;
    QStringList buttons;
    // The first box is recorded before answering it: its object name and its button texts with the
    // '&' shortcut markers removed.
    modal.then([&](QWidget *w) {
        boxName = w->objectName();
        for (auto *b : w->findChildren<QPushButton *>())
            buttons << b->text().remove(u'&');
        ModalAnswer::click(choice)(w);
    });
    const QString elsewhere = fx.path(confirm);
    // The second answer depends on the row's confirm value: a chooser for a file name, a button
    // for any other text, nothing when empty.
    if (confirm.endsWith(QStringLiteral(".dat")))
        modal.then(ModalAnswer::choose(elsewhere));
    else if (!confirm.isEmpty())
        modal.answer(confirm);
    // close() returns false when the user's choice keeps the window open.
    const bool closed = fx.form->close();
    modal.stop();
    QCOMPARE(boxName, QStringLiteral("SaveFailedBox"));
    // The failure box offers all four ways out, whichever one the row then picks.
    for (const char *b : {"Réessayer", "Enregistrer sous…", "Quitter sans enregistrer", "Annuler"})
        QVERIFY2(buttons.contains(QString::fromUtf8(b)), qPrintable(buttons.join(u'|')));
    QCOMPARE(closed, closes);
    // The read-only book and its backup stay as they were in every row.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), old);
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), old);
    // When the window stays, the list still holds the unsaved entry, so nothing was lost.
    if (!closes) {
        QVERIFY(fx.form->isVisible());
        QCOMPARE(model(fx)->lines(), shown);
    }
    // Only the "Enregistrer sous" row names a file; it must hold the full list shown before
    // closing.
    if (confirm.endsWith(QStringLiteral(".dat")))
        QCOMPARE(fx.readFile(confirm), JoinBook(shown));
}

// The built program, sent SIGTERM once it holds its book, closes as Fermer
// does: the backup appears beside the book.
void TestDataLoss::sigtermSaves_data()
{
    QTest::addColumn<QStringList>("args");
    // The plain start, with only the program's own argument.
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
    // The built program and its help file are copied into a temporary folder, where the book is
    // also written, so each run has its own files.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("parlivre"));
    QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_PATH), exe));
    QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_HELP_PATH), dir.filePath(QStringLiteral("RIReva.HLP"))));
    // A copy does not keep the execute bit for certain, so the owner's permissions are set
    // explicitly.
    QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray book = JoinBook(entries(15, "ancien"));
    {
        QFile f(dir.filePath(QStringLiteral("List.dat")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(book) == book.size());
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the window run with no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(dir.path());
    p.start(exe, args);
    QVERIFY(p.waitForStarted(10000));
    // The lock file beside the book shows that the program holds the book.
    const QString lock = dir.filePath(QStringLiteral(".List.dat.lock"));
    // The book is open and the program catches SIGTERM: the signal is handled
    // as the user's close, by the event loop.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSignal(p.processId(), SIGTERM) || p.state() != QProcess::Running, 20000);
    // A program that ended early fails here, showing what it wrote to standard error.
    QVERIFY2(p.state() == QProcess::Running, p.readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(lock));
    // No backup exists before the signal, so one appearing afterwards must come from the close the
    // signal starts.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("List.Bak"))));
    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(20000));
    // QProcess reports CrashExit for a process ended by a signal it does not handle, so NormalExit
    // shows that the program handled SIGTERM and returned.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QFile bak(dir.filePath(QStringLiteral("List.Bak")));
    QVERIFY(bak.open(QIODevice::ReadOnly));
    // The backup holds the book as it was when opened.
    QCOMPARE(bak.readAll(), book);
    // A normal close also removes the lock.
    QVERIFY(!QFileInfo::exists(lock));
}

// A book that cannot be written: the status bar says so, naming the file,
// until a later attempt (no new edit) succeeds.
void TestDataLoss::failedAutoSaveShownUntilSaved()
{
    MainFormFixture fx;
    fx.open(entries(5, "ancien"));
    fx.show();
    const QString book = fx.path(QStringLiteral("List.dat"));
    // The book is made read-only after opening, so the automatic save that follows the edit fails.
    QCOMPARE(::chmod(QFile::encodeName(book).constData(), 0444), 0);
    auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(book).constData(), 0644); });
    auto *status = ctl<QLabel>(fx.form, "StatusPanel");
    model(fx)->book().add(Added);
    // The save runs on its own after the edit; the status bar is polled for up to 10 s for the
    // unsaved-changes message.
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains(QStringLiteral("pas encore enregistrés")), 10000);
    QVERIFY2(status->text().contains(native(fx, "List.dat")), qPrintable(status->text()));
    // An edit does not put the count back over it.
    model(fx)->book().add(BuildEntryLine("Autre", "", "1"));
    QVERIFY(status->text().contains(QStringLiteral("pas encore enregistrés")));
    // Makes the book writable again without a new edit, so only a later retry can clear the
    // message.
    QCOMPARE(::chmod(QFile::encodeName(book).constData(), 0644), 0);
    // 5 entries opened, plus Added, plus "Autre" make 7, which the status bar shows once the retry
    // succeeds.
    QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Ce bottin contient 7 numéro(s)."), 15000);
    // The retry wrote the whole list, both added entries included.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook(model(fx)->lines()));
}

// A book saved without its last line end beside a fuller backup: Enter on
// the question adds the backup's entries, keeps the book's own, selects the
// first entry with "Composer" enabled; the question is not asked again.
void TestDataLoss::backupMergedOnceWithComposer()
{
    MainFormFixture fx;
    const QByteArray alice = BuildEntryLine("Alice", "", "11"), bob = BuildEntryLine("Bob", "", "22"),
                     carl = BuildEntryLine("Carl", "", "33"), dora = BuildEntryLine("Dora", "", "44");
    // The backup has Bob and Carl, which the book lacks.
    fx.writeFile(QStringLiteral("List.Bak"), JoinBook({alice, bob, carl}));
    {
        ModalAnswer modal;
        // Return presses the question's default button, which must be the merge.
        modal.key(Qt::Key_Return);
        // No line end follows Dora, the last entry, which is what makes the program compare the
        // book with the backup.
        fx.openBytes(alice + "\r\n" + dora);
        modal.stop();
    }
    // Entries from both files, each once: the book's Alice and Dora and the backup's Bob and Carl.
    QCOMPARE(model(fx)->lines(), (Lines{alice, bob, carl, dora}));
    // After the merge the first row is selected and the buttons that need a selection are enabled.
    QCOMPARE(fx.form->ItemIndex(), 0);
    QVERIFY(ctl<QPushButton>(fx.form, "BtnDial")->isEnabled());
    QVERIFY(ctl<QPushButton>(fx.form, "BtnModif")->isEnabled());
    QVERIFY(fx.form->close());
    // Closing writes the merged list to the book.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook({alice, bob, carl, dora}));

    // Emptied by the user and closed: "Non" once, then never again.
    fx.writeFile(QStringLiteral("List.dat"), {});
    {
        ModalAnswer modal;
        // The user refuses the backup once for the emptied book.
        const SeenBox &question = modal.next(QStringLiteral("Non"));
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        modal.stop();
        QVERIFY(question.seen);
    }
    QVERIFY(fx.form->close());
    {
        ModalAnswer modal; // fails on any box
        // The same empty book opened again must raise no box at all, as the ModalAnswer is given
        // no answer.
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        modal.stop();
    }
    QCOMPARE(model(fx)->lines(), Lines{});
    // Refusing the offer did not change the backup: it still holds the four merged entries.
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook({alice, bob, carl, dora}));
}

void TestDataLoss::bookChangedChoices_data()
{
    // Keys are taken in order, one per box that is answered by key rather than by click.
    QTest::addColumn<QList<int>>("keys"); // typed in turn: a key per box
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<bool>("beside");
    // Return on the question, then Return on the information box that follows: the default saves
    // the list beside the book.
    QTest::newRow("Enter: saved beside") << QList<int>{Qt::Key_Return, Qt::Key_Return} << QString() << QString()
                                         << true << true;
    // Quitting, then confirming with "Oui", closes the window without writing the list anywhere.
    QTest::newRow("Quitter, Oui") << QList<int>{} << QStringLiteral("Quitter sans enregistrer")
                                  << QStringLiteral("Oui") << true << false;
    // Quitting, then Return on the confirmation: the default there keeps the window open.
    QTest::newRow("Quitter, Enter: stays") << QList<int>{Qt::Key_Return}
                                           << QStringLiteral("Quitter sans enregistrer") << QString() << false
                                           << false;
    QTest::newRow("Annuler") << QList<int>{} << QStringLiteral("Annuler") << QString() << false << false;
}

void TestDataLoss::bookChangedChoices()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, choice);
    QFETCH(QString, confirm);
    QFETCH(bool, closes);
    QFETCH(bool, beside);
    MainFormFixture fx;
    fx.open(entries(4, "ancien"));
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();
    const QByteArray other = JoinBook(entries(6, "autre"));
    fx.writeFile(QStringLiteral("List.dat"), other);

    ModalAnswer modal;
    QStringList buttons;
    QString text;
    // The first box's text and buttons are recorded; with no choice, its first key is typed,
    // otherwise the named button is clicked.
    modal.then([&](QWidget *w) {
        text = static_cast<QMessageBox *>(w)->text();
        for (auto *b : w->findChildren<QPushButton *>())
            buttons << b->text().remove(u'&');
        if (choice.isEmpty())
            QTest::keyClick(w, Qt::Key(keys.takeFirst()));
        else
            ModalAnswer::click(choice)(w);
    });
    const SeenBox *second = nullptr;
    // The second box gets the confirm button when there is one, else the last key: for the Enter
    // row that is the second Return, for "Quitter, Enter" the only Return, since that row's first
    // box is clicked.
    if (!confirm.isEmpty())
        second = &modal.next(confirm);
    else if (!keys.isEmpty())
        second = &modal.key(Qt::Key(keys.constLast())).box(1);
    const bool closed = fx.form->close();
    modal.stop();
    // The changed-file question offers all three choices in every row.
    for (const char *b : {"Enregistrer à côté", "Quitter sans enregistrer", "Annuler"})
        QVERIFY2(buttons.contains(QString::fromUtf8(b)), qPrintable(buttons.join(u'|')));
    // The confirmation after "Quitter" must warn that the changes will be lost.
    if (second && choice == u"Quitter sans enregistrer")
        QVERIFY2(second->text.contains(QStringLiteral("seront perdus")), qPrintable(second->text));
    QCOMPARE(closed, closes);
    // The other program's version is never overwritten.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), other);
    // List-1.dat exists only in the row that saves beside the book.
    QCOMPARE(fx.exists(QStringLiteral("List-1.dat")), beside);
    if (beside)
        QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), JoinBook(shown));
    // A window that stays open still holds the list with Added.
    if (!closes)
        QCOMPARE(model(fx)->lines(), shown);
}

// Only the backup could not be written: the box says the book is saved, and
// quitting asks nothing more.
void TestDataLoss::onlyBackupFailedAtClose()
{
    MainFormFixture fx;
    const QByteArray old = JoinBook(entries(3, "ancien"));
    fx.writeFile(QStringLiteral("List.Bak"), old);
    fx.openBytes(old);
    fx.show();
    model(fx)->book().add(Added);
    const Lines shown = model(fx)->lines();
    const QString backup = fx.path(QStringLiteral("List.Bak"));
    // Only the backup is read-only; the book itself remains writable.
    QCOMPARE(::chmod(QFile::encodeName(backup).constData(), 0444), 0);
    auto writable = qScopeGuard([&] { ::chmod(QFile::encodeName(backup).constData(), 0644); });
    ModalAnswer modal;
    // The box after the failed backup is answered with its button for closing without the backup.
    const SeenBox &box = modal.next(QStringLiteral("Fermer sans copie de sauvegarde"));
    QVERIFY(fx.form->close());
    modal.stop();
    // The box must say the entries are saved in the book and must not use the unsaved wording.
    QVERIFY2(box.text.contains(QStringLiteral("sont enregistrés dans le bottin")) && !box.text.contains(QStringLiteral("pas encore")),
             qPrintable(box.text));
    // The backup that failed is named between « and » in native form.
    QVERIFY2(box.text.contains(QStringLiteral("« %1 »").arg(QDir::toNativeSeparators(backup))), qPrintable(box.text));
    // Since the book was saved, quitting without saving is not offered.
    QVERIFY(!box.buttons.contains(QStringLiteral("Quitter sans enregistrer")));
    // The book holds the list with Added; the backup still holds the old book.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook(shown));
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), old);
}

// A termination signal while a question or the notes pad is open: nothing
// is deleted, what was typed is kept, then the window closes and saves.
void TestDataLoss::signalAnswersNoQuestion_data()
{
    // Each row picks the box that is open when the signal comes.
    QTest::addColumn<int>("where"); // 0 delete question, 1 notes pad, 2 notes "save?" question
    QTest::newRow("delete question") << 0;
    QTest::newRow("notes pad with typed text") << 1;
    QTest::newRow("notes save question") << 2;
}

void TestDataLoss::signalAnswersNoQuestion()
{
    QFETCH(int, where);
    // SetClosingBySignal(false) runs at scope exit, even when a check fails and returns early.
    auto reset = qScopeGuard([] { SetClosingBySignal(false); });
    MainFormFixture fx;
    const Lines lines = entries(3, "ancien");
    fx.open(lines);
    fx.show();
    // The notes file of the first entry is given old text, so the test can tell whether the pad
    // wrote to it.
    const QString note = NotesFolder(fx.dir.path() + u'/').path(EntryName(lines.first()));
    fx.writeFile(QFileInfo(note).fileName(), "vieux");
    // The first entry is selected, so both the delete and the notes pad act on it.
    fx.form->SetItemIndex(0);
    TMainForm *form = fx.form.get();
    // CloseForSignal is called from inside the box handler, so the close request arrives while the
    // box is still open.
    auto signal = [form](QWidget *) { CloseForSignal(form); };
    auto type = [](QWidget *w) {
        auto *pad = qobject_cast<TCalpinForm *>(w);
        QVERIFY(pad);
        pad->Memo->setFocus();
        QTest::keyClicks(pad->Memo, QStringLiteral(" code 42"));
    };
    ModalAnswer modal;
    if (where == 0) {
        modal.then(signal);
        // The delete question is open when the signal comes; the entry must not be deleted.
        ctl<QPushButton>(form, "BtnDelete")->click();
    } else if (where == 1) {
        modal.then([&](QWidget *w) {
            type(w);
            signal(w);
        });
        // Text is typed into the pad, then the signal comes with the pad still open.
        ctl<QAction>(form, "PopUpAddNote")->trigger();
    } else {
        modal.then([&](QWidget *w) {
            type(w);
            // Closing the pad with typed text raises the save question; the second handler sends
            // the signal while that question is open.
            qobject_cast<TCalpinForm *>(w)->BtnClose->click();
        });
        modal.then(signal);
        ctl<QAction>(form, "PopUpAddNote")->trigger();
    }
    // The form must close by itself once the signal arrives, with no box left waiting.
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
    modal.stop();
    // The book and its backup both hold the three original entries: nothing was deleted, and the
    // backup was written at close.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook(lines));
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook(lines));
    const QByteArray notes = fx.readFile(QFileInfo(note).fileName());
    // The delete case leaves the notes as "vieux"; both pad cases keep the typed " code 42".
    QVERIFY2(where == 0 ? notes == "vieux" : notes.contains("code 42"), notes.constData());
}

// A termination signal with the book changed elsewhere and an entry typed:
// no box waits, the list goes beside the book, and what would have been said
// is kept for the next start.
void TestDataLoss::signalWithBookChangedElsewhere()
{
    auto reset = qScopeGuard([] { SetClosingBySignal(false); });
    // Empties the deferred messages first, so the count checked at the end holds only this close's
    // message.
    StateFolder::takeDeferredMessages();
    MainFormFixture fx;
    const Lines lines = entries(3, "ancien");
    fx.open(lines);
    fx.show();
    model(fx)->book().add(Added);
    // The other program's version holds the three opened entries plus one of its own.
    const QByteArray other = JoinBook(lines) + JoinBook({BuildEntryLine("Autre", "programme", "0700000000")});
    fx.writeFile(QStringLiteral("List.dat"), other);
    // Before, an information box naming List-1.dat held the close.
    CloseForSignal(fx.form.get());
    // Waits for either the window to close or a modal box to appear, so that a waiting box fails
    // the next check at once rather than timing out.
    QTRY_VERIFY_WITH_TIMEOUT(!fx.form->isVisible() || QApplication::activeModalWidget(), 10000);
    QVERIFY2(!QApplication::activeModalWidget(), "a box waits for an answer");
    QTRY_VERIFY_WITH_TIMEOUT(!fx.form->isVisible(), 10000);
    // The other's version stays in the book, and the window's list with Added goes to List-1.dat.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), other);
    QVERIFY(fx.readFile(QStringLiteral("List-1.dat")).contains(Added));
    // The message kept for the next start is exactly one, and names List-1.dat.
    const QStringList said = StateFolder::takeDeferredMessages();
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().contains(QStringLiteral("List-1.dat")), qPrintable(said.first()));
}

// A backup holding entries the book never had (an older or unrelated one):
// closing makes it follow the book all the same, the older one kept whole in
// the state folder, and the next start says where, once.
void TestDataLoss::backupFollowsAndTheOlderIsSaidOnce()
{
    MainFormFixture fx;
    const QByteArray alice = BuildEntryLine("Alice", "", "11"), bruno = BuildEntryLine("Bruno", "", "22");
    // The backup holds only entries the book never had.
    const QByteArray older = JoinBook({BuildEntryLine("Xavier", "", "1"), BuildEntryLine("Yves", "", "2"),
                                       BuildEntryLine("Zoe", "", "3")});
    fx.writeFile(QStringLiteral("List.Bak"), older);
    {
        ModalAnswer modal; // fails on any box
        fx.open({alice});
        fx.show();
        model(fx)->book().add(bruno);
        QVERIFY(fx.form->close());
    }
    // At close the backup is made to follow the book, replacing the older entries.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), JoinBook({alice, bruno}));
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook({alice, bruno}));
    QString kept;
    {
        ModalAnswer modal;
        // The next start shows one information box about the older backup.
        const SeenBox &said = modal.next(QStringLiteral("OK"));
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        modal.stop();
        QVERIFY(said.seen);
        QVERIFY2(said.text.contains(native(fx, "List.Bak")), qPrintable(said.text));
        const QString dir = QDir::toNativeSeparators(StateFolder::path());
        // The kept copy is the last path in the text that starts with the state folder between «
        // and ».
        const qsizetype at = said.text.lastIndexOf(QStringLiteral("« ") + dir);
        QVERIFY2(at >= 0, qPrintable(said.text));
        // Takes the path between « and »: with "« " at index at, the path starts at at+2 and ends
        // before " »".
        kept = said.text.mid(at + 2, said.text.indexOf(QStringLiteral(" »"), at) - at - 2);
    }
    // The kept copy's name has the book's name and the .Bak extension.
    QVERIFY2(kept.contains(QStringLiteral("List.dat.")) && kept.endsWith(QStringLiteral(".Bak")), qPrintable(kept));
    // The kept copy holds the older backup byte for byte.
    QCOMPARE(coresupport::readFile(kept), older);
    // The mask 0x7077 keeps the owner, group and other permission bits; only owner read and write
    // may be set.
    QCOMPARE(QFile(kept).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(fx.form->close());
    {
        ModalAnswer modal; // said once: no box now
        // Said once only: the start after it shows no box.
        fx.openBytes({}, QStringLiteral("List.dat"), false);
    }
    QCOMPARE(model(fx)->lines(), (Lines{alice, bruno}));
    // Removes the kept copy from the state folder.
    QFile::remove(kept);
}

// Every entry deleted with "Supprimer", each confirmed, then closed: the
// next start opens the empty book and asks nothing. The same book written
// empty by another program later is offered its backup again.
void TestDataLoss::deleteAllAsksNothingNextStart()
{
    MainFormFixture fx;
    // The backup holds the same two entries as the book.
    const Lines both{BuildEntryLine("Deux", "", "2"), BuildEntryLine("Un", "", "1")};
    fx.writeFile(QStringLiteral("List.Bak"), JoinBook(both));
    fx.open(both);
    fx.show();
    auto *remove = ctl<QPushButton>(fx.form, "BtnDelete");
    // Deletes one entry per pass, each confirmed with "Oui": 2 entries left, then 1.
    for (qsizetype left = both.size(); left > 0; --left) {
        ModalAnswer modal;
        const SeenBox &confirm = modal.next(QStringLiteral("Oui"));
        remove->click();
        modal.stop();
        QVERIFY(confirm.seen);
        // After each confirmed delete one entry fewer is left: 1, then 0.
        QCOMPARE(model(fx)->lines().size(), left - 1);
    }
    QVERIFY(fx.form->close());
    // Closing writes the empty book and keeps the two-entry backup.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), QByteArray());
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), JoinBook(both));
    {
        ModalAnswer modal; // fails on any box
        // An empty book emptied by the user raises no offer on the next start.
        fx.openBytes({}, QStringLiteral("List.dat"), false);
    }
    QCOMPARE(model(fx)->lines(), Lines{});
    QCOMPARE(ctl<QLabel>(fx.form, "StatusPanel")->text(), QStringLiteral("Ce bottin contient 0 numéro(s)."));
    QVERIFY(fx.form->close());
    // Another program writes it empty again.
    QFile::remove(fx.path(QStringLiteral("List.dat")));
    fx.writeFile(QStringLiteral("List.dat"), {});
    {
        ModalAnswer modal;
        // This time the backup is offered again, and refused.
        const SeenBox &offer = modal.next(QStringLiteral("Non"));
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        modal.stop();
        QVERIFY(offer.seen);
        // The offer compares the counts: 0 in the book, 2 in the backup.
        QVERIFY2(offer.text.contains(QStringLiteral("contient 0 numéro(s)"))
                     && offer.text.contains(QStringLiteral("en contient 2")),
                 qPrintable(offer.text));
    }
}

// A window in a process of its own, an entry typed, gets SIGTERM (a logout)
// with its book changed by another program, damaged, or a question open: the
// process ends by itself, having saved the entry, and keeps for the next
// start what it would have said. Before, it waited on a box and never ended.
void TestDataLoss::signalEndsTheProcess_data()
{
    QTest::addColumn<QString>("mode");
    // savedIn names the file the entry must be found in afterwards; saysSomething, whether one
    // message is kept for the next start.
    QTest::addColumn<QString>("savedIn");
    QTest::addColumn<bool>("saysSomething");
    QTest::addColumn<int>("sig");
    QTest::newRow("book changed elsewhere") << "changed" << "List-1.dat" << true << SIGTERM;
    // The same case with SIGHUP, so that both signals go through the same close.
    QTest::newRow("book changed elsewhere, SIGHUP") << "changed" << "List-1.dat" << true << SIGHUP;
    QTest::newRow("book with a NUL byte") << "nul" << "List-1.dat" << true << SIGTERM;
    // With the delete question open, the entry is saved into the book itself and nothing is kept
    // to be said.
    QTest::newRow("delete question open") << "question" << "List.dat" << false << SIGTERM;
}

void TestDataLoss::signalEndsTheProcess()
{
    QFETCH(QString, mode);
    QFETCH(QString, savedIn);
    QFETCH(bool, saysSomething);
    QFETCH(int, sig);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The helper's state folder is a subfolder of the temporary folder, passed to it through
    // XDG_STATE_HOME below.
    const QString state = dir.filePath(QStringLiteral("etat"));
    QVERIFY(QDir().mkpath(state));
    QByteArray book = JoinBook(entries(3, "ancien"));
    // The "nul" mode appends a damaged line containing NUL bytes to the book.
    if (mode == u"nul")
        book += QByteArray("Abime\0\0\0", 8) + QByteArray(60, ' ') + "\r\n";
    {
        QFile f(dir.filePath(QStringLiteral("List.dat")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(book) == book.size());
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    p.setProcessEnvironment(env);
    // The helper's standard error goes straight to the test's output; standard output is kept for
    // the "ready" line.
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper program is given the mode and the folder holding the book.
    p.start(QStringLiteral(SIGNALWINDOW_PATH), {mode, dir.path()});
    QVERIFY(p.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(p.canReadLine() || p.state() != QProcess::Running, 20000);
    // The helper writes "ready" once its window is set up; only then is the signal sent.
    QCOMPARE(p.readLine().trimmed(), QByteArray("ready"));
    // The signal is sent only once the helper's handler for it is installed.
    QVERIFY(catchesSignal(p.processId(), sig));
    QElapsedTimer t;
    t.start();
    ::kill(pid_t(p.processId()), sig);
    // 30 s without ending counts as the window waiting on a box.
    QVERIFY2(p.waitForFinished(30000), "the window still runs after the signal");
    qInfo("%s: ended %lld ms after signal %d", qPrintable(mode), t.elapsed(), sig);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    // The helper ends on its own, normally and with code 0.
    QCOMPARE(p.exitCode(), 0);
    QFile saved(dir.filePath(savedIn));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray savedBytes = saved.readAll();
    // The entry typed in the helper, "Zoe Signal", is in the file expected for this mode.
    QVERIFY2(savedBytes.contains("Zoe Signal"), savedBytes.constData());
    if (mode == u"question")
        QVERIFY(savedBytes.contains(entries(3, "ancien").first())); // not deleted
    else
        QVERIFY(QFile(dir.filePath(QStringLiteral("List.dat"))).size() >= book.size()); // the other's, kept
    // The next start's messages, from the process's own state folder.
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    // The helper's deferred messages are read from its state folder by pointing XDG_STATE_HOME
    // there for this call, then restoring or unsetting it.
    qputenv("XDG_STATE_HOME", state.toLocal8Bit());
    const QStringList said = StateFolder::takeDeferredMessages();
    previous.isNull() ? qunsetenv("XDG_STATE_HOME") : qputenv("XDG_STATE_HOME", previous);
    // One kept message when the mode expects one, naming the file saved to; none otherwise.
    QCOMPARE(said.size(), saysSomething ? 1 : 0);
    if (saysSomething)
        QVERIFY2(said.first().contains(savedIn), qPrintable(said.first()));
}

PARLIVRE_TEST_MAIN(TestDataLoss)
#include "tst_dataloss.moc"
