#pragma once
// What the last synchronisation of a book left: for each card of the
// address book, its href, ETag, UID and the person as both sides held it
// then. Kept in the user's data folder ($XDG_DATA_HOME/parlivre/sync/),
// one file per book, never in the book.
//
// Written whole and atomically at the end of a synchronisation, once the
// book is saved; between the two, every confirmed write to the server is
// appended to a journal beside it, so that a synchronisation cut at any
// moment is finished by the next one without duplicates or losses.
#include "core/sync/cardmap.h"

#include <QHash>
#include <QString>
#include <optional>

struct SyncRecord
{
    QString href; // decoded path on the server
    QString uid;
    QString etag;
    SyncPerson person;
};

// What the user said about a book's synchronisation (the window's dialogs,
// the tool's options); a field left out keeps what the state holds.
struct SyncSettingsChange
{
    std::optional<QString> user = std::nullopt;
    std::optional<QString> certificate = std::nullopt; // "" forgets the one accepted
    std::optional<QString> pending = std::nullopt; // "" when the address is the collection's
    std::optional<bool> automatic = std::nullopt;
};

struct SyncState
{
    QString collection; // the address book's URL
    QString user;
    // An address the user set in the settings after a synchronisation, not
    // synchronised with yet: the next synchronisation finds its address book
    // there (it then becomes collection). "" when none.
    QString pending;
    QString token;      // sync-collection token, "" without one
    // The SHA-256 fingerprint of the server certificate the user accepted
    // though the system does not trust it; "" = the system's trust only.
    QString certificate;
    // Synchronise at the window's start and close ("Synchroniser à
    // l'ouverture et à la fermeture").
    bool automatic = false;
    QHash<QString, SyncRecord> records; // by href

    // The state file of the book at bookFile (absolute path).
    static QString pathFor(const QString &bookFile);
    // Reads path and its journal; an absent file gives an empty state.
    // Throws EFileError when it exists but cannot be read.
    static SyncState load(const QString &path);
    // Writes the whole state (atomically) and drops the journal.
    void save(const QString &path) const;
    // Appends one confirmed server write to path's journal: the record as
    // it now stands, or its removal (record.person.name empty).
    static void journal(const QString &path, const SyncRecord &record, bool removed);
    // Writes change into the state at path (made when absent); writes
    // nothing when it changes nothing. Throws EFileError.
    static void remember(const QString &path, const SyncSettingsChange &change);
    // Removes the state file and its journal (the book is no longer
    // synchronised). Throws EFileError when one stays.
    static void remove(const QString &path);
};
