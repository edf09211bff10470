// The notes folder: which names have a notes file, and what is read, written,
// created, renamed and removed when the file of a name is a regular file, a
// link inside or outside the folder, a named pipe, a folder, or missing.
#include "core/notes/notesfolder.h"
#include "core/errors.h"
#include "core/files/cp1252.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are the secret file's exact bytes; secretIntact() compares against them, so any change,
// truncation or removal of the file outside the data folder is caught.
const QByteArray Secret("mot de passe\r\n");

// A data folder data/ and, beside it, outside/secret.txt that no operation
// may read, change or remove.
struct Folder
{
    QTemporaryDir root;
    // Ends with '/' so that at() can join a file name by plain concatenation.
    QString data = root.filePath(QStringLiteral("data/"));
    QString secret = root.filePath(QStringLiteral("outside/secret.txt"));

    // Both folders exist before put() writes the secret; a failed write is recorded by QVERIFY
    // inside put().
    Folder()
    {
        QDir(root.path()).mkpath(QStringLiteral("data"));
        QDir(root.path()).mkpath(QStringLiteral("outside"));
        put(secret, Secret);
    }
    ~Folder()
    {
        // Some tests make the data folder read-only; write permission is restored here, before the
        // member root is destroyed, so QTemporaryDir can delete the folder's contents.
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // Truncates any existing file; the QVERIFY and QCOMPARE return only from this function, so a
    // failure is recorded while the caller goes on.
    static void put(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    QString at(const QString &name) const { return data + name; }
    QByteArray bytes(const QString &name) const
    {
        QFile f(at(name));
        // Returns the marker "<absent>" when the file can't be opened, a content no file in these
        // tests holds.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<absent>");
    }
    bool secretIntact() const
    {
        QFile f(secret);
        // False if the secret can't be opened or if its bytes differ in any way.
        return f.open(QIODevice::ReadOnly) && f.readAll() == Secret;
    }
    QStringList files() const
    {
        // Hidden and system entries are included so that a leftover temporary file or a fifo shows
        // up; entries are sorted by name for comparison with expected lists.
        return QDir(data).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    // Puts at Bob.txt what kind names.
    void make(const QString &kind)
    {
        const QString bob = at(QStringLiteral("Bob.txt"));
        // Encoded once for the POSIX calls below, which take byte paths.
        const QByteArray bobPath = QFile::encodeName(bob);
        // Both kinds leave the data folder empty; "hostile" differs only in the name that
        // nameFor() gives to the notes folder.
        if (kind == u"absent" || kind == u"hostile") {
        } else if (kind == u"file") {
            put(bob, "a\r\nb");
        } else if (kind == u"empty") {
            put(bob, {});
        } else if (kind == u"link inside") {
            put(at(QStringLiteral("Robert.txt")), "de Robert");
            // A relative target is resolved against the data folder, where the link lives.
            QVERIFY(::symlink("Robert.txt", bobPath.constData()) == 0);
        } else if (kind == u"link inside, absolute") {
            put(at(QStringLiteral("Robert.txt")), "de Robert");
            // QFile::link stores the target's absolute path, so this link is absolute yet stays
            // inside the folder.
            QVERIFY(QFile::link(at(QStringLiteral("Robert.txt")), bob));
        } else if (kind == u"link inside, through the parent") {
            put(at(QStringLiteral("Robert.txt")), "de Robert");
            // Leaves the data folder by ".." and comes back in, so the target text contains ".."
            // although the resolved file is inside.
            QVERIFY(::symlink("../data/Robert.txt", bobPath.constData()) == 0);
        } else if (kind == u"link to a link inside") {
            put(at(QStringLiteral("Robert.txt")), "de Robert");
            // The first link points at a second link that the next line creates; the chain
            // resolves only once both exist.
            QVERIFY(::symlink("Rob.txt", bobPath.constData()) == 0);
            QVERIFY(::symlink("Robert.txt", QFile::encodeName(at(QStringLiteral("Rob.txt"))).constData()) == 0);
        } else if (kind == u"dangling link inside") {
            // Points at a name inside the folder that is never created.
            QVERIFY(::symlink("Personne.txt", bobPath.constData()) == 0);
        } else if (kind == u"link leaving") {
            // An absolute link to the secret outside the data folder.
            QVERIFY(QFile::link(secret, bob));
        } else if (kind == u"relative link leaving") {
            QVERIFY(::symlink("../outside/secret.txt", bobPath.constData()) == 0);
        } else if (kind == u"dangling link leaving") {
            // The target path is never created, so the link dangles and points outside the folder.
            QVERIFY(::symlink("/nonexistent/parlivre/x.txt", bobPath.constData()) == 0);
        } else if (kind == u"link to a device") {
            // A link to a character device, whose reads never end.
            QVERIFY(::symlink("/dev/zero", bobPath.constData()) == 0);
        } else if (kind == u"named pipe") {
            // A fifo: opening it for reading waits until a writer opens it too.
            QVERIFY(::mkfifo(bobPath.constData(), 0600) == 0);
        } else if (kind == u"folder") {
            QVERIFY(QDir(data).mkdir(QStringLiteral("Bob.txt")));
        } else {
            // Any other kind is a mistake in the data rows and fails the test.
            QFAIL(qPrintable(kind));
        }
    }
};

QByteArray nameFor(const QString &kind)
{
    // The hostile name climbs out of the data folder; with ".txt" added it would name the secret.
    return kind == u"hostile" ? QByteArray("../outside/secret") : QByteArray("Bob");
}

} // namespace

// Each test builds its own Folder, so every row starts from an empty data folder beside an intact
// secret.
class TestNotesFolder : public QObject
{
    Q_OBJECT

private slots:
    // Each row maps a name's bytes to the file name expected in the folder, or to an empty string
    // when the name must be refused.
    void names_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << QByteArray("Bob") << "Bob.txt";
        // The name arrives as Windows-1252 bytes and is decoded before ".txt" is added.
        QTest::newRow("Windows-1252 bytes") << QByteArray("\xc9lodie \x80") << "Élodie €.txt";
        QTest::newRow("blanks inside") << QByteArray("Dupont Jean") << "Dupont Jean.txt";
        // Dots alone are accepted as long as the name is neither "." nor "..".
        QTest::newRow("three dots") << QByteArray("...") << "....txt";
        QTest::newRow("parent") << QByteArray("../x") << "";
        QTest::newRow("separator") << QByteArray("a/b") << "";
        // A backslash is refused like a slash.
        QTest::newRow("backslash") << QByteArray("..\\x") << "";
        QTest::newRow("dot") << QByteArray(".") << "";
        QTest::newRow("dot dot") << QByteArray("..") << "";
        // Control characters, tab and DEL are refused as well as separators.
        QTest::newRow("control character") << QByteArray("a\x01z") << "";
        QTest::newRow("tab") << QByteArray("a\tz") << "";
        QTest::newRow("DEL") << QByteArray("a\x7f") << "";
    }
    void names()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, file);
        // No folder on disk is needed here; "/d/" only has to end with a separator.
        const NotesFolder notes(QStringLiteral("/d/"));
        QCOMPARE(NotesFolder::fileName(Cp1252::decode(name)), file);
        // path() takes raw bytes while fileName() takes decoded text; the two must agree, and
        // path() gives an empty string for a refused name.
        QCOMPARE(notes.path(name), file.isEmpty() ? QString() : QStringLiteral("/d/") + file);
        // For an accepted name, entryName() must give back the decoded name, so names round-trip.
        if (!file.isEmpty())
            QCOMPARE(NotesFolder::entryName(file), Cp1252::decode(name));
    }

    // Only files ending exactly in ".txt" with something before that are notes; a leading dot
    // stays part of the name.
    void entryNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("notes") << "Bob.txt" << "Bob";
        QTest::newRow("only the extension") << ".txt" << "";
        QTest::newRow("book") << "List.dat" << "";
        QTest::newRow("extension inside") << "a.txt.bak" << "";
        QTest::newRow("hidden notes") << ".Bob.txt" << ".Bob";
    }
    void entryNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QCOMPARE(NotesFolder::entryName(file), name);
    }

    // exists() is the lamp; read() never waits, never leaves the folder.
    void reading_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("text");  // or, with found, the error's part
        QTest::addColumn<bool>("fails");
        QTest::newRow("absent") << "absent" << false << false << "" << false;
        QTest::newRow("regular file") << "file" << true << true << "a\nb" << false;
        QTest::newRow("empty file") << "empty" << true << true << "" << false;
        QTest::newRow("link inside") << "link inside" << true << true << "de Robert" << false;
        QTest::newRow("link inside, absolute") << "link inside, absolute" << true << true << "de Robert" << false;
        QTest::newRow("link inside, through the parent")
            << "link inside, through the parent" << true << true << "de Robert" << false;
        QTest::newRow("link to a link inside") << "link to a link inside" << true << true << "de Robert" << false;
        // A dangling link that stays inside the folder counts as no notes: no error, and nothing
        // found.
        QTest::newRow("dangling link inside") << "dangling link inside" << false << false << "" << false;
        // exists() sees the link, but read() refuses because its target lies outside.
        QTest::newRow("link leaving") << "link leaving" << true << false << "hors du dossier des bottins" << true;
        QTest::newRow("relative link leaving")
            << "relative link leaving" << true << false << "hors du dossier des bottins" << true;
        // Refused even though the target does not exist, because it lies outside.
        QTest::newRow("dangling link leaving")
            << "dangling link leaving" << false << false << "hors du dossier des bottins" << true;
        QTest::newRow("link to a device") << "link to a device" << true << false << "hors du dossier des bottins" << true;
        // Found but refused: the entry is there but is not a regular file.
        QTest::newRow("named pipe") << "named pipe" << true << true << "ce n'est pas un fichier ordinaire" << true;
        QTest::newRow("folder") << "folder" << true << true << "c'est un dossier" << true;
        // The hostile name is neither found nor an error, and the secret is never read.
        QTest::newRow("hostile name") << "hostile" << false << false << "" << false;
    }
    void reading()
    {
        QFETCH(QString, kind);
        QFETCH(bool, exists);
        QFETCH(bool, found);
        QFETCH(QString, text);
        QFETCH(bool, fails);
        Folder f;
        f.make(kind);
        const NotesFolder notes(f.data);
        QCOMPARE(notes.exists(nameFor(kind)), exists);
        // Starts opposite to the expected value, so the later comparison shows that read()
        // actually set the flag.
        bool there = !found;
        QString error;
        QString got;
        try {
            got = notes.read(nameFor(kind), &there);
        } catch (const EFileError &e) {
            error = e.message();
        }
        if (fails) {
            // The message must name the file's path in the data folder.
            QVERIFY2(error.contains(text) && error.contains(f.at(QStringLiteral("Bob.txt"))), qPrintable(error));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(got, text);
            QCOMPARE(there, found);
        }
        // Checked for every row, including those that succeed.
        QVERIFY(f.secretIntact());
    }

    // resize() extends the file without writing data; at 300 MiB, or 314,572,800 bytes, read()
    // must refuse rather than load it.
    void tooLarge()
    {
        Folder f;
        QFile big(f.at(QStringLiteral("Bob.txt")));
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(qint64(300) * 1024 * 1024));
        big.close();
        try {
            NotesFolder(f.data).read("Bob");
            QFAIL("read");
        } catch (const EFileError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("trop grand")), qPrintable(e.message()));
        }
    }

    // After each write the named file must hold the given bytes, so refused rows show both that
    // the target is untouched and that nothing was created in its place.
    void writing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<QString>("error");     // part of the message, "" for success
        QTest::addColumn<QString>("file");      // the file that holds the notes after, or keeps its bytes
        QTest::addColumn<QByteArray>("bytes");  // its bytes after
        QTest::newRow("absent: created") << "absent" << false << "" << "Bob.txt" << QByteArray("x\r\ny");
        QTest::newRow("regular file: replaced") << "file" << false << "" << "Bob.txt" << QByteArray("x\r\ny");
        QTest::newRow("link inside: its target replaced")
            << "link inside" << false << "" << "Robert.txt" << QByteArray("x\r\ny");
        QTest::newRow("link to a link inside") << "link to a link inside" << false << "" << "Robert.txt"
                                               << QByteArray("x\r\ny");
        // The secret's bytes at the link's path show that the link still points at the secret and
        // the secret was not changed.
        QTest::newRow("link leaving: refused")
            << "link leaving" << false << "Rien n'a été enregistré" << "Bob.txt" << Secret;
        QTest::newRow("dangling link leaving: refused")
            << "dangling link leaving" << false << "Rien n'a été enregistré" << "Bob.txt" << QByteArray("<absent>");
        // This kind never creates "Robert.txt", so "<absent>" there shows that no file was made
        // beside the link.
        QTest::newRow("link to a device: refused")
            << "link to a device" << false << "Rien n'a été enregistré" << "Robert.txt" << QByteArray("<absent>");
        QTest::newRow("named pipe: refused")
            << "named pipe" << false << "ce n'est pas un fichier ordinaire" << "Robert.txt" << QByteArray("<absent>");
        QTest::newRow("folder: refused") << "folder" << false << "c'est un dossier" << "Robert.txt"
                                         << QByteArray("<absent>");
        QTest::newRow("hostile name: refused") << "hostile" << false << "nom de fichier non valable" << "Bob.txt"
                                               << QByteArray("<absent>");
        // With the folder read-only, an existing file is still rewritten in place, though nothing
        // new can be created beside it.
        QTest::newRow("read-only folder: written in place")
            << "file" << true << "" << "Bob.txt" << QByteArray("x\r\ny");
        QTest::newRow("read-only folder, link inside: target written in place")
            << "link inside" << true << "" << "Robert.txt" << QByteArray("x\r\ny");
        // Creating a file needs write permission on the folder, so this write fails.
        QTest::newRow("read-only folder, absent: nothing created")
            << "absent" << true << "permission refusée" << "Bob.txt" << QByteArray("<absent>");
        QTest::newRow("read-only folder, link leaving: refused")
            << "link leaving" << true << "Rien n'a été enregistré" << "Bob.txt" << Secret;
    }
    void writing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readOnlyFolder);
        QFETCH(QString, error);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        Folder f;
        f.make(kind);
        // Taken before the folder's permissions change.
        const QStringList before = f.files();
        if (readOnlyFolder)
            QVERIFY(QFile::setPermissions(f.data, QFile::ReadOwner | QFile::ExeOwner));
        QString message;
        try {
            NotesFolder(f.data).write(nameFor(kind), QStringLiteral("x\ny"));
        } catch (const Exception &e) {
            message = e.message();
        }
        // Restored before the checks, so that f.files() and the cleanup work even when a check
        // below returns early.
        QFile::setPermissions(f.data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (error.isEmpty())
            QVERIFY2(message.isEmpty(), qPrintable(message));
        else
            QVERIFY2(message.contains(error), qPrintable(message));
        QCOMPARE(f.bytes(file), bytes);
        QVERIFY(f.secretIntact());
        // No temporary file left; links stay links.
        QStringList after = before;
        // Only a successful write for an absent file may add an entry; any other extra entry, such
        // as a temporary file, makes the listing differ.
        if (kind == u"absent" && error.isEmpty())
            after << QStringLiteral("Bob.txt");
        after.sort();
        QCOMPARE(f.files(), after);
        // Writing through a link must replace its target, never the link itself.
        if (kind.startsWith(QStringLiteral("link")))
            QVERIFY(QFileInfo(f.at(QStringLiteral("Bob.txt"))).isSymLink());
    }

    // The replaced file keeps its permissions; text without a byte is
    // refused and the previous notes stay.
    void writingKeepsModeAndRefusesUnencodable()
    {
        Folder f;
        f.make(QStringLiteral("file"));
        // The file gets owner read and write only; the rewrite must leave these bits unchanged.
        QVERIFY(QFile::setPermissions(f.at(QStringLiteral("Bob.txt")), QFile::ReadOwner | QFile::WriteOwner));
        const NotesFolder notes(f.data);
        notes.write("Bob", QStringLiteral("neuf"));
        // Owner, group and others (the "user" bits depend on who runs the test).
        QCOMPARE(QFileInfo(f.at(QStringLiteral("Bob.txt"))).permissions() & 0x7077,
                 QFile::ReadOwner | QFile::WriteOwner);
        // "☎" has no Windows-1252 byte, so the write must be refused.
        QVERIFY_THROWS_EXCEPTION(Exception, notes.write("Bob", QStringLiteral("☎")));
        // The previous notes must remain byte for byte.
        QCOMPARE(f.bytes(QStringLiteral("Bob.txt")), QByteArray("neuf"));
    }

    // A notes file swapped for a link leaving the folder while it is open in
    // the pad is never written through, however the swap and the write meet.
    void swapRaceNeverWritesOutside()
    {
        Folder f;
        // Paths as bytes for the POSIX calls in the swapper thread.
        const QByteArray bob = QFile::encodeName(f.at(QStringLiteral("Bob.txt")));
        const QByteArray link = QFile::encodeName(f.root.filePath(QStringLiteral("link")));
        const QByteArray plain = QFile::encodeName(f.root.filePath(QStringLiteral("plain")));
        const NotesFolder notes(f.data);
        std::atomic<bool> stop{false};
        std::atomic<int> swaps{0};
        // Each rename replaces the notes file in one step, so a writer meets either a regular file
        // or a link to the secret.
        std::thread swapper([&] {
            // Alternately a regular file and a link to the secret, each put
            // in place by one rename.
            while (!stop) {
                ::symlink(QFile::encodeName(f.secret).constData(), link.constData());
                ::rename(link.constData(), bob.constData());
                // A new empty regular file each time, for the next rename to swap in; if it can't
                // be created, that rename fails.
                if (FILE *p = ::fopen(plain.constData(), "w"))
                    ::fclose(p);
                ::rename(plain.constData(), bob.constData());
                ++swaps;
            }
        });
        int refused = 0;
        // At least 300 writes, and more until the swapper has made 300 swaps, so the writes meet
        // both states many times.
        for (int i = 0; i < 300 || swaps < 300; ++i) {
            try {
                // Writes that meet the regular file succeed, and the text changes on each one.
                notes.write("Bob", QStringLiteral("écrit %1").arg(i));
            } catch (const EFileError &) {
                // Only EFileError counts as a refusal; any other exception leaves the test as an
                // error.
                ++refused;
            }
        }
        stop = true;
        swapper.join();
        // How many writes are refused depends on timing; the only requirement is an unchanged
        // secret.
        QVERIFY(f.secretIntact());
        qInfo("%d of the writes met the link and were refused", refused);
    }

    // create() reports whether it made the file; an existing entry of the kinds here is kept and
    // not written into.
    void creating_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("readOnlyFolder");
        QTest::addColumn<int>("result"); // 1 created, 0 kept, -1 error
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("absent") << "absent" << false << 1 << "Bob.txt" << QByteArray("n");
        QTest::newRow("regular file kept") << "file" << false << 0 << "Bob.txt" << QByteArray("a\r\nb");
        QTest::newRow("link inside kept") << "link inside" << false << 0 << "Robert.txt" << QByteArray("de Robert");
        // Kept: the link exists, and the secret behind it is not overwritten.
        QTest::newRow("link leaving kept") << "link leaving" << false << 0 << "Bob.txt" << Secret;
        QTest::newRow("named pipe kept") << "named pipe" << false << 0 << "Robert.txt" << QByteArray("<absent>");
        // A dangling link is neither kept nor followed to create its target, so create() raises an
        // error.
        QTest::newRow("dangling link: error") << "dangling link leaving" << false << -1 << "Bob.txt"
                                              << QByteArray("<absent>");
        QTest::newRow("read-only folder: error") << "absent" << true << -1 << "Bob.txt" << QByteArray("<absent>");
        QTest::newRow("hostile name: error") << "hostile" << false << -1 << "Bob.txt" << QByteArray("<absent>");
    }
    void creating()
    {
        QFETCH(QString, kind);
        QFETCH(bool, readOnlyFolder);
        QFETCH(int, result);
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        Folder f;
        f.make(kind);
        // Root writes in a folder without write permission: for root the
        // folder is made read-only by mounting it again read-only on itself.
        struct Unmount
        {
            // The mount point to detach; it stays empty when nothing was mounted.
            QByteArray at;
            // unmount is declared after f, so it is destroyed first and the mount is gone before
            // the temporary folder is deleted.
            ~Unmount()
            {
                // MNT_DETACH lets the unmount go through even if the mount is still busy.
                if (!at.isEmpty())
                    ::umount2(at.constData(), MNT_DETACH);
            }
        } unmount;
        if (readOnlyFolder) {
            if (::geteuid() == 0) {
                const QByteArray at = QFile::encodeName(f.data);
                // Binding the folder onto itself creates a mount whose flags can then be changed
                // on their own.
                if (::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr) != 0)
                    QSKIP("root, and mounting is not permitted here: no read-only folder for root");
                // Recorded before the remount, so the bind is undone even if the remount fails.
                unmount.at = at;
                // Read-only applies to this bind mount, so root's writes in the folder are
                // rejected by the file system.
                QCOMPARE(::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
            } else {
                QVERIFY(QFile::setPermissions(f.data, QFile::ReadOwner | QFile::ExeOwner));
            }
        }
        // -1 is what remains if create() throws.
        int got = -1;
        try {
            got = NotesFolder(f.data).create(nameFor(kind), QStringLiteral("n")) ? 1 : 0;
        } catch (const EFileError &e) {
            // Any error must be an EFileError with the save failure text; other exceptions end the
            // test.
            QVERIFY2(e.message().contains(QStringLiteral("Impossible d'enregistrer")), qPrintable(e.message()));
        }
        QCOMPARE(got, result);
        QCOMPARE(f.bytes(file), bytes);
        QVERIFY(f.secretIntact());
    }

    void renaming_data()
    {
        // Each entry is "file=content"; section() splits at the first '=' only.
        QTest::addColumn<QStringList>("before"); // files: name=content
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<bool>("renamed");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("renamed") << QStringList{"Bob.txt=b"} << QByteArray("Bob") << QByteArray("Robert") << true
                                 << QStringList{"Robert.txt=b"};
        // Both files keep their contents, listed in name order.
        QTest::newRow("existing notes never replaced")
            << QStringList{"Bob.txt=b", "Anne.txt=a"} << QByteArray("Bob") << QByteArray("Anne") << false
            << QStringList{"Anne.txt=a", "Bob.txt=b"};
        QTest::newRow("no notes") << QStringList{"Anne.txt=a"} << QByteArray("Bob") << QByteArray("Robert") << false
                                  << QStringList{"Anne.txt=a"};
        QTest::newRow("to a hostile name") << QStringList{"Bob.txt=b"} << QByteArray("Bob")
                                           << QByteArray("../outside/x") << false << QStringList{"Bob.txt=b"};
        // Refused even though this from-name resolves back into the data folder.
        QTest::newRow("from a hostile name") << QStringList{"Bob.txt=b"} << QByteArray("../data/Bob")
                                             << QByteArray("Robert") << false << QStringList{"Bob.txt=b"};
        // Renaming to the same name does nothing and is reported as not renamed.
        QTest::newRow("same name") << QStringList{"Bob.txt=b"} << QByteArray("Bob") << QByteArray("Bob") << false
                                   << QStringList{"Bob.txt=b"};
        // Names that differ only in letter case are renamed.
        QTest::newRow("letter case only") << QStringList{"Bob.txt=b"} << QByteArray("Bob") << QByteArray("BOB")
                                          << true << QStringList{"BOB.txt=b"};
    }
    void renaming()
    {
        QFETCH(QStringList, before);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(bool, renamed);
        QFETCH(QStringList, after);
        Folder f;
        // Contents are stored as UTF-8 and read back the same way below.
        for (const QString &b : before)
            Folder::put(f.at(b.section(u'=', 0, 0)), b.section(u'=', 1).toUtf8());
        QCOMPARE(NotesFolder(f.data).rename(from, to), renamed);
        QStringList found;
        // files() lists entries by name, so found follows the order of the expected lists.
        for (const QString &file : f.files())
            found << file + u'=' + QString::fromUtf8(f.bytes(file));
        QCOMPARE(found, after);
        QVERIFY(f.secretIntact());
    }

    void renamingALinkMovesTheLinkOnly()
    {
        Folder f;
        f.make(QStringLiteral("link leaving"));
        // The link itself moves; its target stays where it is, unchanged.
        QVERIFY(NotesFolder(f.data).rename("Bob", "Robert"));
        QVERIFY(QFileInfo(f.at(QStringLiteral("Robert.txt"))).isSymLink());
        QVERIFY(f.secretIntact());
    }

    void removing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result"); // 1 removed, 0 none, -1 error
        QTest::newRow("regular file") << "file" << 1;
        QTest::newRow("absent") << "absent" << 0;
        QTest::newRow("link leaving: the link alone") << "link leaving" << 1;
        QTest::newRow("link inside: the link alone") << "link inside" << 1;
        QTest::newRow("named pipe") << "named pipe" << 1;
        // A folder with the notes file's name is refused rather than removed.
        QTest::newRow("folder: error") << "folder" << -1;
        // The hostile name counts as no notes, and nothing is removed.
        QTest::newRow("hostile name") << "hostile" << 0;
    }
    void removing()
    {
        QFETCH(QString, kind);
        QFETCH(int, result);
        Folder f;
        f.make(kind);
        int got = -2;
        try {
            got = NotesFolder(f.data).remove(nameFor(kind)) ? 1 : 0;
        } catch (const EFileError &e) {
            got = -1;
            // The error names the path in the data folder.
            QVERIFY2(e.message().contains(f.at(QStringLiteral("Bob.txt"))), qPrintable(e.message()));
        }
        QCOMPARE(got, result);
        // Only the folder row may leave a directory at the path.
        QCOMPARE(QFileInfo(f.at(QStringLiteral("Bob.txt"))).isDir(), kind == u"folder");
        // Removing a link leaves its target in place.
        if (kind == u"link inside")
            QCOMPARE(f.bytes(QStringLiteral("Robert.txt")), QByteArray("de Robert"));
        QVERIFY(f.secretIntact());
    }

    void listing()
    {
        Folder f;
        // Only the first two names end in ".txt" with something before that; the others show what
        // listing skips.
        for (const char *name : {"Bob.txt", "\xc3\x89lodie.txt", "List.dat", "List.Bak", ".txt", "a.txt.bak"})
            Folder::put(f.at(QString::fromUtf8(name)), "x");
        // A folder named like a notes file is not listed.
        QVERIFY(QDir(f.data).mkdir(QStringLiteral("Dossier.txt")));
        // A link leading outside is still listed by its name, even though reading it is refused.
        QVERIFY(QFile::link(f.secret, f.at(QStringLiteral("Lien.txt"))));
        QStringList names = NotesFolder(f.data).list();
        names.sort();
        // QStringList::sort compares UTF-16 code units, so the accented name sorts after the ASCII
        // ones.
        QCOMPARE(names, (QStringList{"Bob", "Lien", "Élodie"}));
    }

    // A data folder that is gone: nothing found, writes fail naming the file.
    void missingFolder()
    {
        Folder f;
        // This folder is never created.
        const QString gone = f.root.filePath(QStringLiteral("gone/"));
        const NotesFolder notes(gone);
        QVERIFY(!notes.exists("Bob"));
        QVERIFY(notes.list().isEmpty());
        QVERIFY(!notes.remove("Bob"));
        try {
            notes.write("Bob", QStringLiteral("x"));
            QFAIL("written");
        } catch (const EFileError &e) {
            // The message names the full intended path of the file.
            QVERIFY2(e.message().contains(gone + QStringLiteral("Bob.txt")), qPrintable(e.message()));
        }
        // A failed write must not create the missing folder.
        QVERIFY(!QFileInfo::exists(gone));
    }
};

QTEST_GUILESS_MAIN(TestNotesFolder)
#include "tst_notesfolder.moc"
