// The main window's start and close: loading, button states, caption and
// count, saving book and backup, and what a failed read or write leaves.
#include "ui/app/splash.h"
#include "core/errors.h"
#include "core/files/paths.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"
#include "testsupport.h"

#include <QDir>
#include <QLabel>
#include <cmath>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace testsupport;
using Lines = QList<QByteArray>;

// Each private slot is a test case run by PARLIVRE_TEST_MAIN; the _data slots feed rows to the
// slot of the same name.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    void layoutAndTexts();
    void menuOrder();
    void startWithoutBook();
    void startWithBook();
    void countText_data();
    void countText();
    void closeEmptyWritesZeroBytesNoBackup();
    void closeWithEntriesWritesBookAndBackup();
    void failedCloseKeepsWindowAndList();
    void unreadableBookIsNeverReplaced();
    void unreadBookKeepsNewEntriesElsewhere();
    void nulByteIsReported();
    void missingArgumentMessage();
    void argumentNotAFileIsMissing_data();
    void argumentNotAFileIsMissing();
    void altAPressesAddThenHelp();
    void resizeKeepsProportions_data();
    void resizeKeepsProportions();
    void reporterPeriod_data();
    void reporterPeriod();
    void reporterBox();
    void splashWaitsForItsTimer();
    void startupQuestionAboveSplash();
};

void TestMainWindow::layoutAndTexts()
{
    MainFormFixture fx;
    fx.open({});
    // Each row gives a button's object name, its caption with the '&' accelerator, its tooltip and
    // its x position. All buttons share y 8 and the size 95x25.
    struct B { const char *name, *caption, *hint; int x; };
    const B buttons[] = {{"BtnAdd", "&Ajouter", "Ajouter un nom à la liste", 6},
                         {"BtnModif", "&Modifier", "Modifier un nom/numéro", 105},
                         {"BtnDelete", "&Supprimer", "Supprimer un nom", 205},
                         {"BtnDial", "&Composer", "Composer le numéro sélectionné", 304},
                         {"BtnClose", "&Fermer", "Fermer la fenêtre", 404},
                         {"BtnHelp", "&Aide", "Système d'aide", 503}};
    for (const B &b : buttons) {
        auto *w = fx.child<QPushButton>(b.name);
        QVERIFY2(w, b.name);
        QCOMPARE(w->text(), QString::fromUtf8(b.caption));
        QCOMPARE(w->toolTip(), QString::fromUtf8(b.hint));
        QCOMPARE(w->geometry(), QRect(b.x, 8, 95, 25));
        QVERIFY(!w->icon().isNull());
    }
    struct E { const char *name; int max; QRect geometry; const char *label; };
    const E edits[] = {{"EditName", 20, {6, 20, 198, 21}, "personne/compagnie"},
                       {"EditRemark", 25, {207, 20, 237, 21}, "remarque"},
                       {"EditNumber", 16, {447, 20, 151, 21}, "n° de téléphone"}};
    for (const E &e : edits) {
        auto *w = fx.child<QLineEdit>(e.name);
        QVERIFY2(w, e.name);
        // The limit holds typing.
        QTest::keyClicks(w, QString(e.max + 3, u'x'));
        QCOMPARE(w->text(), QString(e.max, u'x'));
        w->clear();
        QCOMPARE(w->geometry(), e.geometry);
        // Unfocused fields show a grey base (192,192,192) with teal text (0,128,128) in bold.
        QCOMPARE(w->palette().color(QPalette::Base), QColor(192, 192, 192));
        QCOMPARE(w->palette().color(QPalette::Text), QColor(0, 128, 128));
        QVERIFY(w->font().bold());
    }
    QCOMPARE(testsupport::ctl<QLabel>(fx.form, "Label1")->text(), QStringLiteral("personne/compagnie"));
    QCOMPARE(testsupport::ctl<QLabel>(fx.form, "Label3")->text(), QStringLiteral("n° de téléphone"));
    QCOMPARE(testsupport::ctl<QLabel>(fx.form, "Label1")->property("Tag").toInt(), 1);
    QCOMPARE(testsupport::ctl<QListView>(fx.form, "ListBox")->geometry(), QRect(2, 2, 600, 171));
    QCOMPARE(fx.form->size(), QSize(604, 284));

    // Tab order as designed.
    QWidget *w = testsupport::ctl<QListView>(fx.form, "ListBox");
    QStringList order;
    // Ten stops along the focus chain are recorded. The inner loop skips widgets that take no
    // focus, are hidden, are unnamed or are Qt-internal "qt_" helpers, so only the designed
    // controls are counted.
    for (int i = 0; i < 10; ++i) {
        order << w->objectName();
        w = w->nextInFocusChain();
        while (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(fx.form.get()) || w->objectName().isEmpty()
               || w->objectName().startsWith(u"qt_"))
            w = w->nextInFocusChain();
    }
    QCOMPARE(order, (QStringList{"ListBox", "EditName", "EditRemark", "EditNumber", "BtnAdd", "BtnModif",
                                 "BtnDelete", "BtnDial", "BtnClose", "BtnHelp"}));
}

