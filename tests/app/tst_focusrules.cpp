// The focus rules of the main window after other windows: the focus coming
// back to the name field enters nothing (Ajouter keeps its state), and a menu
// closing over the rows has them drawn again, which gives the list the focus.
#include "ui/calendar/calendri.h"
#include "ui/notes/calpin.h"
#include "core/phonebook/entryline.h"
#include "modalanswer.h"
#include "testsupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>

using namespace testsupport;

namespace {

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestFocusRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormFixture> f;

    QLineEdit *name() const { return ctl<QLineEdit>(f->form, "EditName"); }
    QPushButton *add() const { return ctl<QPushButton>(f->form, "BtnAdd"); }
    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }
    void start()
    {
        f = std::make_unique<MainFormFixture>();
        f->open({BuildEntryLine("Dupont", "", "1"), BuildEntryLine("Martin", "", "2")});
        if (QWidget *w = f->form->focusWidget())
            w->clearFocus();
        f->show();
        QTRY_VERIFY(f->form->isActiveWindow());
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
    }
    // The window manager gives the activation back when a window closes;
    // the offscreen platform leaves that to the test.
    void backToTheWindow()
    {
        settle();
        f->form->activateWindow();
        QTRY_VERIFY(f->form->isActiveWindow());
        settle();
    }

private slots:
    void cleanup() { f.reset(); }

    // Each case starts with the focus in the name field: either typed into
    // (Ajouter enabled) or after a first click of Modifier (Ajouter disabled).
    void focusBackEntersNothing_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("addAfter");
        // The open dialog's cancel applies the button rule: with entries,
        // Ajouter ends disabled.
        QTest::newRow("typed, open dialog cancelled") << "typed" << "open" << false;
        QTest::newRow("modify pending, create dialog cancelled") << "modify" << "create" << false;
        QTest::newRow("modify pending, about window") << "modify" << "about" << false;
        QTest::newRow("modify pending, notes pad") << "modify" << "pad" << false;
        QTest::newRow("modify pending, calendar then the main window") << "modify" << "calendar" << false;
        QTest::newRow("typed, about window") << "typed" << "about" << true;
        QTest::newRow("typed, calendar then the main window") << "typed" << "calendar" << true;
    }
    void focusBackEntersNothing()
    {
        QFETCH(QString, start);
        QFETCH(QString, window);
        QFETCH(bool, addAfter);
        this->start();
        if (start == u"typed") {
            QTest::mouseClick(name(), Qt::LeftButton, {}, name()->rect().center());
            QTest::keyClicks(name(), QStringLiteral("Fantome"));
            QVERIFY(add()->isEnabled());
        } else {
            f->form->SetItemIndex(1);
            settle();
            QPushButton *modif = ctl<QPushButton>(f->form, "BtnModif");
            QTest::mouseClick(modif, Qt::LeftButton, {}, modif->rect().center());
            QCOMPARE(name()->text(), QStringLiteral("Martin"));
            QVERIFY(!add()->isEnabled());
        }
        QTRY_COMPARE(focusName(), QStringLiteral("EditName"));
        const QColor fieldColor = name()->palette().color(QPalette::Base);
        QCOMPARE(fieldColor, QColor(Qt::white));

        ModalAnswer script;
        if (window == u"open") {
            script.then(ModalAnswer::cancel());
            ctl<QAction>(f->form, "PopUpUseNew")->trigger();
        } else if (window == u"create") {
            script.then(ModalAnswer::cancel());
            ctl<QAction>(f->form, "PopUpCreate")->trigger();
        } else if (window == u"about") {
            script.then(ModalAnswer::click(QStringLiteral("Fermer")));
            ctl<QAction>(f->form, "PopUpAbout")->trigger();
        } else if (window == u"pad") {
            script.then([](QWidget *w) {
                QVERIFY(qobject_cast<TCalpinForm *>(w));
                w->close();
            });
            ctl<QAction>(f->form, "PopUpAddNote")->trigger();
        } else {
            ctl<QAction>(f->form, "PopUpCalendar")->trigger();
            auto *calendar = qobject_cast<TCalendrier *>(QApplication::activeWindow());
            QTRY_VERIFY((calendar = qobject_cast<TCalendrier *>(QApplication::activeWindow())));
            backToTheWindow();
            calendar->close();
        }
        script.stop();
        QVERIFY2(script.done(), qPrintable(script.transcript.join(u'|')));
        backToTheWindow();
        QCOMPARE(add()->isEnabled(), addAfter);
        // The name field was not entered anew: the fields keep their colour
        // unless the list took the focus.
        if (focusName() == u"EditName")
            QCOMPARE(name()->palette().color(QPalette::Base), fieldColor);
        // Nothing is added by a stray click on Ajouter.
        const int count = f->form->Count();
        QTest::mouseClick(add(), Qt::LeftButton, {}, add()->rect().center());
        QCOMPARE(f->form->Count(), addAfter ? count + 1 : count);
    }

    // A menu that covered rows and is dismissed with Escape: the rows are
    // drawn again and the list takes the focus, from whichever field had it.
    void menuOverTheRowsGivesTheListTheFocus_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("overRows");
        QTest::newRow("name field, menu over the rows") << "EditName" << true;
        QTest::newRow("number field, menu over the rows") << "EditNumber" << true;
        QTest::newRow("name field, menu beside the rows") << "EditName" << false;
    }
    void menuOverTheRowsGivesTheListTheFocus()
    {
        QFETCH(QString, field);
        QFETCH(bool, overRows);
        start();
        auto *edit = ctl<QLineEdit>(f->form, field.toLatin1().constData());
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        QTRY_COMPARE(focusName(), field);
        QListView *list = ctl<QListView>(f->form, "ListBox");
        auto *menu = ctl<QMenu>(f->form, "PopUpMenu");
        const QPoint at = overRows ? list->viewport()->mapToGlobal(QPoint(10, 5))
                                   : f->form->mapToGlobal(QPoint(f->form->width() - 5, f->form->height() - 5))
                                         + QPoint(50, 50);
        menu->popup(at);
        QTRY_VERIFY(menu->isVisible());
        const QRect covered = menu->geometry();
        const QRect rows(list->viewport()->mapToGlobal(QPoint(0, 0)), list->viewport()->size());
        QCOMPARE(covered.intersects(rows), overRows);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
        // The window's own focused control: under the offscreen platform the
        // menu keeps the activation until the test gives it back.
        auto windowFocus = [this] {
            QWidget *w = f->form->focusWidget();
            return w ? w->objectName() : QStringLiteral("(none)");
        };
        if (overRows) {
            QTRY_COMPARE(windowFocus(), QStringLiteral("ListBox"));
            if (!f->form->isActiveWindow())
                backToTheWindow();
            QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
            QCOMPARE(name()->palette().color(QPalette::Base), QColor(192, 192, 192));
        } else {
            settle();
            list->viewport()->repaint();
            settle();
            QCOMPARE(windowFocus(), field);
        }
    }
};

PARLIVRE_TEST_MAIN(TestFocusRules)
#include "tst_focusrules.moc"
