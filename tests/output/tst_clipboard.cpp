// "Copier le bottin vers le Presse-Papier": the text built for the clipboard,
// and the command on the real main window.
#include "core/output/clipboardtext.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>

using testsupport::MainFormFixture;

namespace {

// Entry lines built in the book's byte form. Elodie carries the single bytes \xC9 and \xE9, which
// the expected texts below read back as É and é.
const QByteArray Dupont = BuildEntryLine("Dupont", "bureau", "01 23 45 67 89");
const QByteArray Elodie = BuildEntryLine("\xC9lodie", "caf\xE9", "555-1234");

// Reads back the plain text that the copy command put on the system clipboard.
QString clipboardText()
{
    return QGuiApplication::clipboard()->text();
}

// The user's short date as the tests' French locale writes it.
QString todayFrench()
{
    return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
}

} // namespace

class TestClipboard : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();

    void emptyBookGivesThreeLines();
    void bookFromAnotherFolder();
    void shortLineCopiedUnaltered();
    void plainTextOnly();
    void windowUnchanged();
};

// Each row maps the book's raw lines to the whole clipboard text. The header is the path, thirteen
// blanks, "Date: " and the date, then CR LF and two empty CR LF lines. Each entry keeps its fill
// blanks: "Élodie" plus 18 blanks, "café" plus 23 and then 9 more, then the number.
void TestClipboard::text_data()
{
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("expected");

    const QString head = QStringLiteral("/b/List.dat             Date: 15/12/2026\r\n\r\n\r\n");
    QTest::newRow("empty book") << QList<QByteArray>{} << head;
    QTest::newRow("entries in list order, accents decoded")
        << QList<QByteArray>{Dupont, Elodie}
        << head + QString::fromLatin1(Dupont) + QStringLiteral("\r\n") + QStringLiteral("Élodie") + QString(18, u' ') + QStringLiteral("café") + QString(23, u' ')
               + QString(9, u' ') + QStringLiteral("555-1234\r\n");
    // A short line, an empty line and a line with the bytes 0x81 and 0x80 are copied without
    // padding or dropping. The test expects 0x81 to come through as U+0081 and 0x80 as the euro
    // sign.
    QTest::newRow("short, blank and undefined-byte lines kept as they are")
        << QList<QByteArray>{"Jean  555", "", "Tr\x81s  \x80"}
        << head + QStringLiteral("Jean  555\r\n\r\nTr") + QChar(0x81) + QStringLiteral("s  €\r\n");
}

void TestClipboard::text()
{
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, expected);
    // A fixed path and date make the expected text exact. The window tests below must use today's
    // date instead.
    QCOMPARE(ClipboardText(QStringLiteral("/b/List.dat"), QStringLiteral("15/12/2026"), lines), expected);
}

void TestClipboard::emptyBookGivesThreeLines()
{
    MainFormFixture f;
    f.open({});
    // Old clipboard content is set first, so the comparison shows that the command replaces it
    // rather than leaving it or appending to it.
    QGuiApplication::clipboard()->setText(QStringLiteral("ancien contenu"));
    // The command is reached through the popup menu's action, looked up on the real form by its
    // object name.
    testsupport::ctl<QAction>(f.form, "PopUpCopyToClipBrd")->trigger();
    QCOMPARE(clipboardText(), f.path("List.dat") + QStringLiteral("             Date: ") + todayFrench() + QStringLiteral("\r\n\r\n\r\n"));
}

void TestClipboard::bookFromAnotherFolder()
{
    MainFormFixture f;
    // The book sits in a subfolder whose name has a blank, so the header must show the full path
    // with that folder.
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("Autre dossier")));
    // The entries are given as Elodie then Dupont, but the clipboard follows the list's sorted
    // order, which puts Dupont first.
    f.open({Elodie, Dupont}, QStringLiteral("Autre dossier/Clients.dat"));
    testsupport::ctl<QAction>(f.form, "PopUpCopyToClipBrd")->trigger();

    const QStringList lines = clipboardText().split(QStringLiteral("\r\n"));
    QCOMPARE(lines.size(), 6); // header, two empty lines, two entries, "" after the last CR LF
    QCOMPARE(lines[0], f.dir.path() + QStringLiteral("/Autre dossier/Clients.dat             Date: ") + todayFrench());
    QCOMPARE(lines[1], QString());
    QCOMPARE(lines[2], QString());
    // In list order (sorted), with every column and its fill blanks.
    QCOMPARE(lines[3], QString::fromLatin1(Dupont));
    QCOMPARE(lines[4], QString::fromLatin1(Elodie));
    // The copied entry keeps the full entry length, so trailing fill blanks are not trimmed.
    QCOMPARE(lines[4].size(), EntryLineLength);
    QCOMPARE(lines[5], QString());
}

