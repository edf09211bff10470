// Keys every window shares, on the real windows: Enter on a focused button
// presses it (the edit fields and the calendar's default button keep their
// own Enter), F1 opens the help; and the book dialog of "Utiliser un autre
// bottin": its suggestion list closes with it, and a typed name in another
// letter case opens the one file that has it.
#include "ui/about/helpviewer.h"
#include "core/phonebook/entryline.h"
#include "core/files/paths.h"
#include "testsupport.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QSignalSpy>
#include <QWindow>
#include <functional>

using testsupport::MainFormFixture;

namespace {

const QByteArray Dupont = BuildEntryLine("Dupont", "Bureau", "0123456789");

// Keys reach a window as the window system delivers them: to its focus
// widget, or to the open pop-up; nothing reaches a window that a modal window
// blocks.
void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window->window()->windowHandle(), key, modifiers);
}

void type(QWidget *window, const QString &text)
{
    for (QChar c : text)
        QTest::keyClick(window->window()->windowHandle(), c.toLatin1());
}

// A mouse click the window system delivers: refused to a window that a modal
// window blocks.
void systemClick(QWidget *w)
{
    QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), w->rect().center()));
}

QWidget *visibleTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Points the book dialog at folder and waits until it lists name: the dialog
// reads folders in the background, and suggests only names it has read.
bool showFolder(QFileDialog *dialog, const QString &folder, const QString &name)
{
    dialog->setDirectory(folder);
    auto *model = dialog->findChild<QFileSystemModel *>();
    return model && QTest::qWaitFor([&] {
               const QModelIndex root = model->index(folder);
               for (int row = 0; row < model->rowCount(root); ++row)
                   if (model->fileName(model->index(row, 0, root)) == name)
                       return true;
               return false;
           }, 3000);
}

// Closes a modal window whatever it is; a message box may refuse close().
void dismiss(QWidget *w)
{
    if (auto *dialog = qobject_cast<QDialog *>(w))
        dialog->done(QDialog::Rejected);
    else
        w->close();
}

// Opens a window with the main window's menu entry action (none: the main
// window itself) and runs inside on it once it is active: a modal window from
// its own event loop (answered through ModalAnswer, which also fails the test
// on any later modal window), a modeless one once the action has returned. A
// window still open afterwards is closed. later: the answers to the modal
// boxes inside is expected to open, in order. Returns "ran" once inside has
// run, or what came instead.
QStringList runIn(TMainForm *form, const char *action, const char *windowName,
                  const std::function<void(QWidget *)> &inside, const QStringList &later = {})
{
    QStringList log;
    if (!action) {
        inside(form);
        return {QStringLiteral("ran")};
    }
    const QString name = QString::fromLatin1(windowName);
    auto runOn = [&](QWidget *w) {
        log << QStringLiteral("ran");
        QPointer<QWidget> guard(w);
        // Keys go to the window in front; under a window manager it comes to
        // the front a moment after it is shown.
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            log << QStringLiteral("not active");
        inside(w);
        if (guard && guard->isVisible())
            guard->close();
        // The About window closes only by its own button.
        if (guard && guard->isVisible())
            if (auto *close = guard->findChild<QPushButton *>(QStringLiteral("BtnClose")))
                close->click();
    };
    testsupport::ModalAnswer modal;
    modal.then([&](QWidget *w) {
        if (w->objectName() != name) {
            log << QStringLiteral("missing, instead: ") + w->windowTitle();
            dismiss(w);
            return;
        }
        runOn(w);
    });
    for (const QString &answer : later)
        modal.answer(answer);
    form->findChild<QAction *>(QString::fromLatin1(action))->trigger();
    if (modal.used() == 0) {
        // A modeless window: the action returned with it shown.
        modal.clear();
        if (QWidget *w = visibleTopLevel(name))
            runOn(w);
        else
            log << QStringLiteral("missing");
    }
    modal.stop();
    return log;
}

