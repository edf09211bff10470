// "Utiliser un autre bottin" and "Créer un nouveau bottin" on the real main
// window: the dialogs, the save of the book being left, the book that is
// opened afterwards, and the names refused by the create loop.
#include <QPushButton>
#include "ui/notes/calpin.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"
#include "modalanswer.h"
#include "testsupport.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

using testsupport::ModalAnswer;
using testsupport::MainFormFixture;

namespace {

// Marker in createLoop's typed list meaning "press Cancel" rather than enter a text.
const QString Cancel = QStringLiteral("<cancel>");
// Refusals for unusable names carry the name in their message. The transcript replaces them with
// this marker so the rows stay short.
const QString Unusable = QStringLiteral("box:<unusable name>");

// The two entries every test's List.dat starts with, hence the status "2 numéro(s)".
QList<QByteArray> someLines()
{
    return {BuildEntryLine("Martin", "bureau", "01 02 03 04 05"), BuildEntryLine("Dupont", "", "06 07 08 09 10")};
}

// The window title for an open book: "Parlivre", two spaces, and the full path in brackets.
QString caption(const QString &bookFile)
{
    return QStringLiteral("Parlivre  [") + bookFile + u']';
}

} // namespace

class TestBookCommands : public QObject
{
    Q_OBJECT

private:
    // Shared by all test functions. init rebuilds its folder and window before each one.
    MainFormFixture fx;

    // Runs "Utiliser un autre bottin" under the given script. After the command returns, every
    // scripted answer must have been used, and no dialog may have gone unanswered or unforeseen.
    void useNew(ModalAnswer &script)
    {
        testsupport::ctl<QAction>(fx.form, "PopUpUseNew")->trigger();
        script.stop();
        QVERIFY2(script.done(), qPrintable(script.transcript.join(u'|')));
        QVERIFY2(!script.transcript.contains(QStringLiteral("stuck")) && !script.transcript.contains(QStringLiteral("unexpected")),
                 qPrintable(script.transcript.join(u'|')));
    }
    // The same for "Créer un nouveau bottin".
    void create(ModalAnswer &script)
    {
        testsupport::ctl<QAction>(fx.form, "PopUpCreate")->trigger();
        script.stop();
        QVERIFY2(script.done(), qPrintable(script.transcript.join(u'|')));
        QVERIFY2(!script.transcript.contains(QStringLiteral("stuck")) && !script.transcript.contains(QStringLiteral("unexpected")),
                 qPrintable(script.transcript.join(u'|')));
    }
    // Enabled state of Ajouter, Modifier, Supprimer, Composer.
    QString buttons() const
    {
        // Four characters, '1' for enabled: "0111" means only Ajouter is disabled.
        QString s;
        for (QPushButton *b : {testsupport::ctl<QPushButton>(fx.form, "BtnAdd"), testsupport::ctl<QPushButton>(fx.form, "BtnModif"), testsupport::ctl<QPushButton>(fx.form, "BtnDelete"), testsupport::ctl<QPushButton>(fx.form, "BtnDial")})
            s += b->isEnabled() ? u'1' : u'0';
        return s;
    }
    QString status() const { return testsupport::ctl<QLabel>(fx.form, "StatusPanel")->text(); }

private slots:
    void init()
    {
        // The previous window is destroyed before the folder is wiped and made again, so each test
        // starts from a fresh List.dat holding someLines().
        fx.form.reset();
        QVERIFY(fx.dir.isValid());
        QDir(fx.dir.path()).removeRecursively();
        QVERIFY(QDir().mkpath(fx.dir.path()));
        fx.open(someLines());
        fx.show();
    }
    void cleanup() { fx.form.reset(); }

