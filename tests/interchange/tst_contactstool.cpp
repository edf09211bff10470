// parlivre-contacts through its process: exit codes, messages and files.
#include "core/interchange/bookcontacts.h"
#include "core/interchange/contacts.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/booklist.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"
#include "coresupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QMap>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>

namespace {

struct Run
{
    int exit = -1;
    QByteArray out;
    QString err;
};

// Encodes UTF-8 name and remark to CP1252 before BuildEntryLine, as the book stores them.
QByteArray entry(const char *name, const char *remark, const char *number)
{
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)), number);
}

const QByteArray Cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoé Durand\r\nTEL;TYPE=CELL:06 11 22 33 44\r\n"
                         "NOTE:Code 1234\\nEscalier B\r\nEND:VCARD\r\n"
                         "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roux;Albert\r\nTEL;HOME:02 98 76 54 32\r\nEND:VCARD\r\n";

} // namespace

class TestContactsTool : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Paths inside the test's own temporary folder.
    QString path(const QString &name) const { return dir.path() + u'/' + name; }

    // A failed write marks the test failed; the caller goes on.
    void write(const QString &name, const QByteArray &bytes) const { QVERIFY(coresupport::writeFile(path(name), bytes)); }
    QByteArray read(const QString &name) const { return coresupport::readFile(path(name)); }

    Run run(const QStringList &args, const QByteArray &input = QByteArray()) const
    {
        // Runs the tool named by PARLIVRE_CONTACTS_TOOL, from the test folder.
        return runIn(dir.path(), QStringLiteral(PARLIVRE_CONTACTS_TOOL), args, input);
    }

    static Run runIn(const QString &folder, const QString &program, const QStringList &args,
                     const QByteArray &input = QByteArray(),
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        // Waits up to 30 seconds to start. The input is then written and the write channel closed,
        // so a tool reading standard input sees its end. A process still running after 30 seconds
        // gives a Run with exit -1 and no output.
        QProcess p;
        p.setWorkingDirectory(folder);
        p.setProcessEnvironment(env);
        p.start(program, args);
        if (p.waitForStarted(30000)) {
            p.write(input);
            p.closeWriteChannel();
        }
        Run r;
        if (!p.waitForFinished(30000))
            return r;
        // A crash or kill maps to -2, which no test expects as an exit code.
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = p.readAllStandardOutput();
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void help()
    {
        const Run r = run({QStringLiteral("--help")});
        QCOMPARE(r.exit, 0);
        // Each word must appear in the help text on standard output.
        for (const char *word : {"importer", "exporter", "lister", "--csv", "vCard", "CSV"})
            QVERIFY2(r.out.contains(word), word);
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("args");
        // Each row is a misuse: no command, an unknown command, a missing book, a .dat given as
        // contacts, nothing to export, or two books to list.
        QTest::newRow("nothing") << QStringList{};
        QTest::newRow("unknown command") << QStringList{QStringLiteral("effacer"), QStringLiteral("a.dat")};
        QTest::newRow("import without book") << QStringList{QStringLiteral("importer"), QStringLiteral("a.vcf")};
        QTest::newRow("import of a book") << QStringList{QStringLiteral("importer"), QStringLiteral("a.dat"),
                                                          QStringLiteral("b.dat")};
        QTest::newRow("export of nothing") << QStringList{QStringLiteral("exporter"), QStringLiteral("--csv")};
        QTest::newRow("list of two") << QStringList{QStringLiteral("lister"), QStringLiteral("a.dat"),
                                                     QStringLiteral("b.dat")};
    }
    void badUsage()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        // Misuse exits 1 with nothing on standard output and points to --help on standard error.
        QCOMPARE(r.exit, 1);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(u"--help"), qPrintable(r.err));
    }

    void importCreatesTheBookSortedWithItsBackup()
    {
        write(QStringLiteral("carte.vcf"), Cards);
        // Amis.dat does not exist yet, so the import creates it.
        const Run r = run({QStringLiteral("importer"), QStringLiteral("carte.vcf"), QStringLiteral("Amis.dat")});
        QCOMPARE(r.exit, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        BookList expected;
        // The expected book is sorted by BookList, so the comparison does not depend on the order
        // of the cards.
        expected.assign({entry("Zoé Durand", "mobile", "06 11 22 33 44"), entry("Albert Roux", "domicile", "02 98 76 54 32")});
        QCOMPARE(read(QStringLiteral("Amis.dat")), JoinBook(expected.lines()));
        // The backup written beside the new book holds the same bytes.
        QCOMPARE(read(QStringLiteral("Amis.Bak")), JoinBook(expected.lines()));
        QCOMPARE(EntryNotes(dir.path() + u'/', expected.lines().at(1)), QStringLiteral("Code 1234\nEscalier B"));

        // Again: every line is already there.
        const Run again = run({QStringLiteral("importer"), QStringLiteral("carte.vcf"), QStringLiteral("Amis.dat")});
        QCOMPARE(again.exit, 4); // nothing added
        // A second import of the same cards leaves the book byte for byte as it was.
        QCOMPARE(read(QStringLiteral("Amis.dat")), JoinBook(expected.lines()));

        // Listed in list order, UTF-8.
        const Run listed = run({QStringLiteral("lister"), QStringLiteral("Amis.dat")});
        QCOMPARE(listed.exit, 0);
        const QList<QByteArray> rows = listed.out.split('\n');
        // The output ends with a newline, so splitting two rows gives three parts, the last one
        // empty.
        QCOMPARE(rows.size(), 3);
        QVERIFY(rows.at(0).startsWith("Albert Roux"));
        QVERIFY(rows.at(1).startsWith("Zoé Durand"));
        QVERIFY(rows.at(1).endsWith("06 11 22 33 44"));
    }

    // Installed as the package puts it (bin/ and share/parlivre/ under one
    // prefix), the tool finds a bare book name that is not in the current
    // folder in the window's folder, ~/Parlivre or $PARLIVRE_HOME.
    void installedToolFindsTheBooksFolder()
    {
        QTemporaryDir root;
        // Builds a prefix with bin/ and share/parlivre/ and copies the tool into bin/. HOME points
        // into the temporary tree, and PARLIVRE_HOME is removed so ~/Parlivre is the folder used.
        const QString prefix = root.filePath(QStringLiteral("usr"));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/bin")));
        QVERIFY(QDir().mkpath(prefix + QStringLiteral("/share/parlivre")));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("travail"))));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("home"))));
        const QString tool = prefix + QStringLiteral("/bin/parlivre-contacts");
        QVERIFY(QFile::copy(QStringLiteral(PARLIVRE_CONTACTS_TOOL), tool));
        QVERIFY(coresupport::writeFile(prefix + QStringLiteral("/share/parlivre/RIReva.HLP"), "<html></html>"));
        const QString work = root.filePath(QStringLiteral("travail"));
        QVERIFY(coresupport::writeFile(work + QStringLiteral("/carte.vcf"), Cards));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        env.remove(QStringLiteral("PARLIVRE_HOME"));
        const QString books = root.filePath(QStringLiteral("home/Parlivre"));

        const Run imported = runIn(work, tool, {QStringLiteral("importer"), QStringLiteral("carte.vcf"),
                                                QStringLiteral("List.dat")}, {}, env);
        QCOMPARE(imported.exit, 0);
        // The new book goes to ~/Parlivre, not the current folder.
        QVERIFY(!QFile::exists(work + QStringLiteral("/List.dat")));
        // The books folder the tool creates is readable neither by group nor by others.
        QCOMPARE(QFileInfo(books).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        QVERIFY(coresupport::readFile(books + QStringLiteral("/List.dat")).contains("Albert Roux"));
        QVERIFY(QFile::exists(books + QStringLiteral("/List.Bak")));

        // Run from another folder, the bare name still finds the book in ~/Parlivre.
        const Run listed = runIn(root.path(), tool, {QStringLiteral("lister"), QStringLiteral("List.dat")}, {}, env);
        QCOMPARE(listed.exit, 0);
        QVERIFY(listed.out.startsWith("Albert Roux"));

        // A book of the current folder comes first; a folder part is taken as written.
        QVERIFY(coresupport::writeFile(work + QStringLiteral("/List.dat"),
                                       entry("Ici", "", "01").append("\r\n")));
        // With List.dat in the current folder, both the bare name and ./List.dat list that local
        // book.
        for (const QString &name : {QStringLiteral("List.dat"), QStringLiteral("./List.dat")}) {
            const Run here = runIn(work, tool, {QStringLiteral("lister"), name}, {}, env);
            QCOMPARE(here.exit, 0);
            QVERIFY2(here.out.startsWith("Ici"), here.out.constData());
        }
        // From root, ./List.dat means root/List.dat, which does not exist. The run fails with exit
        // 2 and does not fall back to ~/Parlivre.
        const Run absent = runIn(root.path(), tool, {QStringLiteral("lister"), QStringLiteral("./List.dat")}, {}, env);
        QCOMPARE(absent.exit, 2);

        // When PARLIVRE_HOME is set, a new book is created there instead of in ~/Parlivre.
        env.insert(QStringLiteral("PARLIVRE_HOME"), root.filePath(QStringLiteral("autre")));
        const Run elsewhere = runIn(work, tool, {QStringLiteral("importer"), QStringLiteral("carte.vcf"),
                                                 QStringLiteral("Amis.dat")}, {}, env);
        QCOMPARE(elsewhere.exit, 0);
        QVERIFY(QFile::exists(root.filePath(QStringLiteral("autre/Amis.dat"))));
        QVERIFY(!QFile::exists(books + QStringLiteral("/Amis.dat")));
    }

    void unknownOptionIsNamed_data()
    {
        QTest::addColumn<QStringList>("args");
        // --vite is unknown in every position. In the last row it comes before --csv, which also
        // does not belong to an import, and the message must name « --vite ».
        QTest::newRow("importer") << QStringList{"importer", "--vite", "a.vcf", "b.dat"};
        QTest::newRow("exporter") << QStringList{"exporter", "a.dat", "--vite"};
        QTest::newRow("lister") << QStringList{"lister", "--vite", "a.dat"};
        QTest::newRow("an export option to import") << QStringList{"importer", "--vite", "--csv", "a.vcf", "b.dat"};
    }
    void unknownOptionIsNamed()
    {
        QFETCH(QStringList, args);
        const Run r = run(args);
        QCOMPARE(r.exit, 1);
        QVERIFY2(r.err.contains(QStringLiteral("« --vite »")), qPrintable(r.err));
    }

    // Standard input, the dry run, and exit codes that tell nothing added (4)
    // and contacts left out (5) from success.
    void importFromStandardInputAndTrial()
    {
        const QByteArray cards = Cards + "BEGIN:VCARD\r\nFN:😀\r\nTEL:1\r\nEND:VCARD\r\n"
                                         "BEGIN:VCARD\r\nFN:Coupé\r\nNOTE:a\r\nb c\r\nTEL:2\r\nEND:VCARD\r\n";
        const QStringList filesBefore = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        const Run trial = run({QStringLiteral("importer"), QStringLiteral("--essai"), QStringLiteral("-"),
                               QStringLiteral("Essai.dat")}, cards);
        // Contacts were left out, so the exit is 5 even in a dry run. "-" reads standard input,
        // reported as « entrée standard ».
        QCOMPARE(trial.exit, 5);
        QVERIFY2(trial.out.startsWith("Essai : rien n'a été écrit.\nImportation de « entrée standard » :\n"
                                      "2 entrées ont été ajoutées au bottin."), trial.out.constData());
        QVERIFY2(trial.out.contains("1 fiche illisible n'a pas été importée :\n– ligne 16 : ligne 19 illisible"),
                 trial.out.constData());
        QVERIFY2(trial.out.contains("– « 😀 » (1), ligne 12 : le nom n'a que des caractères"), trial.out.constData());
        // The dry run leaves the folder unchanged, hidden files included.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), filesBefore);

        const Run real = run({QStringLiteral("importer"), QStringLiteral("-"), QStringLiteral("Essai.dat")}, Cards);
        QCOMPARE(real.exit, 0);
        // The real import writes two CRLF-ended lines, one per entry.
        QCOMPARE(read(QStringLiteral("Essai.dat")).count("\r\n"), 2);
        const Run again = run({QStringLiteral("importer"), QStringLiteral("-"), QStringLiteral("Essai.dat")}, Cards);
        QCOMPARE(again.exit, 4);
        const Run tsv = run({QStringLiteral("lister"), QStringLiteral("--tsv"), QStringLiteral("Essai.dat")});
        QCOMPARE(tsv.exit, 0);
        // The tab-separated listing gives name, remark and number per line, in UTF-8 and in list
        // order.
        QCOMPARE(tsv.out, QByteArray("Albert Roux\tdomicile\t02 98 76 54 32\nZoé Durand\tmobile\t06 11 22 33 44\n"));

        // The whole 22-character name field comes in and is listed whole.
        const Run whole = run({QStringLiteral("importer"), QStringLiteral("-"), QStringLiteral("Long.dat")},
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Marie-Bérénice Lévêque\r\nTEL:01\r\nEND:VCARD\r\n");
        QCOMPARE(whole.exit, 0);
        const Run wholeTsv = run({QStringLiteral("lister"), QStringLiteral("--tsv"), QStringLiteral("Long.dat")});
        // The remark is empty, so two tabs stand side by side.
        QCOMPARE(wholeTsv.out, QByteArray("Marie-Bérénice Lévêque\t\t01\n"));
    }

    // vCard 4.0 on request; CSV with a UTF-8 byte order mark unless
    // --sans-bom; bytes of a notes file that are no text never go out.
    void exportOptions()
    {
        // Bob's two entries become one card with grouped TEL lines: portable becomes cell and pro
        // becomes work.
        write(QStringLiteral("Options.dat"), JoinBook({entry("Bob", "portable", "06 11"), entry("Bob", "pro", "01 22")}));
        // The length 12 is needed because the literal contains a NUL. The NUL and the two high
        // bytes must not reach the output; the note is left as "avantaprs".
        write(QStringLiteral("Bob.txt"), QByteArray("avant\0apr\x81\x8d" "s", 12));
        const Run v4 = run({QStringLiteral("exporter"), QStringLiteral("Options.dat"), QStringLiteral("--vcard4")});
        QCOMPARE(v4.exit, 0);
        QVERIFY(v4.out.startsWith("BEGIN:VCARD\r\nVERSION:4.0\r\n"));
        QCOMPARE(v4.out.count("BEGIN:VCARD"), 1);
        QVERIFY(v4.out.contains("item1.TEL;TYPE=cell:06 11\r\n"));
        QVERIFY(v4.out.contains("item2.TEL;TYPE=work:01 22\r\n"));
        QVERIFY2(v4.out.contains("\\n\\navantaprs\r\n"), v4.out.constData());
        const Run csv = run({QStringLiteral("exporter"), QStringLiteral("Options.dat"), QStringLiteral("--csv")});
        QVERIFY(csv.out.startsWith("\xEF\xBB\xBF" "First Name,"));
        // The CSV holds no NUL byte and not the UTF-8 form of U+0081.
        QVERIFY(!csv.out.contains('\0') && !csv.out.contains("\xC2\x81"));
        const Run bare = run({QStringLiteral("exporter"), QStringLiteral("--sans-bom"), QStringLiteral("Options.dat"),
                              QStringLiteral("--csv")});
        // --sans-bom removes exactly the three mark bytes, and options are accepted before or
        // after the book.
        QCOMPARE(bare.out, csv.out.mid(3));
        // Asking for CSV and vCard 4.0 together is misuse and exits 1.
        QCOMPARE(run({QStringLiteral("exporter"), QStringLiteral("Options.dat"), QStringLiteral("--csv"),
                      QStringLiteral("--vcard4")}).exit, 1);
    }

    void exportIsReadBackIntoTheSameEntries_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::newRow("vCard") << false;
        QTest::newRow("CSV") << true;
    }
    void exportIsReadBackIntoTheSameEntries()
    {
        QFETCH(bool, csv);
        // These values test the round trip: accents, a comma inside a remark for CSV quoting, and
        // numbers with +, parentheses and a dash.
        const QList<QByteArray> lines = {entry("Émile Zola", "travail", "+33 123 456 789"),
                                         entry("Agnès", "Chalet, été", "(514) 555-0199")};
        BookList book;
        book.assign(lines);
        write(QStringLiteral("Export.dat"), JoinBook(book.lines()));
        const QString out = csv ? QStringLiteral("sortie.csv") : QStringLiteral("sortie.vcf");
        QStringList args{QStringLiteral("exporter"), QStringLiteral("Export.dat")};
        if (csv)
            args << QStringLiteral("--csv");
        args << out;
        const Run r = run(args);
        QCOMPARE(r.exit, 0);
        QVERIFY(r.out.isEmpty());
        // The file is read back with the library's own reader, fitted into an empty book, then
        // sorted like the original.
        const ImportPlan back = FitContacts({}, ReadContactsFile(path(out)));
        BookList readBack;
        readBack.assign(back.lines);
        QCOMPARE(readBack.lines(), book.lines());

        // The same text on standard output.
        args.removeLast();
        const Run toStdout = run(args);
        QCOMPARE(toStdout.exit, 0);
        QCOMPARE(toStdout.out, read(out));
        if (!csv)
            QVERIFY(toStdout.out.startsWith("BEGIN:VCARD\r\nVERSION:3.0\r\n"));
    }

    // A notes file that is a named pipe or a link leaving the folder stops
    // the export at once with a French message naming it: never a hang,
    // never the content of a file outside the data folder.
    void exportRefusesNotesThatAreNotFilesOfTheFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("named pipe") << QStringLiteral("fifo");
        QTest::newRow("link leaving the folder") << QStringLiteral("link");
    }
    void exportRefusesNotesThatAreNotFilesOfTheFolder()
    {
        QFETCH(QString, kind);
        // Each row works in its own subfolder, so the pipe and the link do not meet.
        const QString sub = QStringLiteral("special-") + kind;
        QVERIFY(QDir(dir.path()).mkpath(sub + QStringLiteral("/data")));
        const QString secret = path(sub + QStringLiteral("/secret.txt"));
        const QByteArray secretBytes("mot de passe");
        write(sub + QStringLiteral("/secret.txt"), secretBytes);
        write(sub + QStringLiteral("/data/List.dat"), JoinBook({entry("Anne", "", "1"), entry("Bob", "", "2")}));
        write(sub + QStringLiteral("/data/Anne.txt"), "notes d'Anne");
        const QString bob = path(sub + QStringLiteral("/data/Bob.txt"));
        // Opening a FIFO with no writer would block. A hang would show as exit -1 after runIn's
        // 30-second wait, so exit 2 proves the tool refused it.
        if (kind == u"fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(bob).constData(), 0600), 0);
        else
            QVERIFY(QFile::link(secret, bob));
        const QString out = sub + QStringLiteral("/sortie.vcf");
        const Run r = run({QStringLiteral("exporter"), sub + QStringLiteral("/data/List.dat"), out});
        QCOMPARE(r.exit, 2);
        QVERIFY2(r.err.contains(QStringLiteral("Bob.txt")), qPrintable(r.err));
        QVERIFY(!r.out.contains(secretBytes));
        // No output file is left behind, and the secret's bytes are unchanged and do not appear on
        // standard output.
        QVERIFY(!QFile::exists(path(out)));
        QCOMPARE(read(sub + QStringLiteral("/secret.txt")), secretBytes);
    }

    void bookOpenElsewhereIsRefused()
    {
        const QByteArray bytes = JoinBook({entry("Martin", "voisin", "01 02 03 04 05")});
        write(QStringLiteral("Ouvert.dat"), bytes);
        write(QStringLiteral("carte.vcf"), Cards);
        // The book stays open through OpenBook for as long as window lives. Meanwhile the tool
        // must refuse with exit 3, naming the book, leaving it unchanged and writing no backup.
        OpenBook window(dir.path() + u'/');
        window.open(path(QStringLiteral("Ouvert.dat")));
        const Run r = run({QStringLiteral("importer"), QStringLiteral("carte.vcf"), QStringLiteral("Ouvert.dat")});
        QCOMPARE(r.exit, 3);
        QVERIFY2(r.err.contains(u"Ouvert.dat"), qPrintable(r.err));
        QCOMPARE(read(QStringLiteral("Ouvert.dat")), bytes);
        QVERIFY(!QFile::exists(path(QStringLiteral("Ouvert.Bak"))));
    }

    // Beside a fuller backup the tool does not answer for the user: it
    // refuses (exit 6, the book and backup untouched) unless told --forcer,
    // and even then the backup keeps every entry it held.
    void fullerBackupIsNotDestroyed_data()
    {
        QTest::addColumn<int>("keep"); // bytes of the whole book kept; -1 none
        QTest::newRow("empty book") << 0;
        // 2000 × 68 / 10 = 13600 bytes kept.
        QTest::newRow("cut to a tenth") << 2000 * 68 / 10;
        // 100 × 70 + 33 = 7033 bytes kept.
        QTest::newRow("cut inside a line") << 100 * 70 + 33;
        QTest::newRow("cut on a line end") << 143360;
    }
    void fullerBackupIsNotDestroyed()
    {
        QFETCH(int, keep);
        QList<QByteArray> lines;
        // 2100 entries with distinct six-digit names, from "Nom 100000" to "Nom 102099".
        for (int i = 0; i < 2100; ++i)
            lines << BuildEntryLine("Nom " + QByteArray::number(100000 + i), "", QByteArray::number(i));
        const QByteArray whole = JoinBook(lines);
        const QByteArray cut = whole.left(keep);
        write(QStringLiteral("Coupe.dat"), cut);
        write(QStringLiteral("Coupe.Bak"), whole);
        write(QStringLiteral("carte.vcf"), Cards);
        const Run refused = run({QStringLiteral("importer"), QStringLiteral("carte.vcf"), QStringLiteral("Coupe.dat")});
        // Exit 6, and the message names --forcer and the backup.
        QCOMPARE(refused.exit, 6);
        QVERIFY2(refused.err.contains(u"--forcer") && refused.err.contains(u"Coupe.Bak"), qPrintable(refused.err));
        // Counts written as the import writes them.
        QVERIFY2(refused.err.contains(u"contient 2\u00A0100 numéro(s)"), qPrintable(refused.err));
        QCOMPARE(read(QStringLiteral("Coupe.dat")), cut);
        QCOMPARE(read(QStringLiteral("Coupe.Bak")), whole);

        const Run forced = run({QStringLiteral("importer"), QStringLiteral("--forcer"), QStringLiteral("carte.vcf"),
                                QStringLiteral("Coupe.dat")});
        QCOMPARE(forced.exit, 0);
        // Even when forced, the backup still holds the whole book, and the book now has the
        // imported cards.
        QCOMPARE(read(QStringLiteral("Coupe.Bak")), whole);
        QVERIFY(read(QStringLiteral("Coupe.dat")).contains("Zo"));
    }

    // An import killed anywhere, the book saved and its notes not yet all
    // written included: the next import of the same file completes the notes
    // from the journal, so the folder ends as a whole import leaves it.
    void killedImportCompletesItsNotes()
    {
        QByteArray vcf;
        // 1500 cards, each with a 300-character note in a letter cycling through a to z and its
        // own four-digit number. This makes the notes slow enough to write that a kill can land
        // among them.
        for (int i = 0; i < 1500; ++i) {
            const QByteArray n = QByteArray::number(i).rightJustified(4, '0');
            vcf += "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Personne " + n + "\r\nN:Personne " + n
                   + ";;;;\r\nTEL;TYPE=CELL:06 12 34 " + n + "\r\nNOTE:" + QByteArray(300, 'a' + char(i % 26))
                   + " fin " + n + "\r\nEND:VCARD\r\n";
        }
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // A fresh folder per run, with its own state folder and the same contacts file.
        const auto folderOf = [&](const QString &name) {
            const QString d = base.path() + u'/' + name;
            QDir().mkpath(d + QStringLiteral("/etat"));
            coresupport::writeFile(d + QStringLiteral("/contacts.vcf"), vcf);
            return d;
        };
        // XDG_STATE_HOME points inside each run's folder, so whatever state the tool keeps there
        // stays apart between runs.
        const auto envFor = [](const QString &d) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_STATE_HOME"), d + QStringLiteral("/etat"));
            return env;
        };
        const QStringList args{QStringLiteral("importer"), QStringLiteral("contacts.vcf"), QStringLiteral("List.dat")};
        const QString tool = QStringLiteral(PARLIVRE_CONTACTS_TOOL);
        const auto notesOf = [](const QString &d) {
            QMap<QString, QByteArray> notes;
            for (const QString &f : QDir(d).entryList({QStringLiteral("*.txt")}, QDir::Files))
                notes.insert(f, coresupport::readFile(d + u'/' + f));
            return notes;
        };

        const QString whole = folderOf(QStringLiteral("entier"));
        QVERIFY(QFileInfo::exists(whole + QStringLiteral("/contacts.vcf")));
        // The reference: one uninterrupted import, whose book and 1500 notes files every killed
        // round must end up matching.
        QCOMPARE(runIn(whole, tool, args, {}, envFor(whole)).exit, 0);
        const QByteArray book = coresupport::readFile(whole + QStringLiteral("/List.dat"));
        const QMap<QString, QByteArray> notes = notesOf(whole);
        QCOMPARE(notes.size(), 1500);

        int betweenBookAndNotes = 0;
        for (int round = 0; round < 12; ++round) {
            const QString d = folderOf(QStringLiteral("tue-%1").arg(round));
            QProcess p;
            p.setWorkingDirectory(d);
            p.setProcessEnvironment(envFor(d));
            p.start(tool, args);
            QVERIFY(p.waitForStarted(30000));
            // Killed as soon as the book is on disk, where the notes are
            // still being written (or, later rounds, a little after).
            const QString saved = d + QStringLiteral("/List.dat");
            // Spins until the book appears or the tool has already ended. Each round then waits
            // round × 2000 yields more before the kill.
            while (!QFileInfo::exists(saved) && p.state() != QProcess::NotRunning)
                QThread::yieldCurrentThread();
            for (int spin = 0; spin < round * 2000; ++spin)
                QThread::yieldCurrentThread();
            ::kill(pid_t(p.processId()), SIGKILL);
            p.waitForFinished(30000);
            // Counts the rounds that caught the moment between the book and its notes; the number
            // is only reported, not checked.
            if (QFileInfo::exists(saved) && notesOf(d).size() < 1500)
                ++betweenBookAndNotes;

            const Run again = runIn(d, tool, args, {}, envFor(d));
            // Either 0 or 4 is accepted, since the book may already hold every line.
            QVERIFY2(again.exit == 0 || again.exit == 4, qPrintable(again.err));
            QCOMPARE(coresupport::readFile(saved), book);
            const QMap<QString, QByteArray> got = notesOf(d);
            QCOMPARE(got.size(), notes.size());
            for (auto it = notes.cbegin(); it != notes.cend(); ++it)
                QVERIFY2(got.value(it.key()) == it.value(), qPrintable(it.key()));
        }
        qInfo("rounds killed between the book and its notes: %d of 12", betweenBookAndNotes);
    }

    // Notes an earlier import left cut or missing, with no journal to
    // complete them (killed by an older version, the journal lost): importing
    // the same file again repairs them and keeps the notes the user changed.
    void reimportRepairsNotes()
    {
        // This local folder hides the member dir, so the test works in a folder of its own.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QByteArray vcf;
        for (const char *n : {"Ana", "Bob", "Eve", "Luc"})
            vcf += QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:") + n + "\r\nTEL:01 23 45 67 89\r\nNOTE:notes de " + n
                   + " qui vont jusqu'au bout\r\nEND:VCARD\r\n";
        coresupport::writeFile(dir.filePath(QStringLiteral("c.vcf")), vcf);
        QDir().mkpath(dir.filePath(QStringLiteral("etat")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("etat")));
        const QStringList args{QStringLiteral("importer"), QStringLiteral("c.vcf"), QStringLiteral("List.dat")};
        const QString tool = QStringLiteral(PARLIVRE_CONTACTS_TOOL);
        QCOMPARE(runIn(dir.path(), tool, args, {}, env).exit, 0);
        const QByteArray book = coresupport::readFile(dir.filePath(QStringLiteral("List.dat")));
        const auto notes = [&](const char *n) { return coresupport::readFile(dir.filePath(QString::fromLatin1(n) + ".txt")); };
        const QByteArray bob = notes("Bob");
        QVERIFY(bob.endsWith("bout"));
        // Ana's notes are cut to a prefix of the full text, Bob's are removed, and Eve's are
        // replaced with text of the user's.
        coresupport::writeFile(dir.filePath(QStringLiteral("Ana.txt")), "notes de A");
        QVERIFY(QFile::remove(dir.filePath(QStringLiteral("Bob.txt"))));
        coresupport::writeFile(dir.filePath(QStringLiteral("Eve.txt")), "changées par moi");

        const Run again = runIn(dir.path(), tool, args, {}, env);
        QVERIFY2(again.exit == 0 || again.exit == 4, qPrintable(again.err));
        QCOMPARE(coresupport::readFile(dir.filePath(QStringLiteral("List.dat"))), book);
        // Ana's cut notes are completed. Her full text equals Bob's with the name changed.
        QCOMPARE(notes("Ana"), QByteArray(bob).replace("Bob", "Ana"));
        QCOMPARE(notes("Bob"), bob);
        // Eve's changed notes stay. The three messages count Ana completed, Bob created and Eve
        // already there.
        QCOMPARE(notes("Eve"), QByteArray("changées par moi"));
        QCOMPARE(notes("Luc"), QByteArray(bob).replace("Bob", "Luc"));
        const QString said = QString::fromUtf8(again.out);
        QVERIFY2(said.contains(QStringLiteral("1 fichier de notes coupé a été complété."))
                     && said.contains(QStringLiteral("1 fichier de notes a été créé."))
                     && said.contains(QStringLiteral("1 fichier de notes existait déjà")),
                 qPrintable(said));
    }

    void fileErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");
        QTest::newRow("missing contacts") << QStringList{QStringLiteral("importer"), QStringLiteral("absent.vcf"),
                                                         QStringLiteral("Nouveau.dat")}
                                          << QStringLiteral("absent.vcf");
        QTest::newRow("broken contacts") << QStringList{QStringLiteral("importer"), QStringLiteral("casse.vcf"),
                                                        QStringLiteral("Nouveau.dat")}
                                         << QStringLiteral("casse.vcf");
        QTest::newRow("missing book to export") << QStringList{QStringLiteral("exporter"), QStringLiteral("Rien.dat")}
                                                << QStringLiteral("Rien.dat");
        QTest::newRow("missing book to list") << QStringList{QStringLiteral("lister"), QStringLiteral("Rien.dat")}
                                              << QStringLiteral("Rien.dat");
    }
    void fileErrors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        // Text before any card and a card never ended make casse.vcf unreadable.
        write(QStringLiteral("casse.vcf"), "Ceci n'est pas une fiche\r\nBEGIN:VCARD\r\nFN:Sans fin\r\nTEL:0102\r\n");
        const Run r = run(args);
        // Every row fails with exit 2 and nothing on standard output. The file is named on
        // standard error, and neither a new book nor a backup is created.
        QCOMPARE(r.exit, 2);
        QVERIFY(r.out.isEmpty());
        QVERIFY2(r.err.contains(named), qPrintable(r.err));
        QVERIFY(!QFile::exists(path(QStringLiteral("Nouveau.dat"))));
        QVERIFY(!QFile::exists(path(QStringLiteral("Nouveau.Bak"))));
    }
};

QTEST_GUILESS_MAIN(TestContactsTool)
#include "tst_contactstool.moc"
