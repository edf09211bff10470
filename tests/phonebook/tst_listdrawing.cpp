// The drawn rows of the list, checked on the rendered pixels: the notes lamp
// tested afresh at every repaint, the lamp's white square, the highlight, the
// text position, the focus rectangle, and names that must never reach a file
// outside the book's folder.
#include "testsupport.h"

#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QDir>
#include <QLineEdit>
#include <QListView>

using namespace testsupport;

namespace {

QByteArray entry(const QString &name, const QString &remark = {})
{
    return BuildEntryLine(Cp1252::encode(name), Cp1252::encode(remark), {});
}

void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestListDrawing : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainFormFixture> f;

    QListView *list() const { return testsupport::ctl<QListView>(f->form, "ListBox"); }
    QRect rowRect(int row) const { return list()->visualRect(testsupport::ctl<BookListModel>(f->form, "Model")->index(row)); }

    QImage render() const { return list()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The lamp's centre: lit is bright green, unlit dark green.
    QString lamp(const QImage &img, int row) const
    {
        const QRect r = rowRect(row);
        const QColor c = img.pixelColor(r.left() + 2 + 7, r.top() + 2 + 7);
        if (c.green() > 180 && c.red() < 230)
            return QStringLiteral("lit");
        if (c.green() > 40 && c.green() < 140 && c.red() < 40 && c.blue() < 40)
            return QStringLiteral("unlit");
        return c.name();
    }

    QStringList lamps() const
    {
        const QImage img = render();
        QStringList out;
        for (int row = 0; row < f->form->Count(); ++row)
            out << lamp(img, row);
        return out;
    }

    void start(const QList<QByteArray> &lines, const QString &book = QStringLiteral("List.dat"))
    {
        f->open(lines, book);
        f->show();
        QTRY_VERIFY(f->form->isActiveWindow());
        settle();
    }

private slots:
    void init() { f = std::make_unique<MainFormFixture>(); }
    void cleanup() { f.reset(); }

    // The lamp shows the notes file as it is at each repaint.
    void lampFollowsTheNotesFile()
    {
        f->writeFile(QStringLiteral("Bob.txt"), "notes");
        start({entry("Anne"), entry("Bob", "a"), entry("Bob", "b"), entry("Élodie")});
        QCOMPARE(lamps(), (QStringList{"unlit", "lit", "lit", "unlit"}));

        QVERIFY(QFile::remove(f->path(QStringLiteral("Bob.txt"))));
        f->writeFile(QStringLiteral("Élodie.txt"), "");
        f->writeFile(QStringLiteral("Anne.txt"), "");
        QCOMPARE(lamps(), (QStringList{"lit", "unlit", "unlit", "lit"}));
    }

    // Names that could name a file elsewhere have no notes file, even when
    // such a file exists.
    void hostileNamesAreUnlit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file"); // relative to the fixture folder
        QTest::newRow("parent folder") << "../evil" << "evil.txt";
        QTest::newRow("subfolder") << "sub/evil" << "book/sub/evil.txt";
        QTest::newRow("dot dot") << ".." << "book/...txt";
        QTest::newRow("dot") << "." << "book/..txt";
        QTest::newRow("control character") << "ev\u0001il" << "book/ev\u0001il.txt";
    }

