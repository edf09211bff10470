#include "core/phonebook/openbook.h"

#include "core/phonebook/bookfile.h"
#include "core/phonebook/cmdline.h"
#include "core/files/paths.h"
#include "core/files/lockcheck.h"
#include "core/phonebook/recovery.h"
#include "core/phonebook/statefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <cstring>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A book's folder as one key whatever path named it.
QString FolderKey(const QString &book)
{
    const QString folder = DirectoryPart(book);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

size_t hashOf(const QByteArray &data)
{
    return ContentHash(data);
}

// The name of the lock of the book at path: beside the file itself, after
// its name as the folder holds it, so that every path to one book (a link, a
// folder named another way, another letter case where the file system ignores
// it) gives one lock.
QString lockFileOf(const QString &path)
{
    const QFileInfo info(path);
    QString file = info.exists() ? info.canonicalFilePath() : QString();
    if (file.isEmpty()) {
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
        file = folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
    }
#ifdef Q_OS_UNIX
    // The folder's own spelling of the name: the entry with the file's inode.
    struct stat st;
    if (::stat(QFile::encodeName(file).constData(), &st) == 0) {
        const QString folder = DirectoryPart(file);
        if (DIR *d = ::opendir(QFile::encodeName(folder).constData())) {
            while (const dirent *e = ::readdir(d)) {
                if (e->d_ino == st.st_ino && std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                    file = folder + QFile::decodeName(e->d_name);
                    break;
                }
            }
            ::closedir(d);
        }
    }
#endif
    return DirectoryPart(file) + u'.' + FileNamePart(file) + QStringLiteral(".lock");
}

} // namespace

QString FreeNameBeside(const QString &path)
{
    const QString stem = path.left(path.size() - ExtractExtension(path).size());
    QString other;
    for (int n = 1; other.isEmpty() || QFileInfo::exists(other) || QFileInfo(other).isSymLink()
                    || QFileInfo::exists(BackupName(other));
         ++n)
        other = stem + QStringLiteral("-%1.dat").arg(n);
    return other;
}

OpenBook::OpenBook(const QString &dataDir, QObject *parent) : QObject(parent), m_dataDir(dataDir) {}

OpenBook::~OpenBook() = default;

bool OpenBook::keepsOriginal() const
{
    return (m_disk == Disk::Unreadable || m_disk == Disk::Partial) && QFileInfo::exists(m_file);
}

void OpenBook::insertAt(int index, const QByteArray &line)
{
    emit aboutToInsert(index);
    m_list.insertAt(index, line);
    emit inserted(index);
    changed();
}

int OpenBook::add(const QByteArray &line)
{
    const int index = m_list.insertPosition(line);
    insertAt(index, line);
    return index;
}

void OpenBook::removeAt(int index)
{
    if (index < 0 || index >= m_list.count())
        return;
    emit aboutToRemove(index);
    m_list.removeAt(index);
    emit removed(index);
    changed();
}

void OpenBook::assign(QList<QByteArray> lines)
{
    emit aboutToReset();
    m_list.assign(std::move(lines));
    emit reset();
    changed();
}

void OpenBook::changed()
{
    m_dirty = true;
    if (m_autoSave && !m_autoSave->isActive())
        m_autoSave->start();
}

void OpenBook::setFile(const QString &path)
{
    m_file = path;
}

void OpenBook::followBookFolder()
{
    const QString dir = DirectoryPart(m_file);
    if (!dir.isEmpty())
        m_dataDir = dir;
}

