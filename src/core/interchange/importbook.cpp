#include "core/interchange/importbook.h"

#include "core/interchange/contacts.h"
#include "core/notes/notesfolder.h"
#include "core/phonebook/openbook.h"

ImportPlan PlanImport(const OpenBook &book, const QString &path)
{
    return FitContacts(book.lines(), ReadContactsFile(path));
}

ImportPlan PlanImportData(const OpenBook &book, const QByteArray &bytes, const QString &name)
{
    return FitContacts(book.lines(), ReadContactsData(bytes, name));
}

ImportReport ApplyImport(OpenBook &book, ImportPlan &plan)
{
    if (!plan.lines.isEmpty()) {
        book.assign(book.lines() + plan.lines);
        // The entries are shown at once: their notes go beside the book.
        book.followBookFolder();
    }
    return plan.report;
}

ImportReport FinishImport(OpenBook &book, ImportPlan &plan)
{
    if (plan.notes.isEmpty())
        return plan.report;
    if (book.hasUnsavedEdits()) {
        plan.report.notesFailed
            << (plan.notes.size() == 1
                    ? QStringLiteral("les notes de 1 contact ne sont pas écrites, car les entrées ajoutées ne sont "
                                     "pas encore enregistrées dans le bottin")
                    : QStringLiteral("les notes de %1 contacts ne sont pas écrites, car les entrées ajoutées ne "
                                     "sont pas encore enregistrées dans le bottin")
                          .arg(plan.notes.size()));
        return plan.report;
    }
    WriteImportedNotes(NotesFolder(book.dataDir()), plan);
    return plan.report;
}