    void hostileNamesAreUnlit()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        QVERIFY(QDir(f->dir.path()).mkpath(QStringLiteral("book/sub")));
        f->writeFile(file, "x");
        f->writeFile(QStringLiteral("book/Zed.txt"), "z");
        start({BuildEntryLine(Cp1252::encode(name), {}, {}), entry("Zed")}, QStringLiteral("book/List.dat"));
        const int zed = testsupport::ctl<BookListModel>(f->form, "Model")->lines().indexOf(entry("Zed"));
        const QImage img = render();
        QCOMPARE(lamp(img, 1 - zed), QStringLiteral("unlit"));
        QCOMPARE(lamp(img, zed), QStringLiteral("lit"));
        QCOMPARE(f->readFile(file), QByteArray("x"));
    }

    // Notes live beside the book: DataDir follows BookFile at each row drawn.
    void lampsFollowTheBooksFolder()
    {
        QVERIFY(QDir(f->dir.path()).mkpath(QStringLiteral("other")));
        f->writeFile(QStringLiteral("Anne.txt"), "");       // beside the executable's stand-in
        f->writeFile(QStringLiteral("other/Bob.txt"), ""); // beside the book
        start({entry("Anne"), entry("Bob")}, QStringLiteral("other/Amis.dat"));
        QCOMPARE(lamps(), (QStringList{"unlit", "lit"}));
        QCOMPARE(f->form->book().dataDir(), f->path(QStringLiteral("other/")));
    }

    // The folder the lamps are tested in is the one its name gives at each
    // repaint: one moved away and replaced is not read any more.
    void lampsFollowAFolderReplaced()
    {
        QVERIFY(QDir(f->dir.path()).mkpath(QStringLiteral("book")));
        f->writeFile(QStringLiteral("book/Bob.txt"), "");
        start({entry("Anne"), entry("Bob")}, QStringLiteral("book/List.dat"));
        QCOMPARE(lamps(), (QStringList{"unlit", "lit"}));

        QVERIFY(QDir(f->dir.path()).rename(QStringLiteral("book"), QStringLiteral("moved")));
        QVERIFY(QDir(f->dir.path()).mkpath(QStringLiteral("book")));
        f->writeFile(QStringLiteral("book/Anne.txt"), "");
        QCOMPARE(lamps(), (QStringList{"lit", "unlit"}));
    }

    void rowLayout()
    {
        start({QByteArray(), entry("WWWW"), entry("Bob")});
        f->form->SetItemIndex(2);
        list()->clearFocus();
        settle();
        const QImage img = render();
        const QColor highlight = list()->palette().color(QPalette::Active, QPalette::Highlight);
        const QColor white(Qt::white);

        for (int row = 0; row < 3; ++row)
            QCOMPARE(rowRect(row).height(), 20);

        // Blank line: a lamp and nothing else, at the top.
        const QRect blank = rowRect(0);
        QCOMPARE(lamp(img, 0), QStringLiteral("unlit"));
        for (int x = blank.left() + 20; x < blank.right(); ++x)
            for (int y = blank.top(); y <= blank.bottom(); ++y)
                QCOMPARE(img.pixelColor(x, y), white);

        // Text at left + 24, top + 2; nothing between the lamp and it.
        const QRect text = rowRect(1);
        auto dark = [&](int x, int y) { return img.pixelColor(x, y).lightness() < 128; };
        bool inked = false;
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left() + 19; x < text.left() + 24; ++x)
                QVERIFY2(!dark(x, y), qPrintable(QStringLiteral("ink at %1,%2").arg(x).arg(y)));
            for (int x = text.left() + 24; x < text.left() + 40; ++x)
                inked = inked || dark(x, y);
        }
        QVERIFY(inked);
        for (int x = text.left() + 20; x < text.right(); ++x)
            for (int y = text.top(); y < text.top() + 2; ++y)
                QVERIFY(!dark(x, y));

        // Selected row: highlight around a white 16 x 16 lamp square.
        const QRect sel = rowRect(2);
        QCOMPARE(img.pixelColor(sel.right() - 2, sel.center().y()), highlight);
        QCOMPARE(img.pixelColor(sel.left() + 1, sel.top() + 1), highlight);
        QCOMPARE(img.pixelColor(sel.left() + 2, sel.top() + 2), white);
        QCOMPARE(img.pixelColor(sel.left() + 17, sel.top() + 17), white);
        QCOMPARE(img.pixelColor(sel.left() + 18, sel.top() + 18), highlight);
        QCOMPARE(img.pixelColor(text.right() - 2, text.center().y()), white);

        // Olive stands for transparency: never on screen.
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                QVERIFY(img.pixel(x, y) != qRgb(128, 128, 0));
    }

    // The row with the keyboard focus has a dotted focus rectangle.
    void focusRectangle()
    {
        start({entry("Anne"), entry("Bob"), entry("Carl")});
        f->form->SetItemIndex(1);
        list()->setFocus();
        QTRY_VERIFY(list()->hasFocus());
        settle();
        QImage img = render();
        const QRect r = rowRect(1);
        const QColor highlight = list()->palette().color(QPalette::Active, QPalette::Highlight);
        int dots = 0;
        for (int x = r.left() + 20; x < r.right(); ++x)
            dots += img.pixelColor(x, r.top()) != highlight;
        QVERIFY(dots > 10);

        // Without the focus, no rectangle.
        testsupport::ctl<QLineEdit>(f->form, "EditRemark")->setFocus();
        settle();
        img = render();
        for (int x = r.left() + 20; x < r.right(); ++x)
            QCOMPARE(img.pixelColor(x, r.top()), highlight);
    }
};

PARLIVRE_TEST_MAIN(TestListDrawing)
#include "tst_listdrawing.moc"
