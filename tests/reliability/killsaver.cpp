// The process the kill test kills: a core-only program that works on a book
// as the main window does, so that SIGKILL lands on the real save path and
// not on a fork of the test.
//
//   killsaver save BOOK ENTRIES SAVES
//     opens BOOK, prints "go", then saves it as closing does, alternating
//     between versions 2 and 1 (SAVES times, forever when < 0) and exits 0.
//   killsaver edit BOOK COUNT [FIRST]
//     opens BOOK with automatic saving on, adds COUNT entries one by one
//     (KillEditLine(FIRST) on, 0 by default) with the event loop running,
//     prints "added" and waits to be killed.
#include "killbooks.h"
#include "core/phonebook/openbook.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    const QString mode = args[1], book = args[2];
    OpenBook open(QString(book).left(book.lastIndexOf(u'/') + 1));
    try {
        open.open(book);
    } catch (...) {
        return 3;
    }
    if (mode == u"save" && args.size() >= 5) {
        const int entries = args[3].toInt(), saves = args[4].toInt();
        const QList<QByteArray> versions[2] = {KillBookLines(entries, 2), KillBookLines(entries, 1)};
        std::fputs("go\n", stdout);
        std::fflush(stdout);
        try {
            for (int i = 0; saves < 0 || i < saves; ++i) {
                open.assign(versions[i % 2]);
                try {
                    open.save(OpenBook::SaveKind::Closing);
                } catch (const EFileError &) {
                    // A read-only folder without a backup: the book is
                    // written, only its backup could not be made.
                    if (open.hasUnsavedEdits())
                        throw;
                }
            }
        } catch (...) {
            return 4;
        }
        return 0;
    }
    if (mode == u"edit") {
        const int count = args[3].toInt(), first = args.value(4).toInt();
        open.setAutoSave(500);
        int added = 0;
        QTimer step;
        step.setInterval(20);
        QObject::connect(&step, &QTimer::timeout, [&] {
            open.add(KillEditLine(first + added));
            if (++added == count) {
                step.stop();
                std::fputs("added\n", stdout);
                std::fflush(stdout);
            }
        });
        step.start();
        return app.exec();
    }
    return 2;
}
