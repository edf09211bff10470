// Book files on disk: reading rules, the writer's bytes, backup name, paths,
// the command line, and what a failed read or write leaves behind.
#include "core/phonebook/bookfile.h"
#include "filesupport.h"
#include "core/notes/notesfolder.h"
#include "core/phonebook/cmdline.h"
#include "core/files/cp1252.h"
#include "core/errors.h"
#include "core/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using Lines = QList<QByteArray>;

// Qt Test class: each private slot is one test, and a slot ending in _data fills the table of rows
// that the slot of the same name without the suffix runs once per row, reading the columns with
// QFETCH.
class TestBookFile : public QObject
{
    Q_OBJECT
private slots:
    void split_data();
    void split();
    void splitLinesOutliveAndOwnTheirChanges();
    void countFileLinesAcrossPieces();
    void countFileLinesRefusesSpecialFiles();
    void writerBytes_data();
    void writerBytes();
    void goldenFile();
    void cp1252RoundTripsEveryByte();
    void cp1252Unencodable();
    void backupName_data();
    void backupName();
    void pathParts_data();
    void pathParts();
    void noteFile_data();
    void noteFile();
    void showSplash_data();
    void showSplash();
    void resolveBook_data();
    void resolveBook();
    void matchLetterCaseOnDisk_data();
    void matchLetterCaseOnDisk();
    void programFolders_data();
    void programFolders();
    void makeDataFolder();
    void toolBookPath_data();
    void toolBookPath();
    void writeFileAt_data();
    void writeFileAt();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void readFolderFails();
    void refusedReadsKeepNoDescriptor();
    void writeThroughReadOnlyFolder();
#ifdef Q_OS_UNIX
    // The two Unix-only tests race a background thread that keeps swapping the file at a name, so
    // they need named pipes, symbolic links and threads.
    void readNeverWaitsOnASwappedPipe();
    void inPlaceWriteNeverFollowsASwappedLink();
#endif
};

void TestBookFile::split_data()
{
    // data holds the raw file bytes, lines the expected split, and nulOffset the index of the
    // first NUL byte, or -1 when there is none.
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<qsizetype>("nulOffset");

    // An empty input gives no lines at all, not one empty line.
    QTest::newRow("empty file") << QByteArray() << Lines{} << qsizetype(-1);
    QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << Lines{"a", "b"} << qsizetype(-1);
    QTest::newRow("lone LF") << QByteArray("a\nb\n") << Lines{"a", "b"} << qsizetype(-1);
    QTest::newRow("lone CR") << QByteArray("a\rb\r") << Lines{"a", "b"} << qsizetype(-1);
    QTest::newRow("mixed ends") << QByteArray("a\r\nb\nc\rd") << Lines{"a", "b", "c", "d"} << qsizetype(-1);
    QTest::newRow("last line without end") << QByteArray("a\r\nb") << Lines{"a", "b"} << qsizetype(-1);
    QTest::newRow("blank line kept") << QByteArray("\r\na\r\n") << Lines{"", "a"} << qsizetype(-1);
    // LF followed by CR is not taken as a pair: the LF ends "a" and the CR ends an empty line, so
    // three lines come out.
    QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << Lines{"a", "", "b"} << qsizetype(-1);
    // Only CR then LF forms a pair: the first CR ends "a", then CR LF ends an empty line before
    // "b".
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << Lines{"a", "", "b"} << qsizetype(-1);
    // The explicit length 9 keeps the embedded NUL in the array. "a\r\nb" takes indexes 0 to 3, so
    // the NUL sits at 4; only "a" and "b" come out, and 9 - 4 = 5 bytes are ignored, including the
    // "c" and "d" after it.
    QTest::newRow("NUL ends the text") << QByteArray("a\r\nb\0c\r\nd", 9) << Lines{"a", "b"} << qsizetype(4);
    // A NUL at index 0 leaves no lines even though a full line follows it.
    QTest::newRow("NUL first") << QByteArray("\0a\r\n", 4) << Lines{} << qsizetype(0);
    // A 300-byte line comes out whole; the split sets no length limit on a line.
    QTest::newRow("short and long lines taken as they are")
        << QByteArray("x\r\n" + QByteArray(300, 'y') + "\r\n") << Lines{"x", QByteArray(300, 'y')} << qsizetype(-1);
    // Bytes above 0x7F pass through unchanged, since splitting works on bytes and decodes nothing.
    QTest::newRow("high bytes untouched") << QByteArray("\x81\x8D\x8F\x90\x9D\xE9\xFF\r\n")
                                          << Lines{"\x81\x8D\x8F\x90\x9D\xE9\xFF"} << qsizetype(-1);
}

void TestBookFile::split()
{
    QFETCH(QByteArray, data);
    QFETCH(Lines, lines);
    QFETCH(qsizetype, nulOffset);
    const BookText t = SplitBook(data);
    QCOMPARE(t.lines, lines);
    QCOMPARE(t.nulOffset, nulOffset);
    // bytesIgnored counts everything from the NUL to the end, and is checked only on rows that
    // have a NUL.
    if (nulOffset >= 0)
        QCOMPARE(t.bytesIgnored, data.size() - nulOffset);
    // Counting the lines of a file gives what splitting it gives; a file
    // with a NUL byte is not counted.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("List.Bak"));
    QFile f(path);
    // An empty row writes 0 bytes, and the check still passes because it compares with
    // data.size().
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(data) == data.size());
    f.close();
    // Counting lines on disk must agree with SplitBook line for line, and an empty file counts 0.
    // A file holding a NUL gives -1 instead of a count.
    QCOMPARE(CountFileLines(path), nulOffset >= 0 ? qsizetype(-1) : lines.size());
}

