// The automatic save on a large book, in process, core only: one edit then
// the save the timer would run (flushAutoSave), in a writable folder, in a
// read-only folder (recovery copy, then the book rewritten in place) and
// when the book cannot be written (the recovery copy alone). The save runs
// on the window's thread: its time is how long typing waits once a burst of
// edits ends. Also the edit itself (add) for comparison. Medians in
// milliseconds of wall-clock time and of the thread's CPU time.
//
//   bench_autosave [entries...]     (default: 32768 100000)
#include "core/phonebook/bookfile.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

double cpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Figure
{
    double wall = 0, cpu = 0;
};

Figure median(int runs, const std::function<void(int)> &timed)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = cpuMs();
        timed(i);
        cpu.push_back(cpuMs() - c0);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

QList<QByteArray> book(int n)
{
    QList<QByteArray> lines;
    lines.reserve(n);
    for (int i = 0; i < n; ++i)
        lines << BuildEntryLine("Nom " + QByteArray::number(1000000 + i), "remarque",
                                "01 23 " + QByteArray::number(100000 + i));
    return lines;
}

void run(int entries, const char *caseName, int mode)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/List.dat");
    WriteBook(path, book(entries));
    if (mode == 2)
        ::chmod(QFile::encodeName(path).constData(), 0444);
    if (mode >= 1)
        ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    OpenBook open(dir.path() + u'/');
    open.open(path);
    open.setAutoSave(500);
    const Figure add = median(15, [&](int i) { open.add(BuildEntryLine("Ajout " + QByteArray::number(i), "", "1")); });
    open.flushAutoSave();
    const Figure save = median(15, [&](int i) {
        open.add(BuildEntryLine("Autre " + QByteArray::number(i), "", "2"));
        open.flushAutoSave();
    });
    std::printf("%7d entries, %-32s add %6.2f ms (cpu %6.2f)   edit + automatic save %7.1f ms (cpu %6.1f)%s\n",
                entries, caseName, add.wall, add.cpu, save.wall, save.cpu,
                open.autoSaveError().isEmpty() ? "" : "  [failed, kept in the recovery copy]");
    open.setAutoSave(0);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
    ::chmod(QFile::encodeName(path).constData(), 0644);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {32768, 100000};
    for (int n : sizes) {
        run(n, "writable folder", 0);
        run(n, "read-only folder (in place)", 1);
        run(n, "read-only book (recovery copy)", 2);
    }
    return 0;
}
