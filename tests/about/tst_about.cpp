// The About window and the help command on their real widgets.
#include "ui/about/about.h"
#include "ui/about/helpviewer.h"
#include "core/files/paths.h"
#include "ui/platform/bevelpanel.h"
#include "testsupport.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextBrowser>
#include <QTextDocument>
#include <QWindow>

#include <sys/stat.h>

using testsupport::MainFormFixture;

namespace {

// The path of the help document in the source tree, given to the build as PARLIVRE_HELP_DOCUMENT.
QString sourceDocument()
{
    return QStringLiteral(PARLIVRE_HELP_DOCUMENT);
}

QString documentBesideExecutable()
{
    // The place the help command must read from, whatever folder the open book is in.
    return GetAppDir() + QStringLiteral("/RIReva.HLP");
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, so the content checks fail instead of the
    // test crashing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts the program's help document beside the test program, as the build
// puts it beside the program.
bool installDocument()
{
    // QFile::copy refuses to overwrite an existing file, so the old copy, or a fifo, link or
    // folder left by another test, is removed first.
    QFile::remove(documentBesideExecutable());
    return QFile::copy(sourceDocument(), documentBesideExecutable());
}

bool anyMessageBox()
{
    // Only visible message boxes count, so one already hidden and waiting for deletion does not
    // fail a test.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            return true;
    return false;
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void aboutLayout();
    void memoKeepsTab();
    void closesOnlyByItsButton_data();
    void closesOnlyByItsButton();
    void aboutIsModalAndFreshEachTime();
    void helpDocumentIsComplete();
    void helpOpensBesideExecutable();
    void helpReturnsToContents();
    void helpMissingDocument();
    void helpUnreadableDocument_data();
    void helpUnreadableDocument();
};

void TestAbout::initTestCase()
{
    // Every help test copies this file, so a missing source stops the run at once, naming the path
    // looked for.
    QVERIFY2(QFile::exists(sourceDocument()), qPrintable(sourceDocument()));
}

void TestAbout::cleanup()
{
    // Runs after each test so the next one starts with no viewer. Flushing deferred deletions lets
    // a viewer freed by deleteLater on close actually go before Current() is checked.
    if (THelpViewer *v = THelpViewer::Current())
        v->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!THelpViewer::Current());
}

void TestAbout::aboutLayout()
{
    TAboutForm about;
    QCOMPARE(about.windowTitle(), QStringLiteral("A Propos de..."));
    // Exact sizes and positions are checked, so moving a widget even by a pixel fails this test.
    QCOMPARE(about.size(), QSize(424, 261));
    QVERIFY(about.isModal());
    QCOMPARE(about.windowModality(), Qt::ApplicationModal);
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                       | Qt::WindowMaximizeButtonHint)));

    struct Lettering
    {
        QLabel *label;
        QRect geometry;
        QColor color;
    };
    // The company labels and product labels are copies of the same words a few pixels apart. The
    // lower copies show as edges around the top one.
    const Lettering layers[] = {
        {about.LblCompany1, QRect(11, 7, 172, 36), Qt::white},
        {about.LLblCompany2, QRect(9, 8, 172, 36), about.palette().color(QPalette::WindowText)},
        {about.LbLCompany3, QRect(6, 9, 172, 36), Qt::red},
        {about.LblProduit1, QRect(28, 1, 158, 20), Qt::white},
        {about.LblProduit2, QRect(27, 2, 158, 20), QColor(0, 0, 128)},
    };
    for (const Lettering &l : layers) {
        QCOMPARE(l.label->geometry(), l.geometry);
        QCOMPARE(l.label->palette().color(QPalette::WindowText), l.color);
        // The labels must not paint their background, or the top layer would hide the copies
        // beneath it.
        QVERIFY(!l.label->autoFillBackground());
    }
    QCOMPARE(about.LblCompany1->text(), QStringLiteral("Velmorin"));
    QCOMPARE(about.LblProduit2->text(), QStringLiteral("Parlivre"));
    const QFont company = about.LbLCompany3->font();
    QCOMPARE(company.family(), QStringLiteral("Times New Roman"));
    QVERIFY(company.bold() && company.italic());
    QCOMPARE(company.pixelSize(), 32);
    QCOMPARE(about.LblProduit1->font().pixelSize(), 16);
    QVERIFY(about.LblProduit1->font().bold());
    // Stacking order, bottom to top: white, black, red; white, then navy.
    const QObjectList inPanel1 = about.Panel1->children();
    // Children are stored in stacking order, bottom first, so comparing indices checks which label
    // is drawn on top.
    QVERIFY(inPanel1.indexOf(about.LblCompany1) < inPanel1.indexOf(about.LLblCompany2));
    QVERIFY(inPanel1.indexOf(about.LLblCompany2) < inPanel1.indexOf(about.LbLCompany3));
    const QObjectList inPanel3 = about.Panel3->children();
    QVERIFY(inPanel3.indexOf(about.LblProduit1) < inPanel3.indexOf(about.LblProduit2));

    QVERIFY(about.Memo1->isReadOnly());
    QVERIFY(!about.Memo1->toPlainText().trimmed().isEmpty());
    QCOMPARE(about.Memo1->palette().color(QPalette::Base), QColor(255, 255, 224));
    QVERIFY(about.Memo1->font().bold());
    QCOMPARE(about.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    QCOMPARE(about.BtnClose->text(), QStringLiteral("&Fermer"));
    QCOMPARE(about.BtnClose->toolTip(), QStringLiteral("Ferme la fenêtre"));
    QCOMPARE(about.BtnClose->geometry(), QRect(172, 9, 75, 25));
    QVERIFY(!about.BtnClose->icon().isNull());
    QVERIFY(about.BtnClose->isDefault());
}

