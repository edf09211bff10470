// Order of the list: ascending on the whole line, case-blind, in the locale's
// collation, ties broken by the bytes; the same order whether the lines come
// in one piece (loading) or one by one (adding).
#include "core/phonebook/bookfile.h"
#include "core/phonebook/booklist.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

using Lines = QList<QByteArray>;

class TestListOrder : public QObject
{
    Q_OBJECT

    static QByteArray entry(const char *name, const char *remark = "", const char *number = "")
    {
        return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                              Cp1252::encode(QString::fromUtf8(number)));
    }

private slots:
    void order_data()
    {
        QTest::addColumn<Lines>("sorted");
        QTest::newRow("accents: plain before accented, accents do not decide the letter")
            << Lines{entry("ecole"), entry("école"), entry("Émile"), entry("Eric"), entry("Ève"), entry("Zoé")};
        QTest::newRow("case blind, equal lines but for case ordered by bytes")
            << Lines{entry("Alice"), entry("BOB"), entry("Bob"), entry("bob"), entry("carl")};
        QTest::newRow("leading blanks sort first, a name before a longer name")
            << Lines{entry("  Zed"), entry(" Yves"), entry("Bob"), entry("Bobby"), entry("Bobby", "a"), entry("Bobby", "B")};
        QTest::newRow("blank lines at the top")
            << Lines{QByteArray(), QByteArray(" "), QByteArray(68, ' '), entry("Adam")};
        QTest::newRow("equal lines are all kept")
            << Lines{entry("Bob", "x", "1"), entry("Bob", "x", "1"), entry("Bob", "x", "1"), entry("Carl")};
        QTest::newRow("number column with its leading spaces")
            << Lines{entry("Dan", "", "99"), entry("Dan", "", "100"), entry("Dan", "", "5551234")};
        QTest::newRow("lines that do not follow the layout")
            << Lines{QByteArray("a"), QByteArray("B short"), entry("Bébé"), QByteArray("z\x81\x8d undefined bytes")};
    }

    void order()
    {
        QFETCH(Lines, sorted);
        const QLocale french(QLocale::French, QLocale::France);

        Lines reversed = sorted;
        std::reverse(reversed.begin(), reversed.end());
        Lines rotated = sorted;
        std::rotate(rotated.begin(), rotated.begin() + rotated.size() / 2, rotated.end());

        for (const Lines &input : {reversed, rotated, sorted}) {
            BookList loaded(french);
            loaded.assign(input);
            QCOMPARE(loaded.lines(), sorted);

            // Lines read from a file share its text: sorted in place.
            BookList read(french);
            read.assign(SplitBook(JoinBook(input)).lines);
            QCOMPARE(read.lines(), sorted);

            BookList added(french);
            for (const QByteArray &l : input)
                added.add(l);
            QCOMPARE(added.lines(), sorted);
        }
    }

    // A large book (sorted on two threads) read from a file comes out in the
    // order of the same lines each held on its own.
    void largeBookReadFromFile()
    {
        const QLocale french(QLocale::French, QLocale::France);
        const char *names[] = {"Élodie", "Zoé", "andré", "Bénédicte", "Dupont", "dupont", "Émile", "Eve"};
        QRandomGenerator rng(7);
        Lines lines;
        for (int i = 0; i < 6000; ++i)
            lines << entry(QByteArray(names[rng.bounded(8)] + QByteArray(" ") + QByteArray::number(rng.bounded(300)))
                               .constData(),
                           rng.bounded(2) ? "bureau" : "", QByteArray::number(rng.bounded(100)).constData());
        Lines own;
        for (const QByteArray &l : lines)
            own << QByteArray(l.constData(), l.size());
        BookList separate(french);
        separate.assign(own);
        BookList read(french);
        const QByteArray text = JoinBook(lines);
        read.assign(SplitBook(text).lines);
        QCOMPARE(read.lines(), separate.lines());
        for (int i = 1; i < read.count(); ++i)
            QVERIFY(read.compare(read.at(i - 1), read.at(i)) <= 0);
        // Still lines of the file's text, not copies.
        for (const QByteArray &l : read.lines())
            QVERIFY(l.constData() >= text.constData() && l.constData() < text.constData() + text.size());
    }

    // An added line goes after every line equal to it, so a new entry never
    // moves an older equal one.
    void addGoesAfterEqualLines()
    {
        BookList list(QLocale(QLocale::French, QLocale::France));
        list.assign({entry("Alice"), entry("Bob"), entry("Bob"), entry("Carl")});
        QCOMPARE(list.insertPosition(entry("Bob")), 3);
        QCOMPARE(list.add(entry("bob")), 3);
        QCOMPARE(list.add(entry("BOB")), 1);
        QCOMPARE(list.add(QByteArray()), 0);
        const int last = list.add(entry("Zed"));
        QCOMPARE(last, list.count() - 1);
    }

    // The program's list follows the user's locale; a C locale is served in
    // French.
    void systemLocale()
    {
        BookList list;
        list.assign({entry("Zoé"), entry("eve"), entry("Émile")});
        QCOMPARE(list.lines(), (Lines{entry("Émile"), entry("eve"), entry("Zoé")}));
    }
};

QTEST_GUILESS_MAIN(TestListOrder)
#include "tst_listorder.moc"