void TestMainWindow::menuOrder()
{
    MainFormFixture fx;
    fx.open({});
    QStringList seen;
    // Separators are recorded as "-", so their places in the menu are checked too.
    for (QAction *a : testsupport::ctl<QMenu>(fx.form, "PopUpMenu")->actions())
        seen << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(seen, (QStringList{"Calepin de notes", "Calendrier", "-", "Utiliser un autre bottin",
                                "Créer un nouveau bottin", "-", "Copier le bottin vers le Presse-Papier",
                                "Imprimer la liste", "-", "A Propos de...", "-", "Importer des contacts…",
                                "Exporter le bottin…", "Synchroniser le bottin…",
                                "Réglages de la synchronisation…"}));
    QStringList print;
    for (QAction *a : testsupport::ctl<QMenu>(fx.form, "PopUpPrintList")->actions())
        print << a->text();
    QCOMPARE(print, (QStringList{"Inclure les remarques (aérée)", "Inclure les remarques (compacte)",
                                 "Exclure les remarques (aérée)", "Exclure les remarques (compacte)"}));
    // The pop-up entries carry no keyboard shortcuts.
    for (QAction *a : testsupport::ctl<QMenu>(fx.form, "PopUpMenu")->actions())
        QVERIFY(a->shortcut().isEmpty());
}

void TestMainWindow::startWithoutBook()
{
    MainFormFixture fx;
    // The final false leaves List.dat uncreated, and the start must not create it either.
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    TMainForm *f = fx.form.get();
    QCOMPARE(f->Count(), 0);
    // With an empty list no row is selected, so ItemIndex is -1 and only Fermer stays enabled.
    QCOMPARE(f->ItemIndex(), -1);
    QVERIFY(!testsupport::ctl<QPushButton>(f, "BtnAdd")->isEnabled());
    QVERIFY(!testsupport::ctl<QPushButton>(f, "BtnDial")->isEnabled());
    QVERIFY(!testsupport::ctl<QPushButton>(f, "BtnModif")->isEnabled());
    QVERIFY(!testsupport::ctl<QPushButton>(f, "BtnDelete")->isEnabled());
    QVERIFY(testsupport::ctl<QPushButton>(f, "BtnClose")->isEnabled());
    // The caption holds two spaces and the book's full path in brackets.
    QCOMPARE(f->windowTitle(), QStringLiteral("Parlivre  [") + fx.path("List.dat") + u']');
    QCOMPARE(testsupport::ctl<QLabel>(f, "StatusPanel")->text(), QStringLiteral("Ce bottin contient 0 numéro(s)."));
    QVERIFY(!fx.exists(QStringLiteral("List.dat")));
}

