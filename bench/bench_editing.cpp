// Editing on a large book, in process: one Add, one Delete (the work after
// the question, and with the question answered), one Modify second click,
// and one full repaint of the visible rows with their notes-file tests.
// Prints medians in microseconds of the thread's CPU time (wall-clock time in
// brackets: on a busy machine it also counts waiting for a core). Run with
// QT_QPA_PLATFORM=offscreen.
//
//   bench_editing [entries...]     (default: 32768 100000)
#include "ui/app/dial.h"
#include "ui/app/appsetup.h"
#include "benchdata.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/listmodel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Four rounds of processEvents let the work an edit posts (queued events, zero-time timers) run
// before the next step.
void settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// CPU time of this thread only, in microseconds, so time spent waiting for a core does not count.
double cpuMicros()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e6 + ts.tv_nsec / 1e3;
}

struct Figure
{
    double cpu = 0;
    double wall = 0;
};

// Medians of runs of timed(), each preceded by an untimed prepare() and
// followed by an untimed restore().
Figure median(int runs, const std::function<void()> &prepare, const std::function<void()> &timed,
              const std::function<void()> &restore)
{
    // Only timed() is measured. With 41 runs the median is the element at index 20 of each sorted
    // list.
    std::vector<double> cpu, wall;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const double c0 = cpuMicros();
        const auto t0 = Clock::now();
        timed();
        const auto t1 = Clock::now();
        const double c1 = cpuMicros();
        restore();
        cpu.push_back(c1 - c0);
        wall.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    return {cpu[cpu.size() / 2], wall[wall.size() / 2]};
}

// Gives for example "123 us [130]": CPU time with no decimals, then wall-clock time in brackets.
QByteArray text(const Figure &f)
{
    return QByteArray::number(f.cpu, 'f', 0) + " us [" + QByteArray::number(f.wall, 'f', 0) + "]";
}

// Arms a zero-time timer that clicks the "Oui" button of the active modal dialog, after taking the
// mnemonic ampersand out of the label. If no dialog is up yet, it arms itself again, so it keeps
// trying until the question shows. It must be called before the click that asks, since the
// dialog's own event loop is what runs the timer.
void answerYes()
{
    QTimer::singleShot(0, qApp, [] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w) {
            answerYes();
            return;
        }
        for (auto *b : w->findChildren<QAbstractButton *>())
            if (b->text().remove(u'&') == u"Oui") {
                b->click();
                return;
            }
    });
}

void run(int entries)
{
    QTemporaryDir dir;
    const QString book = dir.path() + QStringLiteral("/List.dat");
    QList<QByteArray> lines = makeBenchBook(entries);
    WriteBook(book, lines);
    // Some entries have notes, so the lamps test both outcomes.
    for (int i = 0; i < entries; i += 3)
        QFile(dir.path() + u'/' + Cp1252::decode(EntryName(lines.at(i))) + QStringLiteral(".txt")).open(QIODevice::WriteOnly);

    TMainForm form({}, dir.path() + u'/');
    auto *list = form.findChild<QListView *>(QStringLiteral("ListBox"));
    auto *model = static_cast<BookListModel *>(list->model());
    auto *editName = form.findChild<QLineEdit *>(QStringLiteral("EditName"));
    auto *editRemark = form.findChild<QLineEdit *>(QStringLiteral("EditRemark"));
    auto *editNumber = form.findChild<QLineEdit *>(QStringLiteral("EditNumber"));
    form.show();
    settle();
    const int runs = 41;
    const int middle = entries / 2;

    const Figure add = median(
        runs,
        [&] {
            // The name holds the middle index, which puts the new entry in the middle of the list.
            editName->setText(QStringLiteral("Martin Zz%1").arg(middle));
            editRemark->setText(QStringLiteral("ajouté"));
            editNumber->setText(QStringLiteral("01 23 45 67"));
        },
        [&] { form.BtnAddClick(); },
        [&] {
            // Takes the new entry out again through the current row, which relies on Add leaving
            // that entry selected.
            const int row = form.ItemIndex();
            model->book().removeAt(row);
            settle();
        });

    QByteArray original;
    const Figure modify = median(
        runs,
        [&] {
            form.SetItemIndex(middle);
            // Kept so that the restore step can put the unmodified line back.
            original = model->line(middle);
            editName->clear();
            form.BtnModifClick(); // the first click loads the entry
            editName->setText(QStringLiteral("Zz renommé"));
            editRemark->setText(QStringLiteral("modifié"));
            editNumber->setText(QStringLiteral("02"));
        },
        [&] { form.BtnModifClick(); },
        [&] {
            // Removes the modified entry (still selected) and adds the original again, so each run
            // starts from the same book.
            model->book().removeAt(form.ItemIndex());
            model->book().add(original);
            settle();
        });

    QByteArray removed;
    const Figure del = median(
        runs,
        [&] {
            // DeleteEntryAt is timed directly, without the question, as the work done once it is
            // answered.
            form.SetItemIndex(middle);
            removed = model->line(middle);
        },
        [&] { form.DeleteEntryAt(middle); },
        [&] {
            model->book().add(removed);
            settle();
        });

    // Only 11 runs here, since each one goes through the modal question that answerYes answers.
    const Figure delAsked = median(
        11,
        [&] {
            form.SetItemIndex(middle);
            removed = model->line(middle);
            answerYes();
        },
        [&] { form.BtnDeleteClick(); },
        [&] {
            model->book().add(removed);
            // Gives the focus back to the main window once the dialog has closed.
            form.activateWindow();
            settle();
        });

    form.SetItemIndex(middle);
    settle();
    const Figure paint = median(
        runs, [] {}, [&] { list->viewport()->repaint(); }, [] {});
    // Counts rows as 20 pixels tall, plus one for a partly shown row: a 400-pixel viewport gives
    // 21.
    const int visible = list->viewport()->height() / 20 + 1;

    std::printf("%7d entries: Add %s, Delete %s (with the question answered %s), Modify second click %s, "
                "repaint of %d visible rows %s\n",
                entries, text(add).constData(), text(del).constData(), text(delAsked).constData(),
                text(modify).constData(), visible, text(paint).constData());
    // Printed at once, before the next and larger size starts.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetupApplication(app);
    // toInt gives 0 for an argument that is not a number, so such arguments and non-positive ones
    // are skipped.
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        if (const int n = QByteArray(argv[i]).toInt(); n > 0)
            sizes << n;
    if (sizes.isEmpty())
        sizes = {32768, 100000};
    for (int n : sizes)
        run(n);
    return 0;
}
