// ClosePhoneDialer on a real X server with 30 other top-level windows, and a
// full repaint of the visible rows of a 32,768-entry book with it included.
// Run under X11, e.g.:
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb ./bench_closephonedialer [calls]
#include "ui/app/dial.h"
#include "ui/app/appsetup.h"
#include "benchdata.h"
#include "core/dialer/tapidial.h"
#include "core/phonebook/bookfile.h"
#include "core/dialer/windowcloser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Stats
{
    double median, p90;
};

// Sorts its own copy of the samples and picks the elements at one half and nine tenths of the
// count: with 2000 samples these are indices 1000 and 1800.
Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10]};
}

// Calls f the given number of times and times each call on its own, turning the nanosecond count
// into microseconds.
template <typename F>
Stats timeEach(int runs, F &&f)
{
    std::vector<double> us;
    us.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        us.push_back(t.nsecsElapsed() / 1e3);
    }
    return stats(std::move(us));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SetupApplication(app);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        std::fprintf(stderr, "warning: platform %s, not xcb: the window search does nothing\n",
                     qPrintable(QGuiApplication::platformName()));
    // 2000 calls unless an argument is given; std::atoi turns an argument that is not a number
    // into 0.
    const int calls = argc > 1 ? std::atoi(argv[1]) : 2000;

    // Thirty shown top-level windows give the window search something to walk through. The
    // unique_ptr owners keep them open until main returns.
    std::vector<std::unique_ptr<QWidget>> others;
    for (int i = 0; i < 30; ++i) {
        auto w = std::make_unique<QWidget>();
        w->setWindowTitle(QStringLiteral("Fenêtre %1").arg(i));
        w->setGeometry(20 * i, 10 * i, 160, 80);
        w->show();
        others.push_back(std::move(w));
    }
    // Waiting for each window to be exposed means the server knows every window before the first
    // timed call.
    for (auto &w : others)
        (void)QTest::qWaitForWindowExposed(w.get());

    // A dialer of its own with the system window closer. No dialer window exists, so each call
    // searches the windows and finds nothing.
    TVLTAPIDialer dialer;
    dialer.SetWindowCloser(CreateSystemWindowCloser());
    const Stats close = timeEach(calls, [&] { dialer.ClosePhoneDialer(); });
    std::printf("ClosePhoneDialer, 30 other windows, no dialer window: median %.1f us, p90 %.1f us (%d calls)\n",
                close.median, close.p90, calls);

    // The dearer case: another window has been retitled since the last call,
    // so the windows and titles are read again.
    auto *x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    std::vector<double> changed;
    // Runs only when the X11 native interface is there, for a quarter of the calls (500 by
    // default), retitling the thirty windows in turn by the modulo. processEvents lets Qt pass the
    // new title to the server.
    for (int i = 0; x11 && i < calls / 4; ++i) {
        others[size_t(i) % others.size()]->setWindowTitle(QStringLiteral("Fenêtre changée %1").arg(i));
        QCoreApplication::processEvents();
        // Make sure the server has the new title before the timed call.
        std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
        QElapsedTimer t;
        t.start();
        dialer.ClosePhoneDialer();
        changed.push_back(t.nsecsElapsed() / 1e3);
    }
    // Stays empty off xcb or when calls is below 4, and then nothing is printed.
    if (!changed.empty()) {
        const Stats after = stats(changed);
        std::printf("ClosePhoneDialer right after another window changed its title: median %.1f us, p90 %.1f us\n",
                    after.median, after.p90);
    }

    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("List.dat"));
    WriteBook(book, makeBenchBook(32768));
    // The main window on the temporary data folder, which holds the 32,768-entry book.
    TMainForm form({}, dir.path() + u'/');
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    // Selecting entry 16000 moves the list into the middle of the book, so that each repaint draws
    // a screenful of rows.
    form.SetItemIndex(16000);
    QCoreApplication::processEvents();
    QWidget *viewport = form.findChild<QListView *>(QStringLiteral("ListBox"))->viewport();
    // A tenth of the calls, but at least 50: 200 repaints with the default 2000 calls.
    const int repaints = std::max(50, calls / 10);
    const Stats withCloser = timeEach(repaints, [&] { viewport->repaint(); });
    // Taking away the window closer of the form's own dialer gives the figure without the search,
    // on the same rows.
    form.findChild<TVLTAPIDialer *>(QStringLiteral("VLTAPIDialer"))->SetWindowCloser(nullptr);
    const Stats without = timeEach(repaints, [&] { viewport->repaint(); });
    std::printf("Full repaint of the visible rows, 32,768 entries: median %.1f us, p90 %.1f us with the window search; "
                "median %.1f us without (%d repaints)\n",
                withCloser.median, withCloser.p90, without.median, repaints);
    return 0;
}