void TestMainWindow::startWithBook()
{
    MainFormFixture fx;
    // Lines come back sorted regardless of case: "", "alice", "Bob", "zoe". The first row is
    // selected and the count includes the blank line, which makes 4.
    fx.open({"zoe", "Bob", "", "alice"}, QStringLiteral("Amis.dat"));
    TMainForm *f = fx.form.get();
    QCOMPARE(testsupport::ctl<BookListModel>(f, "Model")->lines(), (Lines{"", "alice", "Bob", "zoe"}));
    QCOMPARE(f->ItemIndex(), 0);
    QVERIFY(!testsupport::ctl<QPushButton>(f, "BtnAdd")->isEnabled());
    QVERIFY(testsupport::ctl<QPushButton>(f, "BtnModif")->isEnabled());
    QVERIFY(testsupport::ctl<QPushButton>(f, "BtnDelete")->isEnabled());
    QVERIFY(testsupport::ctl<QPushButton>(f, "BtnDial")->isEnabled());
    QCOMPARE(f->windowTitle(), QStringLiteral("Parlivre  [") + fx.path("Amis.dat") + u']');
    QCOMPARE(testsupport::ctl<QLabel>(f, "StatusPanel")->text(), QStringLiteral("Ce bottin contient 4 numéro(s)."));
}

void TestMainWindow::countText_data()
{
    QTest::addColumn<int>("entries");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    // 1234 is shown as plain digits by arg, with no thousands separator.
    QTest::newRow("many") << 1234;
}

void TestMainWindow::countText()
{
    QFETCH(int, entries);
    Lines lines;
    for (int i = 0; i < entries; ++i)
        lines << QByteArray::number(i);
    MainFormFixture fx;
    fx.open(lines);
    QCOMPARE(testsupport::ctl<QLabel>(fx.form, "StatusPanel")->text(), QStringLiteral("Ce bottin contient %1 numéro(s).").arg(entries));
}

void TestMainWindow::closeEmptyWritesZeroBytesNoBackup()
{
    MainFormFixture fx;
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    // An older backup sits there before the close, so the test can show that it is left alone.
    fx.writeFile(QStringLiteral("List.Bak"), "older backup\r\n");
    fx.show();
    QVERIFY(fx.form->close());
    QVERIFY(fx.exists(QStringLiteral("List.dat")));
    // The book is still written, as a zero-byte file.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), QByteArray());
    // An empty list writes no backup and leaves the old one alone.
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), QByteArray("older backup\r\n"));
}

void TestMainWindow::closeWithEntriesWritesBookAndBackup()
{
    MainFormFixture fx;
    // LF ends, a blank line, an unfinished last line and every high byte.
    QByteArray high;
    // All 128 bytes from 0x80 to 0xFF.
    for (int b = 0x80; b <= 0xFF; ++b)
        high.append(char(b));
    // LF ends "zz" and the blank line, a lone CR ends the Béatrice line, and "Abel" has no line
    // end. The two spaces before the high bytes are part of the entry.
    fx.openBytes("zz\n\nB\xE9" "atrice  " + high + "\rAbel");
    fx.show();
    QVERIFY(fx.form->close());
    // Saved sorted as "", "Abel", the Béatrice line and "zz", each ending in CRLF, with the high
    // bytes untouched. The backup is byte-for-byte the same.
    const QByteArray expected = "\r\nAbel\r\nB\xE9" "atrice  " + high + "\r\nzz\r\n";
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), expected);
    QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), expected);
}

void TestMainWindow::failedCloseKeepsWindowAndList()
{
    MainFormFixture fx;
    fx.open({"b", "a"});
    const QString book = fx.path("List.dat");
    // A read-only book makes the save on close fail.
    QFile::setPermissions(book, QFile::ReadOwner | QFile::ReadGroup);
    fx.show();
    ModalAnswer modal;
    // The error, and the ways on: "Annuler" keeps the window open.
    const SeenBox &box = modal.next(QStringLiteral("Annuler"));
    // With Annuler chosen, close returns false and the window stays open.
    QVERIFY(!fx.form->close());
    QVERIFY(box.seen);
    QCOMPARE(box.title, QStringLiteral("Parlivre"));
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(book)), qPrintable(box.text));
    QVERIFY(box.text.contains(QStringLiteral("permission refusée")));
    // The four choices are offered in this order.
    QCOMPARE(box.buttons, (QStringList{QStringLiteral("Réessayer"), QStringLiteral("Enregistrer sous…"),
                                       QStringLiteral("Quitter sans enregistrer"), QStringLiteral("Annuler")}));
    QVERIFY(fx.form->isVisible());
    QCOMPARE(testsupport::ctl<BookListModel>(fx.form, "Model")->lines(), (Lines{"a", "b"}));
    QFile::setPermissions(book, QFile::ReadOwner | QFile::WriteOwner);
    // The file still holds the lines in the order the fixture wrote them, so the failed save
    // changed nothing.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), QByteArray("b\r\na\r\n"));
    // No backup is made when the save fails.
    QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
    // Once the file is writable again, closing works.
    QVERIFY(fx.form->close());
    // Once the book is writable, the close saves the sorted list.
    QCOMPARE(fx.readFile(QStringLiteral("List.dat")), QByteArray("a\r\nb\r\n"));
}