// The lines share the text's block: they outlive it, and a change to one
// line never reaches another, nor a copy.
void TestBookFile::splitLinesOutliveAndOwnTheirChanges()
{
    Lines lines;
    {
        QByteArray data("alpha\r\nbeta\r\ngamma");
        // detach gives data a block of its own, so SplitBook gets text that owns its bytes, as
        // opposed to the raw-data case checked at the end.
        data.detach();
        lines = SplitBook(data).lines;
        // Overwriting the source after the split: if any line still showed the source's current
        // bytes, it would read as '#' characters.
        data.fill('#');
    }
    // data is gone by now, yet the lines still hold the original words.
    QCOMPARE(lines, (Lines{"alpha", "beta", "gamma"}));
    const Lines copy = lines;
    // Three kinds of change: growing at the end, overwriting in the middle and growing at the
    // front. "alpha" is followed by "\r\nbeta" in the shared bytes, so an append written straight
    // into the block would reach the next line.
    lines[0].append("-plus-de-texte");
    lines[1][0] = 'B';
    lines[2].prepend(">");
    QCOMPARE(lines, (Lines{"alpha-plus-de-texte", "Beta", ">gamma"}));
    // The copy taken before the changes still reads the original three lines.
    QCOMPARE(copy, (Lines{"alpha", "beta", "gamma"}));
    // The last holder of the block may change its line in place.
    Lines last{copy.at(1)};
    {
        // A further holder of the block is made and dropped here, so its holder count goes up and
        // back down before the append below.
        const Lines dropped = copy;
        Q_UNUSED(dropped);
    }
    // Appending to "beta" gives "beta+gamma", while "gamma", which follows it in the same bytes,
    // must stay as it was in copy.
    last[0].append("+gamma");
    QCOMPARE(last.at(0), QByteArray("beta+gamma"));
    QCOMPARE(copy.at(2), QByteArray("gamma"));
    // Text that is not in a block of its own is copied line by line.
    static const char raw[] = "x\r\ny";
    // fromRawData wraps the static bytes without owning them. Length 4 leaves out the terminating
    // NUL, so the split gives "x" and "y" with no NUL found.
    QCOMPARE(SplitBook(QByteArray::fromRawData(raw, 4)).lines, (Lines{"x", "y"}));
}

// Read by pieces: a CR LF across two pieces is one end.
void TestBookFile::countFileLinesAcrossPieces()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("List.Bak"));
    // The cuts put the line end one byte before and exactly at the 256 KiB mark. With cut 262143
    // and CR LF, the CR sits at index 262143 and the LF at 262144, so the pair straddles the mark.
    for (const qsizetype cut : {qsizetype(256 * 1024 - 1), qsizetype(256 * 1024)}) {
        for (const QByteArray &end : {QByteArray("\r\n"), QByteArray("\r"), QByteArray("\n")}) {
            // The 300 KiB run of 'c' carries the file past a second such mark, and the lone CR at
            // the end closes the last line. Each variant has three lines.
            const QByteArray data = QByteArray(cut, 'a') + end + "b\r\n" + QByteArray(300 * 1024, 'c') + "\r";
            QFile f(path);
            // Truncate is needed because the same path is rewritten for all six combinations, and
            // a shorter write must not keep an earlier tail.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size());
            f.close();
            // Compares with SplitBook rather than a fixed number, so a CR LF split across two
            // reads must still count as one end, not two.
            QCOMPARE(CountFileLines(path), SplitBook(data).lines.size());
        }
    }
    // Larger than allowed: not counted.
    QCOMPARE(CountFileLines(path, 1000), qsizetype(-1));
}

void TestBookFile::countFileLinesRefusesSpecialFiles()
{
    QTemporaryDir dir;
    // A folder and a missing path are both refused with -1 rather than counted as empty.
    QCOMPARE(CountFileLines(dir.path()), qsizetype(-1));
    QCOMPARE(CountFileLines(dir.filePath(QStringLiteral("absent"))), qsizetype(-1));
#ifdef Q_OS_UNIX
    const QString fifo = dir.filePath(QStringLiteral("List.Bak"));
    // A named pipe with no writer: a plain open for reading would wait until a writer appears, so
    // getting -1 back shows the counter does not wait on it.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QCOMPARE(CountFileLines(fifo), qsizetype(-1)); // returns, never blocks
#endif
}

void TestBookFile::writerBytes_data()
{
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QByteArray>("bytes");
    // An empty book is 0 bytes, not a lone CR LF.
    QTest::newRow("empty book is 0 bytes") << Lines{} << QByteArray();
    QTest::newRow("CR LF after every line") << Lines{"a", "b"} << QByteArray("a\r\nb\r\n");
    QTest::newRow("blank line") << Lines{""} << QByteArray("\r\n");
    // Written in pieces: lines run over from one piece into the next.
    const QByteArray line = "Dupont Jean             bureau                      01 23 45 67 89";
    Lines many(3000, line);
    many[1500] = "Élodie";
    // Here the expected bytes come from JoinBook itself, so these rows check that the
    // piece-by-piece path, the hash and the file round trip all agree with JoinBook.
    QTest::newRow("lines across pieces") << many << JoinBook(many);
    // PieceBytes - 2 bytes plus CR LF fill exactly one piece. The next row fills exactly two.
    const Lines onePiece{QByteArray(BookBytes::PieceBytes - 2, 'a')};
    QTest::newRow("one whole piece") << onePiece << JoinBook(onePiece);
    const Lines twoPieces{QByteArray(BookBytes::PieceBytes - 2, 'a'), QByteArray(BookBytes::PieceBytes - 2, 'b')};
    QTest::newRow("two whole pieces") << twoPieces << JoinBook(twoPieces);
    // PieceBytes - 1 bytes plus CR LF is one byte over a piece, so a second piece holds just the
    // closing LF.
    const Lines onePieceAndAByte{QByteArray(BookBytes::PieceBytes - 1, 'a')};
    QTest::newRow("a piece and a byte") << onePieceAndAByte << JoinBook(onePieceAndAByte);
}

