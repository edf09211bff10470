#include "core/interchange/importbook.h"

#include "core/interchange/contacts.h"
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
    if (!plan.lines.isEmpty())
        book.assign(book.lines() + plan.lines);
    WriteImportedNotes(book.dataDir(), plan);
    return plan.report;
}

ImportReport ImportIntoBook(OpenBook &book, const QString &path)
{
    ImportPlan plan = PlanImport(book, path);
    return ApplyImport(book, plan);
}
