// Loading a 32,768-entry book (read, split, sort, fill the model), against
// `LC_ALL=fr_FR.UTF-8 sort -f` on the same lines in UTF-8, in the same run.
// usage: bench_load [entries] [runs] [sorted]
#include "benchdata.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/listmodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

static double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? atoi(argv[1]) : 32768;
    const int runs = argc > 2 ? atoi(argv[2]) : 11;
    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("List.dat"));
    const QString utf8 = dir.filePath(QStringLiteral("list-utf8.txt"));
    // Shuffled: a book made by hand. "sorted" as a second argument measures a
    // book as the program saves it, in list order.
    const bool presorted = argc > 3 && QByteArray(argv[3]) == "sorted";
    QList<QByteArray> lines = makeBenchBook(entries);
    if (presorted) {
        BookList b;
        b.assign(lines);
        lines = b.lines();
    } else {
        std::shuffle(lines.begin(), lines.end(), *QRandomGenerator::global());
    }
    WriteBook(book, lines);
    {
        QFile f(utf8);
        f.open(QIODevice::WriteOnly);
        for (const QByteArray &l : lines)
            f.write(Cp1252::decode(l).toUtf8() + '\n');
    }

    QList<double> load, sortf;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        OpenBook open(dir.path() + u'/');
        BookListModel model(open);
        open.open(book);
        // Decoding for display happens per visible row; count one screenful.
        for (int i = 0; i < std::min(9, model.count()); ++i)
            (void)model.data(model.index(i), Qt::DisplayRole);
        load << t.nsecsElapsed() / 1e6;
        if (model.count() != entries)
            return 1;

        QProcess sort;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("fr_FR.UTF-8"));
        sort.setProcessEnvironment(env);
        sort.setStandardOutputFile(QProcess::nullDevice());
        t.restart();
        sort.start(QStringLiteral("sort"), {QStringLiteral("-f"), utf8});
        sort.waitForFinished(-1);
        sortf << t.nsecsElapsed() / 1e6;
    }
    const double l = median(load), s = median(sortf);
    std::printf("entries %d, runs %d, %s input\nload (read+split+sort+model) median: %.2f ms\n"
                "sort -f (fr_FR.UTF-8) median:       %.2f ms\nratio load/sort: %.3f (target <= 0.5)\n",
                entries, runs, presorted ? "sorted" : "shuffled", l, s, l / s);
    return 0;
}
