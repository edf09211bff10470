// What a screen reader gets from every window through Qt's accessibility
// interface: French names and descriptions of the controls, the texts the
// windows show, the list rows, and every command within reach of the keyboard.
#include "ui/about/about.h"
#include "ui/about/helpviewer.h"
#include "ui/app/splash.h"
#include "ui/calendar/calendargrid.h"
#include "ui/calendar/calendri.h"
#include "core/calendar/frenchdate.h"
#include "ui/notes/calpin.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSet>
#include <QTextBrowser>

using namespace testsupport;

namespace {

// Every accessible object under iface, depth first.
void collect(QAccessibleInterface *iface, QList<QAccessibleInterface *> &out, int depth = 0)
{
    // The depth cap of 20 stops the walk if the accessible tree loops back on itself; objects
    // deeper than that are never collected, so they count as missing from the tree.
    if (!iface || depth > 20)
        return;
    // Each node is added before its children, so the list runs parent first, then its whole
    // subtree.
    out << iface;
    for (int i = 0; i < iface->childCount(); ++i)
        collect(iface->child(i), out, depth + 1);
}

QString name(QObject *o)
{
    // With no accessible interface for the object this gives an empty string, which looksFrench
    // and the QCOMPAREs then reject.
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QString();
}

QString description(QObject *o)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Description) : QString();
}

// Texts a French speaker expects: no leftover '&', no object name.
bool looksFrench(const QString &text, const QWidget *w)
{
    // "&Ajouter" fails on the leftover '&', a name equal to the object name such as "BtnAdd"
    // fails, and a blank "  " fails after trimming.
    return !text.trimmed().isEmpty() && !text.contains(u'&') && text != w->objectName();
}

// The widgets Tab and Shift+Tab visit in window.
QSet<QWidget *> tabChain(QWidget *window)
{
    // The walk follows nextInFocusChain from the window and stops when it comes back to the
    // window, reaches null, meets a widget already collected, or has 500 widgets. Widgets without
    // TabFocus are passed through but not collected, and the window itself is never collected.
    QSet<QWidget *> seen;
    QWidget *w = window;
    do {
        if (w != window && (w->focusPolicy() & Qt::TabFocus))
            seen.insert(w);
        w = w->nextInFocusChain();
    } while (w && w != window && !seen.contains(w) && seen.size() < 500);
    return seen;
}

// The checks every window passes: each control a user can reach is in the
// accessible tree with a French name, a description when it has a hint, and
// can be reached from the keyboard.
void checkWindow(QWidget *window)
{
    QAccessibleInterface *top = QAccessible::queryAccessibleInterface(window);
    QVERIFY(top);
    QVERIFY2(!top->text(QAccessible::Name).isEmpty(), qPrintable(window->objectName()));
    QList<QAccessibleInterface *> tree;
    collect(top, tree);
    // The tree is turned into a set of QObjects, so each control's presence is a single lookup.
    QSet<QObject *> inTree;
    for (QAccessibleInterface *i : tree)
        inTree.insert(i->object());

    const QSet<QWidget *> chain = tabChain(window);
    // findChildren searches the whole subtree. Separate windows and controls hidden inside this
    // window are skipped, and only buttons or tab-focusable widgets are checked.
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window))
            continue;
        const bool button = qobject_cast<QAbstractButton *>(w);
        const bool focusable = w->focusPolicy() & Qt::TabFocus;
        if (!button && !focusable)
            continue;
        // The label reads like "MainForm/BtnAdd (QPushButton)" and prefixes every failure message
        // below.
        const QByteArray what = window->objectName().toLatin1() + '/' + w->objectName().toLatin1() + " ("
            + w->metaObject()->className() + ')';
        QVERIFY2(inTree.contains(w), what + " is missing from the accessible tree");
        QVERIFY2(looksFrench(name(w), w), what + " reads as: " + name(w).toUtf8());
        // Only controls with a tooltip are checked, and their accessible description must equal
        // the tooltip exactly.
        if (!w->toolTip().isEmpty())
            QVERIFY2(description(w) == w->toolTip(), what + " description: " + description(w).toUtf8());
        if (button) {
            const auto *b = static_cast<QAbstractButton *>(w);
            // A caption such as "&Composer" holds '&' before a letter, so Alt reaches the button
            // and it may stay out of the tab order.
            const bool accelerator = b->text().contains(QRegularExpression(QStringLiteral("&[^&]")));
            QVERIFY2(accelerator || chain.contains(w), what + " cannot be reached with the keyboard");
        } else {
            // Other controls have no accelerator, so Tab is their only way in.
            QVERIFY2(chain.contains(w), what + " is not in the tab order");
        }
    }
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT
private slots:
    void mainWindow();
    void listRowsReadAsEntries();
    void statusCountIsReadable();
    void popUpMenuFromKeyboard_data();
    void popUpMenuFromKeyboard();
    void notesPad();
    void calendar();
    void aboutAndHelp();
    void splash();
};

