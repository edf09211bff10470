/*
 * Moves contacts between a contact file and the book's entry lines and notes files. FitContacts
 * builds each contact's entry line by cleaning, folding to Windows-1252, compacting or cutting to
 * the book's limits, and dropping duplicates and whatever cannot fit; it gathers what happened in
 * a report. WriteImportedNotes then creates the notes of the added entries and adds its outcome to
 * the same report, which ImportSummary turns into French text. ExportContacts goes the other way,
 * turning entry lines and their notes files into contacts.
 */
#include "interchange/bookcontacts.h"

#include "notes/notefile.h"
#include "phonebook/bookfile.h"
#include "phonebook/cp1252.h"
#include "phonebook/entryline.h"
#include "phonebook/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>

namespace {

// Line breaks, tabs and other control characters become blanks; the ends
// are trimmed. U+0080..U+009F other than NEL stay: they are the bytes that
// Windows-1252 leaves undefined, which a book keeps.
QString cleanField(const QString &text)
{
    // Characters are replaced in place, so only trimmed() changes the length: "\tAnne\n" gives
    // "Anne".
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 32 || c.unicode() == 127 || c.unicode() == 0x85 || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            c = u' ';
    return out.trimmed();
}

bool isNumberSeparator(QChar c)
{
    // These are the characters a number too long for the book loses; others, such as "+" or "/",
    // stay.
    return c == u' ' || c == u'.' || c == u'-' || c == u'(' || c == u')' || c == QChar(0xA0);
}

void addDistinct(QString &into, const QString &characters)
{
    // Each character of characters not yet in into is appended, in order of first appearance. A
    // surrogate pair is treated as one character, so an emoji is neither split nor added twice.
    // For example, into "é" with "éüé" gives "éü".
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const qsizetype len = characters[i].isHighSurrogate() && i + 1 < characters.size() ? 2 : 1;
        const QString one = characters.mid(i, len);
        if (!into.contains(one))
            into += one;
        i += len - 1;
    }
}

} // namespace

ImportPlan FitContacts(const QList<QByteArray> &bookLines, const ContactFile &contacts)
{
    // bookLines are the book's current entries. The plan gets only the new lines, the notes of
    // added entries and the report.
    ImportPlan plan;
    ImportReport &r = plan.report;
    r.withoutNumber = contacts.withoutNumber;
    // present starts with every book line and grows with each added one, so a contact equal to an
    // existing entry, or to one added earlier in this import, counts as a duplicate.
    QSet<QByteArray> present(bookLines.cbegin(), bookLines.cend());
    present.reserve(bookLines.size() + contacts.contacts.size());
    // Names whose notes are already queued: only the first added contact with a given name gives
    // its notes.
    QSet<QByteArray> noted;

    for (const Contact &c : contacts.contacts) {
        QString fields[3] = {cleanField(c.name), cleanField(c.remark), cleanField(c.number)};
        QString &name = fields[0], &remark = fields[1], &number = fields[2];
        // out copies the cleaned name and number before folding, together with the contact's
        // source line, so a left-out contact is reported as it was read.
        LeftOut out{name, number, LeftOutReason::NoName, QString(), c.line};

        bool replaced = false;
        // Each field is folded to Windows-1252. Characters with no close equivalent go into
        // out.characters. replaced is set when folding changed a field without losing anything, as
        // "ễ" becoming "ê". The result is trimmed again because folding can change its ends.
        for (QString &f : fields) {
            QString unkept;
            const QString folded = Cp1252::fold(f, &unkept);
            addDistinct(out.characters, unkept);
            replaced = replaced || (unkept.isEmpty() && folded != f);
            f = folded.trimmed();
        }
        // A single unencodable character in any field leaves the whole contact out. This test
        // comes before the name test, so an unencodable name is reported as Unencodable, not
        // NoName.
        if (!out.characters.isEmpty()) {
            out.reason = LeftOutReason::Unencodable;
            r.leftOut.append(out);
            continue;
        }
        if (name.isEmpty()) {
            out.reason = LeftOutReason::NoName;
            r.leftOut.append(out);
            continue;
        }
        bool compacted = false;
        // A number over the limit first loses its separators and is left out only if it is still
        // too long. With the limit at 16, as the left-out text says, "+33 (0)1 23 45 67 89" (20
        // characters) becomes "+330123456789" (13) and is kept.
        if (number.size() > MaxNumberLength) {
            QString bare;
            for (QChar ch : number)
                if (!isNumberSeparator(ch))
                    bare += ch;
            if (bare.size() > MaxNumberLength) {
                out.reason = LeftOutReason::NumberTooLong;
                r.leftOut.append(out);
                continue;
            }
            number = bare;
            compacted = true;
        }
        // Name and remark are cut rather than refused, and trimmed so a cut at a blank leaves none
        // at the end. The counts reach the report only if the entry is added.
        const bool nameCut = name.size() > MaxNameLength;
        if (nameCut)
            name = name.left(MaxNameLength).trimmed();
        const bool remarkCut = remark.size() > MaxRemarkLength;
        if (remarkCut)
            remark = remark.left(MaxRemarkLength).trimmed();

        const QByteArray line = BuildEntryLine(Cp1252::encode(name), Cp1252::encode(remark), Cp1252::encode(number));
        // The whole built line is compared, so the same name with another number or remark is
        // added as a new entry.
        if (present.contains(line)) {
            ++r.duplicates;
            continue;
        }
        // Fullness is tested after duplicates, so a duplicate in a full book counts as a
        // duplicate, not as BookFull. The limit covers both the existing and the planned lines.
        if (bookLines.size() + plan.lines.size() >= MaxBookEntries) {
            out.reason = LeftOutReason::BookFull;
            r.leftOut.append(out);
            continue;
        }
        present.insert(line);
        plan.lines.append(line);
        ++r.added;
        // Each bool adds 0 or 1.
        r.namesCut += nameCut;
        r.remarksCut += remarkCut;
        r.numbersCompacted += compacted;
        r.lettersReplaced += replaced;
        if (c.hasNotes) {
            // The key is the name as it stands in the built line, possibly cut. Two contacts whose
            // names cut to the same text therefore share one notes file, and the first one's notes
            // win.
            const QByteArray key = EntryName(line);
            if (!noted.contains(key)) {
                noted.insert(key);
                plan.notes.append({key, c.notes});
            }
        }
    }
    return plan;
}