// Whether the browser shows the block carrying id section at the top of
// its view (none: the document's top).
bool showsAtTop(QTextBrowser *browser, const QString &section)
{
    if (section.isEmpty())
        return browser->verticalScrollBar()->value() == 0;
    for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(section)) {
                const int top = browser->cursorRect(QTextCursor(b)).top();
                return browser->verticalScrollBar()->value() > 0 && top >= 0 && top < browser->viewport()->height() / 4;
            }
    return false;
}

} // namespace

class TestKeyConventions : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enterPressesFocusedButton_data();
    void enterPressesFocusedButton();
    void enterTypesAnEntry_data();
    void enterTypesAnEntry();
    void enterInCalendar_data();
    void enterInCalendar();
    void enterClosesNotesPad_data();
    void enterClosesNotesPad();
    void f1OpensHelp_data();
    void f1OpensHelp();
    void f1InMainWindowIsTheHelpButton();
    void f1OverSuggestionList();
    void openDialogSuggestionsCloseWithIt();
    void openDialogNameInAnotherCase();

private:
    // Shows the main window and waits until keys reach it.
    bool showMain()
    {
        m_fx->show();
        return QTest::qWaitForWindowActive(m_fx->form.get());
    }

    // A fresh folder for each test.
    std::unique_ptr<MainFormFixture> m_fx;
};

void TestKeyConventions::init()
{
    m_fx = std::make_unique<MainFormFixture>();
}

void TestKeyConventions::cleanup()
{
    if (THelpViewer *viewer = THelpViewer::Current())
        delete viewer;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"Calendrier")
            delete w;
    m_fx.reset();
}

void TestKeyConventions::enterPressesFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("answer"); // of the modal box the button opens
    const struct
    {
        const char *button, *answer;
    } buttons[] = {{"BtnAdd", ""}, {"BtnModif", ""}, {"BtnDelete", "Non"}, {"BtnClose", ""}, {"BtnHelp", ""}};
    for (const auto &b : buttons) {
        QTest::addRow("%s Return", b.button) << b.button << int(Qt::Key_Return) << int(Qt::NoModifier) << b.answer;
        QTest::addRow("%s keypad Enter", b.button)
            << b.button << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << b.answer;
    }
}

// Enter on each button of the main window, as the button's click.
void TestKeyConventions::enterPressesFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, answer);
    m_fx->open({Dupont});
    QVERIFY(showMain());
    // Entering the name field opens the fields and enables "&Ajouter".
    m_fx->child<QLineEdit>("EditName")->setFocus();
    auto *b = m_fx->child<QPushButton>(button.toLatin1().constData());
    QVERIFY(b->isEnabled());
    b->setFocus();
    QSignalSpy clicked(b, &QAbstractButton::clicked);
    testsupport::ModalAnswer modal;
    const testsupport::SeenBox *box = answer.isEmpty() ? nullptr : &modal.next(answer);
    press(m_fx->form.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(clicked.count(), 1);
    if (box)
        QTRY_VERIFY(box->seen);
    modal.stop();
}