void OpenBook::lock()
{
    m_lock.reset();
    const QString lockPath = lockFileOf(m_file);
    // Only a live lock of this host stops anything; what cannot be read as
    // one is stale and goes. Another host's lock cannot be tested from here:
    // it is never replaced, and shown at every opening as a live one is.
    QString otherHost;
    switch (InspectLock(lockPath, &otherHost)) {
    case LockState::Absent:
    case LockState::Live:
        break;
    case LockState::OtherHost:
        m_report.otherCopy =
            QStringLiteral("Le bottin « %1 » est peut-être ouvert dans Parlivre sur un autre ordinateur (« %2 »). "
                           "Il est ouvert quand même ; si les deux le modifient, Parlivre ne remplacera pas sans "
                           "vous le demander les numéros enregistrés par l'autre.")
                .arg(native(m_file), otherHost);
        return;
    case LockState::Stale:
        RemoveStaleLock(lockPath);
        break;
    case LockState::Unusable:
        return; // goes without a lock rather than block on it
    }
    auto l = std::make_unique<QLockFile>(lockPath);
    // Only a lock whose process has ended is stale, however old it is.
    l->setStaleLockTime(0);
    if (l->tryLock(0)) {
        m_lock = std::move(l);
        return;
    }
    // A folder where no lock can be made (read-only) goes without one.
    if (l->error() != QLockFile::LockFailedError)
        return;
    qint64 pid = 0;
    QString host, app;
    l->getLockInfo(&pid, &host, &app);
    m_report.otherCopy =
        QStringLiteral("Le bottin « %1 » est déjà ouvert dans un autre Parlivre (processus %2). Si les deux "
                       "fenêtres le modifient, Parlivre ne remplacera pas sans vous le demander les numéros "
                       "enregistrés par l'autre.")
            .arg(native(m_file))
            .arg(pid);
}

OpenBook::Stamp OpenBook::stampOf(const QString &path)
{
    Stamp s;
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    s.ctimeNs = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
#else
    const QFileInfo info(path);
    if (!info.exists())
        return s;
    s.exists = true;
    s.size = info.size();
    s.mtimeNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
#endif
    return s;
}

void OpenBook::removeStaleTemporaries(const QString &folder)
{
#ifdef Q_OS_UNIX
    // Only the names WriteFileAt uses (".parlivre-" + base 36 of process * 1000
    // + attempt + ".tmp"), only those of a process that has ended: another
    // running copy's save in progress is left alone.
    DIR *d = ::opendir(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData());
    if (!d)
        return;
    QList<QByteArray> stale;
    while (const dirent *e = ::readdir(d)) {
        const QByteArray name(e->d_name);
        if (!name.startsWith(".parlivre-") || !name.endsWith(".tmp"))
            continue;
        bool ok = false;
        const quint64 n = name.mid(10, name.size() - 14).toULongLong(&ok, 36);
        const qint64 pid = qint64(n / 1000);
        if (!ok || pid <= 0 || pid == qint64(::getpid()))
            continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            stale << name;
    }
    ::closedir(d);
    for (const QByteArray &name : stale) {
        const QByteArray file = QFile::encodeName(folder) + name;
        struct stat st;
        // A regular file of ours, never a link's target.
        if (::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(file.constData());
    }
#else
    Q_UNUSED(folder);
#endif
}

void OpenBook::readFile(const QString &path)
{
    removeStaleTemporaries(DirectoryPart(path));
    emit aboutToReset();
    ++m_opens;
    m_report = {};
    m_list.clear();
    m_beside.clear();
    m_baseLines.clear();
    m_cutLine.clear();
    m_emptiedBefore = false;
    m_dirty = false;
    setFile(path);
    lock();
    m_recoveryFor.clear();
    if (!m_autoSaveError.isEmpty()) {
        m_autoSaveError.clear();
        emit saveStatusChanged();
    }
    m_failures = 0;
    if (m_retry)
        m_retry->stop();
    m_stamp = stampOf(path);
    if (!m_stamp.exists) {
        m_disk = Disk::Absent;
        m_hash = hashOf({});
        checkRecovery({});
        checkBeside();
        emit reset();
        return;
    }
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (...) {
        m_disk = Disk::Unreadable;
        checkBeside();
        emit reset();
        throw;
    }
    BookText text = SplitBook(bytes);
    m_hash = hashOf(bytes);
    m_disk = text.nulOffset >= 0 ? Disk::Partial : Disk::Whole;
    if (text.nulOffset >= 0)
        m_report.warnings << NulWarningMessage(path, text);
    // Saving goes through a temporary name a few bytes longer.
    if (FileNamePart(path).toUtf8().size() > 248)
        m_report.warnings << QStringLiteral("Le nom du bottin « %1 » dépasse 248 octets : il pourra être lu, mais "
                                            "pas enregistré sous ce nom. Enregistrez-le sous un nom plus court.")
                                 .arg(native(path));
    if (!bytes.isEmpty() && !bytes.endsWith('\n') && !bytes.endsWith('\r') && !text.lines.isEmpty())
        m_cutLine = text.lines.constLast();
    m_list.assign(std::move(text.lines));
    m_baseLines = m_list.lines();
    if (m_disk == Disk::Whole)
        checkBackup(bytes);
    checkRecovery(bytes);
    checkBeside();
    m_report.olderBackup = StateFolder::olderBackupOf(path);
    emit reset();
}

void OpenBook::checkBackup(const QByteArray &bookBytes)
{
    const QString backup = BackupName(m_file);
    if (backup == m_file || LinkLeavesFolder(backup, DirectoryPart(m_file)))
        return;
    const QFileInfo info(backup);
    if (!info.isFile() || StateFolder::wasAsked(QStringLiteral("sauvegarde"), backup))
        return;
    // Emptied by the user in the session that wrote it.
    if (m_list.isEmpty() && StateFolder::wasAsked(QStringLiteral("vide"), m_file)) {
        m_emptiedBefore = true;
        return;
    }
    // A book cut short by a kill during an in-place write lacks its last line end.
    const bool cut = !m_cutLine.isEmpty();
    const qsizetype book = m_list.count();
    // A backup no larger than the book can hold neither ten times its lines
    // nor more lines after the same first ones.
    if (!cut && book > 0 && info.size() <= bookBytes.size())
        return;
    // Counted without reading it whole: a backup is there at most starts.
    const qsizetype lines = CountFileLines(backup);
    if (lines <= book)
        return;
    if (lines > 0 && (book == 0 || book * 10 < lines || (cut && lines > book))) {
        m_report.backupLines = lines;
        return;
    }
    // A book that is exactly the first lines of its backup was cut on a line end.
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(backup);
    } catch (...) {
        return;
    }
    if (!bytes.contains('\0') && IsStrictPrefix(bookBytes, bytes))
        m_report.backupLines = lines;
}