void WriteImportedNotes(const QString &dataDir, ImportPlan &plan)
{
    // For each planned note, the notes file is created only if it does not exist and is never
    // overwritten. Each note ends up counted as written, as kept, or in notesFailed with a French
    // message.
    ImportReport &r = plan.report;
    for (const ImportedNote &note : plan.notes) {
        const QString shownName = Cp1252::decode(note.name);
        const QString path = NoteFile(dataDir, note.name);
        // An empty path means the name cannot give a notes file name.
        if (path.isEmpty()) {
            r.notesFailed << QStringLiteral("« %1 » : ce nom ne peut pas nommer un fichier de notes").arg(shownName);
            continue;
        }
        const QFileInfo info(path);
        // exists() follows links, so an existing file, or a link to one, counts as kept. A
        // dangling link fails exists() but is caught by the isSymLink test next.
        if (info.exists()) {
            ++r.notesKept;
            continue;
        }
        if (info.isSymLink()) {
            r.notesFailed << WriteErrorMessage(path, QStringLiteral("un lien symbolique porte déjà ce nom"));
            continue;
        }
        QString text = note.text;
        // The Unicode line and paragraph separators become '\n' before folding, so they reach
        // NotesBytes as line breaks.
        text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
        QString lost;
        // Characters with no close equivalent are dropped from the text and gathered, across all
        // notes, in notesCharactersLost.
        text = Cp1252::fold(text, &lost);
        addDistinct(r.notesCharactersLost, lost);
        QByteArray bytes;
        // If NotesBytes throws, its message goes to the report and only this note is skipped.
        try {
            bytes = NotesBytes(text);
        } catch (const Exception &e) {
            r.notesFailed << e.message();
            continue;
        }
        // Created, never replaced: NewOnly fails on any existing name, a
        // link included, so nothing is written through a link either.
        QFile f(path);
        // errno is cleared so that a value left by an earlier call is not reported as this one's
        // cause; if it is still 0, Qt's errorString is used.
        errno = 0;
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const int err = errno;
            // The open can fail because a file appeared after the first check. A regular file
            // found then counts as kept, not as failed.
            if (QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
                ++r.notesKept;
                continue;
            }
            r.notesFailed << WriteErrorMessage(path, err ? FrenchSystemReason(err) : f.errorString());
            continue;
        }
        errno = 0;
        // errno is read before close and remove can change it. A short write or a failed flush
        // removes the partial file, so no truncated notes file stays behind.
        if (f.write(bytes) != bytes.size() || !f.flush()) {
            const int err = errno;
            f.close();
            f.remove();
            r.notesFailed << WriteErrorMessage(path, err ? FrenchSystemReason(err) : f.errorString());
            continue;
        }
        f.close();
        ++r.notesWritten;
    }
}

