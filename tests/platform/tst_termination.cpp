// Termination signals reach every registered handler from the event loop:
// a second registration neither freezes the loop nor steals the signal, a
// handler whose context is gone is skipped, and the signal handler leaves
// errno as it found it.
#include "ui/platform/termination.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <memory>

class TestTermination : public QObject
{
    Q_OBJECT

private slots:
    void everyHandlerRunsAndTheLoopGoesOn()
    {
        QObject first, second;
        auto gone = std::make_unique<QObject>();
        int firstRuns = 0, secondRuns = 0, goneRuns = 0;
        OnTerminationSignal(&first, [&] { ++firstRuns; });
        OnTerminationSignal(gone.get(), [&] { ++goneRuns; });
        OnTerminationSignal(&second, [&] { ++secondRuns; });
        gone.reset();

        ::raise(SIGTERM);
        QTRY_COMPARE(secondRuns, 1);
        QCOMPARE(firstRuns, 1);
        QCOMPARE(goneRuns, 0);

        // The loop still turns: a queued call runs, and a later signal
        // reaches both handlers again.
        bool queued = false;
        QMetaObject::invokeMethod(this, [&] { queued = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(queued);
        ::raise(SIGHUP);
        QTRY_COMPARE(firstRuns, 2);
        QTRY_COMPARE(secondRuns, 2);
    }

    void errnoIsKept()
    {
        QObject context;
        int runs = 0;
        OnTerminationSignal(&context, [&] { ++runs; });
        // Enough signals to fill the pipe, so that the handler's own write
        // fails: the code interrupted still sees its errno.
        for (int i = 0; i < 20000; ++i) {
            errno = EDOM;
            ::raise(SIGINT); // delivered before raise returns
            if (errno != EDOM)
                QFAIL(qPrintable(QStringLiteral("errno changed by signal %1").arg(i)));
        }
        // All of them are read at once: the handlers run, then the loop goes on.
        QTRY_VERIFY(runs >= 1);
        bool queued = false;
        QMetaObject::invokeMethod(this, [&] { queued = true; }, Qt::QueuedConnection);
        QTRY_VERIFY(queued);
    }
};

QTEST_GUILESS_MAIN(TestTermination)
#include "tst_termination.moc"