void OpenBook::checkRecovery(const QByteArray &bookBytes)
{
    m_offeredRecoveries.clear();
    m_takenRecoveries.clear();
    // By content, not by time: a book cut by a kill during an in-place write
    // is newer than the whole copy made before it.
    const QList<QByteArray> bookLines = m_list.lines();
    for (const StateFolder::Recovery &r : StateFolder::readRecoveries(m_file)) {
        if (LinesLacking(bookLines, SplitBook(r.data).lines).isEmpty()) {
            // Nothing in it that the book lacks.
            if (m_stamp.exists || r.data.isEmpty())
                StateFolder::removeRecoveryFile(r.file);
            continue;
        }
        if (!StateFolder::wasAsked(QStringLiteral("recuperation"), r.file))
            m_offeredRecoveries << r.file;
    }
    Q_UNUSED(bookBytes);
    offerNextRecovery();
}

void OpenBook::offerNextRecovery()
{
    m_report.recoveryLines = -1;
    m_report.recoveryFile.clear();
    while (!m_offeredRecoveries.isEmpty()) {
        const QString file = m_offeredRecoveries.takeFirst();
        if (const std::optional<StateFolder::Recovery> r = StateFolder::readRecoveryFile(m_file, file)) {
            m_report.recoveryLines = SplitBook(r->data).lines.size();
            m_report.recoveryFile = r->file;
            return;
        }
    }
}

void OpenBook::dropTakenRecoveries(const BookBytes &written)
{
    if (m_takenRecoveries.isEmpty())
        return;
    const QList<QByteArray> lines = SplitBook(written.joined()).lines;
    // What the list lacks of the lines read or taken back, the user removed.
    const QList<QByteArray> removed = LinesLacking(m_list.lines(), m_baseLines);
    for (qsizetype i = m_takenRecoveries.size() - 1; i >= 0; --i) {
        if (!LinesLacking(removed, LinesLacking(lines, m_takenRecoveries[i].second)).isEmpty())
            continue; // entries of the copy that the book still lacks: kept
        StateFolder::removeRecoveryFile(m_takenRecoveries[i].first);
        m_takenRecoveries.removeAt(i);
    }
}

