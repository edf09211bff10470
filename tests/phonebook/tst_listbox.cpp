// The list box of the main window: user selections (mouse, keys, typed
// letters) against program selections, the right click, no hover repaints,
// and the rule by which the list takes the keyboard focus.
#include "testsupport.h"

#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "ui/phonebook/listbox.h"

#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QScrollBar>
#include <QWindow>

using namespace testsupport;

namespace {

// Only the name is filled in; it is encoded as Cp1252, which lets names such as "Élodie" and "Zoé"
// reach the book as single bytes. The remark and number are left empty.
QByteArray entry(const QString &name)
{
    return BuildEntryLine(Cp1252::encode(name), {}, {});
}

// Four passes of the event loop also deliver events that handlers post while the first pass runs,
// such as queued repaints and focus changes. The checks that follow see their results.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Counts the Paint events that reach the watched object. Returning false lets every event through,
// so the object still paints while it is counted.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

class TestListBox : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormFixture> f;

    // The cast to TListBox reaches rowsPerPage(). It assumes the widget named "ListBox" really is
    // a TListBox.
    TListBox *list() const { return static_cast<TListBox *>(testsupport::ctl<QListView>(f->form, "ListBox")); }
    QLineEdit *name() const { return testsupport::ctl<QLineEdit>(f->form, "EditName"); }

    // When no widget has the focus, this gives "(none)" instead of dereferencing null, so a failed
    // QCOMPARE shows readable text.
    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    // The centre of the row's visual rect, in viewport coordinates. This is where mouse events for
    // that row are sent. For a row scrolled out of view, the point lies outside the viewport.
    QPoint rowCenter(int row) const { return list()->visualRect(testsupport::ctl<BookListModel>(f->form, "Model")->index(row)).center(); }

    // A book of many entries, with the window shown and the list focused.
    void start(const QStringList &names)
    {
        QList<QByteArray> lines;
        for (const QString &n : names)
            lines << entry(n);
        f->open(lines);
        // When there are rows, the focus left by opening the book is cleared before showing, so
        // any focus the list has later comes from showing and drawing. An empty book keeps
        // whatever focus opening gave.
        if (!lines.isEmpty())
            if (QWidget *w = f->form->focusWidget())
                w->clearFocus();
        f->show();
        // Activation by the window system is asynchronous, so the test waits for it before
        // settling.
        QTRY_VERIFY(f->form->isActiveWindow());
        settle();
    }

    static QStringList manyNames()
    {
        // With the forty Martins and Zoé appended, there are 47 rows, numbered 0 to 46. Lower-case
        // "carole" sorts after "Carl" only because the order ignores case.
        QStringList names{"Anne", "Bob", "Bruno", "Carl", "carole", "Élodie"};
        // The zero-padded numbers "Martin 00" to "Martin 39" sort in numeric order, which gives
        // rows 6 to 45.
        for (int i = 0; i < 40; ++i)
            names << QStringLiteral("Martin %1").arg(i, 2, 10, QLatin1Char('0'));
        names << "Zoé";
        return names;
    }

private slots:
    // Each test function, and each data row, gets a fresh fixture; cleanup destroys it. No window
    // or book state carries over.
    void init() { f = std::make_unique<MainFormFixture>(); }
    void cleanup() { f.reset(); }

    void startFocus()
    {
        start(manyNames());
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
        QCOMPARE(f->form->ItemIndex(), 0);
    }

