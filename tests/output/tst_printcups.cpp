// Printing through the system's printing service: the menu command sends the
// book to the default queue, here a CUPS PDF printer named "ParlivrePDF" (made
// by scripts/setup-cups-pdf.sh), the default of this test program alone
// through its environment (PRINTER), as a user picks a default of their own;
// the machine's default printer is never changed. The pages that come out are
// counted in the PDF that cups-pdf writes; the text is read from the job's
// document that the scheduler keeps (cups-pdf's own output goes through
// PostScript and loses the text encoding). Skipped when that queue does not
// exist.
#include "pdftext.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QClipboard>
#include <QDir>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScopeGuard>

using testsupport::MainFormFixture;
using testsupport::ModalAnswer;
using testsupport::SeenBox;

namespace {

const QString Queue = QStringLiteral("ParlivrePDF");

// The value of a "Key value" line of a CUPS configuration file, or "".
QString confValue(const QString &file, const QString &key)
{
    QFile conf(file);
    if (!conf.open(QIODevice::ReadOnly))
        return {};
    const QRegularExpression re(QStringLiteral("^%1\\s+(\\S+)\\s*$").arg(key));
    QString value;
    while (!conf.atEnd()) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(conf.readLine()).trimmed());
        if (m.hasMatch())
            value = m.captured(1);
    }
    return value;
}

// Where cups-pdf writes its jobs: $PARLIVRE_PDF_DIR, else the fixed "Out"
// folder of its configuration.
QString outputFolder()
{
    const QString dir = qEnvironmentVariable("PARLIVRE_PDF_DIR");
    if (!dir.isEmpty())
        return dir;
    const QString out = confValue(QStringLiteral("/etc/cups/cups-pdf.conf"), QStringLiteral("Out"));
    return out.contains(u'$') ? QString() : out;
}

QString requestRoot()
{
    const QString root = confValue(QStringLiteral("/etc/cups/cups-files.conf"), QStringLiteral("RequestRoot"));
    return root.isEmpty() ? QStringLiteral("/var/spool/cups") : root;
}

// Job numbers of the queue: which = "completed", "not-completed" or "all".
QList<int> jobs(const char *which)
{
    const QString list = pdftext::run(QStringLiteral("lpstat"), {QStringLiteral("-W"), QString::fromLatin1(which),
                                                                 QStringLiteral("-o"), Queue});
    QList<int> ids;
    const QRegularExpression re(QStringLiteral("^%1-(\\d+)\\s").arg(Queue), QRegularExpression::MultilineOption);
    for (auto it = re.globalMatch(list); it.hasNext();)
        ids << it.next().captured(1).toInt();
    return ids;
}

int lastJob()
{
    const QList<int> ids = jobs("all");
    return ids.isEmpty() ? 0 : *std::max_element(ids.begin(), ids.end());
}

} // namespace

class TestPrintCups : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layout0ThroughTheQueue();
    void fourMenuEntries();
    void refusedJobIsReported();

private:
    QString m_out;
};

void TestPrintCups::initTestCase()
{
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull() || printer.printerName() != Queue)
        QSKIP("no ParlivrePDF queue (scripts/setup-cups-pdf.sh)");
    if (!pdftext::available())
        QSKIP("pdftotext/pdfinfo (poppler-utils) missing");
    m_out = outputFolder();
    if (m_out.isEmpty() || !QFileInfo(m_out).isDir())
        QSKIP("the folder where cups-pdf writes its jobs is not known");
    // A run stopped inside refusedJobIsReported leaves the queue refusing.
    pdftext::run(QStringLiteral("cupsaccept"), {Queue});
}

