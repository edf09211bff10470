#include "ui/interchange/importcommands.h"

#include "core/interchange/importbook.h"
#include "core/phonebook/openbook.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <optional>

QStringList ContactsFilesOf(const QMimeData *mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && IsContactsFileName(url.toLocalFile()))
            files.append(url.toLocalFile());
    }
    return files;
}

bool ImportContactsFiles(QWidget *parent, OpenBook &book, const QStringList &paths)
{
    bool added = false;
    for (const QString &path : paths) {
        std::optional<ImportPlan> plan;
        if (!Guard([&] { plan = PlanImport(book, path); }))
            continue;
        if (!plan->lines.isEmpty()
            && ConfirmYesNo(parent, ImportQuestion(int(plan->lines.size()), path)) != Answer::Yes)
            continue;
        ApplyImport(book, *plan);
        // The notes files only once their entries are on disk; a failed
        // save is shown, and the summary says the notes are not written.
        if (!plan->notes.isEmpty())
            Guard([&] { book.save(OpenBook::SaveKind::Auto); });
        const ImportReport report = FinishImport(book, *plan);
        added = added || report.added > 0;
        ShowInformation(parent, ImportSummary(path, report));
    }
    return added;
}

QStringList ContactsFileArguments(const QString &dataDir, const QStringList &args)
{
    QStringList files;
    for (const QString &arg : args) {
        if (IsContactsFileName(arg))
            files.append(QFileInfo(arg).isAbsolute() ? arg : dataDir + arg);
    }
    return files;
}