void TestAbout::memoKeepsTab()
{
    auto *about = new TAboutForm;
    QPointer<TAboutForm> guard(about);
    // Made non-modal so the form can be shown and driven from the test without a modal loop.
    about->setWindowModality(Qt::NonModal);
    about->show();
    about->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(about));
    // The close button must hold the focus when the window opens.
    QTRY_COMPARE(QApplication::focusWidget(), about->BtnClose);
    about->Memo1->setFocus();
    QTRY_VERIFY(about->Memo1->hasFocus());
    // Tab and Shift+Tab must leave the focus in the read-only memo rather than moving to the
    // button.
    QTest::keyClick(about->Memo1, Qt::Key_Tab);
    QVERIFY(about->Memo1->hasFocus());
    QTest::keyClick(about->Memo1, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(about->Memo1->hasFocus());
    // Escape does not close the window; only its button does.
    QTest::keyClick(about->Memo1, Qt::Key_Escape);
    QVERIFY(about->isVisible());
    QTest::mouseClick(about->BtnClose, Qt::LeftButton);
    // The guard becoming null shows that closing through the button also frees the form.
    QTRY_VERIFY(guard.isNull());
}

void TestAbout::closesOnlyByItsButton_data()
{
    QTest::addColumn<int>("request");
    QTest::newRow("window manager's close request") << 0;
    QTest::newRow("close() of the program") << 1;
    QTest::newRow("close event") << 2;
}

// The window offers no close box: whatever asks it to close, only BtnClose
// does; the button still works afterwards.
void TestAbout::closesOnlyByItsButton()
{
    QFETCH(int, request);
    auto *about = new TAboutForm;
    QPointer<TAboutForm> guard(about);
    about->setWindowModality(Qt::NonModal);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));

    switch (request) {
    case 0:
        // As the window system delivers it: a spontaneous close event.
        QVERIFY(about->windowHandle());
        // QWindow::close returns false when the close event is refused.
        QVERIFY(!about->windowHandle()->close());
        break;
    case 1:
        QVERIFY(!about->close());
        break;
    default: {
        // A QCloseEvent starts accepted, so finding it ignored afterwards shows the form's own
        // handling refused it.
        QCloseEvent ev;
        QCoreApplication::sendEvent(about, &ev);
        QVERIFY(!ev.isAccepted());
        break;
    }
    }
    // Deferred deletions are flushed so a form that had scheduled its own deletion would be gone
    // when the guard is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!guard.isNull());
    QVERIFY(about->isVisible());

    // The refused request must not leave the form unable to close by its button.
    QTest::mouseClick(about->BtnClose, Qt::LeftButton);
    QTRY_VERIFY(guard.isNull());
}

