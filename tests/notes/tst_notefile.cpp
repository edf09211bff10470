// Notes files: line ends on reading, CR LF on writing, nothing after the
// last line, Windows-1252 bytes, and text that has no byte refused.
#include "core/notes/notefile.h"
#include "filesupport.h"
#include "core/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestNoteFile : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a file's bytes with the text reading must give. Every kind of line end
    // becomes '\n', and nothing is added or removed at the end.
    void reading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("CR LF") << QByteArray("a\r\nb\r\n") << QStringLiteral("a\nb\n");
        QTest::newRow("lone LF") << QByteArray("a\nb") << QStringLiteral("a\nb");
        // A CR not followed by LF is a break by itself, so the trailing "\r" gives a final '\n'.
        QTest::newRow("lone CR") << QByteArray("a\rb\r") << QStringLiteral("a\nb\n");
        // LF then CR is not read as one pair: each ends a line, so an empty line appears between
        // them.
        QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << QStringLiteral("a\n\nb");
        // The first CR stands alone and the following CR LF is one break, which gives two breaks
        // in all.
        QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QStringLiteral("a\n\nb");
        QTest::newRow("blank lines kept") << QByteArray("\r\n\r\n") << QStringLiteral("\n\n");
        QTest::newRow("tab") << QByteArray("a\tb") << QStringLiteral("a\tb");
        // Bytes above 0x7F decode through Windows-1252, and one of these bytes becomes a control
        // character in the text.
        QTest::newRow("cp1252") << QByteArray("\x80\x9c\xe9\xa0\x8d") << QStringLiteral("€œé\u00a0\u008d");
    }
    void reading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(NotesText(bytes), text);
    }

    // The reverse direction: every break is written as CR LF, and no break is appended when the
    // text does not end with one.
    void writing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("no final break") << QStringLiteral("a\nb") << QByteArray("a\r\nb");
        QTest::newRow("final break") << QStringLiteral("a\n") << QByteArray("a\r\n");
        QTest::newRow("only breaks") << QStringLiteral("\n\n") << QByteArray("\r\n\r\n");
        // U+2029 and U+2028 are each written as CR LF, the same as '\n'.
        QTest::newRow("editor separators") << QStringLiteral("a\u2029b\u2028c") << QByteArray("a\r\nb\r\nc");
        // A CR LF already in the text is written as one CR LF, not CR CR LF, and a lone CR also
        // becomes CR LF.
        QTest::newRow("CR LF in text stays one break") << QStringLiteral("a\r\nb\rc") << QByteArray("a\r\nb\r\nc");
        QTest::newRow("cp1252") << QStringLiteral("€œé\u00a0\u008d") << QByteArray("\x80\x9c\xe9\xa0\x8d");
    }
    void writing()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(NotesBytes(text), bytes);
        // What is written reads back as the same text (line breaks as '\n').
        QString back = text;
        // CR LF is folded before lone CR, because replacing CR first would turn one break into
        // two; traced, "a\r\nb\rc" becomes "a\nb\rc" and then "a\nb\nc".
        back.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
        back.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
        QCOMPARE(NotesText(bytes), back);
    }

    // Each row gives text holding characters that Windows-1252 has no byte for, and the part of
    // the error message that must name them with their code points.
    void refusesCharactersWithoutByte_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("named");
        QTest::newRow("one") << QStringLiteral("a☺b") << QStringLiteral("« ☺ » (U+263A)");
        // The character appears twice; the expected part ends with the period after the named
        // character.
        QTest::newRow("twice named once") << QStringLiteral("☺☺") << QStringLiteral("« ☺ » (U+263A).");
        // A character outside the BMP is a surrogate pair in QString but must be named as one code
        // point.
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001F600") << QStringLiteral("« \U0001F600 » (U+1F600)");
        QTest::newRow("several") << QStringLiteral("Ω x ☺") << QStringLiteral("« Ω » (U+03A9), « ☺ » (U+263A)");
    }
    void refusesCharactersWithoutByte()
    {
        QFETCH(QString, text);
        QFETCH(QString, named);
        QTemporaryDir dir;
        // The file does not exist beforehand, so its absence afterwards shows that a refused write
        // creates nothing.
        const QString path = dir.filePath(QStringLiteral("Martin.txt"));
        try {
            WriteNotes(path, text);
            QFAIL("no error");
        } catch (const Exception &e) {
            QVERIFY2(e.message().contains(named), qPrintable(e.message()));
            // The message shows the characters themselves; a '?' would mean one was substituted
            // while building the message.
            QVERIFY(!e.message().contains(u'?'));
        }
        // The refusal must come before anything is created at the path.
        QVERIFY(!QFile::exists(path));
    }

    void fileRoundTrip()
    {
        QTemporaryDir dir;
        // A non-ASCII file name checks that the path itself is handled, not only the contents.
        const QString path = dir.filePath(QStringLiteral("Élodie.txt"));
        WriteNotes(path, QStringLiteral("ligne 1\nligne 2"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The raw bytes show '\n' written as CR LF, with nothing added after the last line.
        QCOMPARE(f.readAll(), QByteArray("ligne 1\r\nligne 2"));
        f.close();
        QCOMPARE(ReadNotes(path), QStringLiteral("ligne 1\nligne 2"));

        // An empty text leaves an empty file that still exists.
        WriteNotes(path, QString());
        QVERIFY(QFileInfo::exists(path));
        // Size zero means nothing at all is written for empty text, neither a marker nor a break.
        QCOMPARE(QFileInfo(path).size(), 0);
        QCOMPARE(ReadNotes(path), QString());
    }

    void readErrorIsFrench()
    {
        QTemporaryDir dir;
        try {
            ReadNotes(dir.filePath(QStringLiteral("absent.txt")));
            QFAIL("no error");
        } catch (const EFileError &e) {
            // Only the start of the message is fixed; the rest may vary.
            QVERIFY2(e.message().startsWith(QStringLiteral("Impossible de lire le fichier")), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestNoteFile)
#include "tst_notefile.moc"
