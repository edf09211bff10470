// The windows at their design size and the main window stretched: captions
// never cut, sibling controls never overlapping, list rows as tall as their
// text.
#include "ui/about/about.h"
#include "ui/calendar/calendri.h"
#include "ui/notes/calpin.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QLabel>
#include <QListView>

using namespace testsupport;

namespace {

// Every caption of window fits its control; no two visible siblings overlap
// (the stacked shadow copies of a title excepted: they share a rectangle on
// purpose, and only labels do).
void checkFits(QWidget *window)
{
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->isWindow())
            continue;
        const QByteArray what = window->objectName().toLatin1() + '/' + w->objectName().toLatin1() + " at "
            + QByteArray::number(window->width()) + 'x' + QByteArray::number(window->height());
        const QFontMetrics fm(w->font());
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->text().isEmpty() && !l->wordWrap()) {
            const int needed = fm.horizontalAdvance(l->text());
            QVERIFY2(needed <= l->contentsRect().width(), what + " cuts its caption");
            QVERIFY2(fm.height() <= l->height() + 2, what + " cuts its caption's height");
        }
        if (auto *b = qobject_cast<QPushButton *>(w)) {
            const QString text = b->text().remove(u'&');
            const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
            QVERIFY2(fm.horizontalAdvance(text) + icon + 6 <= b->width(), what + " cuts its caption");
            QVERIFY2(fm.height() <= b->height(), what + " cuts its caption's height");
        }
        if (qobject_cast<QLabel *>(w))
            continue;
        for (QObject *o : w->parent()->children()) {
            auto *sibling = qobject_cast<QWidget *>(o);
            if (!sibling || sibling == w || !sibling->isVisibleTo(window) || qobject_cast<QLabel *>(sibling)
                || sibling->isWindow())
                continue;
            QVERIFY2(!w->geometry().intersects(sibling->geometry()),
                     what + " overlaps " + sibling->objectName().toLatin1());
        }
    }
}

} // namespace

class TestScaling : public QObject
{
    Q_OBJECT
private slots:
    void mainWindow_data();
    void mainWindow();
    void otherWindows();
};

void TestScaling::mainWindow_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("design") << QSize(604, 284);
    QTest::newRow("1.5") << QSize(906, 426);
    QTest::newRow("2") << QSize(1208, 568);
    QTest::newRow("wide and low") << QSize(1400, 300);
    QTest::newRow("narrow and tall") << QSize(640, 900);
}

void TestScaling::mainWindow()
{
    QFETCH(QSize, size);
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123"), BuildEntryLine("Zoé", "", "555")});
    fx.form->setObjectName(QStringLiteral("MainForm"));
    fx.show();
    fx.form->resize(size);
    QTRY_COMPARE(fx.form->size(), size);
    checkFits(fx.form.get());
    // Rows grow with the list's font, so that their texts never cut into
    // each other; at the design size they keep their 20 pixels.
    QListView *list = testsupport::ctl<QListView>(fx.form, "ListBox");
    const QRect row0 = list->visualRect(list->model()->index(0, 0));
    const QRect row1 = list->visualRect(list->model()->index(1, 0));
    QVERIFY2(row0.height() >= QFontMetrics(list->font()).height() + 2, qPrintable(QString::number(row0.height())));
    QCOMPARE(row1.top(), row0.bottom() + 1);
    if (size == QSize(604, 284))
        QCOMPARE(row0.height(), 20);
}

void TestScaling::otherWindows()
{
    MainFormFixture fx;
    fx.open({BuildEntryLine("Dupont", "ami", "0123")});
    {
        TCalpinForm pad(fx.form.get(), fx.form->book().dataDir(), fx.form->SelectedLine());
        checkFits(&pad);
    }
    {
        TCalendrier::SystemDate = [] { return QDate(2024, 9, 25); }; // a long date line
        TCalendrier calendar;
        calendar.setAttribute(Qt::WA_DeleteOnClose, false);
        calendar.FormatTheDate();
        checkFits(&calendar);
        TCalendrier::SystemDate = [] { return QDate::currentDate(); };
    }
    {
        TAboutForm about;
        about.setAttribute(Qt::WA_DeleteOnClose, false);
        checkFits(&about);
    }
}

PARLIVRE_TEST_MAIN(TestScaling)
#include "tst_scaling.moc"
