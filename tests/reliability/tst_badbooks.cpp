// Books the program did not write: binary garbage, a 1 MiB line, 200,000
// lines, lone CR and mixed line ends, NUL bytes, every byte value in names.
// Each loads (its rows drawn), and closing writes every line back byte for
// byte, in list order with CR LF ends; only what follows a NUL is dropped,
// and that is announced at load.
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QListView>
#include <QRandomGenerator>

#include <algorithm>

using namespace testsupport;
using Lines = QList<QByteArray>;

namespace {

QByteArray garbage(qsizetype size, quint32 seed, bool withNul)
{
    QRandomGenerator rng(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (char &c : out)
        c = char(withNul ? rng.bounded(256) : 1 + rng.bounded(255));
    return out;
}

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

class TestBadBooks : public QObject
{
    Q_OBJECT
private slots:
    void loadAndSaveBack_data();
    void loadAndSaveBack();
};

void TestBadBooks::loadAndSaveBack_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("binary garbage without NUL") << garbage(64 * 1024, 1, false);
    QTest::newRow("binary garbage with NUL") << garbage(64 * 1024, 2, true);
    QByteArray big(1024 * 1024, 'x');
    for (qsizetype i = 0; i < big.size(); i += 97)
        big[i] = char(0xE9);
    QTest::newRow("one line of 1 MiB") << big;
    QTest::newRow("1 MiB line between two entries") << "Avant\r\n" + big + "\r\nApr\xE8s\r\n";
    QByteArray many;
    many.reserve(200000 * 70);
    for (int i = 0; i < 200000; ++i)
        many += BuildEntryLine("Nom " + QByteArray::number((i * 7919) % 200000), "", QByteArray::number(i)) + "\r\n";
    QTest::newRow("200,000 lines") << many;
    QTest::newRow("CR only") << QByteArray("un\rdeux\rtrois\r");
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\rc\nd\n\re\r\r\nf\n\ng");
    QTest::newRow("line ends only") << QByteArray("\r\n\r\r\n\n\n\r");
    QTest::newRow("NUL in a line") << QByteArray("Premier\r\nDeu\0xi\xE8me\r\nTroisi\xE8me\r\n", 30);
    QTest::newRow("NUL first") << QByteArray("\0tout le reste\r\n", 16);
    QByteArray everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte += BuildEntryLine("Nom " + QByteArray(1, char(b)) + " fin", QByteArray(1, char(b)), "12") + "\r\n";
    everyByte += BuildEntryLine(QByteArray("Nul \0 fin", 9), "", "0") + "\r\n";
    QTest::newRow("every byte value in names") << everyByte;
    QTest::newRow("undefined CP1252 bytes") << QByteArray("\x81\x8D\x8F\x90\x9D nom\r\n\x80\x9F\xFF\r\n");
}

void TestBadBooks::loadAndSaveBack()
{
    QFETCH(QByteArray, bytes);
    const BookText expected = SplitBook(bytes);
    const bool hasNul = bytes.contains('\0');

    MainFormFixture fx;
    fx.writeFile(QStringLiteral("List.dat"), bytes);
    ModalAnswer modal; // fails on any box but the one expected
    const SeenBox &warning = hasNul ? modal.next(QStringLiteral("OK")) : modal.box(0);
    QElapsedTimer t;
    t.start();
    fx.openBytes({}, QStringLiteral("List.dat"), false);
    const qint64 loadMs = t.elapsed();
    if (hasNul) {
        QTRY_VERIFY(warning.seen);
        QVERIFY2(warning.text.contains(QStringLiteral("caractère nul")), qPrintable(warning.text));
        QVERIFY(warning.text.contains(QDir::toNativeSeparators(fx.path(QStringLiteral("List.dat")))));
    }
    QCOMPARE(fx.form->Count(), expected.lines.size());
    QCOMPARE(sorted(testsupport::ctl<BookListModel>(fx.form, "Model")->lines()), sorted(expected.lines));

    // Every visible row drawn (lamp, notes-file test and text), twice.
    fx.show();
    t.restart();
    testsupport::ctl<QListView>(fx.form, "ListBox")->viewport()->repaint();
    testsupport::ctl<QListView>(fx.form, "ListBox")->scrollToBottom();
    testsupport::ctl<QListView>(fx.form, "ListBox")->viewport()->repaint();
    const qint64 drawMs = t.elapsed();

    t.restart();
    QVERIFY(fx.form->close());
    const qint64 saveMs = t.elapsed();
    const QByteArray saved = fx.readFile(QStringLiteral("List.dat"));
    const QStringList files = testsupport::dataFiles(fx.dir.path());
    if (hasNul) {
        // A book that lost bytes when it was read is kept byte for byte; with
        // nothing typed, nothing at all is written.
        QCOMPARE(saved, bytes);
        QCOMPARE(files, QStringList{QStringLiteral("List.dat")});
    } else {
        const BookText back = SplitBook(saved);
        // Same lines, none lost or changed; written in list order, CR LF ended.
        QCOMPARE(back.lines, testsupport::ctl<BookListModel>(fx.form, "Model")->lines());
        QCOMPARE(sorted(back.lines), sorted(expected.lines));
        QCOMPARE(saved, JoinBook(back.lines));
        if (!back.lines.isEmpty())
            QCOMPARE(fx.readFile(QStringLiteral("List.Bak")), saved);
        // Nothing but the book and its backup was written.
        QVERIFY2(files.size() <= 2, qPrintable(files.join(u',')));
    }
    qInfo("%lld bytes, %lld lines: load %lld ms, draw %lld ms, save %lld ms", qlonglong(bytes.size()),
          qlonglong(expected.lines.size()), loadMs, drawMs, saveMs);
}

PARLIVRE_TEST_MAIN(TestBadBooks)
#include "tst_badbooks.moc"
