/*
 * Carries an import through its steps against the open book: a plan fits the file's contacts to
 * the book's lines, apply adds them and journals their notes in the state folder, and finish
 * writes the notes once the book is saved, then drops the journal. That journal is the state
 * shared between the steps and across runs: CompletePendingImport replays it after an interrupted
 * save, writing only the notes whose names the book holds.
 */
#include "core/interchange/importbook.h"

#include "core/interchange/contacts.h"
#include "core/notes/notesfolder.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/files/paths.h"
#include "core/phonebook/openbook.h"
#include "core/phonebook/statefolder.h"

#include <QSet>

namespace {

// Writes one record per note: the percent-encoded name, a tab, the percent-encoded UTF-8 text and
// a newline. The encoding keeps tabs and line breaks inside a name or text from splitting a
// record, which CompletePendingImport relies on when it splits on both.
QByteArray journalOf(const ImportPlan &plan)
{
    QByteArray data;
    for (const ImportedNote &note : plan.notes)
        data += note.name.toPercentEncoding() + '\t' + note.text.toUtf8().toPercentEncoding() + '\n';
    return data;
}

} // namespace

ImportPlan PlanImport(const OpenBook &book, const QString &path)
{
    return FitContacts(book.lines(), ReadContactsFile(path));
}

ImportPlan PlanImportData(const OpenBook &book, const QByteArray &bytes, const QString &name)
{
    return FitContacts(book.lines(), ReadContactsData(bytes, name));
}

ImportReport ApplyImport(OpenBook &book, ImportPlan &plan, const QString &savedAs)
{
    // An empty plan leaves the book and the state folder untouched and only returns the report.
    if (!plan.lines.isEmpty()) {
        // The notes are kept before the book can be saved with their entries,
        // under the name the book will be saved as.
        if (!plan.notes.isEmpty())
            StateFolder::writeImportJournal(savedAs.isEmpty() ? book.file() : savedAs, journalOf(plan));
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
    // The journal is not removed on this path, so CompletePendingImport can still find these notes
    // later.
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
    StateFolder::removeImportJournal(book.file());
    return plan.report;
}

int CompletePendingImport(const OpenBook &book)
{
    const std::optional<QByteArray> journal = StateFolder::readImportJournal(book.file());
    if (!journal)
        return 0;
    // Names are compared trimmed on both sides, so spaces around a name in the line or in the
    // journal do not hide a match.
    QSet<QByteArray> names;
    for (const QByteArray &line : book.lines())
        names.insert(ShownName(line).trimmed());
    const NotesFolder notes(DirectoryPart(book.file()));
    int written = 0;
    for (const QByteArray &record : journal->split('\n')) {
        const qsizetype tab = record.indexOf('\t');
        // This skips the empty piece after the final newline and any record without a tab.
        if (tab < 0)
            continue;
        const QByteArray name = QByteArray::fromPercentEncoding(record.left(tab));
        if (!names.contains(name.trimmed()))
            continue; // the book was not saved with this entry
        QString text = QString::fromUtf8(QByteArray::fromPercentEncoding(record.mid(tab + 1)));
        // As WriteImportedNotes stores it.
        text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
        text = Cp1252::fold(text);
        // A note that fails to write is skipped, so the others are still written and the journal
        // is still removed.
        try {
            const NoteWrite done = WriteImportedNote(notes, name, text);
            // The bool adds 0 or 1; any other outcome of WriteImportedNote is not counted.
            written += done == NoteWrite::Created || done == NoteWrite::Completed;
        } catch (const Exception &) {
        }
    }
    notes.sync();
    StateFolder::removeImportJournal(book.file());
    return written;
}