void TestBookFile::writerBytes()
{
    QFETCH(Lines, lines);
    QFETCH(QByteArray, bytes);
    QCOMPARE(JoinBook(lines), bytes);
    // The pieces are the joined bytes, and hash alike.
    const BookBytes pieces(lines);
    QByteArray given;
    // Each callback call appends its piece and returns 0. The call as a whole must return 0 as
    // well, and the pieces put together must equal the joined bytes.
    QCOMPARE(pieces.forEachPiece([&](QByteArrayView piece) {
        given += piece;
        return 0;
    }), 0);
    QCOMPARE(given, bytes);
    // Size and hash taken over the pieces must match those of the flat bytes, and a BookBytes
    // built from the flat bytes must hash the same way.
    QCOMPARE(pieces.size(), bytes.size());
    QCOMPARE(pieces.hash(), ContentHash(bytes));
    QCOMPARE(BookBytes(bytes).hash(), ContentHash(bytes));
    // Only for content that fits one piece is ContentHash expected to equal qHash with seed 0;
    // longer content is not compared this way.
    if (bytes.size() <= BookBytes::PieceBytes)
        QCOMPARE(ContentHash(bytes), qHash(bytes, 0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("List.dat"));
    // The bytes on disk must be exactly the joined bytes, and reading them back must give the same
    // lines. An empty book reads back as no lines.
    WriteBook(path, lines);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    QCOMPARE(ReadBook(path).lines, lines);
}

void TestBookFile::goldenFile()
{
    // A book with LF ends, an unfinished last line and accented names reads
    // and writes back as the golden CR LF file, byte for byte.
    const QString input = QFINDTESTDATA("../data/mixed-ends.dat");
    const QString golden = QFINDTESTDATA("../data/mixed-ends.golden.dat");
    // QFINDTESTDATA gives an empty string when it finds nothing, so a missing data file fails here
    // instead of comparing two empty reads.
    QVERIFY(!input.isEmpty() && !golden.isEmpty());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.dat"));
    WriteBook(out, ReadBook(input).lines);
    // Reading the input and writing it back must produce the golden file, so line ends and the
    // last line are normalised while every other byte is kept.
    QCOMPARE(ReadWholeFile(out), ReadWholeFile(golden));
}

void TestBookFile::cp1252RoundTripsEveryByte()
{
    QByteArray all;
    // Builds bytes 1 to 255 in order; byte 0 is not part of the round trip.
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    bool ok = false;
    // Every one of those bytes must decode to a character that encodes back to the same byte, and
    // ok must stay true.
    QCOMPARE(Cp1252::encode(Cp1252::decode(all), &ok), all);
    QVERIFY(ok);
    // Three high bytes decode to the euro sign, e acute and the oe ligature.
    QCOMPARE(Cp1252::decode("\x80\xE9\x9C"), QStringLiteral("€éœ"));
}

void TestBookFile::cp1252Unencodable()
{
    bool ok = true;
    // ok starts true and must be set to false. '€' encodes to 0x80, while 'ł' has no byte and
    // becomes '?'; encoding goes on past it rather than stopping.
    QCOMPARE(Cp1252::encode(QStringLiteral("a€ł"), &ok), QByteArray("a\x80?"));
    QVERIFY(!ok);
    // Each unencodable character is listed once, in the order it first appears. The second 'ł' is
    // dropped, 'é' is encodable, and the emoji, two UTF-16 units, appears as one entry.
    QCOMPARE(Cp1252::unencodable(QStringLiteral("łaęł😀é")), QStringLiteral("łę😀"));
    QVERIFY(Cp1252::canEncode(QChar(u'œ')));
    QVERIFY(!Cp1252::canEncode(QChar(u'Ω')));
}

void TestBookFile::backupName_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("backup");
    // The last three characters are cut and "Bak" is added: "List.dat" loses "dat". "a.data" loses
    // "ata" and so keeps "a.d". A two-character name loses both and becomes plain "Bak".
    QTest::newRow("default book") << "/d/List.dat" << "/d/List.Bak";
    QTest::newRow("upper case extension") << "/d/AMIS.DAT" << "/d/AMIS.Bak";
    QTest::newRow("longer extension cut by three") << "/d/a.data" << "/d/a.dBak";
    QTest::newRow("two-char name") << "ab" << "Bak";
}

void TestBookFile::backupName()
{
    QFETCH(QString, book);
    QFETCH(QString, backup);
    QCOMPARE(BackupName(book), backup);
}

void TestBookFile::pathParts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    // The folder part keeps its trailing slash, and the extension keeps its dot.
    QTest::newRow("full path") << "/home/u/Amis.dat" << "/home/u/" << "Amis.dat" << ".dat";
    QTest::newRow("no folder") << "Amis.DAT" << "" << "Amis.DAT" << ".DAT";
    // A dot in a folder name is not an extension: "c" has none.
    QTest::newRow("dot in folder only") << "/a.b/c" << "/a.b/" << "c" << "";
    QTest::newRow("last dot wins") << "x.tar.dat" << "" << "x.tar.dat" << ".dat";
    // A name that starts with a dot counts as its own extension.
    QTest::newRow("extension alone") << ".dat" << "" << ".dat" << ".dat";
    // A path ending in a slash has an empty name and no extension.
    QTest::newRow("trailing slash") << "/a/" << "/a/" << "" << "";
}

void TestBookFile::pathParts()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(DirectoryPart(path), dir);
    QCOMPARE(FileNamePart(path), name);
    QCOMPARE(ExtractExtension(path), ext);
}

void TestBookFile::noteFile_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("file");
    // The note file is the folder followed by the name decoded from CP1252, then ".txt". A refused
    // name gives an empty path.
    QTest::newRow("plain") << QByteArray("Bob") << "/d/Bob.txt";
    QTest::newRow("accented, decoded from CP1252") << QByteArray("\xC9lodie") << "/d/Élodie.txt";
    // An empty name is accepted and gives the bare ".txt".
    QTest::newRow("empty name") << QByteArray() << "/d/.txt";
    QTest::newRow("inner blanks and dots") << QByteArray("M. Dupont") << "/d/M. Dupont.txt";
    // Any separator, "." or "..", a control byte or DEL makes the whole name refused, so a note
    // never leaves the folder.
    QTest::newRow("slash refused") << QByteArray("a/b") << "";
    QTest::newRow("parent refused") << QByteArray("..") << "";
    QTest::newRow("dot refused") << QByteArray(".") << "";
    QTest::newRow("backslash refused") << QByteArray("..\\x") << "";
    QTest::newRow("control char refused") << QByteArray("a\x01z") << "";
    QTest::newRow("DEL refused") << QByteArray("a\x7f") << "";
}

void TestBookFile::noteFile()
{
    QFETCH(QByteArray, name);
    QFETCH(QString, file);
    QCOMPARE(NotesFolder(QStringLiteral("/d/")).path(name), file);
}

