// Contacts in and out, against loading the same book (read, split, sort):
//   import: a vCard file of N contacts read, fitted into entry lines and put
//           into a book (sorted), as an import into an empty book does;
//   export: the book's entries with their notes gathered from the data folder
//           (one entry in NOTES has notes; 0: none), grouped by person,
//           written as vCard 3.0 (and as CSV).
// Loading is measured three ways: the book as the program saves it (in list
// order, the neighbour check suffices), the same lines shuffled (a book
// made by hand: a full sort, as the imported lines need), and the saved
// book opened as the window opens it (lock, read, list model).
// usage: bench_interchange [entries] [runs] [notes]
#include "benchdata.h"
#include "filesupport.h"
#include "core/notes/notesfolder.h"
#include "core/interchange/bookcontacts.h"
#include "core/interchange/contacts.h"
#include "core/interchange/csv.h"
#include "core/interchange/vcardreader.h"
#include "core/interchange/person.h"
#include "core/interchange/vcardwriter.h"
#include "core/notes/notefile.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/booklist.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

// Processor time of the whole process (all threads), in ms: less disturbed
// than wall time by other programs on a shared machine.
static double cpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Cards as another address book writes them: N, FN, ORG now and then, a
// typed TEL, an e-mail address, an address, a note now and then.
static QByteArray foreignVCards(const QList<QByteArray> &lines)
{
    static const char *types[] = {"CELL", "HOME", "WORK", "VOICE", "FAX,WORK"};
    QByteArray out;
    int i = 0;
    for (const QByteArray &line : lines) {
        const QString name = Cp1252::decode(EntryName(line));
        const qsizetype blank = name.indexOf(u' ');
        const QString given = blank < 0 ? name : name.left(blank);
        const QString family = blank < 0 ? QString() : name.mid(blank + 1);
        QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nN:%1;%2;;;\r\nFN:%3\r\n").arg(family, given, name);
        if (i % 4 == 0)
            card += QStringLiteral("ORG:%1\r\n").arg(Cp1252::decode(EntryRemark(line)));
        card += QStringLiteral("TEL;TYPE=%1:%2\r\n").arg(QLatin1StringView(types[i % 5]),
                                                        Cp1252::decode(EntryNumber(line)));
        card += QStringLiteral("EMAIL;TYPE=INTERNET:contact%1@exemple.fr\r\n").arg(i);
        card += QStringLiteral("ADR;TYPE=HOME:;;%1 rue de la Paix;Lyon;;69002;France\r\n").arg(i % 200);
        if (i % 16 == 0)
            card += QStringLiteral("NOTE:Rappeler avant midi\\, merci.\\nCode : %1\r\n").arg(i);
        card += QStringLiteral("END:VCARD\r\n");
        out += card.toUtf8();
        ++i;
    }
    return out;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? atoi(argv[1]) : 32768;
    const int runs = argc > 2 ? atoi(argv[2]) : 11;
    const int notesEvery = argc > 3 ? atoi(argv[3]) : 16;
    QTemporaryDir dir;
    const QString data = dir.path() + u'/';
    const QString book = data + QStringLiteral("List.dat");

    // Unique lines, in list order, as the program saves a book.
    QList<QByteArray> lines = makeBenchBook(entries);
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    for (int extra = 0; lines.size() < entries; ++extra)
        lines << BuildEntryLine("Unique " + QByteArray::number(extra), "", "1");
    {
        BookList b;
        b.assign(lines);
        lines = b.lines();
    }
    WriteBook(book, lines);
    for (int i = 0; notesEvery > 0 && i < lines.size(); i += notesEvery)
        NotesFolder(data).write(EntryName(lines[i]), QStringLiteral("Rappeler avant midi.\nCode : %1").arg(i));
    const QString shuffledBook = data + QStringLiteral("Shuffled.dat");
    {
        QList<QByteArray> shuffled = lines;
        std::shuffle(shuffled.begin(), shuffled.end(), *QRandomGenerator::global());
        WriteBook(shuffledBook, shuffled);
    }
    const QString vcf = data + QStringLiteral("contacts.vcf");
    WriteWholeFile(vcf, foreignVCards(lines));

    QList<double> cpuLoad, cpuLoadShuffled, cpuImport, cpuExport, opened;
    QList<double> load, loadShuffled, read, fit, sort, import, gather, group, vcard, csv, exportV;
    qsizetype vcardBytes = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        double c0 = cpuMs();
        t.start();
        {
            BookList list;
            BookText text = ReadBook(book);
            list.assign(std::move(text.lines));
            if (list.count() != entries)
                return 1;
        }
        load << t.nsecsElapsed() / 1e6;
        cpuLoad << cpuMs() - c0;
        c0 = cpuMs();
        t.restart();
        {
            BookList list;
            BookText text = ReadBook(shuffledBook);
            list.assign(std::move(text.lines));
        }
        loadShuffled << t.nsecsElapsed() / 1e6;
        cpuLoadShuffled << cpuMs() - c0;
        t.restart();
        {
            OpenBook open(data);
            BookListModel model(open);
            open.open(book);
            for (int i = 0; i < std::min(9, model.count()); ++i)
                (void)model.data(model.index(i), Qt::DisplayRole);
            if (model.count() != entries)
                return 1;
        }
        opened << t.nsecsElapsed() / 1e6;
        c0 = cpuMs();

        t.restart();
        const ContactFile contacts = ReadContactsFile(vcf);
        const double tRead = t.nsecsElapsed() / 1e6;
        const ImportPlan plan = FitContacts({}, contacts);
        const double tFit = t.nsecsElapsed() / 1e6 - tRead;
        BookList list;
        list.assign(plan.lines);
        const double tAll = t.nsecsElapsed() / 1e6;
        if (plan.report.added != entries) {
            std::fprintf(stderr, "import added %d of %d\n", plan.report.added, entries);
            return 1;
        }
        read << tRead;
        fit << tFit;
        sort << tAll - tRead - tFit;
        import << tAll;
        cpuImport << cpuMs() - c0;
        c0 = cpuMs();

        t.restart();
        const QList<Contact> out = ExportContacts(lines, data);
        const double tGather = t.nsecsElapsed() / 1e6;
        const QList<Person> persons = GroupPersons(out, QStringLiteral("List.dat"));
        const double tGroup = t.nsecsElapsed() / 1e6 - tGather;
        const QByteArray v = WriteVCard(persons);
        const double tVCard = t.nsecsElapsed() / 1e6 - tGather - tGroup;
        WriteWholeFile(data + QStringLiteral("export.vcf"), v);
        exportV << t.nsecsElapsed() / 1e6;
        cpuExport << cpuMs() - c0;
        gather << tGather;
        group << tGroup;
        vcard << tVCard;
        vcardBytes = v.size();
        t.restart();
        (void)WriteCsv(out);
        csv << t.nsecsElapsed() / 1e6;
    }
    const double l = median(load), ls = median(loadShuffled);
    std::printf("entries %d, runs %d, notes files %d, vCard in %.1f MB, out %.1f MB\n", entries, runs,
                notesEvery > 0 ? (entries + notesEvery - 1) / notesEvery : 0, QFileInfo(vcf).size() / 1e6,
                vcardBytes / 1e6);
    std::printf("load saved book (ReadBook + BookList::assign) median: %8.2f ms\n", l);
    std::printf("load same lines shuffled                      median: %8.2f ms\n", ls);
    std::printf("saved book opened as the window opens it      median: %8.2f ms\n", median(opened));
    std::printf("import vCard (read+parse %.2f, fit %.2f, sort %.2f) median: %8.2f ms  ratio %.2f / %.2f "
                "(saved / shuffled; target <= 3)\n",
                median(read), median(fit), median(sort), median(import), median(import) / l, median(import) / ls);
    std::printf("export vCard (gather notes %.2f, one person per name %.2f, write %.2f, save) median: %8.2f ms  "
                "ratio %.2f / %.2f\n",
                median(gather), median(group), median(vcard), median(exportV), median(exportV) / l, median(exportV) / ls);
    std::printf("ratios to the book opened as the window opens it: import %.2f, export %.2f\n",
                median(import) / median(opened), median(exportV) / median(opened));
    std::printf("CSV text of the same entries median: %8.2f ms\n", median(csv));
    std::printf("processor time (all threads) medians: load saved %.2f, shuffled %.2f, import %.2f (ratio %.2f / "
                "%.2f), export %.2f (ratio %.2f / %.2f) ms\n",
                median(cpuLoad), median(cpuLoadShuffled), median(cpuImport), median(cpuImport) / median(cpuLoad),
                median(cpuImport) / median(cpuLoadShuffled), median(cpuExport), median(cpuExport) / median(cpuLoad),
                median(cpuExport) / median(cpuLoadShuffled));
    return 0;
}
