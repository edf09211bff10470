#include "core/editing/editcommands.h"

#include "core/errors.h"
#include "core/notes/notesfolder.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/openbook.h"

#include <QDir>
#include <cstring>

namespace {

// The field less the characters an entry field drops by itself (control
// characters): what the user sees of it.
QByteArray seen(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (char c : field)
        if (static_cast<unsigned char>(c) >= 32)
            out += c;
    return out;
}

} // namespace

EntryFields ReadFields(const QByteArray &line)
{
    return {ShownName(line), EntryRemark(line), EntryNumber(line)};
}

EntryFields ShownFields(const QByteArray &line)
{
    return ReadFields(line);
}

QByteArray LayOutEntry(const EntryFields &f)
{
    if (f.name.size() > MaxNameLength || f.remark.size() > RemarkWindow.width() || f.number.size() > NumberWindow.width())
        return BuildEntryLine(f.name, f.remark, f.number);
    QByteArray line(EntryLineLength, ' ');
    char *p = line.data();
    std::memcpy(p, f.name.constData(), size_t(f.name.size()));
    // A remark of up to 25 bytes starts at byte 25; a longer one ends at 49.
    const qsizetype remarkAt = f.remark.size() <= MaxRemarkLength ? NameWidth + 2 : RemarkWindow.to - f.remark.size();
    std::memcpy(p + remarkAt, f.remark.constData(), size_t(f.remark.size()));
    std::memcpy(p + EntryLineLength - f.number.size(), f.number.constData(), size_t(f.number.size()));
    return line;
}

EditResult AddEntry(OpenBook &book, const EntryFields &typed)
{
    EditResult r;
    if (typed.name.isEmpty())
        return r;
    book.add(BuildEntryLine(typed.name, typed.remark, typed.number));
    r.changed = true;
    r.select = book.findName(TrimControls(typed.name));
    return r;
}

EditResult ModifyEntry(OpenBook &book, const NotesFolder &notes, int row, const QByteArray &firstLine,
                       const EntryFields &typed)
{
    EditResult r;
    r.changed = true;
    const bool replaced = row >= 0 && row < book.count();
    QByteArray line;
    EntryFields fields = typed;
    if (replaced && !firstLine.isEmpty() && book.lines().at(row) == firstLine) {
        // The entry the first click read: what the user left as shown keeps
        // its whole value, cut by no field.
        const EntryFields read = ReadFields(firstLine);
        const EntryFields shown = ShownFields(firstLine);
        if (seen(typed.name) == seen(shown.name))
            fields.name = read.name;
        if (seen(typed.remark) == seen(shown.remark))
            fields.remark = read.remark;
        if (seen(typed.number) == seen(shown.number))
            fields.number = read.number;
        line = fields == read ? firstLine : LayOutEntry(fields);
    } else {
        line = BuildEntryLine(typed.name, typed.remark, typed.number);
    }
    QByteArray replacedName;
    if (replaced) {
        replacedName = ShownName(book.lines().at(row));
        book.removeAt(row);
    }
    book.add(line);
    const QByteArray newName = TrimControls(fields.name);
    // The notes follow the entry, but only the replaced entry's own notes: a
    // first click on another entry (or none) leaves everyone's notes alone.
    const QByteArray rememberedName = firstLine.isEmpty() ? QByteArray() : ShownName(firstLine);
    if (replaced && newName != rememberedName && rememberedName == replacedName) {
        try {
            // Notes the new name already has are never replaced; the old
            // ones stay whole, and the user is told where when no entry
            // is left to show them.
            if (!notes.rename(rememberedName, newName) && notes.exists(rememberedName) && notes.exists(newName)
                && notes.path(rememberedName) != notes.path(newName) && book.findName(rememberedName) < 0)
                r.message = QStringLiteral("Les notes de « %1 » n'ont pas suivi l'entrée : « %2 » a déjà ses propres "
                                           "notes. Elles restent dans le fichier « %3 ».")
                                .arg(Cp1252::decode(rememberedName), Cp1252::decode(newName),
                                     QDir::toNativeSeparators(notes.path(rememberedName)));
        } catch (const EFileError &e) {
            r.message = e.message();
        }
    }
    r.select = book.findName(newName);
    return r;
}

EditResult DeleteEntry(OpenBook &book, const NotesFolder &notes, int row)
{
    EditResult r;
    if (row < 0 || row >= book.count())
        return r;
    try {
        notes.remove(ShownName(book.lines().at(row)));
    } catch (const EFileError &e) {
        r.message = e.message();
    }
    book.removeAt(row);
    r.changed = true;
    const int count = book.count();
    r.select = row < count ? row : row - 1;
    return r;
}
