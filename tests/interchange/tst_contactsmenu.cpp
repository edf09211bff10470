// "Importer des contacts…" and "Exporter le bottin…" on the real main window,
// through Qt's own file dialogs: the file chosen, the question and summary,
// the format chosen by the dialog's filter, the selected entry alone.
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "testsupport.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>

using testsupport::ctl;
using testsupport::ModalAnswer;
using testsupport::SeenBox;

static QByteArray entry(const char *name, const char *remark, const char *number)
{
    // Turns UTF-8 name and remark into CP1252 bytes for BuildEntryLine, so expected lines match
    // the model's bytes.
    return BuildEntryLine(Cp1252::encode(QString::fromUtf8(name)), Cp1252::encode(QString::fromUtf8(remark)),
                          number);
}

// Chooses the name filter that starts with filterStart, then types path.
static ModalAnswer::Action chooseAs(const QString &filterStart, const QString &path)
{
    // The returned action runs on the open dialog. A widget that is not a QFileDialog fails the
    // test and is closed, so no modal is left open. Every filter starting with filterStart is
    // selected in turn, so the last match wins. A second check fails the test if no filter
    // matched. The path is then typed through ModalAnswer::choose.
    return [filterStart, path](QWidget *w) {
        auto *d = qobject_cast<QFileDialog *>(w);
        if (!d) {
            QTest::qFail("not a file dialog", __FILE__, __LINE__);
            w->close();
            return;
        }
        for (const QString &f : d->nameFilters())
            if (f.startsWith(filterStart))
                d->selectNameFilter(f);
        if (!d->selectedNameFilter().startsWith(filterStart))
            QTest::qFail(qPrintable(QStringLiteral("no filter ") + filterStart), __FILE__, __LINE__);
        ModalAnswer::choose(path)(w);
    };
}

class TestContactsMenu : public QObject
{
    Q_OBJECT

    testsupport::MainFormFixture fx;
    // The dialogs start in the home folder: a folder of the test's own, so
    // that files of the user's (a List.vcf already there) change nothing.
    QTemporaryDir home;

    void prepare()
    {
        // Bob has two entries and a notes file, and Martin has one. Exported per person this makes
        // 2 vCard cards but 3 CSV rows, as the export table expects.
        fx.open({entry("Bob", "portable", "06 11 22 33 44"), entry("Bob", "bureau", "01 00 00 00 01"),
                 entry("Martin", "voisin", "01 02 03 04 05")});
        fx.writeFile(QStringLiteral("Bob.txt"), "Code 1234");
        fx.show();
    }

    // Finds a menu action by its object name.
    QAction *action(const char *name) const { return ctl<QAction>(fx.form, name); }

    // Reads every model row as raw entry bytes, in display order.
    QList<QByteArray> shownLines() const
    {
        auto *model = ctl<BookListModel>(fx.form, "Model");
        QList<QByteArray> lines;
        for (int i = 0; i < model->count(); ++i)
            lines << model->line(i);
        return lines;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // HOME is set before any dialog opens. QDir::homePath reads HOME on Unix, which the next
        // line confirms.
        qputenv("HOME", QFile::encodeName(home.path()));
        QCOMPARE(QDir::homePath(), home.path());
    }

    // The contacts and synchronisation items come last, after the items and
    // submenu that were there, whose order and texts stay; screen readers
    // read an item by its text.
    void menuItems()
    {
        prepare();
        QStringList texts;
        for (QAction *a : ctl<QMenu>(fx.form, "PopUpMenu")->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts, (QStringList{"Calepin de notes", "Calendrier", "-", "Utiliser un autre bottin",
                                     "Créer un nouveau bottin", "-", "Copier le bottin vers le Presse-Papier",
                                     "Imprimer la liste", "-", "A Propos de...", "-", "Importer des contacts…",
                                     "Exporter le bottin…", "Synchroniser le bottin…",
                                     "Réglages de la synchronisation…"}));
        // Each new item carries a tooltip.
        QVERIFY(!action("PopUpImportContacts")->toolTip().isEmpty());
        QVERIFY(!action("PopUpExportBook")->toolTip().isEmpty());
        QVERIFY(!action("PopUpSyncSettings")->toolTip().isEmpty());
        QStringList names;
        // Names are read through the menu's accessibility interface, as a screen reader gets them,
        // and the last item must be among them.
        QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(ctl<QMenu>(fx.form, "PopUpMenu"));
        QVERIFY(menu);
        for (int i = 0; i < menu->childCount(); ++i)
            names << menu->child(i)->text(QAccessible::Name);
        QVERIFY2(names.contains(QStringLiteral("Réglages de la synchronisation…")), qPrintable(names.join(u'|')));
    }