void TestKeyConventions::enterTypesAnEntry_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// Name, Enter, remark, Enter, number, Tab to "&Ajouter", Enter: one entry.
void TestKeyConventions::enterTypesAnEntry()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    m_fx->open({});
    QVERIFY(showMain());
    TMainForm *form = m_fx->form.get();
    auto *name = m_fx->child<QLineEdit>("EditName");
    auto *remark = m_fx->child<QLineEdit>("EditRemark");
    auto *number = m_fx->child<QLineEdit>("EditNumber");
    auto *add = m_fx->child<QPushButton>("BtnAdd");
    auto *list = m_fx->child<QListView>("ListBox");
    name->setFocus();
    QTRY_VERIFY(name->hasFocus());

    type(form, QStringLiteral("Martin"));
    press(form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(remark->hasFocus());
    type(form, QStringLiteral("Maison"));
    press(form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(number->hasFocus());
    type(form, QStringLiteral("555"));
    press(form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCoreApplication::processEvents();
    QVERIFY(number->hasFocus());
    QCOMPARE(list->model()->rowCount(), 0);

    press(form, Qt::Key_Tab);
    QVERIFY(add->hasFocus());
    press(form, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(list->model()->rowCount(), 1);
    QCOMPARE(list->model()->index(0, 0).data().toString().left(6), QStringLiteral("Martin"));
    QCOMPARE(name->text(), QString());
    QVERIFY(list->hasFocus());
}

void TestKeyConventions::enterInCalendar_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("pressed");
    QTest::newRow("on Fermer") << "BitBtnFermer" << "BitBtnFermer";
    QTest::newRow("on a step button") << "MoisPlus" << "MoisPlus";
    QTest::newRow("on Reset") << "ResetDate" << "ResetDate";
    QTest::newRow("on the grid: the default button") << "Calendar" << "ResetDate";
}

void TestKeyConventions::enterInCalendar()
{
    QFETCH(QString, focus);
    QFETCH(QString, pressed);
    m_fx->open({});
    QVERIFY(showMain());
    m_fx->form->findChild<QAction *>(QStringLiteral("PopUpCalendar"))->trigger();
    QWidget *calendar = visibleTopLevel(QStringLiteral("Calendrier"));
    QVERIFY(calendar);
    // Activation puts the focus on "&Fermer": only then is it moved.
    calendar->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(calendar));
    QStringList clicked;
    for (auto *b : calendar->findChildren<QPushButton *>())
        connect(b, &QAbstractButton::clicked, this, [&clicked, b] { clicked << b->objectName(); });
    auto *target = calendar->findChild<QWidget *>(focus);
    target->setFocus();
    QVERIFY(target->hasFocus());
    press(calendar, Qt::Key_Return);
    QCOMPARE(clicked, QStringList{pressed});
}

void TestKeyConventions::enterClosesNotesPad_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
}

// Ctrl+Tab from the memo to "&Fermer", Enter: the pad closes by itself. Enter
// in the memo still types a line break.
void TestKeyConventions::enterClosesNotesPad()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    m_fx->open({Dupont});
    QVERIFY(showMain());
    bool closedByEnter = false;
    QString memoText;
    QString focused;
    // The line break typed is a change: closing asks whether to keep it.
    const QStringList log = runIn(
        m_fx->form.get(), "PopUpAddNote", "CalpinForm",
        [&](QWidget *pad) {
            auto *memo = pad->findChild<QPlainTextEdit *>(QStringLiteral("Memo"));
            press(pad, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            memoText = memo->toPlainText();
            press(pad, Qt::Key_Tab, Qt::ControlModifier);
            focused = pad->focusWidget() ? pad->focusWidget()->objectName() : QString();
            QPointer<QWidget> guard(pad);
            press(pad, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            closedByEnter = !guard || !guard->isVisible();
        },
        {QStringLiteral("Non")});
    QVERIFY2(log == QStringList{"ran"}, qPrintable(log.join(u"; ")));
    QCOMPARE(memoText, QStringLiteral("\n"));
    QCOMPARE(focused, QStringLiteral("BtnClose"));
    QVERIFY(closedByEnter);
}

void TestKeyConventions::f1OpensHelp_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("section"); // the id shown at the top; none: the contents
    QTest::newRow("main window") << QString() << "" << "";
    QTest::newRow("notes pad (modal)") << "PopUpAddNote" << "CalpinForm" << "";
    QTest::newRow("calendar") << "PopUpCalendar" << "Calendrier" << "";
    QTest::newRow("About window (modal)") << "PopUpAbout" << "AboutForm" << "";
    QTest::newRow("book dialog (modal)") << "PopUpUseNew" << "OpenDialog" << "";
    QTest::newRow("import dialog (modal)") << "PopUpImportContacts" << "ImportContactsDialog" << "contacts-importer";
    QTest::newRow("export dialog (modal)") << "PopUpExportBook" << "ExportBookDialog" << "contacts-exporter";
    QTest::newRow("sync dialog (modal)") << "PopUpSync" << "SyncDialog" << "synchroniser";
}