void TestBookFile::showSplash_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("show");
    // With no arguments the splash shows. Any argument equal to NOSPLASH, ignoring ASCII letter
    // case and found at any position, hides it.
    QTest::newRow("no arguments") << QStringList{} << true;
    QTest::newRow("upper") << QStringList{"NOSPLASH"} << false;
    QTest::newRow("lower") << QStringList{"nosplash"} << false;
    QTest::newRow("mixed, with a book") << QStringList{"Amis.dat", "NoSplash"} << false;
    // A leading '-' or '/' is not removed, so "-NOSPLASH" and "/nosplash" do not match and the
    // splash still shows.
    QTest::newRow("dash prefix") << QStringList{"-NOSPLASH"} << true;
    QTest::newRow("slash prefix") << QStringList{"/nosplash"} << true;
    QTest::newRow("partial") << QStringList{"NOSPLAS"} << true;
    QTest::newRow("longer") << QStringList{"NOSPLASHX"} << true;
    // Only ASCII letters fold: 'ħ' does not match 'h'.
    QTest::newRow("non-ASCII letters not folded") << QStringList{"nosplasħ"} << true;
}

void TestBookFile::showSplash()
{
    QFETCH(QStringList, args);
    QFETCH(bool, show);
    QCOMPARE(ScanShowSplash(args), show);
}

void TestBookFile::resolveBook_data()
{
    // existing lists the files on the fake disk. args is the command line, book is the expected
    // choice, and missing is the arguments reported as not found, in order.
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("book");
    QTest::addColumn<QStringList>("missing");
    const QString d = QStringLiteral("/app/");
    // With no book argument, the default List.dat under the program folder is chosen.
    QTest::newRow("no argument") << QStringList{} << QStringList{} << d + "List.dat" << QStringList{};
    QTest::newRow("existing book") << QStringList{d + "Amis.dat"} << QStringList{"Amis.dat"} << d + "Amis.dat" << QStringList{};
    QTest::newRow("extension in any case") << QStringList{d + "A.DaT"} << QStringList{"A.DaT"} << d + "A.DaT" << QStringList{};
    // When several arguments name books, the last one decides: two existing books give the second.
    QTest::newRow("two existing: the second") << QStringList{d + "a.dat", d + "b.dat"} << QStringList{"a.dat", "b.dat"}
                                              << d + "b.dat" << QStringList{};
    // An existing book followed by a missing one falls back to the default and reports the missing
    // one, so a missing last book is not replaced by an earlier one.
    QTest::newRow("existing then missing: default")
        << QStringList{d + "a.dat"} << QStringList{"a.dat", "b.dat"} << d + "List.dat" << QStringList{"b.dat"};
    QTest::newRow("missing then existing") << QStringList{d + "b.dat"} << QStringList{"a.dat", "b.dat"} << d + "b.dat"
                                           << QStringList{"a.dat"};
    // A full path is still joined under the folder, giving "/app//elsewhere/x.dat". That is not on
    // the fake disk, so the default is chosen.
    QTest::newRow("full path of its own is looked for under the folder")
        << QStringList{"/elsewhere/x.dat"} << QStringList{"/elsewhere/x.dat"} << d + "List.dat"
        << QStringList{"/elsewhere/x.dat"};
    // Only arguments with an extension that matches "dat" in any case count as books. "x.txt",
    // "NOSPLASH" and a bare "dat" are ignored.
    QTest::newRow("other arguments ignored") << QStringList{} << QStringList{"NOSPLASH", "x.txt", "dat"} << d + "List.dat"
                                             << QStringList{};
    QTest::newRow("every missing one reported in order")
        << QStringList{} << QStringList{"m1.dat", "m2.DAT"} << d + "List.dat" << QStringList{"m1.dat", "m2.DAT"};

    // Another letter case: the one file that matches, under its real name.
    QTest::newRow("name in another case") << QStringList{d + "Amis.dat"} << QStringList{"amis.dat"} << d + "Amis.dat"
                                          << QStringList{};
    QTest::newRow("extension in another case")
        << QStringList{d + "Amis.DAT"} << QStringList{"Amis.dat"} << d + "Amis.DAT" << QStringList{};
    QTest::newRow("accented name in another case")
        << QStringList{d + "ÉLODIE.DAT"} << QStringList{"élodie.dat"} << d + "ÉLODIE.DAT" << QStringList{};
    // An exact name wins over a case-insensitive match. Without one, a single match in another
    // case is taken under its real name; two such matches count as missing.
    QTest::newRow("exact name before another case")
        << QStringList{d + "AMIS.DAT", d + "amis.dat"} << QStringList{"amis.dat"} << d + "amis.dat" << QStringList{};
    QTest::newRow("two in other cases: missing")
        << QStringList{d + "AMIS.DAT", d + "Amis.Dat"} << QStringList{"amis.dat"} << d + "List.dat"
        << QStringList{"amis.dat"};
    // Case matching applies to the file name only. "sub/amis.dat" is looked up in "/app/sub/",
    // whose listing holds Amis.dat; the "Sub" folder is never listed.
    QTest::newRow("only the name is matched, not its folder")
        << QStringList{d + "sub/Amis.dat", d + "Sub/amis.dat"} << QStringList{"sub/amis.dat"} << d + "sub/Amis.dat"
        << QStringList{};
    // Matching is on the whole name, so "Amis.dat.dat" and "xAmis.dat" do not stand for
    // "amis.dat".
    QTest::newRow("a longer name does not match")
        << QStringList{d + "Amis.dat.dat", d + "xAmis.dat"} << QStringList{"amis.dat"} << d + "List.dat"
        << QStringList{"amis.dat"};
    // The default book is case-matched too. When two other cases exist and no exact one, the name
    // stays List.dat as written, even though no such file is on the fake disk.
    QTest::newRow("default book in another case") << QStringList{d + "LIST.DAT"} << QStringList{} << d + "LIST.DAT"
                                                  << QStringList{};
    QTest::newRow("default book as written before another case")
        << QStringList{d + "LIST.DAT", d + "List.dat"} << QStringList{} << d + "List.dat" << QStringList{};
    QTest::newRow("default book in two other cases: as written")
        << QStringList{d + "LIST.DAT", d + "list.dat"} << QStringList{} << d + "List.dat" << QStringList{};
    QTest::newRow("missing argument, default book in another case")
        << QStringList{d + "LIST.DAT"} << QStringList{"x.dat"} << d + "LIST.DAT" << QStringList{"x.dat"};
}

