#pragma once
// Editing commands: add, modify (the second click of "Modifier") and delete
// an entry of the open book together with its notes file. The main window
// forwards its buttons here and keeps only what shows (fields, colours,
// focus, buttons); another front end gets the same rules.
#include <QByteArray>
#include <QString>

class NotesFolder;
class OpenBook;

// The three fields of an entry, as Windows-1252 bytes.
struct EntryFields
{
    QByteArray name;
    QByteArray remark;
    QByteArray number;
    bool operator==(const EntryFields &) const = default;
};

// The fields of line, whole, as its reading windows give them (name up to
// 20 bytes, remark up to 27, number up to 19).
EntryFields ReadFields(const QByteArray &line);
// What the first click of "Modifier" shows: the fields whole, even past
// what typing may put in them (20, 25 and 16 characters).
EntryFields ShownFields(const QByteArray &line);
// A line that reads back as fields: the usual 68-byte layout, with a remark
// over 25 bytes moved left so that it ends at byte 49 and a number over 16
// bytes reaching left into bytes 50 to 52. Longer fields are laid out as
// BuildEntryLine does.
QByteArray LayOutEntry(const EntryFields &fields);

// What the window does after a command.
struct EditResult
{
    // False when nothing was changed (an empty name to add, no entry at the
    // position to delete).
    bool changed = false;
    // The row to select afterwards; -1 for none.
    int select = -1;
    // French, to show when not empty: a notes file could not follow its
    // entry (the edit itself is done).
    QString message;
};

// Adds the typed fields as a new entry, unless the name field is empty.
// Selects the first entry of that name (an older equal name comes first).
EditResult AddEntry(OpenBook &book, const EntryFields &typed);

// The second click of "Modifier": the entry at row (none when row is -1: the
// fields are then added) is replaced by the typed fields. firstLine is the
// line the first click read ("" when there was none). When row still holds
// that line, a field the user left as shown keeps its whole value as read (a
// 27-byte remark, a 19-byte number, a tab inside a name), and a line whose
// fields are all left as shown stays byte for byte. The notes file follows
// a changed name, but only the notes of the entry the first click read and
// never over notes the new name already has. Selects the first entry of the
// new name.
EditResult ModifyEntry(OpenBook &book, const NotesFolder &notes, int row, const QByteArray &firstLine,
                       const EntryFields &typed);

// Deletes the entry at row and its notes file (shared by every entry of that
// name). Selects the entry now at row, else the one before, else none. A
// notes file that cannot be removed is said in message; the entry is
// deleted all the same.
EditResult DeleteEntry(OpenBook &book, const NotesFolder &notes, int row);
