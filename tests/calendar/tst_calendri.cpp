// The calendar window on its real widgets: date line, step buttons, the
// grid's mouse and keys, the reset rules, and several windows side by side.
#include "ui/calendar/calendargrid.h"
#include "ui/calendar/calendri.h"
#include "ui/platform/bevelpanel.h"
#include "testsupport.h"

#include <QAction>
#include <QGroupBox>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

using testsupport::ModalAnswer;
using testsupport::SeenBox;

namespace {

// Gathers every visible top-level calendar window and skips hidden ones, so after a close the
// count covers only the windows still showing.
QList<TCalendrier *> openCalendars()
{
    QList<TCalendrier *> result;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *c = qobject_cast<TCalendrier *>(w);
        if (c && c->isVisible())
            result << c;
    }
    return result;
}

// Sends a move event with no button pressed straight to target at the local position pos. The real
// cursor does not move, so the result does not depend on where the pointer is.
void moveMouse(QWidget *target, QPoint pos)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(pos), QPointF(target->mapToGlobal(pos)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

// DayCell gives the column and row of a day in the shown month as the x and y of a QPoint. The
// click lands in the centre of that cell's rectangle.
void clickDay(TCalendrier *w, int day)
{
    const QPoint cell = w->Calendar->DayCell(day);
    QTest::mouseClick(w->Calendar, Qt::LeftButton, {}, w->Calendar->CellRect(cell.x(), cell.y()).center());
}

} // namespace

class TestCalendrier : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void layout();
    void opensOnToday_data();
    void opensOnToday();
    void stepButtons_data();
    void stepButtons();
    void resetRules_data();
    void resetRules();
    void gridMouse();
    void gridKeys();
    void enterResetsEscapeCloses();
    void independentWindowsFromMenu();
    void mouseMoveActivates();

private:
    TCalendrier *open(QDate today);
};

// Replaces the calendar's clock so the window opens on a fixed date. SystemDate is static, so the
// fixed date also applies to any window created later until cleanup restores it. A window that
// never becomes active only draws a warning, so tests that do not rely on focus still run.
TCalendrier *TestCalendrier::open(QDate today)
{
    TCalendrier::SystemDate = [today] { return today; };
    auto *w = new TCalendrier;
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w))
        qWarning("calendar window not active");
    return w;
}

// Runs after each test. It closes each open calendar, then delivers pending deferred deletions so
// that no window from one test survives into the next. Finally it puts the real clock back.
void TestCalendrier::cleanup()
{
    for (TCalendrier *w : openCalendars())
        w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TCalendrier::SystemDate = [] { return QDate::currentDate(); };
}

void TestCalendrier::layout()
{
    TCalendrier *w = open(QDate(1999, 3, 15));
    QCOMPARE(w->windowTitle(), QStringLiteral("Calendrier"));
    QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(!w->isModal());
    // The five buttons lie on one row at y 192, each 68 pixels wide and 73 pixels after the
    // previous one: 9, 82, 155, 228, 301, that is 68 plus a 5-pixel gap.
    QCOMPARE(w->size(), QSize(384, 236));
    QCOMPARE(w->ResetDate->text(), QStringLiteral("&Reset"));
    QCOMPARE(w->ResetDate->toolTip(), QStringLiteral("Affiche la date du système"));

    struct Expect
    {
        QPushButton *button;
        int x;
        const char *caption, *hint;
    };
    const Expect buttons[] = {
        {w->MoisPlus, 9, "Mois", "Mois suivant"},
        {w->MoisMoins, 82, "Mois", "Mois précédent"},
        {w->AnPlus, 155, "Année", "Anné suivante"},
        {w->AnMoins, 228, "Année", "Année précédente"},
        {w->BitBtnFermer, 301, "&Fermer", "Fermer le calendrier"},
    };
    for (const Expect &e : buttons) {
        QCOMPARE(e.button->text(), QString::fromUtf8(e.caption));
        QCOMPARE(e.button->toolTip(), QString::fromUtf8(e.hint));
        QCOMPARE(e.button->geometry(), QRect(e.x, 192, 68, 25));
        QVERIFY(!e.button->icon().isNull());
    }

    QCOMPARE(w->LabelShowDate->text(), QStringLiteral("Le lundi 15 mars 1999"));
    QVERIFY(w->LabelShowDate->font().italic());
    QCOMPARE(w->LabelShowDate->palette().color(QPalette::WindowText), QColor(128, 0, 0));
    // A start of week of 0 puts Sunday in column 0. QLocale numbers days Monday = 1 ... Sunday =
    // 7, so column 0 asks for day 7 and columns 1 to 6 ask for Monday to Saturday.
    QCOMPARE(w->Calendar->StartOfWeek(), 0);
    for (int column = 0; column < 7; ++column)
        QCOMPARE(w->Calendar->HeaderText(column),
                 QLocale::system().dayName(column == 0 ? 7 : column, QLocale::ShortFormat));

    // Fermer holds the focus as soon as the window opens.
    QTRY_COMPARE(QApplication::focusWidget(), w->BitBtnFermer);
    // Enter presses the focused button; from any other control, Reset.
    w->Calendar->setFocus();
    QTRY_VERIFY(w->Calendar->hasFocus());
    QVERIFY(w->ResetDate->isDefault());

    // Tab order: the grid, Fermer, Année down, Année up, Mois down, Mois up, Reset.
    const QList<QWidget *> expected = {w->Calendar, w->BitBtnFermer, w->AnMoins,  w->AnPlus,
                                       w->MoisMoins, w->MoisPlus,    w->ResetDate};
    QList<QWidget *> chain;
    QWidget *next = w->Calendar;
    // Walks the focus chain from the grid, keeping only the widgets that Tab can reach, until as
    // many are collected as expected lists. For the grid to come first it must itself accept Tab
    // focus.
    while (chain.size() < expected.size()) {
        if (next->focusPolicy() & Qt::TabFocus)
            chain << next;
        next = next->nextInFocusChain();
    }
    QCOMPARE(chain, expected);
}

