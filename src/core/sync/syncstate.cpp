/*
 * Persists what a book's last synchronisation left as one compact JSON object, plus a journal file
 * beside it holding one JSON record per line. load reads the main file and then replays the
 * journal in order: each line inserts or removes a record by href, so a later line wins over the
 * file and over earlier lines. save writes the whole state and then deletes the journal, so the
 * journal only holds lines appended since the last save. remember reloads, applies the settings
 * given and saves only when one differs. Person names and lines are Windows-1252 bytes, stored in
 * JSON as decoded text and encoded back on reading.
 */
#include "core/sync/syncstate.h"

#include "core/errors.h"
#include "core/files/fileio.h"
#include "core/files/cp1252.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace {

// The journal's name is the state file's path with a suffix, so "x.json" gives "x.json.journal" in
// the same folder.
QString journalOf(const QString &path)
{
    return path + QStringLiteral(".journal");
}

// The "notes" key is written only when hasNotes is set, so fromJson reads hasNotes back from the
// key's presence rather than from its value.
QJsonObject toJson(const SyncRecord &r)
{
    QJsonArray lines;
    for (const QByteArray &l : r.person.lines)
        lines.append(Cp1252::decode(l));
    QJsonObject o{{QStringLiteral("href"), r.href},
                  {QStringLiteral("uid"), r.uid},
                  {QStringLiteral("etag"), r.etag},
                  {QStringLiteral("name"), Cp1252::decode(r.person.name)},
                  {QStringLiteral("lines"), lines}};
    if (r.person.hasNotes)
        o.insert(QStringLiteral("notes"), r.person.notes);
    return o;
}

// Missing keys give empty strings and arrays; an empty "notes" value still sets hasNotes as long
// as the key is there. SealPerson runs only after every field is set.
SyncRecord fromJson(const QJsonObject &o)
{
    SyncRecord r;
    r.href = o.value(QStringLiteral("href")).toString();
    r.uid = o.value(QStringLiteral("uid")).toString();
    r.etag = o.value(QStringLiteral("etag")).toString();
    r.person.name = Cp1252::encode(o.value(QStringLiteral("name")).toString());
    for (const QJsonValue &v : o.value(QStringLiteral("lines")).toArray())
        r.person.lines.append(Cp1252::encode(v.toString()));
    r.person.hasNotes = o.contains(QStringLiteral("notes"));
    r.person.notes = o.value(QStringLiteral("notes")).toString();
    SealPerson(r.person);
    return r;
}

// Every failure here becomes an EFileError whose French message names the file in native
// separators; [[noreturn]] lets callers use it without a following return.
[[noreturn]] void fail(const QString &path, const QString &why)
{
    throw EFileError(QStringLiteral("L'état de synchronisation « %1 » : %2.").arg(QDir::toNativeSeparators(path), why));
}

// The state holds every entry and note of the book: its folder (and the
// parlivre folder above it) only the user may enter.
void makeFolder(const QString &path)
{
    // The parent of dir is made first: for a path from pathFor, that is the parlivre folder and
    // then its sync folder. Failing either throws, naming dir.
    const QString dir = QFileInfo(path).absolutePath();
    if (!MakePrivateFolder(QFileInfo(dir).absolutePath()) || !MakePrivateFolder(dir))
        fail(path, QStringLiteral("le dossier « %1 » ne peut pas être créé pour cet utilisateur seul")
                       .arg(QDir::toNativeSeparators(dir)));
}

} // namespace

// The file name joins the book's base name and the first 20 hex digits of the SHA-1 of its
// absolute path. Two books named alike in different folders therefore get separate states, and a
// moved or renamed book starts with an empty one. completeBaseName drops only the last suffix, so
// "a.b.txt" gives "a.b-<id>.json".
QString SyncState::pathFor(const QString &bookFile)
{
    const QByteArray id = QCryptographicHash::hash(QFileInfo(bookFile).absoluteFilePath().toUtf8(),
                                                   QCryptographicHash::Sha1).toHex().left(20);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/parlivre/sync/")
           + QFileInfo(bookFile).completeBaseName() + u'-' + QString::fromLatin1(id) + QStringLiteral(".json");
}

