#pragma once
// Importing a contacts file into the open book, in two steps so that the
// window can ask its question between them: plan (reads the file, touches
// nothing), then apply (adds the lines and writes the notes).
#include "core/interchange/bookcontacts.h"

class OpenBook;

// Reads the contacts file at path whole and fits its contacts against the
// book's lines. Throws EFileError (French, naming the file and the line)
// when the file cannot be read: nothing is planned and nothing changes.
ImportPlan PlanImport(const OpenBook &book, const QString &path);

// The same for a contacts file already read (standard input); name names it.
ImportPlan PlanImportData(const OpenBook &book, const QByteArray &bytes, const QString &name);

// Adds the plan's lines to the book as one edit (the list is sorted once)
// and writes the plan's notes into the book's data folder. Returns the
// report, notes included. The book is not saved here: the caller saves it
// as it saves any edit.
ImportReport ApplyImport(OpenBook &book, ImportPlan &plan);

// PlanImport then ApplyImport, without a question.
ImportReport ImportIntoBook(OpenBook &book, const QString &path);
