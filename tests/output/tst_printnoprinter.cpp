// Printing with no printer at all: the printing service is unreachable, so
// there is no default printer; every print entry reports it and prints nothing.
#include "testsupport.h"

#include <QPrinterInfo>

using testsupport::MainFormFixture;
using testsupport::ModalAnswer;
using testsupport::SeenBox;

class TestPrintNoPrinter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void errorBox_data();
    void errorBox();
};

void TestPrintNoPrinter::initTestCase()
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("a default printer is visible despite the unreachable print server");
}

void TestPrintNoPrinter::errorBox_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("0") << "PopUpIncludeRemarksA";
    QTest::newRow("1") << "PopUpIncludeRemarksC";
    QTest::newRow("2") << "PopUpExcludeRemarksA";
    QTest::newRow("3") << "PopUpExcludeRemarksC";
}

void TestPrintNoPrinter::errorBox()
{
    QFETCH(QString, entry);
    MainFormFixture f;
    f.open({"Dupont                  bureau                               01 23 45"});
    f.show();
    const QByteArray book = f.readFile(QStringLiteral("List.dat"));

    auto *action = f.form->findChild<QAction *>(entry);
    QVERIFY(action);
    ModalAnswer modal;
    const SeenBox &seen = modal.next(QStringLiteral("OK"));
    action->trigger();

    QVERIFY(seen.seen);
    QCOMPARE(seen.title, QStringLiteral("Parlivre"));
    QCOMPARE(seen.text, QStringLiteral("Aucune imprimante par défaut n'est installée."));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(f.form->Count(), 1);
    QCOMPARE(f.form->ItemIndex(), 0);
    QCOMPARE(f.readFile(QStringLiteral("List.dat")), book);
}

int main(int argc, char *argv[])
{
    // A print server that does not exist, and no queue named by the user.
    qputenv("CUPS_SERVER", "/nonexistent/parlivre-no-cups.sock");
    qunsetenv("PRINTER");
    qunsetenv("LPDEST");
    QApplication app(argc, argv);
    SetupApplication(app);
    TestPrintNoPrinter tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_printnoprinter.moc"