void TestAccessibility::mainWindow()
{
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123")});
    // The object name is set so the checks and their failure messages name this window.
    fx.form->setObjectName(QStringLiteral("MainForm"));
    checkWindow(fx.form.get());
    // The names a user hears for the fields and buttons.
    QCOMPARE(name(testsupport::ctl<QLineEdit>(fx.form, "EditName")), QStringLiteral("personne/compagnie"));
    QCOMPARE(description(testsupport::ctl<QPushButton>(fx.form, "BtnAdd")), QStringLiteral("Ajouter un nom à la liste"));
    QCOMPARE(name(testsupport::ctl<QPushButton>(fx.form, "BtnDial")), QStringLiteral("Composer"));
    QCOMPARE(name(testsupport::ctl<QListView>(fx.form, "ListBox")), QStringLiteral("Liste du bottin"));
}

void TestAccessibility::listRowsReadAsEntries()
{
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123"), BuildEntryLine("Martin", "", "555 12 34")});
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(testsupport::ctl<QListView>(fx.form, "ListBox"));
    QVERIFY(list);
    QCOMPARE(list->role(), QAccessible::List);
    QAccessibleTableInterface *table = list->tableInterface();
    QVERIFY(table);
    QCOMPARE(table->rowCount(), 2);
    // Name, remark and number are joined with ", ".
    QCOMPARE(table->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("Dupont, ami, 0123"));
    // An empty remark leaves no empty item between the commas.
    QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("Martin, 555 12 34"));
}

void TestAccessibility::statusCountIsReadable()
{
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123")});
    const QString shown = testsupport::ctl<QLabel>(fx.form, "StatusPanel")->text();
    QCOMPARE(shown, QStringLiteral("Ce bottin contient 1 numéro(s)."));
    // Read as it is shown, and the change after an addition too.
    QCOMPARE(name(testsupport::ctl<QLabel>(fx.form, "StatusPanel")), shown);
    QCOMPARE(description(testsupport::ctl<QLabel>(fx.form, "StatusPanel")), QStringLiteral("Nombre d'entrées"));
    testsupport::ctl<QLineEdit>(fx.form, "EditName")->setText(QStringLiteral("Zoé"));
    // Ajouter is enabled by the test itself before the click, and the count must then rise from 1
    // to 2.
    testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->setEnabled(true);
    testsupport::ctl<QPushButton>(fx.form, "BtnAdd")->click();
    QCOMPARE(name(testsupport::ctl<QLabel>(fx.form, "StatusPanel")), QStringLiteral("Ce bottin contient 2 numéro(s)."));
}

void TestAccessibility::popUpMenuFromKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    // Key and modifiers are stored as ints and cast back before the key click.
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    QTest::newRow("context-menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier);
}