// F1 shows the help document beside the program in the viewer, which can be
// used (here: closed with its button) while the window it was asked from
// stays open.
void TestKeyConventions::f1OpensHelp()
{
    QFETCH(QString, action);
    QFETCH(QString, window);
    QFETCH(QString, section);
    // The program's document beside the test program, as the build puts it.
    const QString document = GetAppDir() + QStringLiteral("/RIReva.HLP");
    QFile::remove(document);
    QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_HELP_DOCUMENT), document));
    m_fx->open({Dupont});
    QVERIFY(showMain());
    QString file;
    bool viewerShown = false, viewerClosed = false, frontStillOpen = false, atSection = false;
    const QByteArray actionName = action.toLatin1(), windowName = window.toLatin1();
    const QStringList log = runIn(m_fx->form.get(), action.isEmpty() ? nullptr : actionName.constData(), windowName.constData(),
                  [&](QWidget *front) {
                      press(front, Qt::Key_F1);
                      QPointer<THelpViewer> viewer = THelpViewer::Current();
                      if (!viewer)
                          return;
                      file = viewer->File();
                      viewerShown = viewer->isVisible();
                      atSection = showsAtTop(viewer->Browser, section);
                      systemClick(viewer->BtnClose);
                      viewerClosed = QTest::qWaitFor([&] { return !viewer || !viewer->isVisible(); }, 10000);
                      frontStillOpen = front->isVisible();
                  });
    QVERIFY2(log == QStringList{"ran"}, qPrintable(log.join(u"; ")));
    QCOMPARE(file, GetAppDir() + QStringLiteral("/RIReva.HLP"));
    QVERIFY(viewerShown);
    QVERIFY2(atSection, qPrintable(section.isEmpty() ? QStringLiteral("not at the contents") : QStringLiteral("not at ") + section));
    QVERIFY2(viewerClosed, "the help viewer cannot be used");
    QVERIFY(frontStillOpen);
}

// F1 in the main window is its "&Aide" button, down to the viewer closing
// with the main window.
void TestKeyConventions::f1InMainWindowIsTheHelpButton()
{
    m_fx->open({Dupont});
    QVERIFY(showMain());
    auto *help = m_fx->child<QPushButton>("BtnHelp");
    QSignalSpy clicked(help, &QAbstractButton::clicked);
    m_fx->child<QLineEdit>("EditName")->setFocus();
    press(m_fx->form.get(), Qt::Key_F1);
    QCOMPARE(clicked.count(), 1);
    QPointer<THelpViewer> viewer = THelpViewer::Current();
    QVERIFY(viewer && viewer->isVisible());
    // Shift+F1 and the like are not help requests.
    press(m_fx->form.get(), Qt::Key_F1, Qt::ShiftModifier);
    QCOMPARE(clicked.count(), 1);
    // From the open pop-up menu: the menu closes, the help is the window's.
    auto *menu = m_fx->form->findChild<QMenu *>(QStringLiteral("PopUpMenu"));
    menu->popup(m_fx->form->mapToGlobal(QPoint(20, 20)));
    QTRY_VERIFY(menu->isVisible());
    press(menu, Qt::Key_F1);
    QCOMPARE(clicked.count(), 2);
    QVERIFY(!menu->isVisible());
    m_fx->form.reset();
    QTRY_VERIFY(!viewer || !viewer->isVisible());
}