void TestClipboard::shortLineCopiedUnaltered()
{
    MainFormFixture f;
    // The raw file holds a short hand-written line that BuildEntryLine did not make. It sorts
    // after Dupont and must come out decoded but not padded.
    f.openBytes(QByteArray("Zo\xE9  06\r\n") + Dupont + "\r\n");
    testsupport::ctl<QAction>(f.form, "PopUpCopyToClipBrd")->trigger();
    QVERIFY(clipboardText().endsWith(QString::fromLatin1(Dupont) + QStringLiteral("\r\nZoé  06\r\n")));
}

void TestClipboard::plainTextOnly()
{
    MainFormFixture f;
    f.open({Dupont});
    testsupport::ctl<QAction>(f.form, "PopUpCopyToClipBrd")->trigger();
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    QVERIFY(!data->hasHtml());
    // The clipboard must offer text/plain and no other format, HTML included.
    QCOMPARE(data->formats(), QStringList{QStringLiteral("text/plain")});
}

void TestClipboard::windowUnchanged()
{
    MainFormFixture f;
    f.open({Dupont, Elodie, BuildEntryLine("Zo\xE9", "", "")});
    f.show();
    // A selection and an unsaved remark are set up so that any reset of the window by the command
    // would show.
    f.form->SetItemIndex(1);
    testsupport::ctl<QLineEdit>(f.form, "EditRemark")->setText(QStringLiteral("en cours"));

    // This gathers everything the command must not touch. The defaulted == compares every field at
    // once.
    struct State
    {
        QString bookFile, caption, status, remark;
        int index, count;
        QList<bool> enabled;
        QColor fields;
        QByteArray file;
        bool operator==(const State &) const = default;
    };
    auto state = [&] {
        QList<bool> enabled;
        for (QPushButton *b : {testsupport::ctl<QPushButton>(f.form, "BtnAdd"), testsupport::ctl<QPushButton>(f.form, "BtnModif"), testsupport::ctl<QPushButton>(f.form, "BtnDelete"), testsupport::ctl<QPushButton>(f.form, "BtnDial"), testsupport::ctl<QPushButton>(f.form, "BtnClose"),
                               testsupport::ctl<QPushButton>(f.form, "BtnHelp")})
            enabled << b->isEnabled();
        // The bytes of List.dat are included, so any write to the book file during the copy would
        // fail the comparison.
        return State{f.form->book().file(), f.form->windowTitle(), testsupport::ctl<QLabel>(f.form, "StatusPanel")->text(), testsupport::ctl<QLineEdit>(f.form, "EditRemark")->text(),
                     f.form->ItemIndex(), f.form->Count(), enabled, testsupport::ctl<QLineEdit>(f.form, "EditName")->palette().color(QPalette::Base), f.readFile("List.dat")};
    };
    const State before = state();
    // Taken before the command, so any new top-level window it leaves visible can be caught.
    const QWidgetList windowsBefore = QApplication::topLevelWidgets();

    testsupport::ctl<QAction>(f.form, "PopUpCopyToClipBrd")->trigger();

    // This first checks that the copy really ran before the state comparison means anything.
    QVERIFY(clipboardText().contains(QString::fromLatin1(Elodie)));
    QVERIFY(state() == before);
    QVERIFY(!QApplication::activeModalWidget());
    // Any window that was not there before must be hidden. The object name identifies it on
    // failure.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(windowsBefore.contains(w) || !w->isVisible(), qPrintable(w->objectName()));
}

PARLIVRE_TEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
