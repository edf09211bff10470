// The list's model under QAbstractItemModelTester: every change (the book
// replacing its list, adding, removing, emptying) keeps the model consistent
// and announces exactly the rows it touches, in list order.
#include "core/phonebook/entryline.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"

#include <QTemporaryDir>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using Lines = QList<QByteArray>;

class TestListModel : public QObject
{
    Q_OBJECT

    static QByteArray entry(const char *name) { return BuildEntryLine(name, "r", "1"); }

private slots:
    void changesUnderTester()
    {
        QTemporaryDir dir;
        OpenBook book(dir.path() + u'/');
        BookListModel model(book);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        book.assign({entry("Martin"), entry("Anne"), entry("Dupont")});
        QCOMPARE(reset.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.lines(), (Lines{entry("Anne"), entry("Dupont"), entry("Martin")}));
        QCOMPARE(model.data(model.index(1), BookListModel::LineRole).toByteArray(), entry("Dupont"));
        QVERIFY(!model.index(3).isValid());
        QVERIFY(!model.index(0, 1).isValid());
        QVERIFY(!model.index(0, 0, model.index(0)).isValid());

        // Added at its sorted place, announced as that one row.
        QCOMPARE(model.add(entry("Bernard")), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(model.add(entry("Zoe")), 4);
        QCOMPARE(model.add(entry("Aaron")), 0);
        QCOMPARE(model.findName("Bernard"), 2);

        model.removeAt(2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(model.findName("Bernard"), -1);
        QCOMPARE(model.lines(), (Lines{entry("Aaron"), entry("Anne"), entry("Dupont"), entry("Martin"), entry("Zoe")}));
        model.removeAt(4);
        model.removeAt(0);
        QCOMPARE(model.rowCount(), 3);

        book.assign({});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.findName("Anne"), -1);
        // Empty again: adding and assigning still work.
        QCOMPARE(model.add(entry("Seul")), 0);
        book.assign({});
        QCOMPARE(model.rowCount(), 0);
        book.assign({entry("b"), entry("a")});
        QCOMPARE(model.lines(), (Lines{entry("a"), entry("b")}));
    }
};

QTEST_GUILESS_MAIN(TestListModel)
#include "tst_listmodel.moc"