void TestBookFile::resolveBook()
{
    QFETCH(QStringList, existing);
    QFETCH(QStringList, args);
    QFETCH(QString, book);
    QFETCH(QStringList, missing);
    // The folders hold exactly the files named in existing.
    const BookChoice c = ResolveBookFile(
        QStringLiteral("/app/"), args, [&](const QString &p) { return existing.contains(p); },
        [&](const QString &folder) {
            // The folder listing is built from existing too: every path whose folder part equals
            // the one asked for contributes its name, so both callbacks see the same disk.
            QStringList names;
            for (const QString &p : existing)
                if (DirectoryPart(p) == folder)
                    names << FileNamePart(p);
            return names;
        });
    QCOMPARE(c.bookFile, book);
    QCOMPARE(c.missing, missing);
}

void TestBookFile::matchLetterCaseOnDisk_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("found");
    QTest::newRow("one file in another case") << QStringList{"Amis.DAT", "other.dat"} << QStringList{} << "amis.dat"
                                              << "Amis.DAT";
    QTest::newRow("exact name") << QStringList{"amis.dat", "AMIS.DAT"} << QStringList{} << "amis.dat" << "amis.dat";
    QTest::newRow("two in other cases") << QStringList{"AMIS.DAT", "Amis.dat"} << QStringList{} << "amis.dat"
                                        << "amis.dat";
    QTest::newRow("a folder is no file") << QStringList{} << QStringList{"AMIS.DAT"} << "amis.dat" << "amis.dat";
    QTest::newRow("a folder beside the file") << QStringList{"Amis.dat"} << QStringList{"AMIS.DAT"} << "amis.dat"
                                              << "Amis.dat";
    QTest::newRow("hidden file") << QStringList{".Amis.dat"} << QStringList{} << ".amis.dat" << ".Amis.dat";
    QTest::newRow("nothing") << QStringList{"x.dat"} << QStringList{} << "amis.dat" << "amis.dat";
}

// The disk's own listing, as the program and the open dialog use it.
void TestBookFile::matchLetterCaseOnDisk()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, asked);
    QFETCH(QString, found);
    QTemporaryDir dir;
    // Real files and folders in a temporary folder, so the disk's own listing is what gets
    // matched.
    for (const QString &f : files)
        WriteWholeFile(dir.filePath(f), "a\r\n");
    for (const QString &f : folders)
        QVERIFY(QDir(dir.path()).mkdir(f));
    const QString folder = dir.path() + u'/';
    // MatchLetterCase returns the asked path unchanged when there is no single file in another
    // case. A folder with a matching name does not count, while a hidden file does.
    QCOMPARE(MatchLetterCase(folder + asked), folder + found);
    const BookChoice c =
        ResolveBookFile(folder, {asked}, [](const QString &p) { return QFileInfo(p).isFile(); });
    // When found names no file, as with a folder or nothing, the default book is chosen instead.
    QCOMPARE(c.bookFile, files.contains(found) ? folder + found : folder + DefaultBookName);
}

void TestBookFile::programFolders_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("parlivreHome");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<QString>("helpFile");
    // Folders below a temporary root: ~ is "home", the program's is "bin"
    // (APP), the current one "cwd".
    QTest::newRow("portable: help beside") << "portable" << "" << false << "APP/" << "APP/RIReva.HLP";
    // layout tells where the help file is placed. It sits beside the program ("portable"), only
    // under share/parlivre ("installed" and "notbin"), in both places ("both"), or nowhere
    // ("none"). An "@" in the home column stands for the temporary root.
    QTest::newRow("portable, PARLIVRE_HOME ignored") << "portable" << "ailleurs" << false << "APP/" << "APP/RIReva.HLP";
    // When help sits beside the program, it wins and the program counts as portable even if
    // share/parlivre also has it.
    QTest::newRow("portable in a bin folder under a prefix") << "both" << "" << false << "APP/" << "APP/RIReva.HLP";
    QTest::newRow("no help anywhere: portable") << "none" << "" << false << "APP/" << "APP/RIReva.HLP";
    QTest::newRow("installed") << "installed" << "" << true << "home/Parlivre/"
                               << "share/parlivre/RIReva.HLP";
    QTest::newRow("installed, PARLIVRE_HOME") << "installed" << "@/Bottins/" << true << "Bottins/"
                                              << "share/parlivre/RIReva.HLP";
    // A relative home is resolved against the current folder, which is "cwd" during the call.
    QTest::newRow("installed, relative PARLIVRE_HOME") << "installed" << "rel/b" << true << "cwd/rel/b/"
                                                       << "share/parlivre/RIReva.HLP";
    // Help under share/parlivre alone is not enough: the program folder must be named "bin" for
    // the layout to count as installed.
    QTest::newRow("share/parlivre but not in bin") << "notbin" << "" << false << "APP/" << "APP/RIReva.HLP";
}

// Portable or installed, told by where the help file is; the books' folder
// of each.
void TestBookFile::programFolders()
{
    QFETCH(QString, layout);
    QFETCH(QString, parlivreHome);
    QFETCH(bool, installed);
    QFETCH(QString, dataDir);
    QFETCH(QString, helpFile);
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    QDir(root).mkpath(QStringLiteral("share/parlivre"));
    QDir(root).mkpath(QStringLiteral("cwd"));
    // Only the "notbin" layout gives the program folder a name other than "bin".
    const QString app = root + (layout == u"notbin" ? QStringLiteral("programme") : QStringLiteral("bin"));
    QDir(root).mkpath(app);
    if (layout == u"portable" || layout == u"both")
        WriteWholeFile(app + QStringLiteral("/RIReva.HLP"), "<html></html>");
    if (layout == u"installed" || layout == u"both" || layout == u"notbin")
        WriteWholeFile(root + QStringLiteral("share/parlivre/RIReva.HLP"), "<html></html>");
    const QString previous = QDir::currentPath();
    // The current folder is changed just for the call and restored right after, before any compare
    // can fail, so a failing row does not leave later tests in "cwd".
    QVERIFY(QDir::setCurrent(root + QStringLiteral("cwd")));
    const ProgramFolders f = FindProgramFolders(app, root + QStringLiteral("home"),
                                                parlivreHome.replace(u'@', tmp.path()));
    QDir::setCurrent(previous);
    const QString appName = QFileInfo(app).fileName();
    // APP in the expected values is swapped for the program folder's real name, "bin" or
    // "programme".
    dataDir.replace(QStringLiteral("APP"), appName);
    helpFile.replace(QStringLiteral("APP"), appName);
    QCOMPARE(f.installed, installed);
    QCOMPARE(f.dataDir, root + dataDir);
    QCOMPARE(f.helpFile, root + helpFile);
}