// A missing main file leaves every field at its default but still lets the journal be replayed. A
// file that exists but cannot be opened, or is not a JSON object, throws. Records are keyed by
// href, so a repeated href keeps its later entry.
SyncState SyncState::load(const QString &path)
{
    SyncState s;
    QFile f(path);
    if (f.exists()) {
        if (!f.open(QIODevice::ReadOnly))
            fail(path, f.errorString());
        QJsonParseError pe;
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
        if (!doc.isObject())
            fail(path, pe.errorString());
        const QJsonObject o = doc.object();
        s.collection = o.value(QStringLiteral("collection")).toString();
        s.user = o.value(QStringLiteral("user")).toString();
        s.pending = o.value(QStringLiteral("pending")).toString();
        s.token = o.value(QStringLiteral("token")).toString();
        s.certificate = o.value(QStringLiteral("certificate")).toString();
        s.automatic = o.value(QStringLiteral("automatic")).toBool();
        for (const QJsonValue &v : o.value(QStringLiteral("records")).toArray()) {
            SyncRecord r = fromJson(v.toObject());
            s.records.insert(r.href, r);
        }
    }
    QFile j(journalOf(path));
    // A journal that cannot be opened, usually because there is none, is skipped without error.
    if (j.open(QIODevice::ReadOnly)) {
        // One object a line; a last line cut by a kill is left out.
        while (!j.atEnd()) {
            const QJsonDocument doc = QJsonDocument::fromJson(j.readLine());
            // Replay stops at the first line that is not an object, so any lines after a broken
            // one are ignored as well.
            if (!doc.isObject())
                break;
            const QJsonObject o = doc.object();
            const SyncRecord r = fromJson(o);
            if (o.value(QStringLiteral("removed")).toBool())
                s.records.remove(r.href);
            else
                s.records.insert(r.href, r);
        }
        // Members changed since the token: the next listing must be whole.
        s.token.clear();
    }
    return s;
}

// The private folders are made first. token and certificate are always written, but pending and
// automatic only when set; load reads their absence as "" and false, so both forms give the same
// state. The journal is deleted only after ReplaceWholeFile returns: if that throws, the journal
// stays and is replayed over the older file.
void SyncState::save(const QString &path) const
{
    makeFolder(path);
    QJsonArray records;
    for (const SyncRecord &r : this->records)
        records.append(toJson(r));
    QJsonObject o{{QStringLiteral("collection"), collection},
                        {QStringLiteral("user"), user},
                        {QStringLiteral("token"), token},
                        {QStringLiteral("certificate"), certificate},
                        {QStringLiteral("records"), records}};
    if (!pending.isEmpty())
        o.insert(QStringLiteral("pending"), pending);
    if (automatic)
        o.insert(QStringLiteral("automatic"), true);
    // EFileError names the file, in French.
    ReplaceWholeFile(path, QJsonDocument(o).toJson(QJsonDocument::Compact), 0600);
    QFile::remove(journalOf(path));
}

// Opening in append mode creates the journal with owner read and write only.
void SyncState::journal(const QString &path, const SyncRecord &record, bool removed)
{
    makeFolder(path);
    QFile j(journalOf(path));
    constexpr auto OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!j.open(QIODevice::Append, OwnerOnly))
        fail(journalOf(path), j.errorString());
    // An existing journal with any bit beyond owner and current-user read and write is narrowed to
    // owner-only; if that fails, the call throws.
    if ((j.permissions() & ~(OwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser)) && !j.setPermissions(OwnerOnly))
        fail(journalOf(path), j.errorString());
    QJsonObject o = toJson(record);
    // A removal line still carries the whole record, but load uses only its href to drop it.
    if (removed)
        o.insert(QStringLiteral("removed"), true);
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    // Each record is one compact line ending in '\n' and flushed before return, so a kill can cut
    // at most the line being written, which load then stops at.
    if (j.write(line) != line.size() || !j.flush())
        fail(journalOf(path), j.errorString());
}

// load replays the journal and clears the token if a journal exists. save then folds the journal
// in and deletes it, but only when some field actually changed. For example, setting user to the
// value already stored writes nothing.
void SyncState::remember(const QString &path, const SyncSettingsChange &change)
{
    SyncState s = load(path);
    bool changed = false;
    // value is a std::optional: an unset one leaves field alone, and an equal one does not count
    // as a change.
    const auto take = [&changed](auto &field, const auto &value) {
        if (value && field != *value)
            field = *value, changed = true;
    };
    take(s.user, change.user);
    take(s.certificate, change.certificate);
    take(s.pending, change.pending);
    take(s.automatic, change.automatic);
    if (changed)
        s.save(path);
}

// The journal goes first and then the state file; absent files are no error. The first one that
// cannot be removed throws, so a journal that stays keeps the state file as well.
void SyncState::remove(const QString &path)
{
    for (const QString &f : {journalOf(path), path}) {
        QFile file(f);
        if (file.exists() && !file.remove())
            fail(f, file.errorString());
    }
}