void TestAbout::aboutIsModalAndFreshEachTime()
{
    MainFormFixture fx;
    fx.open({});
    fx.show();

    struct Seen
    {
        QPointer<TAboutForm> window;
        bool modal = false;
        bool focusOnClose = false;
        bool stayedAfterEscape = false;
    };
    // Two rounds: the second must again open a modal window, built new, and close the same way.
    for (int round = 0; round < 2; ++round) {
        Seen seen;
        // Answered from inside the modal loop: Escape first (nothing), then
        // Enter, which presses the default button and closes the window.
        testsupport::ModalAnswer modal;
        // QVERIFY inside this callback only leaves the callback, so what it sees is recorded in
        // seen and checked after the modal loop ends.
        modal.then([&seen](QWidget *w) {
            QCOMPARE(QApplication::activeModalWidget(), w);
            auto *about = qobject_cast<TAboutForm *>(w);
            QVERIFY(about);
            seen.window = about;
            seen.modal = about->isModal() && about->windowModality() == Qt::ApplicationModal;
            QTRY_VERIFY(about->isActiveWindow());
            QTRY_COMPARE(QApplication::focusWidget(), about->BtnClose);
            seen.focusOnClose = true;
            QTest::keyClick(about, Qt::Key_Escape);
            seen.stayedAfterEscape = about->isVisible();
            // Return goes to the focused widget, which is checked above to be BtnClose, the
            // default button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        // trigger() returns only when the modal window's loop ends, after the callback has
        // answered it.
        testsupport::ctl<QAction>(fx.form, "PopUpAbout")->trigger();
        modal.stop();
        QVERIFY(seen.modal);
        QVERIFY(seen.focusOnClose);
        QVERIFY(seen.stayedAfterEscape);
        // Closed and freed: the next choice builds a new window.
        QVERIFY(seen.window.isNull());
        QVERIFY(!QApplication::activeModalWidget());
    }
}

void TestAbout::helpDocumentIsComplete()
{
    const QString html = QString::fromUtf8(readAll(sourceDocument()));
    // Both the quoted and unquoted charset forms are accepted; the file is read as UTF-8 above.
    QVERIFY(html.contains(u"charset=\"utf-8\"", Qt::CaseInsensitive) || html.contains(u"charset=utf-8", Qt::CaseInsensitive));

    // Every link inside the document leads to a section of it.
    QSet<QString> anchors;
    // Targets may be declared by id or by name; both are collected.
    for (const auto &m : QRegularExpression(QStringLiteral("\\b(?:id|name)=\"([^\"]+)\"")).globalMatch(html))
        anchors.insert(m.captured(1));
    int links = 0;
    for (const auto &m : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(html)) {
        ++links;
        QVERIFY2(anchors.contains(m.captured(1)), qPrintable(m.captured(1)));
    }
    // More than 20 links are required, so a document that lost its contents or links does not pass
    // the link check for want of links.
    QVERIFY(links > 20);

    // Every command, window and file of the program has its words in it.
    QTextDocument doc;
    // The words are searched in the rendered text, so tags and HTML entities do not hide a word
    // present in the page.
    doc.setHtml(html);
    const QString text = doc.toPlainText();
    const char *const words[] = {
        "Sommaire", "Ajouter", "Modifier", "Supprimer", "Composer", "Fermer", "Aide", "Échap", "Suppr", "Entrée",
        "Calepin de notes", "Calendrier", "Utiliser un autre bottin", "Créer un nouveau bottin",
        "Copier le bottin vers le Presse-Papier", "Imprimer la liste", "Inclure les remarques (aérée)",
        "Inclure les remarques (compacte)", "Exclure les remarques (aérée)", "Exclure les remarques (compacte)",
        "A Propos de...", "List.dat", ".Bak", ".txt", "NOSPLASH", "68", "x-scheme-handler/tel", "GNOME Calls",
        "KDE Connect", "Linphone",
    };
    for (const char *w : words)
        QVERIFY2(text.contains(QString::fromUtf8(w)), w);
}

void TestAbout::helpOpensBesideExecutable()
{
    QVERIFY(installDocument());
    MainFormFixture fx;
    // A book in another folder, which holds a help document of its own.
    fx.writeFile(QStringLiteral("RIReva.HLP"), "<html><body><h1>LEURRE</h1></body></html>");
    fx.open({}, QStringLiteral("Autre.dat"));
    fx.show();
    // Confirms the book's folder really differs from the executable's; otherwise the decoy would
    // prove nothing.
    QVERIFY(fx.form->book().dataDir() != GetAppDir() + u'/');

    QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), Qt::LeftButton);
    THelpViewer *viewer = THelpViewer::Current();
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->isVisible());
    // The viewer has no parent, is not modal and leaves the main window enabled, so both can be
    // used at once.
    QVERIFY(!viewer->parentWidget());
    QVERIFY(!viewer->isModal());
    QCOMPARE(viewer->File(), documentBesideExecutable());
    QVERIFY(viewer->DocumentShown());
    QCOMPARE(viewer->Browser->source(), QUrl::fromLocalFile(documentBesideExecutable()));
    const QString text = viewer->Browser->toPlainText();
    QVERIFY(text.contains(u"Sommaire"));
    QVERIFY(!text.contains(u"LEURRE"));
    QVERIFY(!QApplication::activeModalWidget());
    // The main window goes on taking input.
    QVERIFY(fx.form->isEnabled());
}

