// Contacts files dropped on the real main window: the question per file, the
// entries added, the list sorted and the count shown.
#include "core/phonebook/booklist.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

using testsupport::ctl;
using testsupport::ModalAnswer;
using testsupport::SeenBox;

static QByteArray entry(const char *name, const char *remark, const char *number)
{
    // Builds an entry line as the book stores it. Name and remark go from UTF-8 to CP1252 bytes
    // before BuildEntryLine, so the lines expected here compare byte for byte with the model's
    // lines. The number is passed through as given.
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          number);
}

class TestContactsDrop : public QObject
{
    Q_OBJECT

    testsupport::MainFormFixture fx;
    // Holds the file URLs that both drag events carry. prepare fills it with the two contacts
    // files, and a test may replace its URLs before calling drop.
    QMimeData mime;

    // The book of the fixture, two contacts files beside it, the window shown.
    void prepare()
    {
        // The book starts with one entry, so the count reads 1 before any import. The vCard file
        // holds Zoé with two numbers and Albert with one, which makes 3 entries. The CSV file has
        // one data row under its header, which makes 1.
        fx.open({entry("Martin", "voisin", "01 02 03 04 05")});
        fx.writeFile(QStringLiteral("contacts.vcf"),
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoé Durand\r\nTEL;TYPE=CELL:06 11 22 33 44\r\n"
                     "TEL;TYPE=HOME:01 44 55 66 77\r\nEND:VCARD\r\n"
                     "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Albert Roux\r\nTEL:02 98 76 54 32\r\nEND:VCARD\r\n");
        fx.writeFile(QStringLiteral("amis.csv"), "Nom;Téléphone;Remarque\r\nBernard;03 20 00 00 00;club\r\n");
        // Both files go in one drag. The first test expects the question about contacts.vcf before
        // the one about amis.csv, in the order of these URLs.
        mime.setUrls({QUrl::fromLocalFile(fx.path(QStringLiteral("contacts.vcf"))),
                      QUrl::fromLocalFile(fx.path(QStringLiteral("amis.csv")))});
        fx.show();
    }

    // The drag events are sent to the list's viewport, the widget inside the QListView that
    // receives drag and drop.
    QWidget *viewport() const { return ctl<QListView>(fx.form, "ListBox")->viewport(); }

    // Enters then drops, as the desktop does; both must be accepted.
    void drop()
    {
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        // The enter is checked before the drop is built. A refused enter would mean the window
        // takes no drop, and dropTwoFilesAddsAfterEachQuestion and dragOfOtherFilesIsRefused rely
        // on this check.
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &dropped);
        QVERIFY(dropped.isAccepted());
    }

    // Reads every row of the window's model as raw entry bytes, in display order. Tests compare
    // these rows with entry() results and check their sort order.
    QList<QByteArray> shownLines() const
    {
        auto *model = ctl<BookListModel>(fx.form, "Model");
        QList<QByteArray> lines;
        for (int i = 0; i < model->count(); ++i)
            lines << model->line(i);
        return lines;
    }

    // The status panel shows the count in the form "Ce bottin contient N numéro(s).", which the
    // tests compare whole.
    QString countText() const { return ctl<QLabel>(fx.form, "StatusPanel")->text(); }

