#pragma once
// Between the book and contacts files: fitting imported contacts into entry
// lines, writing their notes, the French texts that tell the user what was
// done, and gathering the book's entries and notes for export.
#include "core/interchange/contact.h"

#include <QByteArray>
#include <QList>
#include <QString>

class NotesFolder;

// A book holds at most this many entries; an import stops adding there.
constexpr int MaxBookEntries = 32768;

enum class LeftOutReason {
    NoName,       // neither name, nor given or family name, nor organisation
    NumberTooLong,// more than 16 characters once its separators are gone
    Unencodable,  // a name made only of characters without a Windows-1252 byte or closest letter
    BookFull,     // the book already holds MaxBookEntries entries
};

struct LeftOut
{
    QString name;
    QString number;
    LeftOutReason reason;
    QString characters; // the characters that could not be kept (Unencodable)
    int line = 0;       // line of the file where the card or row begins
};

struct ImportReport
{
    int added = 0;
    int duplicates = 0;       // whole line already in the book or earlier in the file
    int withoutNumber = 0;    // cards or rows without a number
    int namesCut = 0;         // names cut to the 22 characters of the name field
    int remarksCut = 0;       // remarks cut to 25 characters
    int numbersCompacted = 0; // numbers that lost their separators to fit 16
    int lettersReplaced = 0;  // entries whose text got closest letters (Cp1252::fold)
    int entriesWithCharactersDropped = 0; // added entries that lost characters without a closest letter
    QString charactersDropped;            // those characters, distinct, in order of appearance
    QStringList extensionsLost;           // "« name » (poste 123)": extensions that did not fit
    QStringList notesMerged;              // names whose notes came from several contacts
    QList<SkippedCard> skippedCards;      // cards or rows that could not be read
    QList<LeftOut> leftOut;   // in file order
    // Filled by WriteImportedNotes.
    int notesWritten = 0;
    int notesKept = 0;            // a notes file of that name was already there
    int notesCompleted = 0;       // a notes file cut short (a killed import) completed
    QString notesCharactersLost;  // characters of notes that had no byte
    QStringList notesFailed;      // French messages, one per notes file not written
};

// The notes text of added entries; name is the name of their notes file
// (ShownName of the line: entries whose names differ after the 20th
// character share one).
struct ImportedNote
{
    QByteArray name;
    QString text;
    // Only entries the book already held bring it: a file that holds it
    // already is no news.
    bool present = false;
};

struct ImportPlan
{
    QList<QByteArray> lines; // the entry lines to add, in file order
    QList<ImportedNote> notes; // one per name, for entries with notes (added or already there)
    ImportReport report;
};

// Fits the contacts into 68-character entry lines for a book that holds
// bookLines; pure, touches no file. Per contact: line breaks and other
// control characters become blanks and the ends are trimmed; characters
// without a Windows-1252 byte become their closest letter (Cp1252::fold), or
// are dropped (named once in charactersDropped); a name with nothing left is
// left out. A number starting with "+" loses the trunk "(0)"; its extension
// ("poste 123", ";ext=123", "x123") is kept as ",,123" when it fits, else
// dropped and named in extensionsLost. A name longer than 22 characters is
// shortened so that its family name stays (see shortName in the .cpp); a
// remark is cut to 25 (both counted); a number longer than 16 loses its
// blanks, dots, hyphens and parentheses, and is left out when still too long
// (digits are never cut); a line already in the book or earlier in the file
// is not added again. The notes of contacts that end with the same notes
// file are merged in file order, a blank line between distinct texts (notesMerged).
// A contact whose line the book already holds brings its notes too, so that
// importing the file again repairs notes that an earlier import, killed
// after its book was saved, left missing or cut short.
// Returns the lines to add, the notes to write and the report.
ImportPlan FitContacts(const QList<QByteArray> &bookLines, const ContactFile &contacts);

// Writes the plan's notes into the notes folder, each as the notes file of its
// name, and records in plan.report what was written. A
// notes file that already exists is never replaced, except one cut short
// (its text a beginning of the imported one), which is completed; one that
// already holds the text of an entry the book had is not counted. A name that cannot name
// a notes file, a link in its place or a failed write is recorded in
// notesFailed and the others go on; nothing is created outside dataDir.
// Characters of the notes without a byte become their closest letter, or are
// dropped and named in notesCharactersLost. Throws nothing.
void WriteImportedNotes(const NotesFolder &notes, ImportPlan &plan);

// What writing one imported notes file did.
enum class NoteWrite { Created, Completed, Same, Kept };
// Creates the notes file of name with text (as the importer stores it,
// folded), or completes one that holds a beginning of text; never replaces
// anything else. Not flushed to the disk: the caller ends its batch with
// notes.sync(). Throws EFileError.
NoteWrite WriteImportedNote(const NotesFolder &notes, const QByteArray &name, const QString &text);

// A count as French writes it: "32 768", a no-break space between groups.
QString FrenchCount(qint64 n);

// "Ajouter %1 entrées de « %2 » au bottin ?" with the file's name (without
// its folder) and the plan's count of lines; "1 entrée" for one. Followed by
// a line for the entries the full book has no room for and one for the
// other cards or numbers that will be left out, when there are any.
QString ImportQuestion(const ImportPlan &plan, const QString &path);

// French text of what an import of the file at path did: what was added,
// what was left out and why, one point a line. Long lists of entries left
// out are shortened.
QString ImportSummary(const QString &path, const ImportReport &report);

// The notes of an entry: its notes file in dataDir read and decoded from
// Windows-1252, lines separated by '\n'. *exists tells whether the file is
// there (an empty file counts). Throws EFileError when it exists but cannot
// be read; returns "" when there is none.
QString EntryNotes(const QString &dataDir, const QByteArray &line, bool *exists = nullptr);

// The entries of a book as contacts for WriteVCard or WriteCsv: name, remark
// and number read from each line, the notes from dataDir (bytes of a notes
// file that are no text, NUL or undefined, dropped). Lines whose name is
// empty are left out (counted in *skipped). Throws EFileError when a notes
// file cannot be read.
QList<Contact> ExportContacts(const QList<QByteArray> &lines, const QString &dataDir, int *skipped = nullptr);

enum class ExportFormat { VCard30, VCard40, Csv };

// The book's lines (with their notes from dataDir) as a contacts file: vCard
// (one card per person, UIDs from bookName, the book's file name) or CSV
// (WriteCsv, after a UTF-8 byte order mark when csvByteOrderMark: what
// spreadsheets on Windows need to read UTF-8). Lines without a name are left
// out and counted in *skipped. Throws EFileError when a notes file cannot be
// read.
QByteArray ExportBook(const QList<QByteArray> &lines, const QString &dataDir, const QString &bookName,
                      ExportFormat format, bool csvByteOrderMark = true, int *skipped = nullptr);