void TestCalendrier::opensOnToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("label");
    QTest::newRow("15 March 1999") << QDate(1999, 3, 15) << QStringLiteral("Le lundi 15 mars 1999");
    QTest::newRow("1 April 1999") << QDate(1999, 4, 1) << QStringLiteral("Le jeudi 1° avril 1999");
    QTest::newRow("29 February 2000") << QDate(2000, 2, 29) << QStringLiteral("Le mardi 29 fevrier 2000");
}

void TestCalendrier::opensOnToday()
{
    QFETCH(QDate, today);
    QFETCH(QString, label);
    TCalendrier *w = open(today);
    QCOMPARE(w->LabelShowDate->text(), label);
    QCOMPARE(w->Calendar->Day(), today.day());
    QCOMPARE(w->Calendar->Month(), today.month());
    QCOMPARE(w->Calendar->Year(), today.year());
}

void TestCalendrier::stepButtons_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("error");

    // The rows repeat the core step rules, seen through the label: the day becomes 1 before the
    // month or the year moves. At 9999 the label already shows the first of a month although the
    // year could not move, and an error box is expected.
    QTest::newRow("31 January, Mois up") << QDate(1999, 1, 31) << "MoisPlus" << "Le lundi 1° fevrier 1999" << false;
    QTest::newRow("December, Mois up") << QDate(1999, 12, 15) << "MoisPlus" << "Le samedi 1° janvier 2000" << false;
    QTest::newRow("January, Mois down") << QDate(2000, 1, 10) << "MoisMoins" << "Le mercredi 1° décembre 1999" << false;
    QTest::newRow("29 February, Année up") << QDate(2000, 2, 29) << "AnPlus" << "Le jeudi 1° fevrier 2001" << false;
    QTest::newRow("year 1, Année down") << QDate(1, 6, 15) << "AnMoins" << "Le vendredi 1° juin 1" << false;
    QTest::newRow("December 9999, Mois up") << QDate(9999, 12, 15) << "MoisPlus" << "Le vendredi 1° janvier 9999"
                                            << true;
    QTest::newRow("year 9999, Année up") << QDate(9999, 5, 15) << "AnPlus" << "Le samedi 1° mai 9999" << true;
}

void TestCalendrier::stepButtons()
{
    QFETCH(QDate, today);
    QFETCH(QString, button);
    QFETCH(QString, label);
    QFETCH(bool, error);

    TCalendrier *w = open(today);
    // The buttons' object names equal the step names, so findChild locates each one by the string
    // in the data.
    auto *b = w->findChild<QPushButton *>(button);
    QVERIFY(b);
    ModalAnswer modal; // fails on any box but the one expected
    // In error rows exactly one box must appear, and it is answered with OK. In the other rows no
    // box is expected, and seen must stay false.
    const SeenBox &seen = error ? modal.next(QStringLiteral("OK")) : modal.box(0);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(w->LabelShowDate->text(), label);
    QCOMPARE(seen.seen, error);
    if (error) {
        QCOMPARE(seen.title, QStringLiteral("Parlivre"));
        QVERIFY2(seen.text.contains(u"9999"), qPrintable(seen.text));
    }
    // The error box leaves the calendar open.
    QVERIFY(w->isVisible());
}