// The installed program's folder: made for the user alone, an existing one
// left as it is, anything else named in the message.
void TestBookFile::makeDataFolder()
{
    QTemporaryDir tmp;
    const QString fresh = tmp.filePath(QStringLiteral("home/Parlivre"));
    // An empty string means success. The missing "home" folder is made along the way, and a
    // trailing slash is accepted.
    QCOMPARE(MakeDataFolder(fresh + u'/'), QString());
    QVERIFY(QFileInfo(fresh).isDir());
#ifdef Q_OS_UNIX
    // The new folder must give nothing to other users: group read, other read and other execute
    // are all cleared.
    QCOMPARE(QFileInfo(fresh).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther), 0);
    const QString shared = tmp.filePath(QStringLiteral("partage"));
    QVERIFY(QDir().mkdir(shared));
    QVERIFY(QFile::setPermissions(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                              | QFile::ExeGroup));
    // An existing folder is accepted and its group read bit is kept; its permissions are not
    // tightened.
    QCOMPARE(MakeDataFolder(shared), QString());
    QVERIFY(QFileInfo(shared).permissions() & QFile::ReadGroup);
#endif
    WriteWholeFile(tmp.filePath(QStringLiteral("fichier")), "x");
    // A plain file where the folder should be gives a message naming its path in native
    // separators.
    const QString onFile = MakeDataFolder(tmp.filePath(QStringLiteral("fichier")));
    QVERIFY2(onFile.contains(QDir::toNativeSeparators(tmp.filePath(QStringLiteral("fichier")))), qPrintable(onFile));
    // A folder asked for below a file gives a message that opens with the fixed French sentence
    // and gives the cause.
    const QString below = MakeDataFolder(tmp.filePath(QStringLiteral("fichier/Parlivre")));
    QVERIFY2(below.startsWith(QStringLiteral("Parlivre ne peut pas créer le dossier de vos bottins")), qPrintable(below));
    QVERIFY2(below.contains(QStringLiteral("n'est pas un dossier")), qPrintable(below));
}

void TestBookFile::toolBookPath_data()
{
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // "ici" is the current folder and holds Ici.dat; "books" the books' folder.
    QTest::newRow("portable: bare name from the current folder") << false << "List.dat" << "ici/List.dat";
    // When installed, a bare name is taken from the current folder only if a file with exactly
    // that name is there; otherwise it goes to the books' folder.
    QTest::newRow("installed: bare name found here") << true << "Ici.dat" << "ici/Ici.dat";
    QTest::newRow("installed: bare name not here") << true << "List.dat" << "books/List.dat";
    // The match is exact: "ICI.DAT" does not find Ici.dat and goes to the books' folder.
    QTest::newRow("installed: another letter case is not here") << true << "ICI.DAT" << "books/ICI.DAT";
    // Any folder part, even "./", keeps the name relative to the current folder as written.
    QTest::newRow("installed: ./ means here") << true << "./List.dat" << "ici/List.dat";
    QTest::newRow("installed: a folder part is as written") << true << "sous/List.dat" << "ici/sous/List.dat";
    // An absolute path, after "@" becomes the temporary root, is used as given.
    QTest::newRow("installed: absolute") << true << "@/autre/List.dat" << "autre/List.dat";
}

void TestBookFile::toolBookPath()
{
    QFETCH(bool, installed);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QTemporaryDir tmp;
    const QString root = tmp.path() + u'/';
    QVERIFY(QDir(root).mkdir(QStringLiteral("ici")));
    WriteWholeFile(root + QStringLiteral("ici/Ici.dat"), "");
    ProgramFolders folders;
    folders.installed = installed;
    folders.dataDir = root + QStringLiteral("books/");
    QCOMPARE(ToolBookPath(name.replace(u'@', tmp.path()), root + QStringLiteral("ici"), folders), root + expected);
}
// The one atomic write, its options one by one: the data in pieces, the
// mode, a link followed or replaced, a read-only folder written in place,
// create only. "old" sits at the name (or behind its link) beforehand.
void TestBookFile::writeFileAt_data()
{
    // oldMode sets the permissions of "old" with chmod, so the umask does not narrow them.
    QTest::addColumn<int>("oldMode"); // -1: nothing at the name
    QTest::addColumn<bool>("link");   // the name a link to "target"
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("followLink");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("noReplace");
    // wantMode is the permission checked afterwards on whatever file holds the result.
    QTest::addColumn<QString>("outcome"); // "written", "kept" (false returned), "refused" (thrown)
    QTest::addColumn<int>("wantMode");
    QTest::addColumn<bool>("sameFile"); // written in place: the same inode

    // The test sets umask 022, so a new file with no mode given comes out 0644.
    QTest::newRow("new file, umask") << -1 << false << false << -1 << false << true << false << "written" << 0644 << false;
    QTest::newRow("new file, 0600") << -1 << false << false << 0600 << false << true << false << "written" << 0600 << false;
    // With no mode given, an existing file's mode carries over to the new content.
    QTest::newRow("old mode kept") << 0640 << false << false << -1 << false << true << false << "written" << 0640 << false;
    QTest::newRow("mode over old") << 0644 << false << false << 0600 << false << true << false << "written" << 0600 << false;
    // With followLink, the target gets the new bytes and keeps 0640, and the name stays a link.
    QTest::newRow("link followed") << 0640 << true << false << -1 << true << true << false << "written" << 0640 << false;
    // Without followLink, the link itself is replaced by a regular file with the given mode, and
    // the target keeps "old".
    QTest::newRow("link replaced") << 0640 << true << false << 0600 << false << true << false << "written" << 0600 << false;
    // A folder with mode 0500 cannot take a new entry, so with inPlace the existing file is
    // overwritten: same inode, same mode.
    QTest::newRow("read-only folder, in place") << 0640 << false << true << -1 << false << true << false << "written" << 0640 << true;
    // Without inPlace, the same folder makes the write fail with EFileError, and the old file
    // stays.
    QTest::newRow("read-only folder, never in place") << 0640 << false << true << -1 << false << false << false << "refused" << 0640 << true;
    // A file with mode 0444 is refused even though its folder is writable.
    QTest::newRow("read-only file") << 0444 << false << false << -1 << false << true << false << "refused" << 0444 << true;
    // With noReplace, a name already taken, whether by a file or by a link, makes WriteFile return
    // false and leave everything alone.
    QTest::newRow("create only, name taken") << 0640 << false << false << -1 << false << true << true << "kept" << 0640 << true;
    QTest::newRow("create only, link taken") << 0640 << true << false << -1 << false << true << true << "kept" << 0640 << true;
    QTest::newRow("create only, free") << -1 << false << false << 0600 << false << true << true << "written" << 0600 << false;
}