void TestMainWindow::unreadableBookIsNeverReplaced()
{
    MainFormFixture fx;
    // A folder named List.dat makes the book unreadable.
    QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("List.dat")));
    {
        // The error is shown at start, naming the book.
        ModalAnswer modal;
        const SeenBox &error = modal.next(QStringLiteral("OK"));
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        QTRY_VERIFY(error.seen);
        QVERIFY2(error.text.contains(fx.path("List.dat")), qPrintable(error.text));
    }
    // After the failed read the book keeps its original, and the list starts empty.
    QVERIFY(fx.form->book().keepsOriginal());
    QCOMPARE(fx.form->Count(), 0);
    // Empty list: closing goes on and writes nothing over the book.
    fx.show();
    QVERIFY(fx.form->close());
    // List.dat is still the folder, and no backup was made for it.
    QVERIFY(QFileInfo(fx.path("List.dat")).isDir());
    QVERIFY(!fx.exists(QStringLiteral("List.Bak")));
}

void TestMainWindow::unreadBookKeepsNewEntriesElsewhere()
{
    // Entries typed into the empty list of an unread book are saved beside
    // it, in the first free numbered name, and that book becomes the open one.
    MainFormFixture fx;
    QVERIFY(QDir(fx.dir.path()).mkdir(QStringLiteral("List.dat")));
    // List-1.dat is taken, so the first free numbered name is List-2.dat.
    fx.writeFile(QStringLiteral("List-1.dat"), "taken\r\n");
    {
        ModalAnswer modal; // the read error shown at start
        const SeenBox &error = modal.next(QStringLiteral("OK"));
        fx.openBytes({}, QStringLiteral("List.dat"), false);
        QTRY_VERIFY(error.seen);
    }
    // The entry is added straight to the model's book.
    testsupport::ctl<BookListModel>(fx.form, "Model")->book().add("Nouveau");
    fx.show();
    ModalAnswer modal;
    const SeenBox &box = modal.next(QStringLiteral("OK"));
    QVERIFY(fx.form->close());
    // The box names the new file the entries went to.
    QVERIFY(box.text.contains(fx.path("List-2.dat")));
    QVERIFY(QFileInfo(fx.path("List.dat")).isDir());
    QCOMPARE(fx.readFile(QStringLiteral("List-1.dat")), QByteArray("taken\r\n"));
    QCOMPARE(fx.readFile(QStringLiteral("List-2.dat")), QByteArray("Nouveau\r\n"));
    QCOMPARE(fx.readFile(QStringLiteral("List-2.Bak")), QByteArray("Nouveau\r\n"));
    // The caption now shows List-2.dat as the open book.
    QCOMPARE(fx.form->windowTitle(), QStringLiteral("Parlivre  [") + fx.path("List-2.dat") + u']');
}

void TestMainWindow::nulByteIsReported()
{
    MainFormFixture fx;
    // The explicit length of 11 keeps the NUL byte. Counting from 0 (a, CR, LF, b), the NUL lands
    // at position 4.
    fx.writeFile(QStringLiteral("List.dat"), QByteArray("a\r\nb\0tail\r\n", 11));
    ModalAnswer modal;
    const SeenBox &box = modal.next(QStringLiteral("OK"));
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    QVERIFY(box.seen);
    QVERIFY2(box.text.contains(QStringLiteral("caractère nul")), qPrintable(box.text));
    QVERIFY(box.text.contains(QStringLiteral("position 4")));
    // Only "a" and "b" are loaded.
    QCOMPARE(testsupport::ctl<BookListModel>(fx.form, "Model")->lines(), (Lines{"a", "b"}));
}

