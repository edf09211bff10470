#include "core/interchange/importbook.h"

#include "core/phonebook/openbook.h"

ImportPlan PlanImport(const OpenBook &book, const QString &path)
{
    return FitContacts(book.lines(), ReadContactsFile(path));
}

ImportReport ApplyImport(OpenBook &book, ImportPlan &plan)
{
    if (!plan.lines.isEmpty()) {
        book.assign(book.lines() + plan.lines);
        // The entries are shown at once: their notes go beside the book.
        book.followBookFolder();
    }
    WriteImportedNotes(book.dataDir(), plan);
    return plan.report;
}

ImportReport ImportIntoBook(OpenBook &book, const QString &path)
{
    ImportPlan plan = PlanImport(book, path);
    return ApplyImport(book, plan);
}