void TestBookFile::writeFileAt()
{
    QFETCH(int, oldMode);
    QFETCH(bool, link);
    QFETCH(bool, readOnlyFolder);
    QFETCH(int, mode);
    QFETCH(bool, followLink);
    QFETCH(bool, inPlace);
    QFETCH(bool, noReplace);
    QFETCH(QString, outcome);
    QFETCH(int, wantMode);
    QFETCH(bool, sameFile);

    // The returned mask is kept so it can be restored, and 022 makes the umask row predictable.
    const mode_t mask = ::umask(022);
    QTemporaryDir tmp;
    const QString dir = tmp.filePath(QStringLiteral("d"));
    QVERIFY(QDir().mkdir(dir));
    const QString name = dir + QStringLiteral("/List.dat");
    const QString old = link ? dir + QStringLiteral("/target") : name;
    if (oldMode >= 0) {
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QVERIFY(::chmod(QFile::encodeName(old).constData(), mode_t(oldMode)) == 0);
    }
    if (link)
        QVERIFY(QFile::link(QStringLiteral("target"), name));
    struct stat before{};
    ::stat(QFile::encodeName(old).constData(), &before);
    if (readOnlyFolder)
        QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0500) == 0);

    WriteOptions o;
    o.mode = mode;
    o.followLink = followLink;
    o.inPlace = inPlace;
    o.noReplace = noReplace;
    // The source hands pieces to put and stops as soon as put returns false. The empty middle
    // piece checks that a zero-length piece is accepted; the pieces make up "new".
    const ChunkSource pieces = [](const ChunkSink &put) {
        for (const char *piece : {"n", "", "ew"})
            if (!put(piece, qsizetype(std::strlen(piece))))
                return;
    };
    QString got;
    try {
        // A true return counts as written and false as kept, while an EFileError counts as
        // refused. Its message must name the path in native separators.
        got = WriteFile(name, pieces, o) ? QStringLiteral("written") : QStringLiteral("kept");
    } catch (const EFileError &e) {
        got = QStringLiteral("refused");
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(name)), qPrintable(e.message()));
    }
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    ::umask(mask);
    QCOMPARE(got, outcome);

    // What was written, and where: through a followed link into its target,
    // otherwise at the name itself.
    const QString written = link && followLink ? old : name;
    // The name stays a link when the link was followed, or when nothing was written at all. A
    // write that does not follow the link replaces it.
    QCOMPARE(QFileInfo(name).isSymLink(), link && (followLink || outcome != u"written"));
    // When the write went to the name and not to the link's target, the target must still hold
    // "old".
    if (oldMode >= 0 && written != old) {
        QFile o(old);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), QByteArray("old"));
    }
    QFile f(written);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), outcome == u"written" ? QByteArray("new") : QByteArray("old"));
    struct stat after{};
    QVERIFY(::stat(QFile::encodeName(written).constData(), &after) == 0);
    // Only the permission and special bits are compared, not the file type bits.
    QCOMPARE(int(after.st_mode & 07777), wantMode);
    // Same inode means the file was overwritten in place; a different inode means a new file now
    // stands at the path.
    if (oldMode >= 0 && written == old)
        QCOMPARE(after.st_ino == before.st_ino, sameFile);
    // Hidden ".parlivre-*" files left in the folder would be leftovers from a failed or finished
    // write.
    QVERIFY(QDir(dir).entryList({QStringLiteral(".parlivre-*")}, QDir::Hidden | QDir::Files).isEmpty());
}


void TestBookFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("read-only book") << "readonly";
    QTest::newRow("book path is a folder") << "folder";
    QTest::newRow("folder missing") << "nofolder";
}

void TestBookFile::failedWriteKeepsOldFile()
{
    QFETCH(QString, fault);
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("List.dat"));
    const QByteArray old("old line\r\n");
    if (fault == u"folder") {
        // A folder takes the book's name, so the path exists but cannot be written as a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("List.dat")));
    } else if (fault == u"nofolder") {
        path = dir.filePath(QStringLiteral("absent/List.dat"));
    } else {
        WriteWholeFile(path, old);
        // Read-only for everyone, so an in-place write is refused too.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    try {
        WriteBook(path, {"new"});
        // Reached only if WriteBook returns instead of throwing.
        QFAIL("the write should have failed");
    } catch (const EFileError &e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)), qPrintable(e.message()));
        // The message opens with the fixed French phrase for a failed save and names the path.
        QVERIFY2(e.message().startsWith(QStringLiteral("Impossible d'enregistrer")), qPrintable(e.message()));
    }
    if (fault == u"readonly") {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // The read-only book still holds its old bytes exactly.
        QCOMPARE(ReadWholeFile(path), old);
    }
    // No temporary file is left behind.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    // At most one regular file may remain: the old book in the read-only case. QDir::Files leaves
    // out the folder named List.dat.
    QVERIFY2(left.size() <= 1, qPrintable(left.join(u',')));
}

// A folder or a named pipe refused, again and again (the lamp, the fuller
// backup check, a book swapped for a pipe): no descriptor stays open.
void TestBookFile::refusedReadsKeepNoDescriptor()
{
#ifdef Q_OS_UNIX
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("Pipe.dat"));
    QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    // Counts the entries of /proc/self/fd, one per open descriptor of this process. Both counts
    // are taken the same way, so the listing's own descriptor cancels out.
    const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
    const qsizetype before = openDescriptors();
    // 2000 rounds over two paths with two calls each make 8000 refused opens, so a single leaked
    // descriptor per call would show plainly in the final count.
    for (int i = 0; i < 2000; ++i) {
        for (const QString &path : {pipe, dir.path()}) {
            try {
                // ReadWholeFile must throw EFileError for both the pipe and the folder rather than
                // wait or return bytes.
                ReadWholeFile(path);
                QFAIL("a pipe or a folder must be refused");
            } catch (const EFileError &) {
            }
            QCOMPARE(CountFileLines(path), qsizetype(-1));
        }
    }
    QCOMPARE(openDescriptors(), before);