// Each row opens on today, clicks the listed step buttons, and optionally clicks a day (0 means
// none). It then checks the label and presses Reset. Four MoisMoins clicks from 30 June 2026 reach
// 1 February 2026. Reset cannot put 30 into February, so the day stays 1 and only the month and
// year move, giving 1 June 2026.
void TestCalendrier::resetRules_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("dayToClick");
    QTest::addColumn<QString>("beforeReset");
    QTest::addColumn<QString>("afterReset");

    QTest::newRow("30 April shown, today 31 March")
        << QDate(1999, 3, 31) << QStringList{"MoisPlus"} << 30 << "Le vendredi 30 avril 1999"
        << "Le mardi 30 mars 1999";
    QTest::newRow("February on day 1, today the 30th")
        << QDate(2026, 6, 30) << QStringList{"MoisMoins", "MoisMoins", "MoisMoins", "MoisMoins"} << 0
        << "Le dimanche 1° fevrier 2026" << "Le lundi 1° juin 2026";
}

void TestCalendrier::resetRules()
{
    QFETCH(QDate, today);
    QFETCH(QStringList, steps);
    QFETCH(int, dayToClick);
    QFETCH(QString, beforeReset);
    QFETCH(QString, afterReset);

    TCalendrier *w = open(today);
    for (const QString &name : steps)
        QTest::mouseClick(w->findChild<QPushButton *>(name), Qt::LeftButton);
    if (dayToClick)
        clickDay(w, dayToClick);
    QCOMPARE(w->LabelShowDate->text(), beforeReset);
    QTest::mouseClick(w->ResetDate, Qt::LeftButton);
    QCOMPARE(w->LabelShowDate->text(), afterReset);
}

void TestCalendrier::gridMouse()
{
    TCalendrier *w = open(QDate(1999, 3, 15));
    CalendarGrid *grid = w->Calendar;
    // Counts OnChange emissions, one for each real change of the selected day.
    QSignalSpy changes(grid, &CalendarGrid::OnChange);

    clickDay(w, 20);
    QCOMPARE(w->LabelShowDate->text(), QStringLiteral("Le samedi 20 mars 1999"));
    QCOMPARE(changes.size(), 1);

    // Clicking the day that is already selected emits nothing.
    clickDay(w, 20);
    QCOMPARE(changes.size(), 1);

    // March 1999 begins on a Monday: the Sunday before it is blank; the
    // header row and blank cells cannot be selected.
    QCOMPARE(grid->CellDay(0, 1), 0);
    // The header cell (3, 0) is ignored, and so are two blank cells: (0, 1), the Sunday before the
    // month, and (6, 6), which would hold 6 + 7 * 5 = 41. The selection stays on 20.
    for (QPoint cell : {QPoint(0, 1), QPoint(3, 0), QPoint(6, 6)}) {
        QTest::mouseClick(grid, Qt::LeftButton, {}, grid->CellRect(cell.x(), cell.y()).center());
        QCOMPARE(grid->Day(), 20);
    }
    QCOMPARE(changes.size(), 1);
}

void TestCalendrier::gridKeys()
{
    // 17 March 1999 is a Wednesday, in cell (3, 3), since 3 + 7 * 2 = 17.
    TCalendrier *w = open(QDate(1999, 3, 17));
    CalendarGrid *grid = w->Calendar;
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());

    struct Step
    {
        Qt::Key key;
        int day;
    };
    // Cell (column, row) of March 1999 holds column + 7 * (row - 1); the
    // selection never leaves the month's days.
    const Step steps[] = {
        {Qt::Key_Right, 18}, {Qt::Key_Down, 25}, {Qt::Key_Down, 25}, // 32 lies outside the month
        {Qt::Key_Up, 18},    {Qt::Key_Up, 11},   {Qt::Key_Up, 4},
        {Qt::Key_Up, 4},                                             // header row
        {Qt::Key_Left, 3},   {Qt::Key_Left, 2},  {Qt::Key_Left, 1},
        {Qt::Key_Left, 1},                                           // blank Sunday
        {Qt::Key_Down, 8},   {Qt::Key_Left, 7},  {Qt::Key_Up, 7},    // blank cell above
        {Qt::Key_Left, 7},                                           // first column
        {Qt::Key_Right, 8},  {Qt::Key_Right, 9}, {Qt::Key_Right, 10}, {Qt::Key_Right, 11}, {Qt::Key_Right, 12},
        {Qt::Key_Right, 13}, {Qt::Key_Right, 13},                    // last column
    };
    for (const Step &s : steps) {
        // Each key goes to the focused grid; a move that would reach a header, blank or
        // out-of-month cell leaves the day unchanged.
        QTest::keyClick(grid, s.key);
        QCOMPARE(grid->Day(), s.day);
    }
    // The last move ends on 13 March, in column 6, the Saturday column.
    QCOMPARE(w->LabelShowDate->text(), QStringLiteral("Le samedi 13 mars 1999"));
}