void TestMainWindow::missingArgumentMessage()
{
    // The program's own folder: the test executable's, which holds no book.
    QVERIFY(!QFile::exists(GetAppDir() + QStringLiteral("/List.dat")));
    ModalAnswer modal; // one box per absent name; a third would fail the test
    const SeenBox &first = modal.next(QStringLiteral("OK"));
    // A second OK is queued, one for each absent name.
    modal.answer(QStringLiteral("OK"));
    // Two absent .dat names around the NOSPLASH argument, so two missing-file boxes appear.
    TMainForm form({QStringLiteral("absent-1.dat"), QStringLiteral("NOSPLASH"), QStringLiteral("absent-2.DAT")});
    QVERIFY(first.seen);
    QCOMPARE(first.text, QStringLiteral("Le fichier portant le nom passé en paramètre de la ligne de commande n'existe "
                                        "pas!  Le bottin par défaut sera donc utilisé"));
    QCOMPARE(first.buttons, QStringList{QStringLiteral("OK")});
    // With both names absent, the program falls back to List.dat in its own folder.
    QCOMPARE(form.book().file(), GetAppDir() + QStringLiteral("/List.dat"));
    QCOMPARE(form.book().dataDir(), GetAppDir() + u'/');
    QCOMPARE(form.windowTitle(), QStringLiteral("Parlivre  [") + form.book().file() + u']');
}

void TestMainWindow::argumentNotAFileIsMissing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a folder") << "folder";
#ifdef Q_OS_UNIX
    // Named pipes are made only on Unix, so that row exists only there.
    QTest::newRow("a named pipe") << "pipe";
#endif
}

// A .DAT argument naming something that is no file: the missing-file
// message, then the default book beside it, never an empty list under the
// folder's or the pipe's name.
void TestMainWindow::argumentNotAFileIsMissing()
{
    QFETCH(QString, kind);
    MainFormFixture fx;
    fx.writeFile(QStringLiteral("List.dat"), JoinBook({"Alice"}));
    const QString amis = fx.path(QStringLiteral("Amis.dat"));
    if (kind == u"folder")
        QVERIFY(QDir().mkdir(amis));
#ifdef Q_OS_UNIX
    else
        QVERIFY(::mkfifo(QFile::encodeName(amis).constData(), 0600) == 0);
#endif
    ModalAnswer modal;
    const SeenBox &box = modal.next(QStringLiteral("OK"));
    // The second argument sets the folder where the default book is looked for.
    TMainForm form({QStringLiteral("Amis.dat")}, fx.dir.path() + u'/');
    QVERIFY(box.seen);
    QCOMPARE(box.text, QStringLiteral("Le fichier portant le nom passé en paramètre de la ligne de commande n'existe "
                                      "pas!  Le bottin par défaut sera donc utilisé"));
    // The default List.dat from that folder is opened with its one entry.
    QCOMPARE(form.book().file(), fx.path(QStringLiteral("List.dat")));
    QCOMPARE(form.book().lines(), (Lines{"Alice"}));
}