    void importThroughTheDialog()
    {
        prepare();
        fx.writeFile(QStringLiteral("amis.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Zoé Durand\r\n"
                                                 "TEL;TYPE=CELL:06 99 88 77 66\r\nEND:VCARD\r\n"
                                                 "BEGIN:VCARD\r\nFN:oups\r\nune ligne coupée\r\nEND:VCARD\r\n");
        ModalAnswer modal;
        // The first modal is the file dialog, in which the vCard path is typed.
        modal.then(ModalAnswer::choose(fx.path(QStringLiteral("amis.vcf"))));
        const SeenBox &question = modal.next(QStringLiteral("Oui"));
        const SeenBox &summary = modal.next(QStringLiteral("OK"));
        action("PopUpImportContacts")->trigger();
        QTRY_VERIFY(summary.seen);
        modal.stop();
        // The transcript's first box must be the file dialog.
        QCOMPARE(modal.transcript.first(), QStringLiteral("file"));
        QCOMPARE(question.text, QStringLiteral("Ajouter 1 entrée de « amis.vcf » au bottin ?\n1 fiche ou numéro sera "
                                               "laissé de côté ; le résumé dira pourquoi."));
        QVERIFY2(summary.text.contains(QStringLiteral("1 fiche illisible n'a pas été importée :\n– ligne 6")),
                 qPrintable(summary.text));
        QVERIFY(shownLines().contains(entry("Zoé Durand", "mobile", "06 99 88 77 66")));
        // Three entries in the book plus the one imported makes 4.
        QCOMPARE(ctl<QLabel>(fx.form, "StatusPanel")->text(), QStringLiteral("Ce bottin contient 4 numéro(s)."));
    }

    void cancelledDialogsDoNothing()
    {
        prepare();
        const QList<QByteArray> before = shownLines();
        ModalAnswer modal;
        // One cancel for the import's file dialog and one for the export's.
        modal.then(ModalAnswer::cancel());
        modal.then(ModalAnswer::cancel());
        action("PopUpImportContacts")->trigger();
        action("PopUpExportBook")->trigger();
        QTRY_VERIFY(modal.done());
        modal.stop();
        // Only the two file dialogs appeared: no question, summary or message followed the
        // cancels.
        QCOMPARE(modal.transcript, (QStringList{"file", "file"}));
        QCOMPARE(shownLines(), before);
    }

    // vCard 3.0 unless another filter is chosen; one card per person; the
    // selected entry alone when chosen.
    void exportThroughTheDialog_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("starts");
        QTest::addColumn<int>("records"); // cards, or CSV rows
        QTest::addColumn<int>("told");    // entries the message counts
        // An empty filter leaves the dialog's default and only types the path. Bob's two entries
        // share one card, so there are 2 cards for 3 entries.
        QTest::newRow("vCard 3.0, the default") << "" << "bottin.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n") << 2 << 3;
        QTest::newRow("vCard 4.0") << "vCard 4.0" << "bottin4.vcf" << QByteArray("BEGIN:VCARD\r\nVERSION:4.0\r\n") << 2 << 3;
        // The file starts with the UTF-8 byte order mark EF BB BF and then the header. There are 3
        // rows, one per entry.
        QTest::newRow("CSV, with a byte order mark") << "CSV" << "bottin.csv" << QByteArray("\xEF\xBB\xBF" "First Name,") << 3 << 3;
        // Only the selected entry, Martin's, goes out: 1 card and 1 entry in the message.
        QTest::newRow("selected entry only") << "Entrée sélectionnée" << "une.vcf"
                                             << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\n") << 1 << 1;
    }
    void exportThroughTheDialog()
    {
        QFETCH(QString, filter);
        QFETCH(QString, file);
        QFETCH(QByteArray, starts);
        QFETCH(int, records);
        QFETCH(int, told);
        prepare();
        // The selection matters only for the "selected entry only" row; the other rows export the
        // whole book.
        fx.form->SetItemIndex(2); // Martin
        ModalAnswer modal;
        modal.then(filter.isEmpty() ? ModalAnswer::choose(fx.path(file)) : chooseAs(filter, fx.path(file)));
        const SeenBox &done = modal.next(QStringLiteral("OK"));
        action("PopUpExportBook")->trigger();
        QTRY_VERIFY(done.seen);
        modal.stop();
        // The message is singular for one entry and plural otherwise, with the full path in both
        // forms.
        QCOMPARE(done.text, told == 1 ? QStringLiteral("1 entrée a été exportée dans « %1 ».").arg(fx.path(file))
                                      : QStringLiteral("%1 entrées ont été exportées dans « %2 ».").arg(told).arg(fx.path(file)));
        const QByteArray bytes = fx.readFile(file);
        QVERIFY2(bytes.startsWith(starts), bytes.left(40).constData());
        if (file.endsWith(u".csv")) {
            // A CSV file has one CRLF per row plus one for the header line.
            QCOMPARE(bytes.count("\r\n"), records + 1);
        } else {
            QCOMPARE(bytes.count("BEGIN:VCARD"), records);
            // Every card carries a UID.
            QCOMPARE(bytes.count("UID:urn:uuid:"), records);
            // Bob's card is present only when the whole book is exported.
            QCOMPARE(bytes.contains("FN:Bob"), records > 1);
            QVERIFY(bytes.contains("FN:Martin"));
        }
    }
};

PARLIVRE_TEST_MAIN(TestContactsMenu)
#include "tst_contactsmenu.moc"