void TestCalendrier::enterResetsEscapeCloses()
{
    TCalendrier *w = open(QDate(1999, 3, 20));
    // The QPointer becomes null only when the window is deleted, which shows that Escape destroys
    // the window and does not merely hide it.
    QPointer<TCalendrier> guard(w);
    w->Calendar->setFocus();
    QTRY_VERIFY(w->Calendar->hasFocus());
    QTest::keyClick(w->Calendar, Qt::Key_Left);
    QCOMPARE(w->Calendar->Day(), 19);
    // Enter on the grid presses the default button.
    QTest::keyClick(w->Calendar, Qt::Key_Return);
    // Reset brings back today's date, 20 March, replacing the 19 chosen with the arrow key.
    QCOMPARE(w->LabelShowDate->text(), QStringLiteral("Le samedi 20 mars 1999"));

    QTest::keyClick(w->Calendar, Qt::Key_Escape);
    QTRY_VERIFY(guard.isNull());
}

void TestCalendrier::independentWindowsFromMenu()
{
    // Set before the main window exists, so both calendars opened from its menu start on 15 March
    // 1999.
    TCalendrier::SystemDate = [] { return QDate(1999, 3, 15); };
    testsupport::MainFormFixture fx;
    fx.open({});
    fx.show();

    // Triggering the action twice opens a second window rather than reusing the first.
    testsupport::ctl<QAction>(fx.form, "PopUpCalendar")->trigger();
    testsupport::ctl<QAction>(fx.form, "PopUpCalendar")->trigger();
    const QList<TCalendrier *> windows = openCalendars();
    QCOMPARE(windows.size(), 2);
    QPointer<TCalendrier> first = windows[0];
    QPointer<TCalendrier> second = windows[1];
    QVERIFY(first != second);
    // Neither calendar has a parent widget, yet the end of the test shows both are tied to the
    // main window's lifetime.
    QVERIFY(!first->parentWidget());
    QVERIFY(!second->parentWidget());

    // Steps in one window leave the other's date alone: the first goes from 15 March to 1 April
    // 1999, the second to 1 March 1998.
    QTest::mouseClick(first->MoisPlus, Qt::LeftButton);
    QCOMPARE(first->LabelShowDate->text(), QStringLiteral("Le jeudi 1° avril 1999"));
    QCOMPARE(second->LabelShowDate->text(), QStringLiteral("Le lundi 15 mars 1999"));
    QTest::mouseClick(second->AnMoins, Qt::LeftButton);
    QCOMPARE(second->LabelShowDate->text(), QStringLiteral("Le dimanche 1° mars 1998"));
    QCOMPARE(first->LabelShowDate->text(), QStringLiteral("Le jeudi 1° avril 1999"));

    // The main window stays usable while calendars are open.
    QVERIFY(!QApplication::activeModalWidget());
    QVERIFY(fx.form->isEnabled());

    QTest::mouseClick(second->BitBtnFermer, Qt::LeftButton);
    // Fermer closes and deletes only the second window; the first keeps working afterwards.
    QTRY_VERIFY(second.isNull());
    QTest::mouseClick(first->AnPlus, Qt::LeftButton);
    QCOMPARE(first->LabelShowDate->text(), QStringLiteral("Le samedi 1° avril 2000"));

    // Calendar windows end with the main window.
    fx.form.reset();
    // Destroying the main form must also end the calendar that is still open.
    QTRY_VERIFY(first.isNull());
}

void TestCalendrier::mouseMoveActivates()
{
    // Both windows open on the same date; the second, opened last, ends up active.
    TCalendrier *w1 = open(QDate(1999, 3, 15));
    TCalendrier *w2 = open(QDate(1999, 3, 15));
    QVERIFY(QTest::qWaitForWindowActive(w2));

    // Over the grid, a panel or a button: nothing.
    moveMouse(w1->Calendar, QPoint(40, 40));
    moveMouse(w1->Panel1, QPoint(2, 2));
    moveMouse(w1->MoisPlus, QPoint(5, 5));
    // Lets any activation caused by the three moves take effect before checking that w2 is still
    // the active window.
    QCoreApplication::processEvents();
    QVERIFY(w2->isActiveWindow());
    QVERIFY(!w1->isActiveWindow());

    // Over the group box, outside the grid: the window is activated and the
    // focus goes to its Fermer button.
    moveMouse(w1->GroupBox1, QPoint(5, 5));
    QTRY_VERIFY(w1->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), w1->BitBtnFermer);

    // Over the window's own margin around the panel.
    moveMouse(w2, QPoint(1, 1));
    // The bare margin of w2 counts as well: moving there activates w2 again and gives the focus to
    // its Fermer button.
    QTRY_VERIFY(w2->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), w2->BitBtnFermer);
}

PARLIVRE_TEST_MAIN(TestCalendrier)
#include "tst_calendri.moc"