void TestAbout::helpReturnsToContents()
{
    QVERIFY(installDocument());
    MainFormFixture fx;
    fx.open({});
    fx.show();
    QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), Qt::LeftButton);
    THelpViewer *viewer = THelpViewer::Current();
    QVERIFY(viewer);
    QScrollBar *bar = viewer->Browser->verticalScrollBar();
    // Waits until the document is laid out taller than the view, or the scroll checks below would
    // pass trivially at 0.
    QTRY_VERIFY(bar->maximum() > 0);
    viewer->Browser->scrollToAnchor(QStringLiteral("calendrier"));
    QTRY_VERIFY(bar->value() > 0);

    // A second press brings the same viewer back to the contents.
    QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), Qt::LeftButton);
    // A second press reuses the open viewer rather than opening another, and scrolls it back to
    // the top.
    QCOMPARE(THelpViewer::Current(), viewer);
    QTRY_COMPARE(bar->value(), 0);

    // Escape closes the viewer; the main window stays.
    QTest::keyClick(viewer->Browser, Qt::Key_Escape);
    QTRY_VERIFY(!THelpViewer::Current());
    QVERIFY(fx.form->isVisible());
}

void TestAbout::helpMissingDocument()
{
    QFile::remove(documentBesideExecutable());
    MainFormFixture fx;
    fx.open({});
    fx.show();

    QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), Qt::LeftButton);
    THelpViewer *viewer = THelpViewer::Current();
    QVERIFY(viewer);
    QTRY_VERIFY(viewer->isVisible());
    QVERIFY(!viewer->DocumentShown());
    const QString text = viewer->Browser->toPlainText();
    // The missing file is reported inside the viewer, naming the path in the platform's
    // separators, not in a message box.
    QVERIFY2(text.contains(u"introuvable"), qPrintable(text));
    QVERIFY(text.contains(QDir::toNativeSeparators(documentBesideExecutable())));
    // Nothing from the main window.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!anyMessageBox());

    // Once the document is back, the same viewer shows it.
    QVERIFY(installDocument());
    QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), Qt::LeftButton);
    QCOMPARE(THelpViewer::Current(), viewer);
    QVERIFY(viewer->DocumentShown());
    QVERIFY(viewer->Browser->toPlainText().contains(u"Sommaire"));
}

void TestAbout::helpUnreadableDocument_data()
{
    QTest::addColumn<QString>("kind");
    // A binary help file, as another help system would have left it.
    QTest::newRow("binary") << "binary";
    // Neither must keep the window waiting for ever or read without end.
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("link to /dev/zero") << "device";
    QTest::newRow("folder") << "folder";
}

void TestAbout::helpUnreadableDocument()
{
    QFETCH(QString, kind);
    const QString doc = documentBesideExecutable();
    QFile::remove(doc);
    if (kind == u"binary") {
        QFile f(doc);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the bytes contain NUL characters, at which a plain C string
        // would stop.
        f.write(QByteArray("?_\x03\0\0\0\0\0binary", 14));
    } else if (kind == u"fifo") {
        // mkfifo returns 0 on success. Opening a fifo with no writer can block, which the viewer
        // must not do.
        QCOMPARE(::mkfifo(QFile::encodeName(doc).constData(), 0600), 0);
    } else if (kind == u"device") {
        // A link to /dev/zero reads without end, so the viewer must not read it whole.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), doc));
    } else {
        QVERIFY(QDir().mkdir(doc));
    }
    // The destructor runs even when a QVERIFY returns early, so the next test again finds the real
    // document. rmdir removes only an empty folder; installDocument removes a file, fifo or link.
    struct Restore
    {
        QString doc;
        ~Restore()
        {
            QDir().rmdir(doc);
            installDocument();
        }
    } restore{doc};

    MainFormFixture fx;
    fx.open({});
    fx.show();
    QTest::mouseClick(testsupport::ctl<QPushButton>(fx.form, "BtnHelp"), Qt::LeftButton);
    THelpViewer *viewer = THelpViewer::Current();
    QVERIFY(viewer);
    QVERIFY(!viewer->DocumentShown());
    const QString text = viewer->Browser->toPlainText();
    // Each kind must be reported as unreadable inside the viewer. The path is checked for every
    // kind but the binary one.
    QVERIFY2(text.contains(u"Aide illisible"), qPrintable(text));
    if (kind != u"binary")
        QVERIFY2(text.contains(QDir::toNativeSeparators(doc)), qPrintable(text));
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(!anyMessageBox());
    viewer->close();
    QTRY_VERIFY(!THelpViewer::Current());
}

PARLIVRE_TEST_MAIN(TestAbout)
#include "tst_about.moc"
