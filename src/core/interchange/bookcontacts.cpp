#include "core/interchange/bookcontacts.h"

#include "core/notes/notefile.h"
#include "core/notes/notesfolder.h"
#include "core/phonebook/bookfile.h"
#include "core/phonebook/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/phonebook/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QVarLengthArray>

#include <algorithm>

#include <cerrno>
#include <exception>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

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
    if (!lost.isEmpty()) {
        addDistinct(*unkept, lost);
        return {};
    }
    *replaced = *replaced || folded != clean;
    const QByteArray bytes = Cp1252::encode(folded);
    buf.resize(bytes.size());
    std::copy(bytes.cbegin(), bytes.cend(), buf.begin());
    return trimmedBlanks(QByteArrayView(buf.constData(), buf.size()));
}

QByteArray raw(QByteArrayView v)
{
    return QByteArray::fromRawData(v.data(), v.size());
}

} // namespace

ImportPlan FitContacts(const QList<QByteArray> &bookLines, const ContactFile &contacts)
{
    ImportPlan plan;
    ImportReport &r = plan.report;
    r.withoutNumber = contacts.withoutNumber;
    QSet<QByteArray> present(bookLines.cbegin(), bookLines.cend());
    present.reserve(bookLines.size() + contacts.contacts.size());
    plan.lines.reserve(contacts.contacts.size());
    QSet<QByteArray> noted;
    Buffer nameBuf, remarkBuf, numberBuf, bare;

    for (const Contact &c : contacts.contacts) {
        bool replaced = false;
        QString unkept;
        QByteArrayView name = fieldBytes(c.name, nameBuf, &replaced, &unkept);
        QByteArrayView remark = fieldBytes(c.remark, remarkBuf, &replaced, &unkept);
        QByteArrayView number = fieldBytes(c.number, numberBuf, &replaced, &unkept);
        const auto leaveOut = [&](LeftOutReason reason) {
            r.leftOut.append({cleanField(c.name), cleanField(c.number), reason, unkept, c.line});
        };
        if (!unkept.isEmpty()) {
            leaveOut(LeftOutReason::Unencodable);
            continue;
        }
        if (name.isEmpty()) {
            leaveOut(LeftOutReason::NoName);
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
        }
        const bool nameCut = name.size() > MaxNameLength;
        if (nameCut)
            name = trimmedBlanks(name.first(MaxNameLength));
        const bool remarkCut = remark.size() > MaxRemarkLength;
        if (remarkCut)
            remark = trimmedBlanks(remark.first(MaxRemarkLength));

        const QByteArray line = BuildEntryLine(raw(name), raw(remark), raw(number));
        const qsizetype known = present.size();
        present.insert(line);
        if (present.size() == known) {
            ++r.duplicates;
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
        if (c.hasNotes && !noted.contains(raw(name))) {
            noted.insert(name.toByteArray());
            plan.notes.append({name.toByteArray(), c.notes});
        }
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
            if (notes.create(note.name, text)) {
                addDistinct(r.notesCharactersLost, lost);
                ++r.notesWritten;
            } else {
                ++r.notesKept;
            }
        } catch (const Exception &e) {
            addDistinct(r.notesCharactersLost, lost);
            r.notesFailed << e.message();
        }
    }
}

QString ImportQuestion(int count, const QString &path)
{
    if (count == 1)
        return QStringLiteral("Ajouter 1 entrée de « %1 » au bottin ?").arg(FileNamePart(path));
    return QStringLiteral("Ajouter %1 entrées de « %2 » au bottin ?").arg(count).arg(FileNamePart(path));
}

namespace {

QString counted(int n, const QString &one, const QString &many)
{
    return n == 1 ? one : many.arg(n);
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
        return QStringLiteral("le bottin ne peut pas contenir %1").arg(quotedList(l.characters));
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
    return NotesFolder(dataDir).read(EntryName(line), exists);
}

namespace {

// Bytes from..to (1-based) of line, trimmed as LineField trims, decoded.
QString fieldText(const QByteArray &line, int from, int to)
{
    const char *p = line.constData();
    qsizetype b = from - 1;
    qsizetype e = qMin<qsizetype>(to, line.size());
    while (b < e && static_cast<unsigned char>(p[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(p[e - 1]) <= 32)
        --e;
    if (b >= e)
        return {};
    QString text(e - b, Qt::Uninitialized);
    Cp1252::decodeInto(p + b, e - b, reinterpret_cast<char16_t *>(text.data()));
    return text;
}

} // namespace

QList<Contact> ExportContacts(const QList<QByteArray> &lines, const QString &dataDir, int *skipped)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    // One look at the folder instead of one per entry: the names that have
    // a notes file.
    const NotesFolder notes(dataDir);
    QSet<QString> noted;
    for (const QString &name : notes.list())
        noted.insert(cs == Qt::CaseSensitive ? name : name.toLower());

    QList<Contact> out;
    out.reserve(lines.size());
    QHash<QString, qsizetype> fileOf; // name -> index in names
    QList<QByteArray> names;
    QList<qsizetype> withNotes;       // (entry, file) pairs, flattened
    int left = 0;
    for (const QByteArray &line : lines) {
        Contact c;
        c.name = fieldText(line, 1, 20);
        if (c.name.isEmpty()) {
            ++left;
            continue;
        }
        c.remark = fieldText(line, 23, 49);
        c.number = fieldText(line, 50, 68);
        if (!noted.isEmpty() && noted.contains(cs == Qt::CaseSensitive ? c.name : c.name.toLower())) {
            auto it = fileOf.constFind(c.name);
            if (it == fileOf.constEnd()) {
                it = fileOf.insert(c.name, names.size());
                names << EntryName(line);
            }
            withNotes << out.size() << *it;
        }
        out.append(std::move(c));
    }

    // Notes files are read on two threads: on a large book with many notes,
    // the system calls are most of the time.
    QStringList texts(names.size());
    std::exception_ptr failure[2];
    const auto readRange = [&](qsizetype from, qsizetype to, std::exception_ptr &error) {
        try {
            for (qsizetype i = from; i < to; ++i)
                texts[i] = notes.read(names[i]);
        } catch (...) {
            error = std::current_exception();
        }
    };
    if (names.size() >= 64 && std::thread::hardware_concurrency() > 1) {
        std::thread other(readRange, names.size() / 2, names.size(), std::ref(failure[1]));
        readRange(0, names.size() / 2, failure[0]);
        other.join();
    } else {
        readRange(0, names.size(), failure[0]);
    }
    for (const std::exception_ptr &e : failure)
        if (e)
            std::rethrow_exception(e);
    for (qsizetype i = 0; i < withNotes.size(); i += 2) {
        Contact &c = out[withNotes[i]];
        c.hasNotes = true;
        c.notes = texts[withNotes[i + 1]];
    }
    if (skipped)
        *skipped = left;
    return out;
}