QString ImportQuestion(int count, const QString &path)
{
    // Only a count of exactly 1 takes the singular; 0 takes the plural form.
    if (count == 1)
        return QStringLiteral("Ajouter 1 entrée de « %1 » au bottin ?").arg(FileNamePart(path));
    return QStringLiteral("Ajouter %1 entrées de « %2 » au bottin ?").arg(count).arg(FileNamePart(path));
}

namespace {

// many must hold %1; one is used as it stands.
QString counted(int n, const QString &one, const QString &many)
{
    return n == 1 ? one : many.arg(n);
}

QString quotedList(const QString &characters)
{
    // Each character, with a surrogate pair kept as one, is put in « » and joined by ", ": "éü"
    // gives « é », « ü ».
    QStringList shown;
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const qsizetype len = characters[i].isHighSurrogate() && i + 1 < characters.size() ? 2 : 1;
        shown << QStringLiteral("« %1 »").arg(characters.mid(i, len));
        i += len - 1;
    }
    return shown.join(QStringLiteral(", "));
}

QString reasonText(const LeftOut &l)
{
    switch (l.reason) {
    case LeftOutReason::NoName: return QStringLiteral("la fiche n'a pas de nom");
    case LeftOutReason::NumberTooLong:
        return QStringLiteral("le numéro a plus de 16 caractères, même sans ses espaces, points, tirets et "
                              "parenthèses");
    case LeftOutReason::Unencodable:
        return QStringLiteral("le bottin ne peut pas contenir %1").arg(quotedList(l.characters));
    case LeftOutReason::BookFull: return QStringLiteral("le bottin est plein");
    }
    // Reached only for a reason value outside the enum's cases.
    return {};
}

} // namespace

QString ImportSummary(const QString &path, const ImportReport &r)
{
    // One French line for each non-zero count, in a fixed order. Contacts refused for a full book
    // are given as a single count; other left-out contacts are listed one by one up to Shown, then
    // as a remainder. For example, 23 listed give 20 lines and "– et 3 autres."
    QStringList out;
    out << QStringLiteral("Importation de « %1 » :").arg(FileNamePart(path));
    out << (r.added == 0 ? QStringLiteral("Aucune entrée n'a été ajoutée au bottin.")
                         : counted(r.added, QStringLiteral("1 entrée a été ajoutée au bottin."),
                                   QStringLiteral("%1 entrées ont été ajoutées au bottin.")));
    if (r.namesCut)
        out << counted(r.namesCut, QStringLiteral("1 nom de plus de 20 caractères a été raccourci."),
                       QStringLiteral("%1 noms de plus de 20 caractères ont été raccourcis."));
    if (r.remarksCut)
        out << counted(r.remarksCut, QStringLiteral("1 remarque de plus de 25 caractères a été raccourcie."),
                       QStringLiteral("%1 remarques de plus de 25 caractères ont été raccourcies."));
    if (r.numbersCompacted)
        out << counted(r.numbersCompacted,
                       QStringLiteral("1 numéro de plus de 16 caractères a perdu ses espaces, points, tirets et "
                                      "parenthèses."),
                       QStringLiteral("%1 numéros de plus de 16 caractères ont perdu leurs espaces, points, tirets "
                                      "et parenthèses."));
    if (r.lettersReplaced)
        out << counted(r.lettersReplaced,
                       QStringLiteral("Dans 1 entrée, des lettres que le bottin ne peut pas contenir ont été "
                                      "remplacées par la plus proche (par exemple « ễ » par « ê »)."),
                       QStringLiteral("Dans %1 entrées, des lettres que le bottin ne peut pas contenir ont été "
                                      "remplacées par la plus proche (par exemple « ễ » par « ê »)."));
    if (r.duplicates)
        out << counted(r.duplicates,
                       QStringLiteral("1 entrée déjà présente dans le bottin n'a pas été ajoutée de nouveau."),
                       QStringLiteral("%1 entrées déjà présentes dans le bottin n'ont pas été ajoutées de "
                                      "nouveau."));
    if (r.withoutNumber)
        out << counted(r.withoutNumber, QStringLiteral("1 fiche sans numéro de téléphone n'a pas été importée."),
                       QStringLiteral("%1 fiches sans numéro de téléphone n'ont pas été importées."));

    // The pointers stay valid because r is const here and r.leftOut cannot change.
    QList<const LeftOut *> listed;
    int full = 0;
    for (const LeftOut &l : r.leftOut) {
        if (l.reason == LeftOutReason::BookFull)
            ++full;
        else
            listed << &l;
    }
    if (full)
        out << counted(full,
                       QStringLiteral("Le bottin est plein (32 768 entrées) : 1 entrée n'a pas été ajoutée."),
                       QStringLiteral("Le bottin est plein (32 768 entrées) : %1 entrées n'ont pas été ajoutées."));
    if (!listed.isEmpty()) {
        out << counted(int(listed.size()), QStringLiteral("1 entrée a été laissée de côté :"),
                       QStringLiteral("%1 entrées ont été laissées de côté :"));
        constexpr int Shown = 20;
        for (int i = 0; i < listed.size() && i < Shown; ++i) {
            const LeftOut &l = *listed[i];
            QString who = l.name.isEmpty() ? QStringLiteral("(sans nom)") : QStringLiteral("« %1 »").arg(l.name);
            if (!l.number.isEmpty())
                who += QStringLiteral(" (%1)").arg(l.number);
            // The source line is shown only when it is positive.
            if (l.line > 0)
                who += QStringLiteral(", ligne %1").arg(l.line);
            out << QStringLiteral("– %1 : %2.").arg(who, reasonText(l));
        }
        if (listed.size() > Shown)
            out << counted(int(listed.size()) - Shown, QStringLiteral("– et 1 autre."),
                           QStringLiteral("– et %1 autres."));
    }
    if (r.notesWritten)
        out << counted(r.notesWritten, QStringLiteral("1 fichier de notes a été créé."),
                       QStringLiteral("%1 fichiers de notes ont été créés."));
    if (r.notesKept)
        out << counted(r.notesKept,
                       QStringLiteral("1 fichier de notes existait déjà et n'a pas été remplacé."),
                       QStringLiteral("%1 fichiers de notes existaient déjà et n'ont pas été remplacés."));
    if (!r.notesCharactersLost.isEmpty())
        out << QStringLiteral("Des notes ont perdu ces caractères, que le bottin ne peut pas contenir : %1.")
                   .arg(quotedList(r.notesCharactersLost));
    if (!r.notesFailed.isEmpty()) {
        out << counted(int(r.notesFailed.size()), QStringLiteral("1 fichier de notes n'a pas été créé :"),
                       QStringLiteral("%1 fichiers de notes n'ont pas été créés :"));
        for (const QString &m : r.notesFailed)
            out << QStringLiteral("– %1.").arg(m);
    }
    return out.join(u'\n');
}