void OpenBook::olderBackupSaid()
{
    StateFolder::forgetOlderBackup(m_file);
    m_report.olderBackup.clear();
}

void OpenBook::checkBeside()
{
    const QString beside = StateFolder::besideOf(m_file);
    if (beside.isEmpty() || beside == m_file || StateFolder::wasAsked(QStringLiteral("a-cote"), beside))
        return;
    m_report.besideFile = beside;
}

void OpenBook::open(const QString &path)
{
    readFile(QFileInfo::exists(path) ? path : m_dataDir + DefaultBookName);
}

QString OpenBook::switchTo(const QString &path)
{
    const QString message = save(SaveKind::Leaving);
    const QString left = m_file;
    try {
        if (!QFileInfo::exists(path))
            throw EFileError(ReadErrorMessage(path, FrenchSystemReason(ENOENT)));
        readFile(path);
    } catch (...) {
        // The book that was left has just been saved: it is open again rather
        // than an empty list that a later save would write over path.
        const std::exception_ptr error = std::current_exception();
        try {
            readFile(left);
        } catch (...) {
        }
        std::rethrow_exception(error);
    }
    return message;
}

QString OpenBook::create(const QString &path)
{
    const QString message = save(SaveKind::Leaving);
    emit aboutToReset();
    m_report = {};
    m_list.clear();
    m_beside.clear();
    m_baseLines.clear();
    m_cutLine.clear();
    m_emptiedBefore = false;
    m_dirty = false;
    m_disk = Disk::Absent;
    m_hash = hashOf({});
    m_recoveryFor.clear();
    setFile(path);
    lock();
    m_stamp = stampOf(path);
    emit reset();
    return message;
}

void OpenBook::checkUnchangedOnDisk() const
{
    const Stamp now = stampOf(m_file);
    if (now == m_stamp || !now.exists || !QFileInfo(m_file).isFile())
        return; // unchanged, removed since (writing it again loses nothing),
                // or no longer a file (the write fails and says so)
    if (m_stamp.exists && now.size == m_stamp.size) {
        try {
            if (hashOf(ReadWholeFile(m_file)) == m_hash)
                return; // touched, not changed
        } catch (...) {
        }
    }
    throw EBookChanged(
        QStringLiteral("Le bottin « %1 » a été modifié sur le disque par un autre programme depuis qu'il a été lu.")
            .arg(native(m_file)));
}

void OpenBook::noteWritten(const BookBytes &data)
{
    m_stamp = stampOf(m_file);
    m_hash = data.hash();
    dropTakenRecoveries(data);
    m_dirty = false;
    succeeded();
}

void OpenBook::succeeded()
{
    m_failures = 0;
    if (m_retry)
        m_retry->stop();
    if (!m_recoveryFor.isEmpty()) {
        StateFolder::removeRecovery(m_recoveryFor);
        m_recoveryFor.clear();
        m_recoveryHash = 0;
    }
    if (!m_autoSaveError.isEmpty()) {
        m_autoSaveError.clear();
        emit saveStatusChanged();
    }
}

QString OpenBook::keepRecovery(const QByteArray &data)
{
    const size_t h = hashOf(data);
    if (m_recoveryFor == m_file && m_recoveryHash == h)
        return StateFolder::recoveryFileOf(m_file);
    const QString kept = StateFolder::writeRecovery(m_file, data, QString::number(m_hash));
    if (!kept.isEmpty()) {
        m_recoveryFor = m_file;
        m_recoveryHash = h;
    }
    return kept;
}

QString OpenBook::keepInRecovery()
{
    return keepRecovery(JoinBook(m_list.lines()));
}

void OpenBook::dropRecovery()
{
    if (!m_recoveryFor.isEmpty())
        StateFolder::removeRecovery(m_recoveryFor);
    m_recoveryFor.clear();
    m_recoveryHash = 0;
}