    void usableBookName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("usable");
        QTest::newRow("plain") << QStringLiteral("Liste des amis.dat") << true;
        QTest::newRow("accents") << QStringLiteral("Clients Élodie.dat") << true;
        QTest::newRow("extension alone") << QStringLiteral(".dat") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("separator") << QStringLiteral("sous/Amis.dat") << false;
        QTest::newRow("parent") << QStringLiteral("../Amis.dat") << false;
        QTest::newRow("absolute") << QStringLiteral("/tmp/Amis.dat") << false;
        QTest::newRow("tab") << QStringLiteral("A\tmis.dat") << false;
        QTest::newRow("newline") << QStringLiteral("Amis.dat\n") << false;
        // 244 + 4 = 248 bytes is the longest name accepted. One byte more is refused.
        QTest::newRow("248 bytes") << QString(244, u'a') + QStringLiteral(".dat") << true;
        QTest::newRow("249 bytes (no room for the save's temporary file)") << QString(245, u'a') + QStringLiteral(".dat") << false;
        // Each "é" takes two bytes in UTF-8: 126 × 2 + 4 = 256 bytes, over the 248 limit, although
        // only 130 characters.
        QTest::newRow("too long once encoded") << QString(126, u'é') + QStringLiteral(".dat") << false;
        // A lone surrogate has no encoding as a file name.
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral(".dat") << false;
    }
    void usableBookName()
    {
        QFETCH(QString, name);
        QFETCH(bool, usable);
        QCOMPARE(IsUsableBookName(name), usable);
    }

    // The dialog's settings, what it lists, and a cancel.
    void useNewDialogAndCancel()
    {
        // Of these names, only a.dat, B.DAT and c.DaT match "*.dat" with any letter case. Together
        // with List.dat the dialog should list four files.
        for (const char *name : {"a.dat", "B.DAT", "c.DaT", "d.txt", "e.dat.txt", "List.Bakx"})
            fx.writeFile(QString::fromLatin1(name), "");
        const QByteArray before = fx.readFile(QStringLiteral("List.dat"));
        // These states are disturbed on purpose. After a cancel they must show the book again:
        // caption, Ajouter disabled and the count.
        testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(true);
        fx.form->setWindowTitle(QStringLiteral("x"));
        testsupport::ctl<QLabel>(fx.form, "StatusPanel")->clear();

        QStringList listed;
        ModalAnswer script;
        script.then([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            QVERIFY(d);
            QCOMPARE(d->objectName(), QStringLiteral("OpenDialog"));
            // The dialog opens in the program's folder. The test then points it at the temporary
            // folder to see what it lists.
            QCOMPARE(d->directory().absolutePath(), QDir(GetAppDir()).absolutePath());
            QCOMPARE(d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("*.dat"));
            QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("Fichier botin (*.dat)")});
            QCOMPARE(d->defaultSuffix(), QStringLiteral("dat"));
            QCOMPARE(d->fileMode(), QFileDialog::AnyFile);
            QCOMPARE(d->acceptMode(), QFileDialog::AcceptOpen);

            d->setDirectory(fx.dir.path());
            auto *view = d->findChild<QListView *>(QStringLiteral("listView"));
            QVERIFY(view);
            // Reads the names shown under the list view's root and sorts them, so the order of the
            // file system model does not matter.
            auto names = [view] {
                QStringList out;
                const QModelIndex root = view->rootIndex();
                for (int i = 0; i < view->model()->rowCount(root); ++i)
                    out << view->model()->index(i, 0, root).data().toString();
                out.sort();
                return out;
            };
            // The file system model fills its rows asynchronously, hence the retry until four
            // appear.
            QTRY_COMPARE(names().size(), 4);
            listed = names();
            // Confirming a wildcard name filters the list; nothing is chosen.
            static_cast<QDialog *>(d)->accept();
            QVERIFY(d->isVisible());
            // A wildcard typed and confirmed filters the list, here down to B.DAT.
            d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("b*"));
            static_cast<QDialog *>(d)->accept();
            QVERIFY(d->isVisible());
            QTRY_COMPARE(names(), QStringList{QStringLiteral("B.DAT")});
            d->reject();
        });
        useNew(script);

        // QStringList::sort compares code points, so upper-case names come before lower-case ones:
        // B, L, then a, c.
        const QStringList dat{QStringLiteral("B.DAT"), QStringLiteral("List.dat"), QStringLiteral("a.dat"),
                              QStringLiteral("c.DaT")};
        QCOMPARE(listed, dat);
        // A cancel writes nothing and shows the unchanged book again.
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), before);
        QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("List.dat")));
        QCOMPARE(fx.form->windowTitle(), caption(fx.form->book().file()));
        // Ajouter, enabled by the test before the dialog, is disabled again once the book is shown
        // after the cancel.
        QCOMPARE(buttons(), QStringLiteral("0111"));
        QCOMPARE(status(), QStringLiteral("Ce bottin contient 2 numéro(s)."));

        // The next use starts again from "*.dat", not from the typed filter.
        ModalAnswer again;
        again.then([&](QWidget *w) {
            auto *d = qobject_cast<QFileDialog *>(w);
            QVERIFY(d);
            QCOMPARE(d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("*.dat"));
            d->setDirectory(fx.dir.path());
            auto *view = d->findChild<QListView *>(QStringLiteral("listView"));
            QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 4);
            d->reject();
        });
        useNew(again);
    }

    void useNewSwitchesBooks_data()
    {
        QTest::addColumn<QList<QByteArray>>("leftLines");
        QTest::addColumn<QByteArray>("chosenBytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("buttonsAfter");

        // The file holds Zoé before Albert. The check that index 0 selects Albert shows the list
        // is not in file order.
        const QByteArray two = BuildEntryLine("Zoé", "", "1") + "\r\n" + BuildEntryLine("Albert", "", "2");
        QTest::newRow("from a full book") << someLines() << two << 2 << QStringLiteral("0111");
        QTest::newRow("from an empty book") << QList<QByteArray>() << two << 2 << QStringLiteral("0111");
        // Ajouter keeps its state (enabled by the test) when the list is empty.
        QTest::newRow("to a file without lines") << someLines() << QByteArray("") << 0 << QStringLiteral("1000");
    }
    void useNewSwitchesBooks()
    {
        QFETCH(QList<QByteArray>, leftLines);
        QFETCH(QByteArray, chosenBytes);
        QFETCH(int, count);
        QFETCH(QString, buttonsAfter);
        fx.open(leftLines);
        fx.show();
        // The bytes the book being left should be saved as, built from the model's current lines.
        const QByteArray leftBytes = JoinBook(testsupport::ctl<BookListModel>(fx.form, "Model")->lines());
        fx.writeFile(QStringLiteral("Autre.dat"), chosenBytes);
        testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(true);

        ModalAnswer script;
        // The dialog answers with the file in the same folder.
        script.then(ModalAnswer::choose(fx.path(QStringLiteral("Autre.dat"))));
        useNew(script);

        // The book that was left and its backup, also when empty.
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), leftBytes);
        QVERIFY(fx.exists(QStringLiteral("List.Bak")));
        QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), leftBytes);

        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("Autre.dat")));
        QCOMPARE(fx.form->windowTitle(), caption(fx.form->book().file()));
        QCOMPARE(fx.form->Count(), count);
        QCOMPARE(fx.form->ItemIndex(), count > 0 ? 0 : -1);
        if (count > 0)
            QCOMPARE(EntryName(fx.form->SelectedLine().value_or(QByteArray())), QByteArray("Albert"));
        QCOMPARE(buttons(), buttonsAfter);
        QCOMPARE(status(), QStringLiteral("Ce bottin contient %1 numéro(s).").arg(count));
        // The chosen file is not touched until this book is saved.
        QCOMPARE(fx.readFile(QStringLiteral("Autre.dat")), chosenBytes);
    }

    void useNewSameBookReadsItBack()
    {
        // The second entry is selected before the book is read back, so the return to index 0
        // shows the list was reloaded.
        fx.form->SetItemIndex(1);
        ModalAnswer script;
        script.then(ModalAnswer::choose(fx.path(QStringLiteral("List.dat"))));
        useNew(script);
        QCOMPARE(fx.form->Count(), 2);
        QCOMPARE(fx.form->ItemIndex(), 0);
        // Choosing the open book saves it with a backup first, then reads it again.
        QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), fx.readFile(QStringLiteral("List.dat")));
    }

    // A book in another folder: its notes and the next new book live there.
    void anotherFolder()
    {
        QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("ailleurs")));
        const QString other = fx.path(QStringLiteral("ailleurs/Amis.dat"));
        fx.writeFile(QStringLiteral("ailleurs/Amis.dat"), JoinBook({BuildEntryLine("Martin", "", "9")}));
        // Two note files with the same name, one in each folder. The note pad must open the one
        // beside the chosen book.
        fx.writeFile(QStringLiteral("ailleurs/Martin.txt"), "notes d'ailleurs");
        fx.writeFile(QStringLiteral("Martin.txt"), "notes d'ici");

        ModalAnswer script;
        script.then(ModalAnswer::choose(other));
        useNew(script);
        QCOMPARE(fx.form->book().file(), other);
        QCOMPARE(fx.form->windowTitle(), caption(other));
        // The data folder follows the book only once one of its entries is drawn, so the check
        // waits for a paint.
        QTRY_COMPARE(fx.form->book().dataDir(), fx.path(QStringLiteral("ailleurs/")));

        QString shown;
        ModalAnswer pad;
        pad.then([&](QWidget *w) {
            auto *p = qobject_cast<TCalpinForm *>(w);
            QVERIFY(p);
            shown = p->MemoText();
            p->close();
        });
        testsupport::ctl<QAction>(fx.form, "PopUpAddNote")->trigger();
        pad.stop();
        QCOMPARE(shown, QStringLiteral("notes d'ailleurs"));

        ModalAnswer make;
        make.then(ModalAnswer::enter(QStringLiteral("Nouveau.dat")));
        // The new book goes into the folder of the book being left, and that book is saved there
        // with its backup.
        create(make);
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("ailleurs/Nouveau.dat")));
        QCOMPARE(fx.readFile(QStringLiteral("ailleurs/Amis.Bak")), fx.readFile(QStringLiteral("ailleurs/Amis.dat")));
    }

    // The chosen book cannot be read: the error, then the book that was left.
    void useNewUnreadableChoice_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing file") << QStringLiteral("Absent.dat")
                                      << QStringLiteral("le fichier ou le dossier n'existe pas.");
        QTest::newRow("dangling link") << QStringLiteral("Lien.dat")
                                       << QStringLiteral("le fichier ou le dossier n'existe pas.");
    }
    void useNewUnreadableChoice()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, reason);
        // Lien.dat points at Parti.dat, which is never created. The link exists for both rows.
        QVERIFY(QFile::link(fx.path(QStringLiteral("Parti.dat")), fx.path(QStringLiteral("Lien.dat"))));
        const QList<QByteArray> before = testsupport::ctl<BookListModel>(fx.form, "Model")->lines();

        ModalAnswer script;
        script.then(ModalAnswer::choose(fx.path(chosen)));
        // Answers the error box after the file dialog.
        script.then(ModalAnswer::click(QStringLiteral("OK")));
        useNew(script);

        // Exactly two dialogs: the file dialog and the read error.
        QCOMPARE(script.transcript.size(), 2);
        QCOMPARE(script.transcript[1], QStringLiteral("box:Impossible de lire le fichier « %1 » : %2")
                                           .arg(QDir::toNativeSeparators(fx.path(chosen)), reason));
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("List.dat")));
        QCOMPARE(testsupport::ctl<BookListModel>(fx.form, "Model")->lines(), before);
        QCOMPARE(fx.form->ItemIndex(), 0);
        QCOMPARE(fx.form->windowTitle(), caption(fx.form->book().file()));
        QCOMPARE(buttons(), QStringLiteral("0111"));
        QCOMPARE(status(), QStringLiteral("Ce bottin contient 2 numéro(s)."));
        QVERIFY(!fx.form->book().keepsOriginal());
        // The book being left was saved, with its backup, before the chosen file failed to read.
        QVERIFY(fx.exists(QStringLiteral("List.Bak")));
    }

    // Saving the book being left fails: the same book stays open.
    void failedSaveKeepsBook_data()
    {
        QTest::addColumn<bool>("createCommand");
        QTest::newRow("use another book") << false;
        QTest::newRow("create a new book") << true;
    }
    void failedSaveKeepsBook()
    {
        QFETCH(bool, createCommand);
        fx.writeFile(QStringLiteral("Autre.dat"), JoinBook({BuildEntryLine("Zoé", "", "1")}));
        const QByteArray before = fx.readFile(QStringLiteral("List.dat"));
        // A read-only List.dat makes the save of the book being left fail.
        QFile::setPermissions(fx.path(QStringLiteral("List.dat")), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        const QString title = fx.form->windowTitle();
        // The command stops at the error: neither the selection nor the
        // buttons nor the count are touched.
        fx.form->SetItemIndex(1);
        testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(true);
        testsupport::ctl<QLabel>(fx.form, "StatusPanel")->setText(QStringLiteral("inchangé"));

        ModalAnswer script;
        script.then(createCommand ? ModalAnswer::enter(QStringLiteral("Nouveau.dat")) : ModalAnswer::choose(fx.path(QStringLiteral("Autre.dat"))));
        script.then(ModalAnswer::click(QStringLiteral("OK")));
        if (createCommand)
            create(script);
        else
            useNew(script);
        // Write permission comes back right after the command, before any check can stop the test.
        QFile::setPermissions(fx.path(QStringLiteral("List.dat")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        QCOMPARE(script.transcript.size(), 2);
        QVERIFY2(script.transcript[1].startsWith(QStringLiteral("box:Impossible d'enregistrer le fichier")),
                 qPrintable(script.transcript[1]));
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("List.dat")));
        QCOMPARE(fx.form->Count(), 2);
        QCOMPARE(fx.form->windowTitle(), title);
        QCOMPARE(fx.form->ItemIndex(), 1);
        // Ajouter keeps the state set above, so the refresh that follows a change of book never
        // ran.
        QCOMPARE(buttons(), QStringLiteral("1111"));
        QCOMPARE(status(), QStringLiteral("inchangé"));
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), before);
        // A failed save writes no backup, and a create stopped by it writes no new file.
        QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
        QVERIFY(!fx.exists(QStringLiteral("Nouveau.dat")));
    }

    // A folder the user may not write (0555 holds for root too: the owner's
    // write bit is looked at), a book he may, no backup. Leaving the book or
    // closing writes the book but cannot write its backup: the box names
    // the backup and its default goes on (Enter), once per folder and
    // session; a book that could not be written keeps "Réessayer".
    void readOnlyFolderBackup()
    {
        const QByteArray added = BuildEntryLine("Zoé", "ajout", "0600000000");
        fx.writeFile(QStringLiteral("Autre.dat"), JoinBook({BuildEntryLine("Autre", "", "1")}));
        // No backup exists, so the leave must try to write one into a folder it cannot write.
        QFile::remove(fx.path(QStringLiteral("List.Bak")));
        const QByteArray folder = QFile::encodeName(fx.dir.path());
        QCOMPARE(::chmod(folder.constData(), 0555), 0);
        // The folder becomes writable again even when a check fails, so init can wipe it.
        auto writable = qScopeGuard([&] { ::chmod(folder.constData(), 0755); });
        // An added entry gives the save something new to write into List.dat.
        testsupport::ctl<BookListModel>(fx.form, "Model")->book().add(added);
        const QByteArray written = JoinBook(testsupport::ctl<BookListModel>(fx.form, "Model")->lines());

        // Leaving the book for another of the same folder.
        QString defaultButton, text;
        QStringList buttonTexts;
        auto pressEnter = [&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            QCOMPARE(box->objectName(), QStringLiteral("SaveFailedBox"));
            // remove(u'&') drops mnemonic markers so button texts compare as shown.
            defaultButton = box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString();
            text = box->text();
            buttonTexts.clear();
            for (auto *b : box->buttons())
                buttonTexts << b->text().remove(u'&');
            // Enter takes the box's default button.
            QTest::keyClick(box, Qt::Key_Return);
        };
        ModalAnswer leave;
        leave.then(ModalAnswer::choose(fx.path(QStringLiteral("Autre.dat"))));
        leave.then(pressEnter);
        useNew(leave);
        QCOMPARE(defaultButton, QStringLiteral("Continuer sans copie de sauvegarde"));
        // The book was written, so no "leave without saving" choice is offered.
        QVERIFY(!buttonTexts.contains(QStringLiteral("Quitter sans enregistrer")));
        const QString bak = QDir::toNativeSeparators(fx.path(QStringLiteral("List.Bak")));
        QVERIFY2(text.contains(QStringLiteral("« %1 »").arg(bak)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("sont enregistrés dans le bottin")), qPrintable(text));
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("Autre.dat")));
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), written);
        QVERIFY(!fx.exists(QStringLiteral("List.Bak")));

        // Back to the first book, then closing: same folder, no box.
        ModalAnswer back;
        back.then(ModalAnswer::choose(fx.path(QStringLiteral("List.dat"))));
        useNew(back);
        // Only the file dialog: the backup box is not shown again for the same folder in this
        // session.
        QCOMPARE(back.transcript.size(), 1);
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("List.dat")));
        // Three entries: the one added before leaving was saved and read back.
        QCOMPARE(fx.form->Count(), 3);
        ModalAnswer none;
        QVERIFY(fx.form->close());
        none.stop();
        QCOMPARE(none.transcript, QStringList());
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), written);
        // Closing neither asks nor writes a backup for the book it closes.
        QVERIFY(!fx.exists(QStringLiteral("Autre.Bak")));
    }

    // The same at close in a new window (a new session): the box once, Enter
    // closes; a book that cannot be written keeps "Réessayer" and Escape
    // keeps the window.
    void readOnlyFolderBackupAtClose_data()
    {
        QTest::addColumn<bool>("bookWritable");
        QTest::newRow("book written") << true;
        QTest::newRow("book read-only") << false;
    }
    void readOnlyFolderBackupAtClose()
    {
        QFETCH(bool, bookWritable);
        QFile::remove(fx.path(QStringLiteral("List.Bak")));
        const QByteArray before = fx.readFile(QStringLiteral("List.dat"));
        const QByteArray folder = QFile::encodeName(fx.dir.path());
        const QByteArray book = QFile::encodeName(fx.path(QStringLiteral("List.dat")));
        QCOMPARE(::chmod(folder.constData(), 0555), 0);
        if (!bookWritable)
            QCOMPARE(::chmod(book.constData(), 0444), 0);
        // Used both by the guard and in the middle of the read-only row, before the second close.
        const auto restore = [&] {
            ::chmod(folder.constData(), 0755);
            ::chmod(book.constData(), 0644);
        };
        auto writable = qScopeGuard(restore);
        testsupport::ctl<BookListModel>(fx.form, "Model")->book().add(BuildEntryLine("Zoé", "ajout", "0600000000"));
        const QByteArray shown = JoinBook(testsupport::ctl<BookListModel>(fx.form, "Model")->lines());

        QString defaultButton, text;
        ModalAnswer modal;
        modal.then([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            defaultButton = box->defaultButton() ? box->defaultButton()->text().remove(u'&') : QString();
            text = box->text();
            // Enter takes the default when the book was written. Escape backs out when it was not.
            QTest::keyClick(box, bookWritable ? Qt::Key_Return : Qt::Key_Escape);
        });
        const bool closed = fx.form->close();
        modal.stop();
        // The window closes only when the book itself could be written.
        QCOMPARE(closed, bookWritable);
        if (bookWritable) {
            QCOMPARE(defaultButton, QStringLiteral("Fermer sans copie de sauvegarde"));
            QVERIFY2(text.contains(QDir::toNativeSeparators(fx.path(QStringLiteral("List.Bak")))), qPrintable(text));
            QCOMPARE(fx.readFile(QStringLiteral("List.dat")), shown);
        } else {
            QCOMPARE(defaultButton, QStringLiteral("Réessayer"));
            QVERIFY2(text.contains(QStringLiteral("ne sont pas encore enregistrés")), qPrintable(text));
            QVERIFY(fx.form->isVisible());
            QCOMPARE(fx.readFile(QStringLiteral("List.dat")), before);
            QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
            // Writable again: the close saves, and the recovery copy kept
            // meanwhile goes.
            restore();
            QVERIFY(fx.form->close());
            QCOMPARE(fx.readFile(QStringLiteral("List.dat")), shown);
            return;
        }
        QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
    }

    // The create loop: each refused name brings its box, then the dialog
    // again with the name as typed.
    void createLoop_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("created");

        // The dialog always opens proposing this name.
        const QString proposed = QStringLiteral("input:Liste des amis.dat");
        const QString exists = QStringLiteral("box:Un bottin utilisant ce nom existe déjà!");
        const QString extension = QStringLiteral("box:Le nom du fichier doit se terminer par '.DAT'");

        QTest::newRow("cancel at once") << QStringList() << QStringList{Cancel} << QStringList{proposed} << QString();
        QTest::newRow("proposed name accepted")
            << QStringList() << QStringList{QStringLiteral("Liste des amis.dat")} << QStringList{proposed}
            << QStringLiteral("Liste des amis.dat");
        QTest::newRow("proposed name exists")
            << QStringList{QStringLiteral("Liste des amis.dat")} << QStringList{QStringLiteral("Liste des amis.dat"), Cancel}
            << QStringList{proposed, exists, proposed} << QString();
        QTest::newRow("wrong extension, then right")
            << QStringList() << QStringList{QStringLiteral("Amis.txt"), QStringLiteral("Amis.dat")}
            << QStringList{proposed, extension, QStringLiteral("input:Amis.txt")} << QStringLiteral("Amis.dat");
        // The name exists on disk and also lacks ".dat". The existence box comes first.
        QTest::newRow("exists and wrong extension: existence first")
            << QStringList{QStringLiteral("Notes.txt")} << QStringList{QStringLiteral("Notes.txt"), Cancel}
            << QStringList{proposed, exists, QStringLiteral("input:Notes.txt")} << QString();
        QTest::newRow("mixed-case extension") << QStringList() << QStringList{QStringLiteral("Amis.DaT")}
                                              << QStringList{proposed} << QStringLiteral("Amis.DaT");
        QTest::newRow("extension alone") << QStringList() << QStringList{QStringLiteral(".dat")}
                                         << QStringList{proposed} << QStringLiteral(".dat");
        QTest::newRow("no extension") << QStringList() << QStringList{QStringLiteral("Amis"), Cancel}
                                      << QStringList{proposed, extension, QStringLiteral("input:Amis")} << QString();
        QTest::newRow("empty name") << QStringList() << QStringList{QString(), Cancel}
                                    << QStringList{proposed, extension, QStringLiteral("input:")} << QString();
        // Existence is tested without regard to letter case.
        QTest::newRow("exists in another letter case")
            << QStringList{QStringLiteral("Autre.dat")} << QStringList{QStringLiteral("autre.dat"), Cancel}
            << QStringList{proposed, exists, QStringLiteral("input:autre.dat")} << QString();
        QTest::newRow("exists with the extension in capitals")
            << QStringList{QStringLiteral("AMIS.DAT")} << QStringList{QStringLiteral("Amis.dat"), Cancel}
            << QStringList{proposed, exists, QStringLiteral("input:Amis.dat")} << QString();
        QTest::newRow("the open book's name in capitals")
            << QStringList() << QStringList{QStringLiteral("LIST.DAT"), Cancel}
            << QStringList{proposed, exists, QStringLiteral("input:LIST.DAT")} << QString();
        // The open book counts as existing, in any letter case.
        QTest::newRow("the open book's name")
            << QStringList() << QStringList{QStringLiteral("List.dat"), Cancel}
            << QStringList{proposed, exists, QStringLiteral("input:List.dat")} << QString();
        QTest::newRow("path into the parent folder")
            << QStringList() << QStringList{QStringLiteral("../Amis.dat"), Cancel}
            << QStringList{proposed, Unusable, QStringLiteral("input:../Amis.dat")} << QString();
        // "sous/x" makes the sub-folder exist, yet a name with a separator is still refused.
        QTest::newRow("path into a sub-folder")
            << QStringList{QStringLiteral("sous/x")} << QStringList{QStringLiteral("sous/Amis.dat"), Cancel}
            << QStringList{proposed, Unusable, QStringLiteral("input:sous/Amis.dat")} << QString();
        const QString tooLong = QString(300, u'a') + QStringLiteral(".dat");
        QTest::newRow("too long") << QStringList() << QStringList{tooLong, Cancel}
                                  << QStringList{proposed, Unusable, QStringLiteral("input:") + tooLong} << QString();
    }
    void createLoop()
    {
        QFETCH(QStringList, existing);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, expected);
        QFETCH(QString, created);
        for (const QString &name : existing) {
            // Creates the folder part of nested names such as "sous/x" before writing the file.
            QDir(fx.dir.path()).mkpath(QFileInfo(fx.path(name)).path());
            fx.writeFile(name, "x");
        }
        const QByteArray leftBytes = JoinBook(testsupport::ctl<BookListModel>(fx.form, "Model")->lines());
        const QString title = fx.form->windowTitle();
        testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(true);

        ModalAnswer script;
        // Only the first dialog's title, label and width are checked.
        bool first = true;
        for (const QString &t : typed) {
            // Copied into the step so each dialog gets its own answer.
            ModalAnswer::Action answer = t == Cancel ? ModalAnswer::cancel() : ModalAnswer::enter(t);
            script.then([answer, &first](QWidget *w) {
                auto *d = qobject_cast<QInputDialog *>(w);
                QVERIFY(d);
                if (first) {
                    QCOMPARE(d->windowTitle(), QStringLiteral("Création d'un nouveau Bottin"));
                    QCOMPARE(d->labelText(), QStringLiteral("Entrez un nom + .dat"));
                    // Wide enough for its whole title beside the title bar's buttons.
                    QVERIFY2(d->width() >= QFontMetrics(d->font()).horizontalAdvance(d->windowTitle()) + 100,
                             qPrintable(QString::number(d->width())));
                    first = false;
                }
                answer(w);
            });
            // An OK click after each typed name except the last answers the refusal box. The last
            // name is either accepted or a Cancel.
            if (&t != &typed.constLast())
                script.then(ModalAnswer::click(QStringLiteral("OK")));
        }
        create(script);

        QStringList seen = script.transcript;
        for (QString &s : seen)
            if (s.startsWith(QStringLiteral("box:Ce nom ne peut pas servir de nom de fichier")))
                s = Unusable;
        QCOMPARE(seen, expected);

        if (created.isEmpty()) {
            // Nothing changes, nothing is written.
            QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("List.dat")));
            QCOMPARE(fx.form->windowTitle(), title);
            QCOMPARE(fx.form->Count(), 2);
            QCOMPARE(buttons(), QStringLiteral("1111"));
            QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
            // A refused "../Amis.dat" must not have been created above the folder.
            QVERIFY(!QFileInfo::exists(fx.dir.path() + QStringLiteral("/../Amis.dat")));
            return;
        }
        QCOMPARE(fx.form->book().file(), fx.path(created));
        QCOMPARE(fx.form->windowTitle(), caption(fx.form->book().file()));
        QCOMPARE(fx.form->Count(), 0);
        // A new book is empty, so only Ajouter is enabled.
        QCOMPARE(buttons(), QStringLiteral("1000"));
        QCOMPARE(status(), QStringLiteral("Ce bottin contient 0 numéro(s)."));
        QCOMPARE(fx.readFile(QStringLiteral("List.dat")), leftBytes);
        // The book that was left is saved with its backup when the new one takes over.
        QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), leftBytes);
        // Only in memory until it is saved: closing writes it empty, no backup.
        QVERIFY(!fx.exists(created));
        fx.form->close();
        QVERIFY(fx.exists(created));
        QCOMPARE(QFileInfo(fx.path(created)).size(), 0);
        // The first write of a new book has nothing to back up.
        QVERIFY(!fx.exists(BackupName(created)));
    }

    // The existence test looks at the disk: a created book still empty, and
    // so not yet written, takes the same name again (its empty file and
    // backup are written). With entries it counts as existing, whether or
    // not they have reached the disk: starting it anew would lose them.
    void createTwiceSameName_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::newRow("empty") << false;
        QTest::newRow("with an entry") << true;
    }
    void createTwiceSameName()
    {
        QFETCH(bool, withEntry);
        ModalAnswer first;
        first.then(ModalAnswer::enter(QStringLiteral("Liste des amis.dat")));
        create(first);
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("Liste des amis.dat")));
        // Created books stay in memory until saved.
        QVERIFY(!fx.exists(QStringLiteral("Liste des amis.dat")));
        if (withEntry) {
            fx.form->activateWindow();
            QTRY_VERIFY(fx.form->isActiveWindow());
            auto *name = testsupport::ctl<QLineEdit>(fx.form, "EditName");
            name->clearFocus();
            // With no entry selected, the name typed in EditName is added as a new entry by
            // Ajouter.
            fx.form->SetItemIndex(-1);
            QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
            QTest::keyClicks(name, QStringLiteral("Zoe"));
            auto *add = testsupport::ctl<QPushButton>(fx.form, "BtnAdd");
            QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
            QCOMPARE(fx.form->Count(), 1);
        }

        ModalAnswer again;
        again.then(ModalAnswer::enter(QStringLiteral("Liste des amis.dat")));
        if (withEntry) {
            // With an entry, the name is refused: OK on the box, then Cancel on the dialog shown
            // again.
            again.then(ModalAnswer::click(QStringLiteral("OK")));
            again.then(ModalAnswer::cancel());
        }
        create(again);
        if (withEntry) {
            // value(1) gives an empty string rather than failing if the box never came.
            QCOMPARE(again.transcript.value(1), QStringLiteral("box:Un bottin utilisant ce nom existe déjà!"));
            QCOMPARE(fx.form->Count(), 1);
            return;
        }
        QCOMPARE(again.transcript, QStringList{QStringLiteral("input:Liste des amis.dat")});
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("Liste des amis.dat")));
        QCOMPARE(fx.form->Count(), 0);
        // Taking the same name again saves the empty book first: an empty file and its backup.
        QCOMPARE(fx.readFile(QStringLiteral("Liste des amis.dat")), QByteArray());
        QVERIFY(fx.exists(QStringLiteral("Liste des amis.Bak")));
    }

    // The data folder moves to a book's folder only once one of its entries
    // is drawn: after an empty book from elsewhere, new books still go where
    // they went.
    void emptyBookElsewhereKeepsTheFolder()
    {
        QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("ailleurs")));
        fx.writeFile(QStringLiteral("ailleurs/Vide.dat"), "");
        ModalAnswer script;
        script.then(ModalAnswer::choose(fx.path(QStringLiteral("ailleurs/Vide.dat"))));
        useNew(script);
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("ailleurs/Vide.dat")));
        // Forces the list to draw. With no entries, the data folder must stay where it was.
        testsupport::ctl<QListView>(fx.form, "ListBox")->viewport()->repaint();
        QCOMPARE(fx.form->book().dataDir(), fx.dir.path() + u'/');

        ModalAnswer make;
        make.then(ModalAnswer::enter(QStringLiteral("Nouveau.dat")));
        create(make);
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("Nouveau.dat")));
        // The empty book that was left is written where it is.
        QVERIFY(fx.exists(QStringLiteral("ailleurs/Vide.Bak")));
    }

    // A second copy of the program creating the same new book is told, as
    // when it opens a book in use.
    void createBookInUseIsTold()
    {
        QTemporaryDir otherDir;
        // A second OpenBook with its own data folder stands for another copy of the program. It
        // creates Commun.dat in this test's folder and holds it.
        OpenBook other(otherDir.path() + u'/');
        other.open(otherDir.filePath(QStringLiteral("List.dat")));
        other.create(fx.path(QStringLiteral("Commun.dat")));
        ModalAnswer script;
        script.then(ModalAnswer::enter(QStringLiteral("Commun.dat")));
        script.then(ModalAnswer::click(QStringLiteral("OK")));
        create(script);
        QCOMPARE(script.transcript.size(), 2);
        QVERIFY2(script.transcript[1].contains(QStringLiteral("déjà ouvert dans un autre Parlivre"))
                     && script.transcript[1].contains(QDir::toNativeSeparators(fx.path(QStringLiteral("Commun.dat")))),
                 qPrintable(script.transcript[1]));
        // The box only informs: after OK the command still opens Commun.dat.
        QCOMPARE(fx.form->book().file(), fx.path(QStringLiteral("Commun.dat")));
    }
};

PARLIVRE_TEST_MAIN(TestBookCommands)
#include "tst_bookcommands.moc"
