// The process the signal test ends: the main window as the program builds
// it, with an entry typed, and termination signals handled as the program
// handles them (tst_dataloss sends SIGTERM and waits for the process to end).
//
//   signalwindow MODE FOLDER
//     opens FOLDER/List.dat; MODE says what else holds the close:
//       changed   another program appended a line to the book before the entry
//       nul       the book holds a NUL byte (its warning answered at start)
//       question  a delete question is open when the signal comes
//     prints "ready" once the window is in that state.
#include "core/phonebook/entryline.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "ui/app/appsetup.h"
#include "ui/app/dial.h"
#include "ui/platform/termination.h"
#include "testsupport.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void ready()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SetupApplication(app);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString mode = args[1], folder = args[2] + u'/';
    // The start's own boxes (the NUL warning) are answered as a user would.
    QTimer answerStart;
    answerStart.setInterval(20);
    QObject::connect(&answerStart, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->accept();
    });
    answerStart.start();
    auto *form = new TMainForm({QStringLiteral("List.dat")}, folder);
    answerStart.stop();
    form->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(form, &QObject::destroyed, &app, &QCoreApplication::quit);
    OnTerminationSignal(form, [form] { CloseForSignal(form); });
    form->show();

    OpenBook &book = testsupport::ctl<BookListModel>(form, "Model")->book();
    if (mode == u"changed") {
        QFile f(folder + QStringLiteral("List.dat"));
        if (!f.open(QIODevice::Append))
            return 3;
        f.write(BuildEntryLine("Autre programme", "ajout", "0700000000") + "\r\n");
    }
    book.add(BuildEntryLine("Zoe Signal", "tapee", "0600000000"));
    if (mode == u"question") {
        // Ready once the question is up, from inside its loop.
        QTimer whenAsked;
        whenAsked.setInterval(20);
        QObject::connect(&whenAsked, &QTimer::timeout, [&] {
            if (QApplication::activeModalWidget()) {
                whenAsked.stop();
                ready();
            }
        });
        QTimer::singleShot(0, form, [form, &whenAsked] {
            whenAsked.start();
            form->SetItemIndex(0);
            testsupport::ctl<QPushButton>(form, "BtnDelete")->click();
        });
        return app.exec();
    }
    // The automatic save has tried (and, book changed or damaged, not
    // written the book) before the signal.
    book.flushAutoSave();
    ready();
    return app.exec();
}