bool OpenBook::backupMayTake(const QString &book) const
{
    const QString backup = BackupName(book);
    if (LinkLeavesFolder(backup, DirectoryPart(book)) || !QFileInfo(backup).isFile())
        return true;
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(backup);
    } catch (...) {
        return true; // not a copy worth keeping: the write says what is wrong
    }
    const QList<QByteArray> backupLines = SplitBook(bytes).lines;
    // A list at least as long as the backup replaces it.
    if (m_list.count() >= backupLines.size())
        return true;
    const QList<QByteArray> lacking = LinesLacking(m_list.lines(), backupLines);
    if (lacking.isEmpty())
        return true;
    // Every line the list lacks must be one the user removed.
    return LinesLacking(LinesLacking(m_list.lines(), m_baseLines), lacking).isEmpty();
}

bool OpenBook::keepOlderBackup(const QString &book)
{
    if (!m_backupFollows)
        return false;
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(BackupName(book));
    } catch (...) {
        return true; // backupMayTake() found it readable: gone since
    }
    const size_t h = hashOf(bytes);
    if (m_keptBackupHash == h && m_keptBackupHash != 0)
        return true;
    if (StateFolder::keepOlderBackup(book, bytes).isEmpty())
        return false;
    m_keptBackupHash = h;
    return true;
}

void OpenBook::rememberIfEmptied()
{
    if (!m_list.isEmpty())
        return;
    // Opened as the user had emptied it, and left empty again.
    if (m_emptiedBefore) {
        StateFolder::rememberAsked(QStringLiteral("vide"), m_file);
        return;
    }
    if (m_baseLines.isEmpty())
        return;
    const QString backup = BackupName(m_file);
    if (backup == m_file || LinkLeavesFolder(backup, DirectoryPart(m_file)) || !QFileInfo(backup).isFile())
        return;
    try {
        if (!LinesLacking(m_baseLines, SplitBook(ReadWholeFile(backup)).lines).isEmpty())
            return; // the backup holds entries the user did not remove
    } catch (...) {
        return;
    }
    // Keyed by the empty book's own state: a book emptied by another
    // program later is offered its backup again.
    StateFolder::rememberAsked(QStringLiteral("vide"), m_file);
}

void OpenBook::writeBackup(const QString &book, const BookBytes &data)
{
    const QString backup = BackupName(book);
    // The backup follows the book; one holding more than the user removed
    // is kept whole first, and stays as it is when it cannot be.
    if (!backupMayTake(book) && !keepOlderBackup(book))
        return;
    // A link inside the folder is written through, as the book's; anything
    // else is replaced without following a link (one leaving the folder, or
    // planted between this look and the write, becomes a regular file).
    // The link is read once: the file it named is replaced, never whatever
    // the link names by the time of the write.
    const QFileInfo info(backup);
    const QString target = info.isSymLink() ? QFileInfo(info.symLinkTarget()).absoluteFilePath() : QString();
    if (!target.isEmpty() && !QFileInfo(target).isSymLink()
        && QFileInfo(DirectoryPart(target)).canonicalFilePath() == QFileInfo(DirectoryPart(book)).canonicalFilePath())
        ReplaceWholeFile(target, data);
    else
        ReplaceWholeFile(backup, data);
    // Lines the backup now holds and the list lacks later were removed in
    // this session.
    m_baseLines += LinesLacking(m_baseLines, m_list.lines());
}

// The backup written once the book is: a failure says the book is written.
void OpenBook::followBook(const QString &book, const BookBytes &data)
{
    try {
        writeBackup(book, data);
    } catch (const EFileError &e) {
        if (m_noBackupFolders.contains(FolderKey(book)))
            return;
        throw EBackupFailed(e.message(), BackupName(book));
    }
}

void OpenBook::goOnWithoutBackup()
{
    const QString folder = FolderKey(m_file);
    if (!m_noBackupFolders.contains(folder))
        m_noBackupFolders << folder;
}

QString OpenBook::besideName()
{
    if (m_beside.isEmpty())
        m_beside = FreeNameBeside(m_file);
    return m_beside;
}

