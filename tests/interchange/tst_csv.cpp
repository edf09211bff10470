// CSV reader and writer: Google Contacts, Outlook and simple tables, quoting,
// encodings, and the files that must be refused whole.
#include "contactrows.h"
#include "core/interchange/csv.h"

#include <QTest>

// Runs data-driven reading cases, data-driven refusal cases and one fixed writing check against
// ReadCsv and WriteCsv, with contacts compared through the strings built by describe and
// contactFrom.
class TestCsv : public QObject
{
    Q_OBJECT

private slots:
    void reading_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("contacts");
        QTest::addColumn<int>("withoutNumber");

        // Semicolons and CRLF endings are accepted, and the Remarque value fills the second field
        // in place of a label.
        QTest::newRow("simple, semicolons")
            << QStringLiteral("Nom;Téléphone;Remarque\r\nJean Dupont;01 23 45 67 89;bureau\r\n").toUtf8()
            << QStringList{"Jean Dupont|bureau|01 23 45 67 89"} << 0;
        // An empty Remarque cell still blocks the Société value, so Bob's second field is empty
        // rather than ACME.
        QTest::newRow("simple: remark column wins over organisation, also empty")
            << QStringLiteral("Nom;Société;Mobile;Remarque\nBob;ACME;06;\n").toUtf8() << QStringList{"Bob||06"} << 0;
        // A remark alone is enough for an entry, so Bob is kept with an empty number and
        // withoutNumber stays 0.
        QTest::newRow("simple with a remark: row without number is an entry")
            << QStringLiteral("Nom;Téléphone;Remarque\nBob;;voisin\n").toUtf8() << QStringList{"Bob|voisin|"} << 0;
        // Quoted fields keep their commas, a doubled quote reads as one quote, and both CRLF and a
        // lone CR inside quotes come out as \n; Notes lands in the fourth field.
        QTest::newRow("commas, quoted separators, line breaks and quotes")
            << QByteArray("Name,Phone,Notes\n\"Dupont, Jean\",\"01,23\",\"ligne 1\r\nligne \"\"2\"\"\rfin\"\n")
            << QStringList{"Dupont, Jean||01,23|ligne 1\nligne \"2\"\nfin"} << 0;
        QTest::newRow("tab separated")
            << QByteArray("Name\tPhone\nA\t1\n") << QStringList{"A||1"} << 0;
        // First, middle and last names are joined, "* Mobile" maps to mobile, one value split on
        // ":::" yields two entries, and Work becomes travail; the Other label comes out empty.
        QTest::newRow("Google Contacts")
            << QByteArray("First Name,Middle Name,Last Name,Phonetic First Name,Organization Name,Notes,Labels,"
                          "E-mail 1 - Label,E-mail 1 - Value,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,"
                          "Phone 2 - Value\r\n"
                          "Jean,Paul,Dupont,,ACME,,* myContacts,* Home,j@d.fr,* Mobile,+33 6 12 ::: +33 6 34,Work,01\r\n"
                          "Ann,,,,,,,,,Other,5,,\r\n")
            << QStringList{"Jean Paul Dupont|mobile|+33 6 12", "Jean Paul Dupont|mobile|+33 6 34",
                           "Jean Paul Dupont|travail|01", "Ann||5"}
            << 0;
        // The Name column wins over Given and Family names, Home Fax maps to fax domicile, and an
        // unknown label passes through verbatim.
        QTest::newRow("Google Contacts, older columns")
            << QByteArray("Name,Given Name,Family Name,Organization 1 - Name,Phone 1 - Type,Phone 1 - Value\n"
                          "Dr Who,The,Doctor,Tardis,Home Fax,1\n,Given,Family,,Custom label,2\n")
            << QStringList{"Dr Who|fax domicile|1", "Given Family|Custom label|2"} << 0;
        // Each phone column yields its own entry with that column's label, Other Phone takes the
        // company as its label, and the note is copied onto every entry.
        QTest::newRow("Outlook")
            << QByteArray("First Name,Middle Name,Last Name,Company,Business Phone,Home Phone,Mobile Phone,"
                          "Business Fax,Other Phone,Notes,Government ID Number\n"
                          "Jean,,Dupont,ACME,1,2,3,4,5,note,999\n")
            << QStringList{"Jean Dupont|bureau|1|note", "Jean Dupont|domicile|2|note", "Jean Dupont|mobile|3|note",
                           "Jean Dupont|fax bureau|4|note", "Jean Dupont|ACME|5|note"}
            << 0;
        QTest::newRow("Outlook in French: Nom is the family name")
            << QStringLiteral("Prénom;Nom;Société;Téléphone (bureau);Tél. mobile\nJean;Dupont;ACME;1;2\n").toUtf8()
            << QStringList{"Jean Dupont|bureau|1", "Jean Dupont|mobile|2"} << 0;
        // Bytes that are not valid UTF-8 are read as Windows-1252, so \xe9 becomes é.
        QTest::newRow("Windows-1252 when not UTF-8")
            << QByteArray("Nom;T\xe9l\xe9phone\r\nRen\xe9;1\r\n") << QStringList{"René||1"} << 0;
        QTest::newRow("UTF-8 byte order mark")
            << QByteArray("\xEF\xBB\xBFNom,T\xC3\xA9l\xC3\xA9phone\nZo\xC3\xA9,1\n") << QStringList{"Zoé||1"} << 0;
        // Rows A and C have no number and are counted, giving 2; the blank line and the
        // separators-only row are skipped silently.
        QTest::newRow("rows without number counted, empty rows skipped, short rows")
            << QByteArray("Name,Company,Phone\nA,,\n\n,,\nB,ACME,2\nC\n") << QStringList{"B|ACME|2"} << 2;
        // With no name the organisation stands in, and a row with neither is still imported with
        // an empty name.
        QTest::newRow("no name: the organisation")
            << QByteArray("First Name,Company,Phone\n,ACME,2\n,,3\n") << QStringList{"ACME||2", "||3"} << 0;
        // A Custom Field labelled Remarque replaces the label verbatim, so Work stays Work rather
        // than travail.
        QTest::newRow("ours: custom field Remarque gives the remark exactly")
            << QByteArray("First Name,Notes,Phone 1 - Label,Phone 1 - Value,Custom Field 1 - Label,"
                          "Custom Field 1 - Value\r\nBob,,Work,1,Remarque,Work\r\nAna,n,,,Remarque,\r\n")
            << QStringList{"Bob|Work|1", "Ana|||n"} << 0;
        // A header alone is not an error; it simply yields no contacts.
        QTest::newRow("header only") << QByteArray("Nom;Téléphone\r\n") << QStringList{} << 0;
    }
    void reading()
    {
        QFETCH(QByteArray, input);
        QFETCH(QStringList, contacts);
        QFETCH(int, withoutNumber);
        // The file name is passed so that errors can quote it.
        const ContactFile file = ReadCsv(input, QStringLiteral("contacts.csv"));
        QCOMPARE(describe(file), contacts);
        QCOMPARE(file.withoutNumber, withoutNumber);
    }

    // Each case gives the line that the error must report and a fragment of its message.
    void badInput_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");

        QTest::newRow("no number column") << QByteArray("\r\na,b,c\r\n1,2,3\r\n") << 2
                                          << QStringLiteral("aucune colonne de numéro");
        QTest::newRow("no name column") << QStringLiteral("Téléphone;Remarque\n1;x\n").toUtf8() << 1
                                        << QStringLiteral("aucune colonne de nom");
        QTest::newRow("plain text") << QByteArray("Bonjour, voici mes contacts.\nJean 0123\n") << 1
                                    << QStringLiteral("pas un fichier de contacts CSV");
        QTest::newRow("quote left open: truncated")
            << QByteArray("Nom;Téléphone;Notes\nJean;1;\"a\nb\nAna;2;x\n") << 2 << QStringLiteral("tronqué");
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << 3 << QStringLiteral("binaire");
        QTest::newRow("empty") << QByteArray() << 0 << QStringLiteral("vide");
        QTest::newRow("blank lines only") << QByteArray("\r\n ; \r\n") << 0 << QStringLiteral("vide");
    }
    void badInput()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, line);
        QFETCH(QString, reason);
        try {
            ReadCsv(input, QStringLiteral("contacts.csv"));
            QFAIL("no error");
        } catch (const EImportError &e) {
            QCOMPARE(e.line(), line);
            // Every message must name the file between « » as well as carry the reason.
            QVERIFY2(e.message().contains(QStringLiteral("« contacts.csv »")), qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
    }

    // Output always uses the six-column layout with CRLF row ends. Fields containing a comma,
    // quote, newline, semicolon or edge spaces are quoted, quotes are doubled, and the original
    // label is kept under Remarque so that reading the file back restores it.
    void writing()
    {
        // mobile maps to Mobile and fax bureau to Work Fax, while the unknown x;y leaves the phone
        // label empty.
        const QByteArray out = WriteCsv({contactFrom(QStringLiteral("Dupont, Jean|mobile|06 12|ligne 1\nligne \"2\"")),
                                         contactFrom(QStringLiteral(" Zoé |x;y|")),
                                         contactFrom(QStringLiteral("Ana|fax bureau|1"))});
        QCOMPARE(out, QStringLiteral("First Name,Notes,Phone 1 - Label,Phone 1 - Value,Custom Field 1 - Label,"
                                     "Custom Field 1 - Value\r\n"
                                     "\"Dupont, Jean\",\"ligne 1\nligne \"\"2\"\"\",Mobile,06 12,Remarque,mobile\r\n"
                                     "\" Zoé \",,,,Remarque,\"x;y\"\r\n"
                                     "Ana,,Work Fax,1,Remarque,fax bureau\r\n")
                          .toUtf8());
    }
};

// Runs without an application object, since no event loop or GUI is needed.
QTEST_APPLESS_MAIN(TestCsv)
#include "tst_csv.moc"