#else
    QSKIP("descriptors are counted under /proc");
#endif
}

void TestBookFile::readFolderFails()
{
    QTemporaryDir dir;
    try {
        ReadBook(dir.path());
        QFAIL("reading a folder should fail");
    } catch (const EFileError &e) {
        // The message names the cause with the word "dossier" and the path in native separators.
        QVERIFY(e.message().contains(QStringLiteral("dossier")));
        QVERIFY(e.message().contains(QDir::toNativeSeparators(dir.path())));
    }
}

void TestBookFile::writeThroughReadOnlyFolder()
{
    // A writable book in a folder that cannot take a temporary file is
    // written in place.
    QTemporaryDir dir;
    const QString sub = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkdir(sub));
    const QString path = sub + QStringLiteral("/List.dat");
    WriteWholeFile(path, "old\r\n");
    // Read and search only: a temporary file cannot be made beside the book, but the book itself
    // stays writable.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner);
    WriteBook(path, {"new"});
    // Write permission comes back before the compare, so the folder can be removed even if the
    // compare fails.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(ReadWholeFile(path), QByteArray("new\r\n"));
}

#ifdef Q_OS_UNIX
namespace {

// Swaps name, again and again until stopped, between a regular file holding
// "old\r\n" and what makeOther puts at a second name.
class Swapper
{
public:
    // The thread starts in the constructor body, after every member is set. name, regular and
    // other are all in the same folder, so each rename is a swap within one folder.
    Swapper(const QString &folder, const QString &name, std::function<void(const QByteArray &)> makeOther)
        : m_name(QFile::encodeName(folder + u'/' + name)), m_regular(QFile::encodeName(folder + QStringLiteral("/.r"))),
          m_other(QFile::encodeName(folder + QStringLiteral("/.o"))), m_makeOther(std::move(makeOther))
    {
        // Each round writes a fresh regular file holding "old\r\n", renames it over the name, then
        // lets makeOther build the other object and renames that over the name. Before the first
        // rename the name may not exist yet.
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int fd = ::open(m_regular.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] const ssize_t n = ::write(fd, "old\r\n", 5);
                    ::close(fd);
                    ::rename(m_regular.constData(), m_name.constData());
                }
                m_makeOther(m_other);
                ::rename(m_other.constData(), m_name.constData());
            }
        });
    }
    // Stops the loop and waits for the thread, so no rename happens once the owner's temporary
    // folder starts to go.
    ~Swapper()
    {
        m_stop = true;
        m_thread.join();
    }

private:
    // Paths are encoded once, so the thread works on byte paths with plain system calls only.
    QByteArray m_name, m_regular, m_other;
    std::function<void(const QByteArray &)> m_makeOther;
    // Written by the owning thread and read by the swapping thread, so it is atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

// A named pipe put in the file's place between any check and the read:
// the read returns or fails, it never waits for a writer.
void TestBookFile::readNeverWaitsOnASwappedPipe()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("List.dat"));
    int read = 0, refused = 0;
    {
        // The other object is a fresh named pipe each round; unlink clears any leftover from a
        // rename that did not happen.
        Swapper swapper(dir.path(), QStringLiteral("List.dat"), [](const QByteArray &other) {
            ::unlink(other.constData());
            ::mkfifo(other.constData(), 0600);
        });
        // Until both have been met often: the file, and the pipe in its place.
        for (int i = 0; i < 200000 && (read < 50 || refused < 50); ++i) {
            try {
                // Any successful read must return exactly the regular file's five bytes, never
                // data from the pipe.
                QCOMPARE(ReadWholeFile(path), QByteArray("old\r\n"));
                ++read;
            } catch (const EFileError &) {
                // A pipe, or no file at that instant: refused.
                ++refused;
            }
            // The result is not checked; the call only has to return while the pipe may be at the
            // name.
            CountFileLines(path);
        }
    }
    // Both counts must reach 50, so the pipe really was met at the name and the test did not pass
    // by luck.
    QVERIFY(read >= 50);
    QVERIFY(refused >= 50);
}

// In a read-only folder the file is rewritten in place. Its name swapped
// again and again for a link to a file its owner may not write (another
// user's): that file is never written. Root only, who alone may change a
// read-only folder and could write that file.
void TestBookFile::inPlaceWriteNeverFollowsASwappedLink()
{
    // Skipped unless running as root.
    if (::geteuid() != 0)
        QSKIP("only root can change a read-only folder");
    QTemporaryDir dir, elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("precious.txt"));
    {
        QFile o(outside);
        QVERIFY(o.open(QIODevice::WriteOnly));
        o.write("precious");
    }
    // Read-only for everyone, so only root's own rights could let it be written.
    QVERIFY(QFile::setPermissions(outside, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString sub = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkdir(sub));
    const QString path = sub + QStringLiteral("/List.dat");
    WriteWholeFile(path, "old\r\n");
    // With the folder read and search only, writes to the book go in place.
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::ExeOwner);
    int written = 0;
    {
        const QByteArray target = QFile::encodeName(outside);
        // The other object is a symbolic link to the protected file, swapped in at the book's name
        // again and again.
        Swapper swapper(sub, QStringLiteral("List.dat"), [target](const QByteArray &other) {
            ::unlink(other.constData());
            [[maybe_unused]] const int r = ::symlink(target.constData(), other.constData());
        });
        // 2000 writes race the swaps. A write that meets the link must fail rather than write the
        // protected file.
        for (int i = 0; i < 2000; ++i) {
            try {
                WriteWholeFile(path, "new\r\n");
                ++written;
            } catch (const EFileError &) {
                // The link's file may not be written: refused.
            }
        }
    }
    QFile::setPermissions(sub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile o(outside);
    QVERIFY(o.open(QIODevice::ReadOnly));
    // The protected file must still hold "precious" after every write.
    QCOMPARE(o.readAll(), QByteArray("precious"));
    // At least one write succeeded, so the in-place path was really exercised while the swaps ran.
    QVERIFY(written > 0);
}
#endif

// Runs every test slot under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestBookFile)
#include "tst_bookfile.moc"