// F1 while the suggestion list of the book dialog is open: the list closes
// and the help comes up, usable, above the dialog.
void TestKeyConventions::f1OverSuggestionList()
{
    m_fx->open({Dupont});
    m_fx->writeFile(QStringLiteral("Amis.dat"), Dupont + "\r\n");
    m_fx->writeFile(QStringLiteral("Amitiés.dat"), Dupont + "\r\n");
    QVERIFY(showMain());
    bool listed = false, focused = false, popupShown = false, popupClosed = false, viewerClosed = false,
         dialogOpen = false;
    const QStringList log = runIn(m_fx->form.get(), "PopUpUseNew", "OpenDialog", [&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        listed = showFolder(dialog, m_fx->dir.path(), QStringLiteral("Amitiés.dat"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        name->clear();
        // Without the focus the dialog writes its selection into the field.
        focused = QTest::qWaitFor([&] { return name->hasFocus(); }, 10000);
        type(dialog, QStringLiteral("Ami"));
        QPointer<QWidget> popup = name->completer() ? name->completer()->popup() : nullptr;
        popupShown = QTest::qWaitFor([&] { return popup && popup->isVisible(); }, 10000);
        press(dialog, Qt::Key_F1);
        popupClosed = popup && !popup->isVisible();
        QPointer<THelpViewer> viewer = THelpViewer::Current();
        if (!viewer)
            return;
        systemClick(viewer->BtnClose);
        viewerClosed = QTest::qWaitFor([&] { return !viewer || !viewer->isVisible(); }, 10000);
        dialogOpen = dialog->isVisible();
    });
    QVERIFY2(log == QStringList{"ran"}, qPrintable(log.join(u"; ")));
    QVERIFY(listed);
    QVERIFY(focused);
    QVERIFY(popupShown);
    QVERIFY(popupClosed);
    QVERIFY2(viewerClosed, "the help viewer cannot be used");
    QVERIFY(dialogOpen);
}

// A name typed into the book dialog shows the suggestion list; Enter there
// closes the dialog and the list with it.
void TestKeyConventions::openDialogSuggestionsCloseWithIt()
{
    m_fx->open({Dupont});
    m_fx->writeFile(QStringLiteral("Amis.dat"), Dupont + "\r\n");
    m_fx->writeFile(QStringLiteral("Amitiés.dat"), Dupont + "\r\n");
    QVERIFY(showMain());
    QPointer<QWidget> popup;
    bool listed = false, focused = false, popupShown = false;
    const QStringList log = runIn(m_fx->form.get(), "PopUpUseNew", "OpenDialog", [&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        listed = showFolder(dialog, m_fx->dir.path(), QStringLiteral("Amitiés.dat"));
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        name->clear();
        // Without the focus the dialog writes its selection into the field.
        focused = QTest::qWaitFor([&] { return name->hasFocus(); }, 10000);
        type(dialog, QStringLiteral("Ami"));
        popup = name->completer() ? name->completer()->popup() : nullptr;
        popupShown = QTest::qWaitFor([&] { return popup && popup->isVisible(); }, 10000);
        type(dialog, QStringLiteral("s.dat"));
        press(dialog, Qt::Key_Return);
        // Enter may first take the list's suggestion; a second one opens.
        if (dialog->isVisible())
            press(dialog, Qt::Key_Return);
    });
    QVERIFY2(log == QStringList{"ran"}, qPrintable(log.join(u"; ")));
    QVERIFY(listed);
    QVERIFY(focused);
    QVERIFY(popupShown);
    QCOMPARE(m_fx->form->windowTitle(), QStringLiteral("Parlivre  [%1]").arg(m_fx->path(QStringLiteral("Amis.dat"))));
    QVERIFY(!visibleTopLevel(QStringLiteral("OpenDialog")));
    QVERIFY(popup);
    QVERIFY(!popup->isVisible());
}

// The name as typed does not exist, one file has it in another letter case:
// that file is opened under its real name.
void TestKeyConventions::openDialogNameInAnotherCase()
{
    m_fx->open({Dupont});
    m_fx->writeFile(QStringLiteral("AMIS.DAT"), "Zoe\r\n");
    QVERIFY(showMain());
    const QStringList log = runIn(m_fx->form.get(), "PopUpUseNew", "OpenDialog", [&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setFocus();
        name->setText(m_fx->path(QStringLiteral("amis.dat")));
        press(dialog, Qt::Key_Return);
    });
    QVERIFY2(log == QStringList{"ran"}, qPrintable(log.join(u"; ")));
    QCOMPARE(m_fx->form->windowTitle(), QStringLiteral("Parlivre  [%1]").arg(m_fx->path(QStringLiteral("AMIS.DAT"))));
    QCOMPARE(m_fx->child<QListView>("ListBox")->model()->rowCount(), 1);
    QVERIFY(!m_fx->exists(QStringLiteral("amis.dat")));
}

PARLIVRE_TEST_MAIN(TestKeyConventions)
#include "tst_keyconventions.moc"
