#include "core/phonebook/openbook.h"

#include "core/phonebook/bookfile.h"
#include "core/phonebook/cmdline.h"
#include "core/phonebook/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QTimer>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

size_t hashOf(const QByteArray &data)
{
    return qHash(data, 0);
}

// Lines as SplitBook counts them, without building them.
qsizetype countLines(const QByteArray &data)
{
    qsizetype end = data.indexOf('\0');
    if (end < 0)
        end = data.size();
    const char *p = data.constData();
    qsizetype n = 0;
    qsizetype i = 0;
    bool open = false;
    while (i < end) {
        const char c = p[i];
        if (c == '\r' || c == '\n') {
            ++n;
            open = false;
            if (c == '\r' && i + 1 < end && p[i + 1] == '\n')
                ++i;
        } else {
            open = true;
        }
        ++i;
    }
    return n + (open ? 1 : 0);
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
    const QString dir = DirectoryPart(path);
    if (!dir.isEmpty())
        m_dataDir = dir;
    emit fileChanged();
}

void OpenBook::lock()
{
    m_lock.reset();
    const QString dir = DirectoryPart(m_file);
    auto l = std::make_unique<QLockFile>(dir + u'.' + FileNamePart(m_file) + QStringLiteral(".lock"));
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

void OpenBook::readFile(const QString &path)
{
    emit aboutToReset();
    ++m_opens;
    m_report = {};
    m_list.clear();
    m_beside.clear();
    m_dirty = false;
    setFile(path);
    lock();
    m_stamp = stampOf(path);
    if (!m_stamp.exists) {
        m_disk = Disk::Absent;
        emit reset();
        return;
    }
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(path);
    } catch (...) {
        m_disk = Disk::Unreadable;
        emit reset();
        throw;
    }
    BookText text = SplitBook(bytes);
    m_hash = hashOf(bytes);
    m_disk = text.nulOffset >= 0 ? Disk::Partial : Disk::Whole;
    if (text.nulOffset >= 0)
        m_report.warnings << NulWarningMessage(path, text);
    m_list.assign(std::move(text.lines));
    if (m_disk == Disk::Whole)
        checkBackup(bytes);
    emit reset();
}

void OpenBook::checkBackup(const QByteArray &bookBytes)
{
    const QString backup = BackupName(m_file);
    if (backup == m_file || LinkLeavesFolder(backup, DirectoryPart(m_file)))
        return;
    const QFileInfo info(backup);
    if (!info.isFile())
        return;
    // A book cut short by a kill during an in-place write lacks its last line end.
    const bool cut = !bookBytes.isEmpty() && !bookBytes.endsWith('\n') && !bookBytes.endsWith('\r');
    const qsizetype book = m_list.count();
    // Every line takes at least one byte: a backup this small cannot hold ten
    // times the book's lines.
    if (!cut && book > 0 && qint64(book) * 10 >= info.size())
        return;
    QByteArray bytes;
    try {
        bytes = ReadWholeFile(backup);
    } catch (...) {
        return;
    }
    if (bytes.contains('\0'))
        return;
    const qsizetype lines = countLines(bytes);
    if (lines > 0 && (book == 0 || book * 10 < lines || (cut && lines > book)))
        m_report.backupLines = lines;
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
    m_dirty = false;
    m_disk = Disk::Absent;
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

void OpenBook::noteWritten(const QByteArray &data)
{
    m_stamp = stampOf(m_file);
    m_hash = hashOf(data);
    m_dirty = false;
    m_autoSaveError.clear();
}

void OpenBook::writeBackup(const QString &book, const QByteArray &data) const
{
    const QString backup = BackupName(book);
    // A link leaving the folder is replaced by a regular file rather than
    // written through.
    if (LinkLeavesFolder(backup, DirectoryPart(book)) && !QFile::remove(backup))
        throw EFileError(WriteErrorMessage(backup, FrenchSystemReason(EACCES)));
    WriteWholeFile(backup, data);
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
    const QByteArray data = JoinBook(m_list.lines());
    const bool backup = kind != SaveKind::Auto && (!m_list.isEmpty() || kind == SaveKind::Leaving);

    if (keepsOriginal()) {
        // Nothing typed since: nothing to keep beside the original.
        if (m_beside.isEmpty() && (!m_dirty || m_list.isEmpty()))
            return {};
        const QString original = m_file;
        const QString beside = besideName();
        WriteWholeFile(beside, data);
        if (kind == SaveKind::Auto) {
            m_dirty = false;
            m_autoSaveError.clear();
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
        // An in-place write can be cut short by a kill: automatic saves wait
        // for the close, and the backup is written first so that one whole
        // copy exists at every moment.
        if (kind == SaveKind::Auto)
            return {};
        if (backup && WritesInPlace(BackupName(m_file))) {
            writeBackup(m_file, data);
            WriteWholeFile(m_file, data);
            m_disk = Disk::Whole;
            noteWritten(data);
            return {};
        }
    }
    WriteWholeFile(m_file, data);
    m_disk = Disk::Whole;
    noteWritten(data);
    if (backup)
        writeBackup(m_file, data);
    return {};
}

QString OpenBook::saveBeside()
{
    const QString original = m_file;
    const QString beside = FreeNameBeside(original);
    const QByteArray data = JoinBook(m_list.lines());
    WriteWholeFile(beside, data);
    if (!m_list.isEmpty())
        writeBackup(beside, data);
    m_disk = Disk::Whole;
    m_beside.clear();
    setFile(beside);
    lock();
    noteWritten(data);
    return QStringLiteral("Le bottin « %1 » n'a pas été remplacé. Les numéros de la liste ont été enregistrés dans "
                          "« %2 ».")
        .arg(native(original), native(beside));
}

void OpenBook::saveAs(const QString &path)
{
    const QByteArray data = JoinBook(m_list.lines());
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
    BookText text = SplitBook(ReadWholeFile(BackupName(m_file)));
    m_report.backupLines = -1;
    assign(std::move(text.lines));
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
        m_autoSaveError = e.message();
    } catch (const std::exception &e) {
        m_autoSaveError = QString::fromLocal8Bit(e.what());
    }
}