    void userSelections_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("emptied");
        // Rows: 0 Anne, 1 Bob, 2 Bruno, 3 Carl, 4 carole, 5 Élodie, 6..45 Martin, 46 Zoé.
        QTest::newRow("click another row") << 0 << "click 2" << 2 << true;
        QTest::newRow("click the selected row") << 2 << "click 2" << 2 << true;
        // The row starts at 44 and the list is scrolled to the bottom. The click lands at the foot
        // of the viewport, on no row, so the selection and the fields are left as they were.
        QTest::newRow("click below the rows is no selection") << 44 << "click below" << 44 << false;
        QTest::newRow("drag with the button held") << 1 << "drag 1 3" << 3 << true;
        QTest::newRow("Down") << 1 << "key Down" << 2 << true;
        QTest::newRow("Up") << 1 << "key Up" << 0 << true;
        QTest::newRow("Up on the first row still selects") << 0 << "key Up" << 0 << true;
        QTest::newRow("Right as Down") << 3 << "key Right" << 4 << true;
        QTest::newRow("End") << 0 << "key End" << 46 << true;
        QTest::newRow("Home") << 10 << "key Home" << 0 << true;
        // -2 is a marker: the expected row is computed after the action as from + rowsPerPage() -
        // 1. For example, 0 + 12 - 1 = 11 when twelve rows fit.
        QTest::newRow("Page Down moves a page less one") << 0 << "key PageDown" << -2 << true;
        QTest::newRow("letter: next entry beginning with it") << 0 << "type b" << 1 << true;
        QTest::newRow("letter again: the next one") << 1 << "type b" << 2 << true;
        QTest::newRow("letter, case ignored") << 2 << "type C" << 3 << true;
        // Starting from Bruno (2), no later entry begins with B, so the search wraps to Bob (1).
        QTest::newRow("letter wraps around") << 2 << "type B" << 1 << true;
        QTest::newRow("accented letter") << 0 << "type é" << 5 << true;
        QTest::newRow("accented letter, other case") << 0 << "type É" << 5 << true;
        // No entry begins with q, so Carl stays selected and the fields keep their text.
        QTest::newRow("letter that begins no entry") << 3 << "type q" << 3 << false;
    }

    void userSelections()
    {
        QFETCH(int, from);
        QFETCH(QString, action);
        QFETCH(int, selected);
        QFETCH(bool, emptied);
        start(manyNames());
        // The start row is set by the program, which empties nothing. The fields are filled
        // afterwards, so "emptied" reports only what the user action did.
        f->form->SetItemIndex(from);
        list()->setFocus();
        settle();
        name()->setText(QStringLiteral("kept"));
        testsupport::ctl<QLineEdit>(f->form, "EditNumber")->setText(QStringLiteral("12"));

        const QString verb = action.section(u' ', 0, 0);
        // section(u' ', 1) keeps everything after the first word. For "drag 1 3" this is "1 3",
        // which is split again below.
        const QString arg = action.section(u' ', 1);
        QWidget *vp = list()->viewport();
        if (verb == u"click") {
            // The point depends only on the viewport height, so computing it before scrolling to
            // the bottom gives the same place.
            const QPoint p = arg == u"below" ? QPoint(10, vp->height() - 2) : rowCenter(arg.toInt());
            if (arg == u"below")
                list()->scrollToBottom();
            QTest::mouseClick(vp, Qt::LeftButton, {}, p);
        } else if (verb == u"drag") {
            const QPoint a = rowCenter(arg.section(u' ', 0, 0).toInt());
            const QPoint b = rowCenter(arg.section(u' ', 1, 1).toInt());
            QTest::mousePress(vp, Qt::LeftButton, {}, a);
            // QTest::mouseMove carries no held buttons, so the move with the left button down is
            // built by hand and sent directly.
            QMouseEvent move(QEvent::MouseMove, b, vp->mapToGlobal(b), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
            QTest::mouseRelease(vp, Qt::LeftButton, {}, b);
        } else if (verb == u"key") {
            static const QHash<QString, Qt::Key> keys = {
                {QStringLiteral("Down"), Qt::Key_Down}, {QStringLiteral("Up"), Qt::Key_Up},
                {QStringLiteral("Right"), Qt::Key_Right}, {QStringLiteral("End"), Qt::Key_End},
                {QStringLiteral("Home"), Qt::Key_Home}, {QStringLiteral("PageDown"), Qt::Key_PageDown}};
            QTest::keyClick(list(), keys.value(arg));
        } else if (verb == u"type") {
            // The letter travels only as the event text, with Key_unknown. This is how "é" and "É"
            // arrive, since they have no Qt::Key of their own.
            QTest::sendKeyEvent(QTest::Click, list(), Qt::Key_unknown, arg, Qt::NoModifier);
        }
        settle();
        if (selected == -2)
            selected = from + list()->rowsPerPage() - 1;
        QCOMPARE(f->form->ItemIndex(), selected);
        QCOMPARE(name()->text().isEmpty(), emptied);
        QCOMPARE(testsupport::ctl<QLineEdit>(f->form, "EditNumber")->text().isEmpty(), emptied);
        // Whatever the action, the selected row must be at least partly inside the viewport. After
        // End, for example, row 46 must have been scrolled into view.
        QVERIFY(list()->visualRect(testsupport::ctl<BookListModel>(f->form, "Model")->index(f->form->ItemIndex())).intersects(vp->rect()));
    }

    // Selections made by the program are not the user's: nothing is emptied.
    void programSelectionEmptiesNothing()
    {
        start(manyNames());
        name()->setText(QStringLiteral("kept"));
        f->form->SetItemIndex(7);
        // -1 is included among the program selections; the test expects it not to empty the fields
        // either.
        f->form->SetItemIndex(-1);
        f->form->SetItemIndex(46);
        settle();
        QCOMPARE(name()->text(), QStringLiteral("kept"));
        QCOMPARE(f->form->ItemIndex(), 46);
    }

    // A right click opens the pop-up menu and changes neither the selection,
    // nor the focus, nor the fields. The menu covered rows: once it is gone
    // they are drawn again, and the list takes the focus.
    void rightClickOpensTheMenuOnly()
    {
        start(manyNames());
        QTest::mouseClick(name(), Qt::LeftButton, {}, name()->rect().center());
        QTest::keyClicks(name(), "Bob");
        QTRY_COMPARE(focusName(), QStringLiteral("EditName"));
        const QColor white = name()->palette().color(QPalette::Base);
        // Before the right click, the name field has the white base it has while it holds the
        // focus. The silver checked later shows the list's enter handler ran.
        QCOMPARE(white, QColor(Qt::white));

        QWidget *vp = list()->viewport();
        const QPoint at = vp->mapTo(f->form.get(), rowCenter(3));
        // The click goes to the window handle, at the row's point mapped into form coordinates. It
        // therefore takes the window's own routing to the context menu rather than being delivered
        // to the viewport directly.
        QTest::mouseClick(f->form->windowHandle(), Qt::RightButton, {}, at);
        QTRY_VERIFY(testsupport::ctl<QMenu>(f->form, "PopUpMenu")->isVisible());
        QCOMPARE(f->form->ItemIndex(), 0);
        QCOMPARE(name()->text(), QStringLiteral("Bob"));
        QCOMPARE(name()->palette().color(QPalette::Base), white);
        testsupport::ctl<QMenu>(f->form, "PopUpMenu")->close();
        QTRY_VERIFY(!testsupport::ctl<QMenu>(f->form, "PopUpMenu")->isVisible());
        settle();
        // Once the menu is gone, the form's focus widget must be the list. The application focus
        // only follows when the form is active, so it is reactivated if needed.
        QTRY_COMPARE(f->form->focusWidget(), list());
        if (!f->form->isActiveWindow()) {
            f->form->activateWindow();
            QTRY_VERIFY(f->form->isActiveWindow());
        }
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
        QCOMPARE(f->form->ItemIndex(), 0);
        QCOMPARE(name()->text(), QStringLiteral("Bob"));
        // (192, 192, 192) is the silver the fields turn when the list's enter handler runs.
        QCOMPARE(name()->palette().color(QPalette::Base), QColor(192, 192, 192));

        // Neither does the middle button.
        QTest::mouseClick(name(), Qt::LeftButton, {}, name()->rect().center());
        QTRY_COMPARE(focusName(), QStringLiteral("EditName"));
        // A middle click on row 4 must not select it or pull the focus away from the name field.
        QTest::mouseClick(vp, Qt::MiddleButton, {}, rowCenter(4));
        settle();
        QCOMPARE(f->form->ItemIndex(), 0);
        QCOMPARE(focusName(), QStringLiteral("EditName"));
    }

    // Keys the list does not use go on to the window: the accelerators of the
    // buttons work while the list has the focus.
    void acceleratorsFromTheList()
    {
        start(manyNames());
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
        f->form->SetItemIndex(1);
        // The list does not use Alt+M, so the key goes on to the window. The button it triggers
        // fills the name field with the selected entry, Bob (row 1), and moves the focus there.
        QTest::keyClick(list(), Qt::Key_M, Qt::AltModifier);
        // The button shows itself pressed for a moment before it clicks.
        QTRY_COMPARE(name()->text(), QStringLiteral("Bob"));
        QTRY_COMPARE(focusName(), QStringLiteral("EditName"));
    }

    void noHoverRepaints()
    {
        start(manyNames());
        QWidget *vp = list()->viewport();
        // No hover attribute and no mouse tracking: the view has nothing to redraw when the
        // pointer passes over rows.
        QVERIFY(!vp->testAttribute(Qt::WA_Hover));
        QVERIFY(!list()->testAttribute(Qt::WA_Hover));
        QVERIFY(!vp->hasMouseTracking());
        PaintCounter counter;
        vp->installEventFilter(&counter);
        for (int row = 0; row < 6; ++row) {
            const QPoint p = rowCenter(row);
            // Each of rows 0 to 5 gets both a hand-built move and a QTest move. A single Paint
            // event among them fails the test.
            QMouseEvent move(QEvent::MouseMove, p, vp->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(vp, &move);
            QTest::mouseMove(vp, p);
            settle();
        }
        QCOMPARE(counter.paints, 0);
    }

    // The focus rule of the drawing: taken when the rows or the selection
    // change, not when a repaint comes from the focus leaving the list.
    void focusLeavingTheListStaysAway_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Tab") << "tab";
        QTest::newRow("click into the name field") << "click name";
        QTest::newRow("click into the number field") << "click number";
    }

    void focusLeavingTheListStaysAway()
    {
        QFETCH(QString, how);
        start(manyNames());
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
        QString expected = QStringLiteral("EditName");
        if (how == u"tab") {
            // Tab from the list is expected to land in the name field, the default value of
            // expected.
            QTest::keyClick(list(), Qt::Key_Tab);
        } else {
            QLineEdit *e = how == u"click name" ? name() : testsupport::ctl<QLineEdit>(f->form, "EditNumber");
            expected = e->objectName();
            QTest::mouseClick(e, Qt::LeftButton, {}, e->rect().center());
        }
        settle();
        // A forced repaint after the focus has left must not pull it back. The drawing takes the
        // focus only on changes, not on every paint.
        list()->viewport()->repaint();
        settle();
        QCOMPARE(focusName(), expected);
    }

    void changesTakeTheFocus_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("selection changed") << "select";
        QTest::newRow("row added") << "add";
        QTest::newRow("row removed") << "remove";
        QTest::newRow("scrolled") << "scroll";
    }

    void changesTakeTheFocus()
    {
        QFETCH(QString, change);
        start(manyNames());
        // Starting from the remark field, each kind of change must bring the focus to the list.
        QTest::mouseClick(testsupport::ctl<QLineEdit>(f->form, "EditRemark"), Qt::LeftButton, {}, testsupport::ctl<QLineEdit>(f->form, "EditRemark")->rect().center());
        settle();
        QCOMPARE(focusName(), QStringLiteral("EditRemark"));
        if (change == u"select")
            f->form->SetItemIndex(3);
        else if (change == u"add")
            testsupport::ctl<BookListModel>(f->form, "Model")->book().add(entry(QStringLiteral("Aaron")));
        else if (change == u"remove")
            testsupport::ctl<BookListModel>(f->form, "Model")->book().removeAt(1);
        else
            list()->verticalScrollBar()->setValue(5);
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
        // The list's enter handler ran: the fields are silver.
        QCOMPARE(name()->palette().color(QPalette::Base), QColor(192, 192, 192));
    }

    // With no row to draw there is no drawing to take the focus: an empty
    // book keeps the name field focused.
    void emptyListLeavesTheNameField()
    {
        start({});
        QTRY_COMPARE(focusName(), QStringLiteral("EditName"));
        // Any rows still in the model are removed one at a time from the front, until the count is
        // zero, before the repaint is forced.
        for (auto *model = testsupport::ctl<BookListModel>(f->form, "Model"); model->count() > 0;)
            model->book().removeAt(0);
        list()->viewport()->repaint();
        settle();
        QCOMPARE(focusName(), QStringLiteral("EditName"));
    }

    // A repaint under a modal window leaves the focus in that window; once
    // the main window is active again, the list takes it.
    void modalWindowKeepsTheFocus()
    {
        start(manyNames());
        QTest::mouseClick(testsupport::ctl<QLineEdit>(f->form, "EditRemark"), Qt::LeftButton, {}, testsupport::ctl<QLineEdit>(f->form, "EditRemark")->rect().center());
        settle();
        QString focusDuringBox;
        bool sawBox = false;
        testsupport::ModalAnswer modal;
        // The callback runs while the message box is the active modal widget. Adding a row,
        // selecting and repainting there must leave the focus inside the box; the result is
        // recorded as "box" before the box is closed.
        modal.then([&](QWidget *box) {
            QCOMPARE(QApplication::activeModalWidget(), box);
            sawBox = true;
            testsupport::ctl<BookListModel>(f->form, "Model")->book().add(entry(QStringLiteral("Aaron")));
            f->form->SetItemIndex(4);
            list()->viewport()->repaint();
            settle();
            QWidget *fw = QApplication::focusWidget();
            focusDuringBox = fw && fw->window() == box ? QStringLiteral("box") : focusName();
            box->close();
        });
        // information() runs its own event loop and returns only after the callback closes the
        // box.
        QMessageBox::information(f->form.get(), QStringLiteral("Parlivre"), QStringLiteral("test"));
        modal.stop();
        QVERIFY(sawBox);
        QCOMPARE(focusDuringBox, QStringLiteral("box"));
        f->form->activateWindow();
        QTRY_VERIFY(f->form->isActiveWindow());
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
    }

    // Activating the window again gives the focus to the list.
    void activationTakesTheFocus()
    {
        start(manyNames());
        QTest::mouseClick(testsupport::ctl<QLineEdit>(f->form, "EditNumber"), Qt::LeftButton, {}, testsupport::ctl<QLineEdit>(f->form, "EditNumber")->rect().center());
        settle();
        QCOMPARE(focusName(), QStringLiteral("EditNumber"));
        // A second top-level window takes the activation away. When the main form becomes active
        // again, the focus must go to the list, not back to the number field that had it before.
        QWidget other;
        other.setWindowTitle(QStringLiteral("other"));
        other.resize(100, 100);
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        f->form->activateWindow();
        QTRY_VERIFY(f->form->isActiveWindow());
        QTRY_COMPARE(focusName(), QStringLiteral("ListBox"));
    }
};

PARLIVRE_TEST_MAIN(TestListBox)
#include "tst_listbox.moc"