private slots:
    void dropTwoFilesAddsAfterEachQuestion()
    {
        prepare();
        ModalAnswer modal;
        // The count follows the list while the boxes are open: during each
        // question the book as it was, during each summary the entries added.
        QStringList counts;
        // Four boxes are expected in turn: the question for contacts.vcf (Oui), its summary (OK),
        // the question for amis.csv (Oui), then its summary (OK). Each handler records the count
        // on screen while its box is open and only then clicks.
        for (const char *button : {"Oui", "OK", "Oui", "OK"}) {
            modal.then([&counts, this, button](QWidget *w) {
                counts << countText();
                ModalAnswer::click(QString::fromLatin1(button))(w);
            });
        }
        // The box references are taken before the drop and filled as the boxes appear. The fourth
        // box, the second summary, is answered but not inspected.
        const SeenBox &first = modal.box(0);
        const SeenBox &firstSummary = modal.box(1);
        const SeenBox &second = modal.box(2);
        drop();
        // Waits for both imports to end: 1 entry in the book, plus 3 from the vCard file, plus 1
        // from the CSV file, makes 5.
        QTRY_COMPARE(countText(), QStringLiteral("Ce bottin contient 5 numéro(s)."));
        modal.stop();

        QCOMPARE(first.text, QStringLiteral("Ajouter 3 entrées de « contacts.vcf » au bottin ?"));
        QCOMPARE(second.text, QStringLiteral("Ajouter 1 entrée de « amis.csv » au bottin ?"));
        QVERIFY2(firstSummary.text.contains(u"3"), qPrintable(firstSummary.text));
        // Traced: the first question shows 1 (book untouched), the first summary shows 4 (1 + 3),
        // the second question still shows 4, and the second summary shows 5.
        QCOMPARE(counts, (QStringList{QStringLiteral("Ce bottin contient 1 numéro(s)."),
                                      QStringLiteral("Ce bottin contient 4 numéro(s)."),
                                      QStringLiteral("Ce bottin contient 4 numéro(s)."),
                                      QStringLiteral("Ce bottin contient 5 numéro(s).")}));

        const QList<QByteArray> lines = shownLines();
        // A TEL with TYPE=CELL gets the remark "mobile" and TYPE=HOME gets "domicile". Zoé's one
        // card gives two entries.
        QVERIFY(lines.contains(entry("Zoé Durand", "mobile", "06 11 22 33 44")));
        QVERIFY(lines.contains(entry("Zoé Durand", "domicile", "01 44 55 66 77")));
        // A TEL with no type gets an empty remark.
        QVERIFY(lines.contains(entry("Albert Roux", "", "02 98 76 54 32")));
        // The CSV's Remarque column becomes the remark.
        QVERIFY(lines.contains(entry("Bernard", "club", "03 20 00 00 00")));
        // Re-sorting the shown lines through a fresh BookList and comparing the result proves the
        // window shows them in the list's own order.
        BookList sorted;
        sorted.assign(lines);
        QCOMPARE(lines, sorted.lines());
        // After the imports the first row is selected, so the buttons that act on a selected entry
        // are enabled.
        QCOMPARE(fx.form->ItemIndex(), 0);
        QVERIFY(ctl<QPushButton>(fx.form, "BtnModif")->isEnabled());
        QVERIFY(ctl<QPushButton>(fx.form, "BtnDelete")->isEnabled());
        QVERIFY(ctl<QPushButton>(fx.form, "BtnDial")->isEnabled());
    }

    void dropAnsweredNoAddsNothing()
    {
        prepare();
        const QList<QByteArray> before = shownLines();
        ModalAnswer modal;
        // Both questions are answered Non. Only the second box is kept, because it is seen only
        // after the first has been answered.
        modal.next(QStringLiteral("Non"));
        const SeenBox &second = modal.next(QStringLiteral("Non"));
        drop();
        QTRY_VERIFY(second.seen);
        // The box closed and its answer taken before anything is checked.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // One more pass of the event loop, so work queued when the box closed runs before the
        // comparisons.
        QCoreApplication::processEvents();
        modal.stop();
        QCOMPARE(shownLines(), before);
        // The count stays at the book's single entry.
        QCOMPARE(countText(), QStringLiteral("Ce bottin contient 1 numéro(s)."));
    }

    void dropOfAnUnreadableFileReportsItAndChangesNothing()
    {
        prepare();
        // This file has text before its first card and a card that never reaches END:VCARD. The
        // URL list is replaced, so this file is dropped alone.
        fx.writeFile(QStringLiteral("casse.vcf"), "Ceci n'est pas une fiche\r\nBEGIN:VCARD\r\nFN:Sans fin\r\n");
        mime.setUrls({QUrl::fromLocalFile(fx.path(QStringLiteral("casse.vcf")))});
        const QList<QByteArray> before = shownLines();
        ModalAnswer modal;
        // Only one box is expected, the error, answered OK; no question about adding comes first.
        const SeenBox &error = modal.next(QStringLiteral("OK"));
        drop();
        QTRY_VERIFY(error.seen);
        // The box closed and its answer taken before anything is checked.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCoreApplication::processEvents();
        modal.stop();
        // The error message names the file it could not read.
        QVERIFY2(error.text.contains(u"casse.vcf"), qPrintable(error.text));
        QCOMPARE(shownLines(), before);
    }

    // "parlivre NOSPLASH Amis.dat contacts.vcf /abs/amis.csv": the book named
    // opens, then each contacts file is imported into it; a relative name is
    // taken in the data folder.
    void contactsFilesOnTheCommandLine()
    {
        prepare();
        QTemporaryDir elsewhere;
        // amis.csv is moved out of the data folder and passed by absolute path. contacts.vcf stays
        // and is passed by bare name, so it must be found in the data folder.
        QFile::copy(fx.path(QStringLiteral("amis.csv")), elsewhere.path() + QStringLiteral("/amis.csv"));
        QFile::remove(fx.path(QStringLiteral("amis.csv")));
        // Amis.dat gets the same single entry, so the count after both imports is again 1 + 3 + 1
        // = 5.
        fx.writeFile(QStringLiteral("Amis.dat"), JoinBook({entry("Martin", "voisin", "01 02 03 04 05")}));
        // The fixture's window is destroyed before a new one is built with the command-line
        // arguments and the data folder, given with a trailing slash.
        fx.form.reset();
        fx.form = std::make_unique<TMainForm>(
            QStringList{QStringLiteral("NOSPLASH"), QStringLiteral("Amis.dat"), QStringLiteral("contacts.vcf"),
                        elsewhere.path() + QStringLiteral("/amis.csv")},
            fx.dir.path() + u'/');
        fx.show();
        ModalAnswer modal;
        const SeenBox &first = modal.next(QStringLiteral("Oui"));
        modal.next(QStringLiteral("OK"));
        const SeenBox &second = modal.next(QStringLiteral("Oui"));
        modal.next(QStringLiteral("OK"));
        // The import of the command-line files is started directly. The four boxes are answered in
        // order by the answers queued above.
        fx.form->ImportContactsArguments();
        modal.stop();
        QCOMPARE(first.text, QStringLiteral("Ajouter 3 entrées de « contacts.vcf » au bottin ?"));
        QCOMPARE(second.text, QStringLiteral("Ajouter 1 entrée de « amis.csv » au bottin ?"));
        // The book named on the command line is the one that stays open and receives the entries.
        QCOMPARE(QFileInfo(fx.form->book().file()).fileName(), QStringLiteral("Amis.dat"));
        QCOMPARE(countText(), QStringLiteral("Ce bottin contient 5 numéro(s)."));
    }

    void dragOfOtherFilesIsRefused()
    {
        prepare();
        // A .dat book is not a contacts file, so the enter must be refused and no drop is sent.
        mime.setUrls({QUrl::fromLocalFile(fx.path(QStringLiteral("List.dat")))});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &enter);
        QVERIFY(!enter.isAccepted());
    }
};

PARLIVRE_TEST_MAIN(TestContactsDrop)
#include "tst_contactsdrop.moc"