void TestMainWindow::altAPressesAddThenHelp()
{
    MainFormFixture fx;
    fx.open({"a"});
    fx.show();
    QSignalSpy add(testsupport::ctl<QPushButton>(fx.form, "BtnAdd"), &QPushButton::clicked);
    QSignalSpy help(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), &QPushButton::clicked);
    testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(true);
    // Ajouter and Aide both have the Alt+A accelerator. While Ajouter is enabled it takes the key;
    // once it is disabled, the same key reaches Aide.
    QTest::keyClick(fx.form.get(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(add.count(), 1);
    QCOMPARE(help.count(), 0);
    testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(false);
    QTest::keyClick(fx.form.get(), Qt::Key_A, Qt::AltModifier);
    QCOMPARE(add.count(), 1);
    QCOMPARE(help.count(), 1);
    // The window Aide opened is closed if it became the active one.
    QWidget *helpWindow = QApplication::activeWindow();
    if (helpWindow && helpWindow != fx.form.get())
        helpWindow->close();
}

void TestMainWindow::resizeKeepsProportions_data()
{
    QTest::addColumn<QSize>("size");
    // 604x284 is the design size, which gives the scale factors 1.
    QTest::newRow("design") << QSize(604, 284);
    QTest::newRow("wider") << QSize(906, 284);
    QTest::newRow("double") << QSize(1208, 568);
    QTest::newRow("tall") << QSize(604, 700);
}

void TestMainWindow::resizeKeepsProportions()
{
    QFETCH(QSize, size);
    MainFormFixture fx;
    fx.open({"a"});
    fx.show();
    TMainForm *f = fx.form.get();
    const int labelFont = testsupport::ctl<QLabel>(f, "Label1")->font().pixelSize();
    const int fieldFont = testsupport::ctl<QLineEdit>(f, "EditName")->font().pixelSize();
    f->resize(size);
    QTRY_COMPARE(f->size(), size);
    // For "wider", sx is 1.5 and sy is 1, so Ajouter should sit near x 9 with a width near 142.5.
    const double sx = size.width() / 604.0, sy = size.height() / 284.0;
    // Positions may be off by at most one pixel after rounding.
    auto near = [](int a, double b) { return std::abs(a - b) <= 1.0; };
    const QRect add = testsupport::ctl<QPushButton>(f, "BtnAdd")->geometry();
    QVERIFY2(near(add.x(), 6 * sx) && near(add.width(), 95 * sx) && near(add.height(), 25 * sy),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(add.x()).arg(add.y()).arg(add.width()).arg(add.height())));
    QVERIFY(near(testsupport::ctl<QListView>(f, "ListBox")->width(), 600 * sx));
    // Labels keep their font; other controls scale theirs with the window.
    QCOMPARE(testsupport::ctl<QLabel>(f, "Label1")->font().pixelSize(), labelFont);
    // The field font scales by the smaller factor. For "wider", min(1.5, 1) is 1, so the size is
    // unchanged; for "double" it doubles.
    QCOMPARE(testsupport::ctl<QLineEdit>(f, "EditName")->font().pixelSize(), int(std::lround(fieldFont * std::min(sx, sy))));
    // No two controls of one row overlap, and every label shows its text whole.
    const QList<QWidget *> row = {testsupport::ctl<QPushButton>(f, "BtnAdd"), testsupport::ctl<QPushButton>(f, "BtnModif"), testsupport::ctl<QPushButton>(f, "BtnDelete"), testsupport::ctl<QPushButton>(f, "BtnDial"), testsupport::ctl<QPushButton>(f, "BtnClose"), testsupport::ctl<QPushButton>(f, "BtnHelp")};
    for (int i = 1; i < row.size(); ++i)
        QVERIFY(row[i - 1]->geometry().right() < row[i]->geometry().left());
    QVERIFY(testsupport::ctl<QLineEdit>(f, "EditName")->geometry().right() < testsupport::ctl<QLineEdit>(f, "EditRemark")->geometry().left());
    QVERIFY(testsupport::ctl<QLineEdit>(f, "EditRemark")->geometry().right() < testsupport::ctl<QLineEdit>(f, "EditNumber")->geometry().left());
    for (QLabel *l : {testsupport::ctl<QLabel>(f, "Label1"), testsupport::ctl<QLabel>(f, "Label2"), testsupport::ctl<QLabel>(f, "Label3")})
        QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
    // Below the design size the window does not go.
    f->resize(300, 150);
    // A resize below the minimum is clamped back to 604x284.
    QTRY_COMPARE(f->size(), QSize(604, 284));
    QCOMPARE(TMainForm::MinimumClientSize, QSize(604, 284));
}

void TestMainWindow::reporterPeriod_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // A period is added when the last character sorts after '.'. '/' and digits do; '!', ')' and
    // ',' sort before it and are kept as they are. An empty text stays empty.
    QTest::newRow("letter gets a period") << "Erreur loading TAPI32.DLL" << "Erreur loading TAPI32.DLL.";
    QTest::newRow("exclamation kept") << "There is no number to dial!" << "There is no number to dial!";
    QTest::newRow("period kept") << "Fin." << "Fin.";
    QTest::newRow("digit sorts after the period") << "Code 5" << "Code 5.";
    QTest::newRow("slash sorts after the period") << "a/" << "a/.";
    QTest::newRow("closing parenthesis sorts before") << "(x)" << "(x)";
    QTest::newRow("comma sorts before") << "a," << "a,";
    QTest::newRow("accented letter") << "refusé" << "refusé.";
    QTest::newRow("empty") << "" << "";
}

