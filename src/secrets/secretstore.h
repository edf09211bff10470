#pragma once
// Passwords of synchronisation servers in the desktop's secret store
// (Secret Service, KWallet) through QtKeychain; never in a file. When no
// store answers, a password lives in memory for this session only.
// Qt Core and QtKeychain only: the window and the contacts tool share it,
// so both find the same entry (service "Parlivre CardDAV", key user@host).
#include <QString>

namespace SecretStore {

// The key of a server account: "user@host".
QString account(const QString &user, const QString &host);
// The stored password, or a null string when there is none (or no store).
QString read(const QString &account);
// Keeps password for the session, and in the store when there is one.
// Returns false when only the session keeps it.
bool write(const QString &account, const QString &password);
// Forgets it (a password the server refused).
void forget(const QString &account);
// Whether a store answers on this desktop (asked once a session): without
// one, a password typed is kept for this session only.
bool available();

// One look in the store itself (no session memory), for the tool.
struct Lookup
{
    enum Status { Found, Missing, Unavailable };
    Status status = Unavailable;
    QString password;
    QString problem; // Unavailable: why, as the store said it
};
Lookup lookup(const QString &account);

} // namespace SecretStore
