#pragma once
// Importing a contacts file into the open book, in steps so that the window
// can ask its question between them: plan (reads the file, touches nothing),
// apply (adds the lines), then, once the book is saved, finish (writes the
// notes).
#include "core/interchange/bookcontacts.h"

class OpenBook;

// Reads the contacts file at path whole and fits its contacts against the
// book's lines. Throws EFileError (French, naming the file and the line)
// when the file cannot be read: nothing is planned and nothing changes.
ImportPlan PlanImport(const OpenBook &book, const QString &path);

// The same for a contacts file already read (standard input); name names it.
ImportPlan PlanImportData(const OpenBook &book, const QByteArray &bytes, const QString &name);

// Adds the plan's lines to the book as one edit (the list is sorted once).
// Returns the report. The book is not saved here, and no notes file is
// written: the caller saves the book, then calls FinishImport.
// savedAs: the file a book not yet on disk will be saved as (the tool's
// new book), which names the journal of the notes.
ImportReport ApplyImport(OpenBook &book, ImportPlan &plan, const QString &savedAs = QString());

// Writes the plan's notes into the book's data folder, but only when the
// book holds no unsaved edit: notes files written before their entries are
// on disk would be left behind by a failed save, a quit without saving or a
// kill, and would attach to any later entry of that name. Otherwise writes
// nothing and says so in the report's notesFailed. Returns the report.
ImportReport FinishImport(OpenBook &book, ImportPlan &plan);

// Before the book holding an import's entries is saved, its notes are kept
// in a journal in the state folder (ApplyImport does it); FinishImport
// removes it. A kill between the book and its notes leaves the journal: this
// writes the notes whose entries the book holds (never replacing notes
// already there, except a file cut short that the journal's text continues)
// and removes it. Called at start and before an import. Returns how many
// notes files it wrote.
int CompletePendingImport(const OpenBook &book);