void TestMainWindow::reporterPeriod()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ReporterText(message), shown);
}

void TestMainWindow::reporterBox()
{
    ModalAnswer modal;
    const SeenBox &box = modal.next(QStringLiteral("OK"));
    // Guard runs the lambda, reports the EFileError in a box and returns false.
    const bool ok = Guard([] { throw EFileError(QStringLiteral("Disque plein")); });
    QVERIFY(!ok);
    QCOMPARE(box.title, QStringLiteral("Parlivre"));
    // The box text gets the closing period from the reporter rule.
    QCOMPARE(box.text, QStringLiteral("Disque plein."));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
}

void TestMainWindow::splashWaitsForItsTimer()
{
    TSplashScreenForm splash;
    QVERIFY(splash.Timer->isActive());
    // The program's hold is five seconds; this test holds it a short time.
    splash.StartHold();
    QCOMPARE(splash.Timer->interval(), 5000);
    const int hold = 300;
    QElapsedTimer clock;
    clock.start();
    splash.StartHold(hold);
    splash.show();
    bool canClose = true;
    // While the hold timer runs, FormCloseQuery refuses the close and close() returns false.
    splash.FormCloseQuery(canClose);
    QVERIFY(!canClose);
    QVERIFY(!splash.close());
    QVERIFY(splash.isVisible());
    // Once the timer has stopped, at least the hold time has passed and closing is allowed.
    QTRY_VERIFY(!splash.Timer->isActive());
    QVERIFY2(clock.elapsed() >= hold, qPrintable(QString::number(clock.elapsed())));
    splash.FormCloseQuery(canClose);
    QVERIFY(canClose);
    QVERIFY(splash.close());
}

// A question asked while the splash is up (here the backup offer of an
// empty book beside a fuller backup) is shown above it, on top as it is,
// with the keyboard focus on its default button.
void TestMainWindow::startupQuestionAboveSplash()
{
    MainFormFixture fx;
    // An empty book next to a two-entry backup makes the start ask about the backup.
    fx.writeFile(QStringLiteral("List.dat"), {});
    fx.writeFile(QStringLiteral("List.Bak"), JoinBook({"Un", "Deux"}));
    TSplashScreenForm splash;
    splash.StartHold();
    splash.show();
    QVERIFY(QTest::qWaitForWindowExposed(&splash));
    // With the splash registered as the start-up window, boxes are placed above it. It is cleared
    // again right after the form is built.
    SetStartupWindow(&splash);
    ModalAnswer modal;
    bool onTop = false, active = false, transient = false;
    QString focused;
    // The handler records the box's on-top flag, its transient parent, its activation and the
    // caption of the focused button, then answers No.
    modal.then([&](QWidget *box) {
        onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        transient = box->windowHandle() && box->windowHandle()->transientParent() == splash.windowHandle();
        QTRY_VERIFY(QApplication::activeWindow() == box);
        active = QApplication::activeWindow() == box;
        if (QWidget *f = QApplication::focusWidget())
            focused = f->property("text").toString();
        QCOMPARE(box->objectName(), QStringLiteral("ConfirmBox"));
        static_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
    });
    TMainForm form({QStringLiteral("List.dat")}, fx.dir.path() + u'/');
    SetStartupWindow(nullptr);
    QVERIFY(onTop);
    QVERIFY(transient);
    QVERIFY(active);
    // The focus starts on the default button "&Oui".
    QCOMPARE(focused, QStringLiteral("&Oui"));
    // After start-up, boxes are as ever.
    bool plain = false;
    modal.then([&](QWidget *box) {
        plain = !box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        static_cast<QMessageBox *>(box)->button(QMessageBox::Ok)->click();
    });
    // With no start-up window set, a box has no on-top flag.
    ShowInformation(nullptr, QStringLiteral("Fin du démarrage"));
    QVERIFY(plain);
    // The hold timer is stopped before the splash closes.
    splash.Timer->stop();
    splash.close();
}

PARLIVRE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
