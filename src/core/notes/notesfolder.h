#pragma once
// The notes files of the entries of one data folder. This is the only code
// that turns an entry name into a notes file and touches that file; every
// caller (the window's lamp, the notes pad, the editing commands, import and
// export) goes through it, so the safety rules are the same for all:
// - A name has a notes file only when it can name a file directly in the
//   folder: no separator, not "." or "..", no control character.
// - Only regular files are read or written, up to MaxReadBytes: a named
//   pipe, a device or a folder of that name is refused at once, never waited
//   on.
// - A symbolic link is followed only when it leads to a file directly in the
//   same folder; one leaving the folder (or dangling out of it) is neither
//   read nor written through.
// - On POSIX systems the folder is held open and every file is reached from
//   that descriptor with O_NOFOLLOW: nothing is checked by path and then used
//   by path, so a file swapped for a link meanwhile is not written through.
// Errors are EFileError, in French, naming the notes file.
#include <QByteArray>
#include <QString>
#include <QStringList>

class NotesFolder
{
public:
    // dataDir: the folder of the book, ending with a separator. It is opened
    // here; a folder that cannot be opened makes every later operation fail
    // with the system's reason (exists() and list() find nothing).
    explicit NotesFolder(const QString &dataDir);
    ~NotesFolder();
    NotesFolder(NotesFolder &&other) noexcept;
    NotesFolder &operator=(NotesFolder &&other) noexcept;
    NotesFolder(const NotesFolder &) = delete;
    NotesFolder &operator=(const NotesFolder &) = delete;

    const QString &folder() const { return m_folder; }
    // True when the folder held open is still the one folder() names (not
    // moved, removed or replaced since it was opened): a caller that keeps
    // one across uses (the window's lamps) opens a new one otherwise.
    bool isCurrent() const;

    // The file name (no folder) of the notes of an entry name, decoded; ""
    // when that name cannot have a notes file.
    static QString fileName(const QString &name);
    // The entry name whose notes file is fileName; "" when fileName is not
    // the name of a notes file.
    static QString entryName(const QString &fileName);
    // True when a trimmed entry name can name a notes file in the folder.
    static bool isUsableName(const QString &name);

    // name: the entry's name bytes as its line holds them (trimmed).
    // folder() + fileName, or "" when the name cannot have a notes file.
    QString path(const QByteArray &name) const;
    // True when a notes file of that name is there (a link counts when its
    // target exists): the lamp of the list.
    bool exists(const QByteArray &name) const;
    // The notes, decoded (NotesText). "" and *found = false when there is no
    // such file. Throws EFileError when it is there but may not be read (not
    // a regular file, too large, a link leaving the folder, unreadable).
    // maxBytes >= 0: only the file's first maxBytes bytes are read, whatever
    // its size, which goes to *fileBytes (a viewer shows a huge file in part
    // without reading it whole).
    QString read(const QByteArray &name, bool *found = nullptr, qint64 maxBytes = -1,
                 qint64 *fileBytes = nullptr) const;
    // Replaces (or creates) the notes file as one step: a temporary file in
    // the folder renamed over it; in a folder that cannot be written, an
    // existing file is rewritten in place and put back as it was when that
    // fails. A link inside the folder is written through to its target,
    // which keeps its owner and permissions. Throws Exception when the text
    // cannot be stored (NotesBytes), EFileError when the file may not or
    // could not be written; the previous file is then left whole.
    // durable false: not flushed to the disk; a batch calls sync() at its end.
    void write(const QByteArray &name, const QString &text, bool durable = true) const;
    // Creates the notes file with text, never replacing anything: returns
    // false, writing nothing, when a file of that name (or a link to an
    // existing file) is already there. Throws as write() does; a dangling
    // link of that name is an error. A failed write leaves no file.
    bool create(const QByteArray &name, const QString &text, bool durable = true) const;
    // Flushes to the disk the files written without durable.
    void sync() const;
    // Gives the notes of from to to. Returns false, changing nothing, when
    // from has no notes file, when either name cannot have one or when to
    // already has notes (they are never replaced). Throws EFileError when the
    // system refuses the rename; both files then stay as they were.
    bool rename(const QByteArray &from, const QByteArray &to) const;
    // Removes the notes file (a link itself, never its target). Returns false
    // when there is none. Throws EFileError when it cannot be removed or is a
    // folder.
    bool remove(const QByteArray &name) const;
    // The entry names (decoded) that have a notes file in the folder, in no
    // order; folders are left out, links and other files are listed.
    QStringList list() const;
    // name in the form under which two names find the same notes file (the
    // letter case set aside where the system's file names ignore it): the key
    // for matching list() against names.
    static QString sameFileKey(const QString &name);

private:
    QString m_folder;
    int m_fd = -1;
    int m_openError = 0;
};