QString OpenBook::save(SaveKind kind)
{
    if (kind == SaveKind::Auto && !m_dirty)
        return {};
    const BookBytes data(m_list.lines());
    const bool backup = kind != SaveKind::Auto && (!m_list.isEmpty() || kind == SaveKind::Leaving);

    if (keepsOriginal()) {
        // Nothing typed since: nothing to keep beside the original.
        if (m_beside.isEmpty() && (!m_dirty || m_list.isEmpty()))
            return {};
        const QString original = m_file;
        const QString beside = besideName();
        WriteWholeFile(beside, data);
        StateFolder::recordBeside(original, beside);
        if (kind == SaveKind::Auto) {
            m_dirty = false;
            succeeded();
            return {};
        }
        if (backup)
            writeBackup(beside, data);
        const QString message =
            (m_disk == Disk::Unreadable
                 ? QStringLiteral("Le bottin « %1 » n'a pas pu être lu à l'ouverture : il n'est pas remplacé. "
                                  "Les numéros de la liste ont été enregistrés dans « %2 ».")
                 : QStringLiteral("Le bottin « %1 » n'a pas été lu en entier à l'ouverture : il n'est pas "
                                  "remplacé. Les numéros de la liste ont été enregistrés dans « %2 »."))
                .arg(native(original), native(beside));
        m_disk = Disk::Whole;
        m_beside.clear();
        setFile(beside);
        lock();
        noteWritten(data);
        return message;
    }

    try {
        checkUnchangedOnDisk();
    } catch (const EBookChanged &) {
        // Nothing of this list is new: the other program's version stays.
        if (!m_dirty)
            return {};
        throw;
    }
    if (WritesInPlace(m_file)) {
        // An in-place write can be cut short by a kill: a whole copy is made
        // first, the backup when it can be written in place, otherwise the
        // recovery copy in the user's state folder.
        if (backup && WritesInPlace(BackupName(m_file)) && (backupMayTake(m_file) || keepOlderBackup(m_file))) {
            writeBackup(m_file, data);
        } else if (keepRecovery(data.joined()).isEmpty() && kind == SaveKind::Auto) {
            throw EFileError(WriteErrorMessage(
                m_file, QStringLiteral("le dossier est en lecture seule et aucune copie entière n'a pu être faite "
                                       "avant de réécrire le bottin sur place")));
        }
        WriteWholeFile(m_file, data);
        m_disk = Disk::Whole;
        noteWritten(data);
        rememberIfEmptied();
        if (backup && !WritesInPlace(BackupName(m_file)))
            followBook(m_file, data);
        return {};
    }
    WriteWholeFile(m_file, data);
    m_disk = Disk::Whole;
    noteWritten(data);
    rememberIfEmptied();
    if (backup)
        followBook(m_file, data);
    return {};
}

QString OpenBook::saveBeside()
{
    const QString original = m_file;
    const QString beside = FreeNameBeside(original);
    writeAsBook(beside);
    StateFolder::recordBeside(original, beside);
    return QStringLiteral("Le bottin « %1 » n'a pas été remplacé. Les numéros de la liste ont été enregistrés dans "
                          "« %2 ».")
        .arg(native(original), native(beside));
}

void OpenBook::saveAs(const QString &path)
{
    writeAsBook(path);
}

void OpenBook::writeAsBook(const QString &path)
{
    const BookBytes data(m_list.lines());
    WriteWholeFile(path, data);
    if (!m_list.isEmpty())
        writeBackup(path, data);
    m_disk = Disk::Whole;
    m_beside.clear();
    setFile(path);
    lock();
    noteWritten(data);
}

void OpenBook::restoreBackup()
{
    const QString backup = BackupName(m_file);
    const QList<QByteArray> lines = SplitBook(ReadWholeFile(backup)).lines;
    StateFolder::rememberAsked(QStringLiteral("sauvegarde"), backup);
    m_report.backupLines = -1;
    QList<QByteArray> merged = MergeLines(m_list.lines(), lines, m_cutLine);
    m_baseLines += LinesLacking(m_baseLines, lines);
    m_cutLine.clear();
    assign(std::move(merged));
}