void TestPrintCups::layout0ThroughTheQueue()
{
    QList<QByteArray> lines;
    for (int i = 1; i < 60; ++i) {
        const QByteArray n = QByteArray::number(i).rightJustified(2, '0');
        lines << BuildEntryLine("Nom " + n, "remarque " + n, "01 23 45 67 " + n);
    }
    lines << BuildEntryLine("Z\xE9lie Tr\xE9sor", "caf\xE9", "04 99");

    MainFormFixture f;
    f.open(lines, QStringLiteral("Clients.dat"));
    f.form->SetItemIndex(2);
    const QByteArray bookBefore = f.readFile(QStringLiteral("Clients.dat"));
    QGuiApplication::clipboard()->setText(QStringLiteral("intact"));
    const int before = lastJob();

    {
        ModalAnswer noBox; // any box fails the test
        testsupport::ctl<QAction>(f.form, "PopUpIncludeRemarksA")->trigger();
        QCoreApplication::processEvents();
        QVERIFY2(noBox.transcript.isEmpty(), qPrintable(noBox.transcript.join(u'|')));
    }

    // The job is handed over before the command returns.
    const int job = lastJob();
    QVERIFY2(job > before, "no job reached the queue");

    // cups-pdf names its file after the job ("...job_<n>.pdf").
    QString pdf;
    auto printed = [&] {
        if (!jobs("completed").contains(job))
            return false;
        const QStringList files = QDir(m_out).entryList({QStringLiteral("*job_%1.pdf").arg(job)}, QDir::Files);
        if (files.isEmpty())
            return false;
        pdf = QDir(m_out).filePath(files.first());
        return pdftext::pageCount(pdf) > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(printed(), 60000);
    const int pages = pdftext::pageCount(pdf);
    QFile::remove(pdf);
    QVERIFY2(pages >= 2, qPrintable(QStringLiteral("%1 page(s)").arg(pages)));

    // Printing leaves the book, the list and the clipboard alone.
    QCOMPARE(f.readFile(QStringLiteral("Clients.dat")), bookBefore);
    QCOMPARE(f.form->ItemIndex(), 2);
    QCOMPARE(f.form->Count(), lines.size());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("intact"));

    const QString document = requestRoot() + QStringLiteral("/d%1-001").arg(job, 5, 10, QLatin1Char('0'));
    if (!QFileInfo(document).isReadable())
        QSKIP("the scheduler's copy of the job is not readable here (not root, or job files not kept)");
    QCOMPARE(pdftext::pageCount(document), pages);

    QStringList text;
    for (int page = 1; page <= pages; ++page) {
        QStringList pageText = pdftext::pageLines(document, page);
        QVERIFY2(!pageText.isEmpty(), qPrintable(QStringLiteral("page %1 is blank").arg(page)));
        QCOMPARE(pageText.takeFirst(), QStringLiteral("Velmorin [Parlivre: Clients.dat]"));
        text += pageText;
    }
    QStringList expected;
    for (const QByteArray &line : lines)
        expected << Cp1252::decode(line).simplified();
    QCOMPARE(text, expected);
}

