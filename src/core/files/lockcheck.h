#pragma once
// The book's lock file read without trusting it: through its own
// descriptor, never following a link, never blocking on a pipe or a device,
// a few bytes at most.
#include <QString>

enum class LockState {
    Absent,    // no lock
    Live,      // a running process of this host holds it
    OtherHost, // written on another computer (a shared or removable folder)
    Stale,     // empty, garbage, a dead process, a link, a pipe...: to remove
    Unusable,  // something that cannot be removed (a folder with files...)
};

// otherHost receives the host name of an OtherHost lock.
LockState InspectLock(const QString &path, QString *otherHost = nullptr);
// Removes a stale lock: a file, a link, a pipe or an empty folder.
void RemoveStaleLock(const QString &path);
