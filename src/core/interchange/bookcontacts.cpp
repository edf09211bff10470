#include "core/interchange/bookcontacts.h"

#include "core/interchange/csv.h"
#include "core/interchange/vcardwriter.h"
#include "core/notes/notefile.h"
#include "core/notes/notesfolder.h"
#include "core/files/fileio.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/files/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

#include <cerrno>

namespace {

// Line breaks, tabs and other control characters become blanks; the ends
// are trimmed. U+0080..U+009F other than NEL stay: they are the bytes that
// Windows-1252 leaves undefined, which a book keeps.
bool isBreakOrControl(char16_t c)
{
    return c < 32 || c == 127 || c == 0x85 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QString cleanField(const QString &text)
{
    bool clean = true;
    for (QChar c : text)
        clean = clean && !isBreakOrControl(c.unicode());
    if (clean)
        return text.trimmed();
    QString out = text;
    for (QChar &c : out)
        if (isBreakOrControl(c.unicode()))
            c = u' ';
    return out.trimmed();
}

// Invisible format characters (a byte-order mark, zero-width spaces) have
// no place in a number: gone before its rules, not after them.
QString withoutFormatCharacters(QString text)
{
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
    return text.trimmed();
}

bool isBlankByte(char b)
{
    return b == ' ' || b == '\xA0';
}

bool isNumberSeparator(char b)
{
    return b == ' ' || b == '.' || b == '-' || b == '(' || b == ')' || b == '\xA0';
}

QByteArrayView trimmedBlanks(QByteArrayView bytes)
{
    qsizetype begin = 0, end = bytes.size();
    while (begin < end && isBlankByte(bytes[begin]))
        ++begin;
    while (end > begin && isBlankByte(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

void addDistinct(QString &into, const QString &characters)
{
    for (qsizetype i = 0; i < characters.size(); ++i) {
        const qsizetype len = characters[i].isHighSurrogate() && i + 1 < characters.size() ? 2 : 1;
        const QString one = characters.mid(i, len);
        if (!into.contains(one))
            into += one;
        i += len - 1;
    }
}

using Buffer = QVarLengthArray<char, 128>;

// A field as Windows-1252 bytes, in buf: control characters made blanks,
// closest letters for characters without a byte (*replaced), ends trimmed of
// blanks (spaces and no-break spaces, what QString::trimmed takes of such
// text). Characters without a closest letter go to *unkept.
QByteArrayView fieldBytes(const QString &text, Buffer &buf, bool *replaced, QString *unkept)
{
    // Most fields are printable Latin-1: copied as they are.
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    buf.resize(n);
    char *w = buf.data();
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = p[i];
        if (!((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)))
            break;
        w[i] = char(c);
    }
    if (i == n)
        return trimmedBlanks(QByteArrayView(w, n));
    const QString clean = cleanField(text);
    QString lost;
    const QString folded = Cp1252::fold(clean, &lost);
    // Characters without a closest letter are dropped; the caller names them.
    addDistinct(*unkept, lost);
    *replaced = *replaced || (lost.isEmpty() && folded != clean);
    const QByteArray bytes = Cp1252::encode(folded);
    buf.resize(bytes.size());
    std::copy(bytes.cbegin(), bytes.cend(), buf.begin());
    return trimmedBlanks(QByteArrayView(buf.constData(), buf.size()));
}

QByteArray raw(QByteArrayView v)
{
    return QByteArray::fromRawData(v.data(), v.size());
}

// "+33 (0)6 12 34 56 78" -> "+33 6 12 34 56 78": after a country code, the
// trunk prefix "(0)" makes a number that cannot be dialled.
QString withoutTrunkZero(const QString &number)
{
    if (!number.contains(u"(0)"))
        return number;
    const QString n = number.trimmed();
    if (!n.startsWith(u'+'))
        return number;
    const qsizetype at = n.indexOf(QStringLiteral("(0)"));
    if (at < 0)
        return number;
    QString out = n.left(at).trimmed();
    const QString rest = n.mid(at + 3).trimmed();
    if (!rest.isEmpty() && !out.isEmpty() && n[at - 1] == u' ')
        out += u' ';
    else if (!rest.isEmpty() && at + 3 < n.size() && n[at + 3] == u' ' && !out.endsWith(u' '))
        out += u' ';
    return out + rest;
}

// A number and its extension: "01 23 45 67 89 poste 123", "+33-1-23;ext=123"
// (tel: URIs), "555-1234 x12", "ext. 12", "01,,123". Other commas are pauses
// inside the number, kept as they are. False when the number has none.
bool splitExtension(const QString &number, QString *main, QString *extension)
{
    bool maybe = false;
    for (QChar c : number)
        maybe = maybe || c.isLetter() || c == u';' || c == u',';
    if (!maybe)
        return false;
    static const QRegularExpression re(
        QStringLiteral("^(.*\\d[\\s.)/-]*?)\\s*(?:;\\s*ext\\s*=\\s*|,,\\s*|(?:poste|postes|p\\.|ext\\.?|extension|x)\\s*)(\\d+)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(number);
    if (!m.hasMatch())
        return false;
    *main = m.captured(1).trimmed();
    *extension = m.captured(2);
    return true;
}

bool isParticle(QByteArrayView word)
{
    static const char *const particles[] = {"de", "du", "des", "d'", "la", "le", "les", "van", "von", "der",
                                            "den", "di", "da", "del", "dos", "das", "ten", "ter", "zu", "y"};
    for (const char *p : particles)
        if (word == QByteArrayView(p))
            return true;
    return false;
}

QList<QByteArrayView> wordsOf(QByteArrayView text)
{
    QList<QByteArrayView> out;
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlankByte(text[i]))
            ++i;
        const qsizetype start = i;
        while (i < text.size() && !isBlankByte(text[i]))
            ++i;
        if (i > start)
            out << text.sliced(start, i - start);
    }
    return out;
}

// A given name as initials: "Jean-Baptiste" -> "J-B", "Marie" -> "M".
QByteArray initials(QByteArrayView word)
{
    QByteArray out;
    bool start = true;
    for (char c : word) {
        if (c == '-') {
            out += '-';
            start = true;
        } else if (start) {
            out += c;
            start = false;
        }
    }
    return out;
}

// A name longer than NameWidth made to fit so that the family name
// stays: the family name is the card's own (N, Last Name) when the name ends
// with it, else the last word with the particles before it ("de La
// Fontaine"). Tried in turn, the first that fits wins: the first given name
// whole and the others as initials; all given names as initials; the first
// initial alone; the family name alone; the family name without its
// particles; that cut at NameWidth. A name that starts with its family
// name (the card's, or "Dupont, Jean-Baptiste") is cut at NameWidth.
QByteArray shortName(QByteArrayView name, QByteArrayView family)
{
    const auto fits = [](const QByteArray &t) { return t.size() <= NameWidth; };
    const auto cut = [](QByteArrayView t) { return trimmedBlanks(t.first(qMin<qsizetype>(t.size(), NameWidth))).toByteArray(); };
    family = trimmedBlanks(family);
    if (!family.isEmpty() && family.size() < name.size() && name.startsWith(family))
        return cut(name);
    QList<QByteArrayView> words = wordsOf(name);
    qsizetype familyStart = words.size() - 1; // index of the family name's first word
    if (!family.isEmpty() && family.size() < name.size() && name.endsWith(family)
        && isBlankByte(name[name.size() - family.size() - 1])) {
        familyStart = words.size() - wordsOf(family).size();
    } else {
        while (familyStart > 1 && isParticle(words[familyStart - 1]))
            --familyStart;
    }
    // "Dupont, Jean": the family name is already first.
    if (familyStart <= 0 || words[0].endsWith(','))
        return cut(name);
    const auto join = [&](qsizetype from) {
        QByteArray out;
        for (qsizetype i = from; i < words.size(); ++i)
            out += (out.isEmpty() ? "" : " ") + words[i].toByteArray();
        return out;
    };
    const QByteArray fam = join(familyStart);
    qsizetype bare = familyStart;
    while (bare + 1 < words.size() && isParticle(words[bare]))
        ++bare;
    QByteArray firstWhole = words[0].toByteArray(), allInitials = initials(words[0]);
    for (qsizetype i = 1; i < familyStart; ++i) {
        firstWhole += ' ' + initials(words[i]);
        allInitials += ' ' + initials(words[i]);
    }
    for (const QByteArray &t : {firstWhole + ' ' + fam, allInitials + ' ' + fam, initials(words[0]) + ' ' + fam, fam})
        if (fits(t))
            return t;
    return cut(join(bare));
}

} // namespace

ImportPlan FitContacts(const QList<QByteArray> &bookLines, const ContactFile &contacts)
{
    ImportPlan plan;
    ImportReport &r = plan.report;
    r.withoutNumber = contacts.withoutNumber;
    r.skippedCards = contacts.skipped;
    QSet<QByteArray> present(bookLines.cbegin(), bookLines.cend());
    const QSet<QByteArray> inBook = present;
    present.reserve(bookLines.size() + contacts.contacts.size());
    plan.lines.reserve(contacts.contacts.size());
    QHash<QByteArray, qsizetype> noted; // name -> its note in plan.notes
    QHash<QByteArray, QStringList> noteParts; // name -> the distinct notes texts merged
    Buffer nameBuf, remarkBuf, numberBuf, familyBuf, bare;
    QByteArray shortened, withExtension, compactMain;

    for (const Contact &c : contacts.contacts) {
        bool replaced = false;
        QString unkept;
        QByteArrayView name = fieldBytes(c.name, nameBuf, &replaced, &unkept);
        QByteArrayView remark = fieldBytes(c.remark, remarkBuf, &replaced, &unkept);
        // Line breaks and controls are blanks before the number's own rules
        // (trunk zero, extension): the fitted number reads back the same.
        QString numberText = withoutTrunkZero(withoutFormatCharacters(cleanField(c.number)));
        QString extension;
        {
            QString main;
            if (splitExtension(numberText, &main, &extension))
                numberText = main;
        }
        QByteArrayView number = fieldBytes(numberText, numberBuf, &replaced, &unkept);
        const auto leaveOut = [&](LeftOutReason reason) {
            r.leftOut.append({cleanField(c.name), cleanField(c.number), reason, unkept, c.line});
        };
        if (name.isEmpty()) {
            // Nothing left of the name: what it had cannot be in a book.
            leaveOut(unkept.isEmpty() || cleanField(c.name).isEmpty() ? LeftOutReason::NoName
                                                                      : LeftOutReason::Unencodable);
            continue;
        }
        bool compacted = false;
        if (number.size() > MaxNumberLength) {
            bare.clear();
            for (char b : number)
                if (!isNumberSeparator(b))
                    bare.append(b);
            if (bare.size() > MaxNumberLength) {
                leaveOut(LeftOutReason::NumberTooLong);
                continue;
            }
            number = QByteArrayView(bare.constData(), bare.size());
            compacted = true;
            // Separators taken out must not make an extension that reading
            // the line back would find ("51x030 67 8" -> "51x030678"): it is
            // one now, so that the fitted number reads back the same.
            QString joinedMain;
            if (extension.isEmpty() && splitExtension(Cp1252::decode(raw(number)), &joinedMain, &extension)) {
                compactMain = Cp1252::encode(joinedMain);
                number = compactMain;
            }
        }
        // The extension in the pause form that dialers know, when it fits
        // (the number loses its separators first if it must).
        bool extensionLost = false;
        if (!extension.isEmpty()) {
            const QByteArray ext = ",," + extension.toLatin1();
            if (number.size() + ext.size() <= MaxNumberLength) {
                withExtension = number.toByteArray() + ext;
            } else {
                QByteArray digits;
                for (char b : number)
                    if (!isNumberSeparator(b))
                        digits += b;
                if (digits.size() + ext.size() <= MaxNumberLength) {
                    withExtension = digits + ext;
                    compacted = true;
                } else {
                    withExtension = number.toByteArray();
                    extensionLost = true;
                }
            }
            number = withExtension;
        }
        // What is left must read back as itself: a lost extension can leave
        // "012351x51", which reading the line would take for one. Such a
        // number takes the pause form now ("012351,,51"), or, where that does
        // not fit, loses that part too.
        for (int pass = 0; pass < 3; ++pass) {
            QString m, e;
            if (!splitExtension(Cp1252::decode(raw(number)), &m, &e))
                break;
            QByteArray canonical = Cp1252::encode(m) + ",," + e.toLatin1();
            if (canonical.size() > MaxNumberLength) {
                QByteArray digits;
                for (char b : Cp1252::encode(m))
                    if (!isNumberSeparator(b))
                        digits += b;
                canonical = digits + ",," + e.toLatin1();
                compacted = true;
            }
            if (canonical.size() > MaxNumberLength) {
                canonical = Cp1252::encode(m);
                if (!extensionLost)
                    extension = e;
                extensionLost = true;
            }
            if (canonical == number)
                break;
            withExtension = canonical;
            number = withExtension;
        }
        const bool nameCut = name.size() > NameWidth;
        if (nameCut) {
            const QByteArrayView family = c.family.isEmpty()
                                              ? QByteArrayView()
                                              : fieldBytes(c.family, familyBuf, &replaced, &unkept);
            shortened = shortName(name, family);
            name = shortened;
        }
        const bool remarkCut = remark.size() > MaxRemarkLength;
        if (remarkCut)
            remark = trimmedBlanks(remark.first(MaxRemarkLength));

        const QByteArray line = BuildEntryLine(raw(name), raw(remark), raw(number));
        const auto noteOf = [&](bool inTheBook) {
            if (!c.hasNotes)
                return;
            // Names that differ after the name window share one notes file.
            const QByteArray key = ShownName(line);
            auto it = noted.constFind(key);
            if (it == noted.constEnd()) {
                noted.insert(key, plan.notes.size());
                noteParts.insert(key, {c.notes});
                plan.notes.append({key, c.notes, inTheBook});
                return;
            }
            ImportedNote &note = plan.notes[*it];
            note.present = note.present && inTheBook;
            if (QStringList &parts = noteParts[key]; !parts.contains(c.notes)) {
                // Another contact of the same name: its notes follow, after
                // a blank line, in file order.
                if (parts.size() == 1)
                    r.notesMerged << Cp1252::decode(key);
                parts << c.notes;
                note.text = note.text.isEmpty() ? c.notes : note.text + QStringLiteral("\n\n") + c.notes;
            }
        };
        const qsizetype known = present.size();
        present.insert(line);
        if (present.size() == known) {
            ++r.duplicates;
            // Already in the book: its notes may be missing or cut by an
            // earlier import killed after its book was saved.
            if (inBook.contains(line))
                noteOf(true);
            continue;
        }
        if (bookLines.size() + plan.lines.size() >= MaxBookEntries) {
            present.remove(line);
            leaveOut(LeftOutReason::BookFull);
            continue;
        }
        plan.lines.append(line);
        ++r.added;
        r.namesCut += nameCut;
        r.remarksCut += remarkCut;
        r.numbersCompacted += compacted;
        r.lettersReplaced += replaced;
        if (!unkept.isEmpty()) {
            ++r.entriesWithCharactersDropped;
            addDistinct(r.charactersDropped, unkept);
        }
        if (extensionLost)
            r.extensionsLost << QStringLiteral("« %1 » (poste %2)").arg(Cp1252::decode(name.toByteArray()), extension);
        noteOf(false);
    }
    return plan;
}

void WriteImportedNotes(const NotesFolder &notes, ImportPlan &plan)
{
    ImportReport &r = plan.report;
    for (const ImportedNote &note : plan.notes) {
        const QString shownName = Cp1252::decode(note.name);
        if (notes.path(note.name).isEmpty()) {
            r.notesFailed << QStringLiteral("« %1 » : ce nom ne peut pas nommer un fichier de notes").arg(shownName);
            continue;
        }
        QString text = note.text;
        text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
        QString lost;
        text = Cp1252::fold(text, &lost);
        // Created, never replaced: notes already there are the user's.
        try {
            switch (WriteImportedNote(notes, note.name, text)) {
            case NoteWrite::Created:
                addDistinct(r.notesCharactersLost, lost);
                ++r.notesWritten;
                break;
            case NoteWrite::Completed:
                addDistinct(r.notesCharactersLost, lost);
                ++r.notesCompleted;
                break;
            case NoteWrite::Same:
                r.notesKept += !note.present;
                break;
            case NoteWrite::Kept:
                ++r.notesKept;
                break;
            }
        } catch (const Exception &e) {
            addDistinct(r.notesCharactersLost, lost);
            r.notesFailed << e.message();
        }
    }
    // Whole against a kill one by one; on the disk all at once.
    notes.sync();
}

NoteWrite WriteImportedNote(const NotesFolder &notes, const QByteArray &name, const QString &text)
{
    // Not flushed one by one: the caller syncs the batch (notes.sync()).
    if (notes.create(name, text, false))
        return NoteWrite::Created;
    bool found = false;
    QString kept;
    try {
        kept = notes.read(name, &found);
    } catch (const EFileError &) {
        return NoteWrite::Kept; // a link leaving the folder, a pipe...: not ours to complete
    }
    if (!found)
        return notes.create(name, text, false) ? NoteWrite::Created : NoteWrite::Kept;
    if (kept == text)
        return NoteWrite::Same;
    if (kept.size() < text.size() && text.startsWith(kept)) {
        // Cut short by a kill during an earlier write: nothing of it is lost.
        notes.write(name, text, false);
        return NoteWrite::Completed;
    }
    return NoteWrite::Kept;
}

QString FrenchCount(qint64 n)
{
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QChar(0x00A0));
    return n < 0 ? u'-' + digits : digits;
}

QString ImportQuestion(const ImportPlan &plan, const QString &path)
{
    const int count = int(plan.lines.size());
    QString question = count == 1 ? QStringLiteral("Ajouter 1 entrée de « %1 » au bottin ?").arg(FileNamePart(path))
                                  : QStringLiteral("Ajouter %1 entrées de « %2 » au bottin ?")
                                        .arg(FrenchCount(count), FileNamePart(path));
    // What will not come in is said before the user agrees, not only after.
    const ImportReport &r = plan.report;
    int full = 0;
    for (const LeftOut &l : r.leftOut)
        full += l.reason == LeftOutReason::BookFull;
    const int others = int(r.leftOut.size()) - full + int(r.skippedCards.size()) + r.withoutNumber;
    if (full)
        question += (full == 1 ? QStringLiteral("\n1 entrée n'y trouvera pas de place : le bottin ne peut en "
                                                "contenir que %1.")
                               : QStringLiteral("\n%2 entrées n'y trouveront pas de place : le bottin ne peut en "
                                                "contenir que %1."))
                        .arg(FrenchCount(MaxBookEntries), FrenchCount(full));
    if (others)
        question += (others == 1 ? QStringLiteral("\n1 %1 ou numéro sera laissé de côté ; le résumé dira "
                                                  "pourquoi.")
                                 : QStringLiteral("\n%2 %1 ou numéros seront laissés de côté ; le résumé "
                                                  "dira pourquoi."))
                        .arg(others == 1 ? (full ? QStringLiteral("autre fiche") : QStringLiteral("fiche"))
                                         : (full ? QStringLiteral("autres fiches") : QStringLiteral("fiches")),
                             FrenchCount(others));
    return question;
}

namespace {

QString counted(int n, const QString &one, const QString &many)
{
    return n == 1 ? one : many.arg(FrenchCount(n));
}

QString quotedList(const QString &characters)
{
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
        return QStringLiteral("le nom n'a que des caractères que le bottin ne peut pas contenir (%1)")
            .arg(quotedList(l.characters));
    case LeftOutReason::BookFull: return QStringLiteral("le bottin est plein");
    }
    return {};
}

} // namespace

QString ImportSummary(const QString &path, const ImportReport &r)
{
    QStringList out;
    out << QStringLiteral("Importation de « %1 » :").arg(FileNamePart(path));
    out << (r.added == 0 ? QStringLiteral("Aucune entrée n'a été ajoutée au bottin.")
                         : counted(r.added, QStringLiteral("1 entrée a été ajoutée au bottin."),
                                   QStringLiteral("%1 entrées ont été ajoutées au bottin.")));
    if (r.namesCut)
        out << counted(r.namesCut, QStringLiteral("1 nom de plus de 22 caractères a été raccourci."),
                       QStringLiteral("%1 noms de plus de 22 caractères ont été raccourcis."));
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
    if (r.entriesWithCharactersDropped)
        out << counted(r.entriesWithCharactersDropped,
                       QStringLiteral("Dans 1 entrée, ces caractères, que le bottin ne peut pas contenir, ont été "
                                      "retirés : %2."),
                       QStringLiteral("Dans %1 entrées, ces caractères, que le bottin ne peut pas contenir, ont été "
                                      "retirés : %2."))
                   .arg(quotedList(r.charactersDropped));
    if (!r.extensionsLost.isEmpty())
        out << counted(int(r.extensionsLost.size()),
                       QStringLiteral("1 numéro n'a pas gardé son poste, trop long pour le bottin : %2."),
                       QStringLiteral("%1 numéros n'ont pas gardé leur poste, trop longs pour le bottin : %2."))
                   .arg(r.extensionsLost.join(QStringLiteral(", ")));
    if (!r.notesMerged.isEmpty()) {
        QStringList names;
        for (const QString &n : r.notesMerged)
            names << QStringLiteral("« %1 »").arg(n);
        out << QStringLiteral("Des contacts de même nom avaient chacun des notes : elles ont été réunies dans un seul "
                              "fichier de notes, l'une après l'autre (%1).")
                   .arg(names.join(QStringLiteral(", ")));
    }
    if (r.duplicates)
        out << counted(r.duplicates,
                       QStringLiteral("1 entrée déjà présente dans le bottin n'a pas été ajoutée de nouveau."),
                       QStringLiteral("%1 entrées déjà présentes dans le bottin n'ont pas été ajoutées de "
                                      "nouveau."));
    if (r.withoutNumber)
        out << counted(r.withoutNumber, QStringLiteral("1 fiche sans numéro de téléphone n'a pas été importée."),
                       QStringLiteral("%1 fiches sans numéro de téléphone n'ont pas été importées."));

    if (!r.skippedCards.isEmpty()) {
        out << counted(int(r.skippedCards.size()), QStringLiteral("1 fiche illisible n'a pas été importée :"),
                       QStringLiteral("%1 fiches illisibles n'ont pas été importées :"));
        constexpr int Shown = 20;
        for (int i = 0; i < r.skippedCards.size() && i < Shown; ++i)
            out << QStringLiteral("– ligne %1 : %2.").arg(r.skippedCards[i].line).arg(r.skippedCards[i].reason);
        if (r.skippedCards.size() > Shown)
            out << counted(int(r.skippedCards.size()) - Shown, QStringLiteral("– et 1 autre."),
                           QStringLiteral("– et %1 autres."));
    }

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
                       QStringLiteral("Le bottin est plein (32\u00A0768 entrées) : 1 entrée n'a pas été ajoutée."),
                       QStringLiteral("Le bottin est plein (32\u00A0768 entrées) : %1 entrées n'ont pas été ajoutées."));
    if (!listed.isEmpty()) {
        out << counted(int(listed.size()), QStringLiteral("1 entrée a été laissée de côté :"),
                       QStringLiteral("%1 entrées ont été laissées de côté :"));
        constexpr int Shown = 20;
        for (int i = 0; i < listed.size() && i < Shown; ++i) {
            const LeftOut &l = *listed[i];
            QString who = l.name.isEmpty() ? QStringLiteral("(sans nom)") : QStringLiteral("« %1 »").arg(l.name);
            if (!l.number.isEmpty())
                who += QStringLiteral(" (%1)").arg(l.number);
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
    if (r.notesCompleted)
        out << counted(r.notesCompleted, QStringLiteral("1 fichier de notes coupé a été complété."),
                       QStringLiteral("%1 fichiers de notes coupés ont été complétés."));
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
    return NotesFolder(dataDir).read(ShownName(line), exists);
}

namespace {

// A window of line, trimmed as LineField trims, decoded.
QString fieldText(const QByteArray &line, FieldWindow w)
{
    const QByteArrayView field = FieldView(line, w);
    if (field.isEmpty())
        return {};
    QString text(field.size(), Qt::Uninitialized);
    Cp1252::decodeInto(field.data(), field.size(), reinterpret_cast<char16_t *>(text.data()));
    return text;
}

// Notes as text for another address book: the bytes a notes file may hold
// that are no text (NUL and other controls, the bytes Windows-1252 leaves
// undefined) are dropped, never written raw. Tabs and line breaks stay.
QString notesAsText(const QString &notes)
{
    const auto notText = [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\n' && u != u'\t' && u != u'\r') || (u >= 0x7F && u <= 0x9F);
    };
    if (std::none_of(notes.cbegin(), notes.cend(), notText))
        return notes;
    QString out = notes;
    out.removeIf(notText);
    return out;
}

} // namespace

QList<Contact> ExportContacts(const QList<QByteArray> &lines, const QString &dataDir, int *skipped)
{
    // One look at the folder instead of one per entry: the names that have
    // a notes file.
    const NotesFolder notes(dataDir);
    QSet<QString> noted;
    for (const QString &name : notes.list())
        noted.insert(NotesFolder::sameFileKey(name));

    QList<Contact> out;
    out.reserve(lines.size());
    QHash<QString, qsizetype> fileOf; // name -> index in names
    QList<QByteArray> names;
    QList<qsizetype> withNotes;       // (entry, file) pairs, flattened
    int left = 0;
    for (const QByteArray &line : lines) {
        Contact c;
        c.name = fieldText(line, NameField);
        if (c.name.isEmpty()) {
            ++left;
            continue;
        }
        c.remark = fieldText(line, RemarkWindow);
        c.number = fieldText(line, NumberWindow);
        // The notes file is named after the name window (20 characters):
        // names that differ after it share one.
        const QString notesName = noted.isEmpty() ? QString() : fieldText(line, NameWindow);
        if (!noted.isEmpty() && noted.contains(NotesFolder::sameFileKey(notesName))) {
            auto it = fileOf.constFind(notesName);
            if (it == fileOf.constEnd()) {
                it = fileOf.insert(notesName, names.size());
                names << ShownName(line);
            }
            withNotes << out.size() << *it;
        }
        out.append(std::move(c));
    }

    QStringList texts(names.size());
    for (qsizetype i = 0; i < names.size(); ++i)
        texts[i] = notes.read(names[i]);
    for (qsizetype i = 0; i < withNotes.size(); i += 2) {
        Contact &c = out[withNotes[i]];
        c.hasNotes = true;
        c.notes = notesAsText(texts[withNotes[i + 1]]);
    }
    if (skipped)
        *skipped = left;
    return out;
}

QByteArray ExportBook(const QList<QByteArray> &lines, const QString &dataDir, const QString &bookName,
                      ExportFormat format, bool csvByteOrderMark, int *skipped)
{
    const QList<Contact> contacts = ExportContacts(lines, dataDir, skipped);
    switch (format) {
    case ExportFormat::Csv: return (csvByteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + WriteCsv(contacts);
    case ExportFormat::VCard40: return WriteVCard(contacts, bookName, VCardVersion::V40);
    case ExportFormat::VCard30: break;
    }
    return WriteVCard(contacts, bookName, VCardVersion::V30);
}