void OpenBook::declineBackup()
{
    StateFolder::rememberAsked(QStringLiteral("sauvegarde"), BackupName(m_file));
    m_report.backupLines = -1;
}

void OpenBook::restoreRecovery()
{
    const std::optional<StateFolder::Recovery> r = StateFolder::readRecoveryFile(m_file, m_report.recoveryFile);
    if (!r)
        throw EFileError(ReadErrorMessage(m_report.recoveryFile, FrenchSystemReason(ENOENT)));
    QList<QByteArray> lines = SplitBook(r->data).lines;
    // Removed once the book holds it.
    m_takenRecoveries.append({r->file, lines});
    const bool first = m_takenRecoveries.size() == 1 && !m_dirty;
    offerNextRecovery();
    m_baseLines += LinesLacking(m_baseLines, lines);
    // The book as the copy found it, untouched since: the copy is the list as
    // it was left. Changed since (another copy saved it, a kill cut it) or
    // another copy already taken: both are kept.
    if (first && m_disk != Disk::Partial && m_cutLine.isEmpty() && r->base == QString::number(m_hash)) {
        assign(std::move(lines));
    } else {
        QList<QByteArray> merged = MergeLines(m_list.lines(), lines, m_cutLine);
        if (!m_cutLine.isEmpty() && !merged.contains(m_cutLine))
            m_cutLine.clear(); // it gave way to the copy's whole line
        assign(std::move(merged));
    }
}

void OpenBook::declineRecovery()
{
    if (!m_report.recoveryFile.isEmpty())
        StateFolder::rememberAsked(QStringLiteral("recuperation"), m_report.recoveryFile);
    offerNextRecovery();
}

void OpenBook::declineBeside()
{
    if (!m_report.besideFile.isEmpty())
        StateFolder::rememberAsked(QStringLiteral("a-cote"), m_report.besideFile);
    m_report.besideFile.clear();
}

void OpenBook::setAutoSave(int delayMs)
{
    if (delayMs <= 0) {
        delete m_autoSave;
        m_autoSave = nullptr;
        return;
    }
    if (!m_autoSave) {
        m_autoSave = new QTimer(this);
        m_autoSave->setSingleShot(true);
        connect(m_autoSave, &QTimer::timeout, this, &OpenBook::flushAutoSave);
    }
    m_autoSave->setInterval(delayMs);
    // Lines taken back before saving was on are edits too.
    if (m_dirty && !m_autoSave->isActive())
        m_autoSave->start();
}

int OpenBook::retryDelay() const
{
    // From four automatic-save delays (2 s), doubling up to 30 s.
    const int first = std::max(4 * (m_autoSave ? m_autoSave->interval() : 500), 100);
    qint64 delay = first;
    for (int i = 1; i < m_failures && delay < 30000; ++i)
        delay *= 2;
    return int(std::min<qint64>(delay, 30000));
}

void OpenBook::failed(const QString &message, const QByteArray &data)
{
    ++m_failures;
    QString kept;
    try {
        kept = keepRecovery(data);
    } catch (...) {
    }
    QString why = message.trimmed();
    if (!why.endsWith(u'.'))
        why += u'.';
    m_autoSaveError = QStringLiteral("Numéros pas encore enregistrés sur le disque. ") + why
                      + (kept.isEmpty()
                             ? QStringLiteral(" Ils ne sont gardés qu'en mémoire.")
                             : QStringLiteral(" En attendant, ils sont gardés dans « %1 ».").arg(native(kept)));
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, &OpenBook::flushAutoSave);
    }
    m_retry->start(retryDelay());
    emit saveStatusChanged();
}

void OpenBook::flushAutoSave()
{
    if (m_autoSave)
        m_autoSave->stop();
    if (!m_dirty)
        return;
    try {
        save(SaveKind::Auto);
    } catch (const Exception &e) {
        failed(e.message(), JoinBook(m_list.lines()));
    } catch (const std::exception &e) {
        failed(QString::fromLocal8Bit(e.what()), JoinBook(m_list.lines()));
    }
}