QString EntryNotes(const QString &dataDir, const QByteArray &line, bool *exists)
{
    // exists, when given, tells an absent notes file from an empty one; ReadNotes runs only when
    // the file exists.
    const QString path = NoteFile(dataDir, EntryName(line));
    const bool there = !path.isEmpty() && QFile::exists(path);
    if (exists)
        *exists = there;
    return there ? ReadNotes(path) : QString();
}

// Entries with an empty name are skipped and counted into skipped; every other entry becomes a
// contact with decoded fields.
QList<Contact> ExportContacts(const QList<QByteArray> &lines, const QString &dataDir, int *skipped)
{
    // One look at the folder instead of one per entry.
    const QStringList files = QDir(dataDir).entryList({QStringLiteral("*.txt")}, QDir::Files | QDir::Hidden
                                                                                   | QDir::System);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // On Windows and macOS, names are compared in lower case, since their usual file systems
    // ignore case.
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    QSet<QString> names;
    for (const QString &f : files)
        names.insert(cs == Qt::CaseSensitive ? f : f.toLower());

    QHash<QByteArray, std::pair<bool, QString>> notesOf;
    QList<Contact> out;
    out.reserve(lines.size());
    int left = 0;
    for (const QByteArray &line : lines) {
        const QByteArray name = EntryName(line);
        if (name.isEmpty()) {
            ++left;
            continue;
        }
        Contact c;
        c.name = Cp1252::decode(name);
        c.remark = Cp1252::decode(EntryRemark(line));
        c.number = Cp1252::decode(EntryNumber(line));
        // Notes are read once per distinct name and cached in notesOf, so entries that share a
        // name share the same notes.
        auto it = notesOf.find(name);
        if (it == notesOf.end()) {
            std::pair<bool, QString> notes{false, QString()};
            const QString path = NoteFile(dataDir, name);
            const QString file = FileNamePart(path);
            // Only the file-name part is looked up in the listing, so a notes file is found only
            // when NoteFile places it directly in dataDir.
            if (!path.isEmpty() && names.contains(cs == Qt::CaseSensitive ? file : file.toLower()))
                notes = {true, ReadNotes(path)};
            it = notesOf.insert(name, notes);
        }
        c.hasNotes = it->first;
        c.notes = it->second;
        out.append(c);
    }
    if (skipped)
        *skipped = left;
    return out;
}
