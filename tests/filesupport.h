#pragma once
// A whole book or notes file read or written in one call, for tests and
// benchmarks that set files up or look at them; the program itself goes
// through OpenBook and NotesFolder.
#include "core/notes/notefile.h"
#include "core/phonebook/bookfile.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The lines of the book at path. Throws EFileError.
inline BookText ReadBook(const QString &path)
{
    return SplitBook(ReadWholeFile(path));
}

// Replaces the book at path with lines, as one step. Throws EFileError.
inline void WriteBook(const QString &path, const QList<QByteArray> &lines)
{
    WriteWholeFile(path, JoinBook(lines));
}

// The text of the notes file at path. Throws EFileError.
inline QString ReadNotes(const QString &path)
{
    return NotesText(ReadWholeFile(path));
}

// Replaces (or creates) the notes file at path with text, as one step.
// Throws Exception for text that cannot be stored, EFileError when the file
// cannot be written.
inline void WriteNotes(const QString &path, const QString &text)
{
    WriteWholeFile(path, NotesBytes(text));
}
