// The list's model under QAbstractItemModelTester: every change of the open
// book (replacing its list, adding, removing, emptying), made directly on the
// book, keeps the model consistent and announces exactly the rows it touches,
// in list order. Finding a name is the book's own search.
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
    void bookEditsReachTheModel()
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
        QCOMPARE(model.data(model.index(1)).toString(), QString::fromLatin1(entry("Dupont")));
        QVERIFY(!model.index(3).isValid());
        QVERIFY(!model.index(0, 1).isValid());
        QVERIFY(!model.index(0, 0, model.index(0)).isValid());

        // Added at its sorted place, announced as that one row, and the row
        // shows the new line while the others keep theirs.
        QCOMPARE(book.add(entry("Bernard")), 1);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(model.data(model.index(1), BookListModel::LineRole).toByteArray(), entry("Bernard"));
        QCOMPARE(model.data(model.index(2), BookListModel::LineRole).toByteArray(), entry("Dupont"));
        QCOMPARE(book.add(entry("Zoe")), 4);
        QCOMPARE(book.add(entry("Aaron")), 0);
        book.insertAt(book.list().insertPosition(entry("Claire")), entry("Claire"));
        QCOMPARE(inserted.count(), 4);
        QCOMPARE(inserted.at(3).at(1).toInt(), 3);
        QCOMPARE(model.rowCount(), 7);

        book.removeAt(2);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 2);
        QCOMPARE(removed.at(0).at(2).toInt(), 2);
        // Outside the list: nothing happens, nothing is announced.
        book.removeAt(-1);
        book.removeAt(model.rowCount());
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.lines(),
                 (Lines{entry("Aaron"), entry("Anne"), entry("Claire"), entry("Dupont"), entry("Martin"), entry("Zoe")}));
        book.removeAt(5);
        book.removeAt(0);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(inserted.count() + removed.count(), 7); // one signal per edit, no reset
        QCOMPARE(reset.count(), 1);

        book.assign({});
        QCOMPARE(reset.count(), 2);
        QCOMPARE(model.rowCount(), 0);
        // Empty again: adding and assigning still work.
        QCOMPARE(book.add(entry("Seul")), 0);
        QCOMPARE(model.rowCount(), 1);
        book.assign({});
        QCOMPARE(model.rowCount(), 0);
        book.assign({entry("b"), entry("a")});
        QCOMPARE(model.lines(), (Lines{entry("a"), entry("b")}));
        // The model only reads: edits are the book's.
        QCOMPARE(&model.book(), &book);
    }

    // Opening, creating and leaving books replace the whole list: one reset
    // each, and the model shows the new book.
    void bookReplacementsResetTheModel()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("First.dat"));
        const QString second = dir.filePath(QStringLiteral("Second.dat"));
        {
            OpenBook writer(dir.path() + u'/');
            writer.open(second);
            writer.add(entry("Deux"));
            writer.add(entry("Un"));
            writer.saveAs(second);
        }
        OpenBook book(dir.path() + u'/');
        BookListModel model(book);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        book.open(first);
        book.add(entry("Premier"));
        QCOMPARE(model.rowCount(), 1);
        book.switchTo(second);
        QCOMPARE(model.lines(), (Lines{entry("Deux"), entry("Un")}));
        book.create(dir.filePath(QStringLiteral("Third.dat")));
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.count(), 3);
        QCOMPARE(book.findName("Deux"), -1);
    }

    void findName_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("row");
        const QByteArray longName = "Vingt caracteres pleins ici";
        QTest::newRow("found") << Lines{entry("Anne"), entry("Bob")} << QByteArray("Bob") << 1;
        QTest::newRow("missing") << Lines{entry("Anne"), entry("Bob")} << QByteArray("Carl") << -1;
        QTest::newRow("empty book") << Lines{} << QByteArray("Anne") << -1;
        QTest::newRow("typed with blanks") << Lines{entry("Anne")} << QByteArray("  Anne \t") << 0;
        QTest::newRow("letter case counts") << Lines{entry("Anne")} << QByteArray("anne") << -1;
        QTest::newRow("first of two") << Lines{entry("Anne"), BuildEntryLine("Anne", "z", "2")} << QByteArray("Anne")
                                      << 0;
        QTest::newRow("a prefix is not the name") << Lines{entry("Annette")} << QByteArray("Anne") << -1;
        // The name is read in characters 1 to 20 only.
        QTest::newRow("long name cut at 20") << Lines{longName} << longName.left(20) << 0;
        QTest::newRow("short line") << Lines{QByteArray(" Bo")} << QByteArray("Bo") << 0;
        QTest::newRow("empty name") << Lines{QByteArray(), entry("Anne")} << QByteArray("  ") << 0;
    }

    void findName()
    {
        QFETCH(Lines, lines);
        QFETCH(QByteArray, name);
        QFETCH(int, row);
        QTemporaryDir dir;
        OpenBook book(dir.path() + u'/');
        book.assign(lines);
        QCOMPARE(book.findName(name), row);
    }

    // The search's index follows every edit after the first search.
    void findNameFollowsEdits()
    {
        QTemporaryDir dir;
        OpenBook book(dir.path() + u'/');
        book.assign({entry("Martin"), entry("Anne")});
        QCOMPARE(book.findName("Martin"), 1);
        book.add(entry("Bernard"));
        QCOMPARE(book.findName("Bernard"), 1);
        QCOMPARE(book.findName("Martin"), 2);
        book.removeAt(0);
        QCOMPARE(book.findName("Anne"), -1);
        QCOMPARE(book.findName("Martin"), 1);
        book.assign({entry("Zoe")});
        QCOMPARE(book.findName("Martin"), -1);
        QCOMPARE(book.findName("Zoe"), 0);
        book.add(entry("Anne"));
        QCOMPARE(book.findName("Zoe"), 1);
    }
};

QTEST_GUILESS_MAIN(TestListModel)
#include "tst_listmodel.moc"