void TestAccessibility::popUpMenuFromKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123")});
    fx.show();
    testsupport::ctl<QListView>(fx.form, "ListBox")->setFocus();
    // The menu request goes to the focused control, so the test waits until the list really has
    // the focus.
    QTRY_VERIFY(testsupport::ctl<QListView>(fx.form, "ListBox")->hasFocus());
    if (key == Qt::Key_Menu) {
        // The windowing system turns that key into a keyboard context-menu
        // request to the window (xcb and Windows do), which Qt hands to the
        // focused control.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        QCoreApplication::sendEvent(fx.form->windowHandle(), &request);
    } else {
        // Shift+F10 goes through a real key event sent to the window.
        QTest::keyClick(fx.form->windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QTRY_VERIFY(testsupport::ctl<QMenu>(fx.form, "PopUpMenu")->isVisible());
    // Its entries are read by their French captions.
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(testsupport::ctl<QMenu>(fx.form, "PopUpMenu"));
    QVERIFY(menu);
    QCOMPARE(menu->text(QAccessible::Name), QStringLiteral("Menu du bottin"));
    QStringList items;
    // Separators are skipped, so the first item is the first captioned entry, and none may have an
    // empty name.
    for (int i = 0; i < menu->childCount(); ++i)
        if (menu->child(i)->role() != QAccessible::Separator)
            items << menu->child(i)->text(QAccessible::Name);
    QCOMPARE(items.first(), QStringLiteral("Calepin de notes"));
    QVERIFY(items.contains(QStringLiteral("Imprimer la liste")));
    QVERIFY(!items.contains(QString()));
    // The menu is closed so it does not stay open after the fixture is gone.
    testsupport::ctl<QMenu>(fx.form, "PopUpMenu")->close();
}

void TestAccessibility::notesPad()
{
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123")});
    // The pad is built over the main form with the book's data folder and the selected line.
    TCalpinForm pad(fx.form.get(), fx.form->book().dataDir(), fx.form->SelectedLine());
    checkWindow(&pad);
    QCOMPARE(name(pad.Memo), QStringLiteral("Notes"));
    QVERIFY(description(pad.Memo).contains(QStringLiteral("Ctrl+Tab")));
    QCOMPARE(name(pad.BtnDelete), QStringLiteral("Détruire"));
    QCOMPARE(description(pad.BtnClose), QStringLiteral("Fermer et Sauvegarder"));
}

void TestAccessibility::calendar()
{
    // A fixed Wednesday, 28 February 2024, in a leap year, so Right moves to the 29th, not to 1
    // March. The real date source is put back at the end.
    TCalendrier::SystemDate = [] { return QDate(2024, 2, 28); };
    auto *cal = new TCalendrier(nullptr);
    // The QPointer turns null once the calendar is deleted, and the wait after close relies on
    // that.
    QPointer<TCalendrier> guard(cal);
    cal->show();
    QVERIFY(QTest::qWaitForWindowExposed(cal));
    checkWindow(cal);

    // The two "Mois" and two "Année" buttons are told apart.
    QCOMPARE(name(cal->MoisPlus), QStringLiteral("Mois suivant"));
    QCOMPARE(name(cal->MoisMoins), QStringLiteral("Mois précédent"));
    QCOMPARE(name(cal->AnPlus), QStringLiteral("Année suivante"));
    QCOMPARE(name(cal->AnMoins), QStringLiteral("Année précédente"));

    // The date line is read as shown; the grid tells its selected day and
    // follows every change.
    QCOMPARE(cal->LabelShowDate->text(), QStringLiteral("Le mercredi 28 fevrier 2024"));
    QCOMPARE(name(cal->LabelShowDate), cal->LabelShowDate->text());
    QCOMPARE(name(cal->Calendar), QStringLiteral("Grille du calendrier"));
    QVERIFY2(description(cal->Calendar).contains(QStringLiteral("Le mercredi 28 fevrier 2024")),
             qPrintable(description(cal->Calendar)));
    cal->Calendar->setFocus();
    QTest::keyClick(cal->Calendar, Qt::Key_Right);
    QCOMPARE(cal->LabelShowDate->text(), QStringLiteral("Le jeudi 29 fevrier 2024"));
    QCOMPARE(name(cal->LabelShowDate), cal->LabelShowDate->text());
    QVERIFY2(description(cal->Calendar).contains(QStringLiteral("Le jeudi 29 fevrier 2024")),
             qPrintable(description(cal->Calendar)));
    // Mois suivant moves the grid to March 2024, and the description follows.
    cal->MoisPlus->click();
    QVERIFY(description(cal->Calendar).contains(QStringLiteral("mars 2024")));
    cal->close();
    QTRY_VERIFY(!guard);
    // The date source is reset so later tests see the current date.
    TCalendrier::SystemDate = [] { return QDate::currentDate(); };
}

void TestAccessibility::aboutAndHelp()
{
    auto *about = new TAboutForm(nullptr);
    // Once the button is clicked, the guard shows that the about window has been deleted.
    QPointer<TAboutForm> guard(about);
    checkWindow(about);
    QCOMPARE(name(about->Memo1), QStringLiteral("Description de Parlivre"));
    // The description is there to be read.
    QAccessibleInterface *memo = QAccessible::queryAccessibleInterface(about->Memo1);
    // The text interface must exist before the full text, from 0 to characterCount, is read.
    QVERIFY(memo->textInterface());
    QVERIFY(memo->textInterface()->text(0, memo->textInterface()->characterCount()).startsWith(u"Parlivre est"));
    // Only its button closes the window.
    about->BtnClose->click();
    QTRY_VERIFY(!guard);

    // A temporary folder holds a small help page for the viewer to open.
    QTemporaryDir dir;
    QFile page(dir.path() + QStringLiteral("/aide.htm"));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html><body><h1>Sommaire</h1><a href=\"#a\">Ajouter</a></body></html>");
    page.close();
    // ShowContents opens a viewer on that file and returns it, so it can be checked and closed.
    THelpViewer *viewer = THelpViewer::ShowContents(page.fileName());
    QPointer<THelpViewer> vguard(viewer);
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    checkWindow(viewer);
    QCOMPARE(name(viewer->Browser), QStringLiteral("Document d'aide"));
    QCOMPARE(description(viewer->BtnBack), QStringLiteral("Page d'aide précédente"));
    viewer->close();
    QTRY_VERIFY(!vguard);
}

void TestAccessibility::splash()
{
    TSplashScreenForm splash;
    QCOMPARE(name(&splash), QStringLiteral("Parlivre démarre"));
    QCOMPARE(name(splash.Image1), QStringLiteral("Logo de Velmorin"));
    QCOMPARE(name(splash.LblVersion), QStringLiteral("Version 1.1"));
    // The splash timer is stopped before the form goes out of scope.
    splash.Timer->stop();
}

PARLIVRE_TEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