// Each entry of "Imprimer la liste" prints at once in its own layout: texts,
// header size and line spacing as they come out of the queue.
void TestPrintCups::fourMenuEntries()
{
    MainFormFixture f;
    f.open({BuildEntryLine("Dupont", "bureau", "01 23 45"), BuildEntryLine("Z\xE9lie", "", "04 99")});
    const QString header = QStringLiteral("Velmorin [Parlivre: List.dat]");
    const QStringList withRemarks{header, QStringLiteral("Dupont bureau 01 23 45"), QStringLiteral("Zélie 04 99")};
    const QStringList dotLeaders{header, QStringLiteral("Dupont") + QString(24, u'.') + QStringLiteral("01 23 45"),
                                 QStringLiteral("Zélie") + QString(28, u'.') + QStringLiteral("04 99")};
    const struct
    {
        const char *entry;
        QStringList text;
    } rows[] = {{"PopUpIncludeRemarksA", withRemarks},
                {"PopUpIncludeRemarksC", withRemarks},
                {"PopUpExcludeRemarksA", dotLeaders},
                {"PopUpExcludeRemarksC", dotLeaders}};

    QList<double> spacing, headerHeight;
    for (const auto &row : rows) {
        const int before = lastJob();
        f.form->findChild<QAction *>(QString::fromLatin1(row.entry))->trigger();
        const int job = lastJob();
        QVERIFY2(job > before, row.entry);
        // The document is whole once the command returns; the job itself need
        // not come out of cups-pdf again.
        const QString document = requestRoot() + QStringLiteral("/d%1-001").arg(job, 5, 10, QLatin1Char('0'));
        const bool readable = QFileInfo(document).isReadable();
        const QString text = readable ? pdftext::pageLines(document, 1).join(u'\n') : QString();
        const QList<pdftext::Word> words = readable ? pdftext::pageWords(document, 1) : QList<pdftext::Word>();
        const int pages = readable ? pdftext::pageCount(document) : 0;
        pdftext::run(QStringLiteral("cancel"), {QStringLiteral("%1-%2").arg(Queue).arg(job)});
        if (!readable)
            QSKIP("the scheduler's copy of the job is not readable here (not root, or job files not kept)");
        QCOMPARE(pages, 1);
        QCOMPARE(text, row.text.join(u'\n'));
        const pdftext::Word velmorin = pdftext::findWord(words, QStringLiteral("Velmorin"));
        headerHeight << velmorin.bottom - velmorin.top;
        spacing << pdftext::findWord(words, QStringLiteral("Z")).top - pdftext::findWord(words, QStringLiteral("Dupont")).top;
    }
    // Same entry font everywhere; airy and compact differ by their gaps,
    // 1/10 and 1/65 inch: 7.2 - 1.1 points.
    QVERIFY2(qAbs(spacing[0] - spacing[2]) < 0.1 && qAbs(spacing[1] - spacing[3]) < 0.1,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(spacing[0]).arg(spacing[1]).arg(spacing[2]).arg(spacing[3])));
    QVERIFY2(qAbs(spacing[0] - spacing[1] - 6.1) < 0.3, qPrintable(QString::number(spacing[0] - spacing[1])));
    // Header in 14 points with the remarks, 10 without.
    QVERIFY(qAbs(headerHeight[0] - headerHeight[1]) < 0.01);
    QVERIFY2(qAbs(headerHeight[0] / headerHeight[2] - 1.4) < 0.05,
             qPrintable(QStringLiteral("%1 %2").arg(headerHeight[0]).arg(headerHeight[2])));
}

// A queue that refuses jobs: the command says so instead of seeming to print.
void TestPrintCups::refusedJobIsReported()
{
    bool ok = false;
    pdftext::run(QStringLiteral("cupsreject"), {Queue}, &ok);
    if (!ok)
        QSKIP("the queue cannot be made to refuse jobs here (administrator rights)");
    const auto accept = qScopeGuard([] { pdftext::run(QStringLiteral("cupsaccept"), {Queue}); });

    MainFormFixture f;
    f.open({BuildEntryLine("Dupont", "", "12")});
    const int before = lastJob();
    ModalAnswer modal;
    const SeenBox &seen = modal.next(QStringLiteral("OK"));
    testsupport::ctl<QAction>(f.form, "PopUpExcludeRemarksC")->trigger();

    QVERIFY(seen.seen);
    QCOMPARE(seen.title, QStringLiteral("Parlivre"));
    QVERIFY2(seen.text.startsWith(QStringLiteral("L'imprimante « ParlivrePDF » a refusé l'impression : ")),
             qPrintable(seen.text));
    QCOMPARE(lastJob(), before);
}

int main(int argc, char *argv[])
{
    // The queue is this program's default, as CUPS reads a user's own
    // default (LPDEST first, then PRINTER, then ~/.cups/lpoptions).
    qunsetenv("LPDEST");
    qputenv("PRINTER", Queue.toLatin1());
    QApplication app(argc, argv);
    SetupApplication(app);
    TestPrintCups tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_printcups.moc"
