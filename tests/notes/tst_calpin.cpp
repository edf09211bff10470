// The notes pad on the real main window: opening, Fermer with and without
// changes, the close box, Détruire, and the notes files it reads and writes.
#include <QPushButton>
#include "ui/notes/calpin.h"
#include "core/phonebook/entryline.h"
#include "ui/platform/bevelpanel.h"
#include "modalanswer.h"
#include "testsupport.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <sys/stat.h>

using testsupport::ModalAnswer;
using testsupport::MainFormFixture;

namespace {

// Entry line with an empty remark and a fixed number by default. Name and remark are passed as
// bytes unchanged, so callers give ASCII names.
QByteArray entry(const char *name, const char *remark = "", const char *number = "01 23 45 67 89")
{
    return BuildEntryLine(name, remark, number);
}

// Casts a modal window to the notes pad. For any other window it warns with the object name and
// returns null, which the callers' QVERIFY(p) turns into a failure.
TCalpinForm *pad(QWidget *w)
{
    auto *p = qobject_cast<TCalpinForm *>(w);
    if (!p)
        qWarning("not the notes pad: %s", qPrintable(w->objectName()));
    return p;
}

// Replaces the memo's text as the user would: select all, then type.
void typeText(TCalpinForm *p, const QString &text)
{
    // Ctrl+A then Delete empties the memo first, so even an empty text leaves an edited, empty
    // memo. Lines are split on LF and joined with Return presses, so the memo gets real paragraph
    // breaks.
    p->Memo->setFocus();
    QTest::keyClick(p->Memo, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(p->Memo, Qt::Key_Delete);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(p->Memo, Qt::Key_Return);
        for (qsizetype j = 0; j < lines[i].size(); ++j) {
            const QChar c = lines[i][j];
            if (c.unicode() < 128) {
                QTest::keyClicks(p->Memo, QString(c));
                continue;
            }
            // QTest knows no key for these: send the typed text itself, a
            // surrogate pair as one character.
            const qsizetype len = c.isHighSurrogate() && j + 1 < lines[i].size() ? 2 : 1;
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, lines[i].mid(j, len));
            QApplication::sendEvent(p->Memo, &press);
            j += len - 1;
        }
    }
}

} // namespace

class TestCalpin : public QObject
{
    Q_OBJECT

private:
    // Main-window fixture: the temporary data folder, the opened form, and helpers that write,
    // read and test files in that folder.
    MainFormFixture fx;
    // A notes file is named after the entry name plus ".txt".
    QString notes(const char *name) const { return QString::fromUtf8(name) + QStringLiteral(".txt"); }

    // Selects the entry with that name (and remark, when given).
    void select(const char *name, const char *remark = nullptr)
    {
        // Scans the model's lines in order and selects the first whose name matches, and whose
        // remark matches too when one is given.
        for (int i = 0; i < fx.form->Count(); ++i) {
            const QByteArray line = testsupport::ctl<BookListModel>(fx.form, "Model")->line(i);
            if (EntryName(line) == name && (!remark || EntryRemark(line) == remark)) {
                fx.form->SetItemIndex(i);
                return;
            }
        }
        QFAIL("no such entry");
    }

    // Opens the pad on the selected entry with the script's answers queued
    // after the pad's own action; returns once the pad is gone.
    void runPad(ModalAnswer &script)
    {
        // The action opens the pad modally, so trigger() returns only once the pad and any window
        // opened from it are closed. The queued answers all run inside that loop. stop() then ends
        // watching, so that a later ModalAnswer in the same test may start, and fails the test
        // when answers were left unused.
        testsupport::ctl<QAction>(fx.form, "PopUpAddNote")->trigger();
        script.stop();
        QVERIFY2(script.done(), qPrintable(script.transcript.join(u'|')));
        // "stuck" or "unexpected" marks a window closed unasked: one with no answer left, or one
        // still open two seconds after its answer.
        QVERIFY2(!script.transcript.contains(QStringLiteral("stuck")) && !script.transcript.contains(QStringLiteral("unexpected")),
                 qPrintable(script.transcript.join(u'|')));
        // No TCalpinForm left under the form means the closed pad was destroyed, not just hidden.
        QVERIFY(!fx.form->findChild<TCalpinForm *>());
    }

private slots:
    void init()
    {
        // The form is dropped and reopened, so each test starts from a fresh main window over four
        // entries. The two Dupont entries differ only by remark. The name "a/b" cannot be a file
        // name.
        fx.form.reset();
        QVERIFY(fx.dir.isValid());
        fx.open({entry("Dupont", "bureau"), entry("Dupont", "maison"), entry("Martin"), entry("a/b")});
        fx.show();
    }
    void cleanup()
    {
        // Every data file is removed, so notes written by one test never reach the next.
        fx.form.reset();
        for (const QString &f : testsupport::dataFiles(fx.dir.path()))
            QFile::remove(fx.path(f));
    }

    void layout()
    {
        select("Martin");
        ModalAnswer script;
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            // The plain title means no notes file was loaded. With one, the title names the entry,
            // as in fermer.
            QCOMPARE(p->windowTitle(), QStringLiteral("Calepin de Notes"));
            QCOMPARE(p->size(), QSize(375, 211));
            // Equal minimum and maximum sizes keep the pad at its fixed size.
            QCOMPARE(p->minimumSize(), p->maximumSize());
            QVERIFY(!(p->windowFlags() & Qt::WindowMinimizeButtonHint));
            QVERIFY(!(p->windowFlags() & Qt::WindowMaximizeButtonHint));
            QCOMPARE(p->Panel1->geometry(), QRect(3, 3, 369, 154));
            QCOMPARE(p->Memo->geometry(), QRect(5, 5, 358, 143));
            QCOMPARE(p->Panel2->geometry(), QRect(3, 162, 369, 41));
            QCOMPARE(p->BtnDelete->geometry(), QRect(204, 8, 75, 25));
            QCOMPARE(p->BtnClose->geometry(), QRect(285, 8, 75, 25));
            QCOMPARE(p->BtnDelete->text(), QStringLiteral("&Détruire"));
            QCOMPARE(p->BtnClose->text(), QStringLiteral("&Fermer"));
            QCOMPARE(p->BtnDelete->toolTip(), QStringLiteral("Efface les notes définitivement"));
            QCOMPARE(p->BtnClose->toolTip(), QStringLiteral("Fermer et Sauvegarder"));
            QVERIFY(!p->BtnDelete->icon().isNull());
            QVERIFY(!p->BtnClose->icon().isNull());
            QVERIFY(!p->BtnDelete->autoDefault() && !p->BtnClose->autoDefault());
            QCOMPARE(p->Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(p->Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QVERIFY(p->isModal());
            // QTRY: focus reaches the memo only after the pad is shown, inside its modal loop.
            QTRY_COMPARE(QApplication::focusWidget(), p->Memo);
            QVERIFY(p->Memo->toPlainText().isEmpty());

            // Tab types a tab; the tab order is then Memo, Fermer, Détruire.
            QTest::keyClick(p->Memo, Qt::Key_Tab);
            QCOMPARE(p->Memo->toPlainText(), QStringLiteral("\t"));
            p->BtnClose->setFocus();
            QTest::keyClick(p->BtnClose, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), p->BtnDelete);
            QTest::keyClick(p->BtnDelete, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), p->Memo);
            p->BtnClose->setFocus();
            QTest::keyClick(p->BtnClose, Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), p->Memo);
            // Ctrl+Tab leaves the memo without typing.
            QTest::keyClick(p->Memo, Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(QApplication::focusWidget(), p->BtnClose);
            p->Memo->setFocus();
            QTest::keyClick(p->Memo, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), p->BtnDelete);
            QCOMPARE(p->Memo->toPlainText(), QStringLiteral("\t"));
            // Neither Enter nor Escape answers for a button.
            QTest::keyClick(p->Memo, Qt::Key_Escape);
            p->BtnClose->setFocus();
            // Escape on the pad itself leaves it open, so the dialog's usual reject on Escape does
            // not apply.
            QTest::keyClick(p, Qt::Key_Escape);
            QVERIFY(p->isVisible());
            p->close();
        });
        runPad(script);
        // Only the pad appears, since the close box asks nothing, and no file is made.
        QCOMPARE(script.transcript, QStringList{QStringLiteral("window:Calepin de Notes")});
        QVERIFY(!fx.exists(notes("Martin")));
    }

    // Fermer after typing, with each answer to the question.
    void fermer_data()
    {
        // A null "before" means no notes file. A null "typed" means no typing at all, whereas an
        // empty string still runs typeText, which empties the memo and counts as a change.
        // Expected files show LF typed and saved as CR LF, accented letters saved as Windows-1252
        // bytes, a final line end kept, and an emptied memo saved as an empty file instead of a
        // removed one.
        QTest::addColumn<QByteArray>("before");  // existing notes, or null for none
        QTest::addColumn<QString>("typed");      // null: nothing typed
        QTest::addColumn<QString>("answer");     // "" when no question is expected
        QTest::addColumn<QByteArray>("after");   // file afterwards, null for none

        QTest::newRow("no notes, nothing typed") << QByteArray() << QString() << QString() << QByteArray();
        QTest::newRow("no notes, typed, Oui")
            << QByteArray() << QStringLiteral("Rappeler\nlundi") << QStringLiteral("Oui")
            << QByteArray("Rappeler\r\nlundi");
        QTest::newRow("no notes, typed, Non")
            << QByteArray() << QStringLiteral("Rappeler") << QStringLiteral("Non") << QByteArray();
        QTest::newRow("notes, unchanged") << QByteArray("a\r\nb") << QString() << QString() << QByteArray("a\r\nb");
        QTest::newRow("notes, replaced, Oui")
            << QByteArray("a\r\nb") << QStringLiteral("été\n\nfin\n") << QStringLiteral("Oui")
            << QByteArray("\xe9t\xe9\r\n\r\nfin\r\n");
        QTest::newRow("notes, replaced, Non")
            << QByteArray("a\r\nb") << QStringLiteral("x") << QStringLiteral("Non") << QByteArray("a\r\nb");
        QTest::newRow("emptied, Oui gives an empty file")
            << QByteArray("abc") << QStringLiteral("") << QStringLiteral("Oui") << QByteArray("");
    }
    void fermer()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        QFETCH(QByteArray, after);
        if (!before.isNull())
            fx.writeFile(notes("Martin"), before);
        select("Martin");
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            if (!typed.isNull())
                typeText(p, typed);
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
        });
        // The answer to the question is queued after the pad's own action. Fermer opens the
        // question from within the pad's action, so it is the next modal window.
        if (!answer.isEmpty())
            script.then(ModalAnswer::click(answer));
        runPad(script);
        // With a notes file on opening, the title carries the name in brackets after four blanks.
        // Without one it is "Calepin de Notes".
        QStringList expected{before.isNull() ? QStringLiteral("window:Calepin de Notes")
                                             : QStringLiteral("window:Calepin de notes    [Martin]")};
        if (!answer.isEmpty())
            expected << QStringLiteral("box:Voulez-vous sauvegarder les modifications");
        QCOMPARE(script.transcript, expected);
        // Non with no notes before leaves no file at all. Non with notes keeps the old bytes.
        QCOMPARE(fx.exists(notes("Martin")), !after.isNull());
        QCOMPARE(fx.readFile(notes("Martin")), after);
    }

    // A notes file too long to lay out at once (a huge imported note) is
    // shown in part, read-only, after saying so; nothing of it is lost.
    void longNotesShownInPart()
    {
        // 250 003 bytes. Before the pad shows, a box says the text is shown in part, and OK
        // answers it. The memo holds exactly 100 000 characters, since characterCount includes one
        // final paragraph separator, hence the minus one. The memo is read-only, so typing changes
        // nothing. Only two answers are queued, so Fermer must ask nothing, and the file stays
        // whole.
        const QByteArray big = QByteArray(250000, 'x') + "fin";
        fx.writeFile(notes("Martin"), big);
        select("Martin");
        ModalAnswer script;
        script.then(ModalAnswer::click(QStringLiteral("OK")));
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QVERIFY(p->Memo->isReadOnly());
            QCOMPARE(p->Memo->document()->characterCount() - 1, 100000);
            typeText(p, QStringLiteral("perdu"));
            p->BtnClose->click();
        });
        runPad(script);
        QCOMPARE(fx.readFile(notes("Martin")), big);
    }

    // Only the beginning of a huge notes file is read: one larger than any
    // file Parlivre reads whole still opens at once, in part.
    void hugeNotesReadInPart()
    {
        // Resizing to 300 MiB extends the five written bytes with a sparse tail. The pad still
        // opens at once with its first 100 000 characters. The box states the size with
        // non-breaking spaces as thousands separators: 300 × 1024 × 1024 = 314 572 800.
        const QString file = fx.path(notes("Martin"));
        fx.writeFile(notes("Martin"), "debut");
        QVERIFY(QFile::resize(file, qint64(300) * 1024 * 1024)); // sparse: costs no disk
        select("Martin");
        ModalAnswer script;
        QString said;
        script.then([&](QWidget *w) {
            // The text is read before the click, which closes the box.
            said = qobject_cast<QMessageBox *>(w) ? qobject_cast<QMessageBox *>(w)->text() : QString();
            ModalAnswer::click(QStringLiteral("OK"))(w);
        });
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QVERIFY(p->Memo->isReadOnly());
            QVERIFY(p->Memo->toPlainText().startsWith(QStringLiteral("debut")));
            QCOMPARE(p->Memo->document()->characterCount() - 1, 100000);
            p->BtnClose->click();
        });
        runPad(script);
        QVERIFY2(said.contains(QStringLiteral("314\u00a0572\u00a0800 octets")), qPrintable(said));
        // The size is unchanged: opening and Fermer wrote nothing.
        QCOMPARE(QFileInfo(file).size(), qint64(300) * 1024 * 1024);
    }

    // The close box after typing asks no question, so only the pad is in the transcript, and the
    // file keeps its old bytes.
    void closeBoxSavesNothing()
    {
        fx.writeFile(notes("Martin"), "gardé");
        select("Martin");
        ModalAnswer script;
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            typeText(p, QStringLiteral("perdu"));
            p->close();
        });
        runPad(script);
        QCOMPARE(script.transcript.size(), 1);
        QCOMPARE(fx.readFile(notes("Martin")), QByteArray("gardé"));
    }

    void detruire_data()
    {
        QTest::addColumn<bool>("hasFile");
        QTest::newRow("with notes file") << true;
        QTest::newRow("without notes file") << false;
    }
    // With a notes file, Détruire removes it and closes the pad without a question, dropping the
    // typed text. Without one, the pad stays open with its text and the action closes it. Either
    // way, no file is left.
    void detruire()
    {
        QFETCH(bool, hasFile);
        if (hasFile)
            fx.writeFile(notes("Martin"), "old");
        select("Martin");
        bool stayedOpen = false;
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            typeText(p, QStringLiteral("unsaved"));
            // The pad may be destroyed by the click, so a QPointer tells whether it is still
            // there.
            QPointer<TCalpinForm> guard(p);
            QTest::mouseClick(p->BtnDelete, Qt::LeftButton);
            // Without a file nothing happens: the pad stays with its text.
            stayedOpen = guard && guard->isVisible();
            if (stayedOpen) {
                QCOMPARE(p->Memo->toPlainText(), QStringLiteral("unsaved"));
                p->close();
            }
        });
        runPad(script);
        QCOMPARE(script.transcript.size(), 1); // no question
        QCOMPARE(stayedOpen, !hasFile);
        QVERIFY(!fx.exists(notes("Martin")));
    }

    // Line ends on reading; CR LF and no final line end on writing.
    void lineEnds_data()
    {
        // On reading, LF, CR and CR LF all become memo line breaks. On saving, every break is CR
        // LF, and no line end is added after the last line, so the "!" typed at the very end is
        // the file's last byte. Bytes are read as Windows-1252 and written back unchanged,
        // including a byte with no letter assigned.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("saved"); // after typing "!" at the very end

        QTest::newRow("lone LF") << QByteArray("un\ndeux\n") << QStringLiteral("un\ndeux\n")
                                 << QByteArray("un\r\ndeux\r\n!");
        QTest::newRow("lone CR") << QByteArray("un\rdeux") << QStringLiteral("un\ndeux")
                                 << QByteArray("un\r\ndeux!");
        QTest::newRow("no final break") << QByteArray("un\r\ndeux") << QStringLiteral("un\ndeux")
                                        << QByteArray("un\r\ndeux!");
        QTest::newRow("cp1252 and nbsp") << QByteArray("\x80 \xa0:\x81\xe7") << QStringLiteral("€ \u00a0:\u0081ç")
                                         << QByteArray("\x80 \xa0:\x81\xe7!");
    }
    void lineEnds()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, shown);
        QFETCH(QByteArray, saved);
        fx.writeFile(notes("Martin"), file);
        select("Martin");
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QCOMPARE(p->MemoText(), shown);
            // Loading leaves the document unmodified, while one typed character marks it modified.
            // This is why Fermer then asks.
            QVERIFY(!p->Memo->document()->isModified());
            p->Memo->moveCursor(QTextCursor::End);
            QTest::keyClicks(p->Memo, QStringLiteral("!"));
            QVERIFY(p->Memo->document()->isModified());
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        runPad(script);
        QCOMPARE(fx.readFile(notes("Martin")), saved);

        // And it loads back as saved.
        ModalAnswer again;
        // A second pad on the saved file shows the loaded text plus "!", so writing and reading
        // agree.
        again.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QCOMPARE(p->MemoText(), shown + u'!');
            p->close();
        });
        runPad(again);
    }

    // The notes file is keyed by name alone, so both Dupont entries read and write the same file.
    // The second pad's title names Dupont only.
    void equalNamesShareNotes()
    {
        select("Dupont", "bureau");
        ModalAnswer script;
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            typeText(p, QStringLiteral("commun"));
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        runPad(script);

        select("Dupont", "maison");
        ModalAnswer other;
        other.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QCOMPARE(p->windowTitle(), QStringLiteral("Calepin de notes    [Dupont]"));
            QCOMPARE(p->MemoText(), QStringLiteral("commun"));
            p->close();
        });
        runPad(other);
    }

    // Letters without a Windows-1252 byte become their closest letter as they
    // come in, typed or pasted; what has none is left out and named once for
    // that input, beside the buttons: no box opens over the pad, so the keys
    // typed next still reach the text. Oui then writes the file.
    void foreignLetters()
    {
        // Traced paste: ő becomes o and Ł becomes L. Ω and 😀 have no close letter and are dropped.
        // The label names each of them once, in order of first appearance, though each appears
        // twice. Typed keys: đ becomes d, e followed by a combining acute becomes é, ☺ is dropped,
        // and ı becomes i, giving "déi". The label then names only ☺, and the later ı, which has a
        // close letter, leaves it as it is.
        select("Martin");
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            p->Memo->setFocus();
            QVERIFY(p->RefusedLabel->text().isEmpty());
            QGuiApplication::clipboard()->setText(QStringLiteral("Ω ő 😀 Łukasz Ω😀\n"));
            QTest::keyClick(p->Memo, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(p->Memo->toPlainText(), QStringLiteral(" o  Lukasz \n"));
            QCOMPARE(p->RefusedLabel->text(), QStringLiteral("Laissé de côté : « Ω😀 »"));
            QCOMPARE(p->RefusedLabel->toolTip(),
                     QStringLiteral("Caractère impossible à enregistrer dans un fichier de notes, "
                                    "laissé de côté : « Ω😀 »"));
            QCOMPARE(QApplication::activeModalWidget(), p);
            for (const QString &typed : {QStringLiteral("đ"), QStringLiteral("e"), QStringLiteral("\u0301"),
                                         QStringLiteral("☺"), QStringLiteral("ı")}) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
                QCOMPARE(p->focusWidget(), p->Memo);
                // The keys go to the pad's focus widget, which is checked to be the memo each
                // time, so no window took the focus away.
                QApplication::sendEvent(p->focusWidget(), &press);
            }
            QCOMPARE(p->Memo->toPlainText(), QStringLiteral(" o  Lukasz \ndéi"));
            QCOMPARE(p->RefusedLabel->text(), QStringLiteral("Laissé de côté : « ☺ »"));
            QCOMPARE(QApplication::activeModalWidget(), p);
            QVERIFY(p->Memo->document()->isModified());
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        runPad(script);
        QCOMPARE(script.transcript,
                 (QStringList{QStringLiteral("window:Calepin de Notes"),
                              QStringLiteral("box:Voulez-vous sauvegarder les modifications")}));
        // The file holds é as its Windows-1252 byte and the pasted line end as CR LF.
        QCOMPARE(fx.readFile(notes("Martin")), QByteArray(" o  Lukasz \r\nd\xe9i"));
    }

    // Once the text has changed, the modified flag stays set: undo back to
    // the loaded text still brings the question.
    void undoKeepsModified_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::newRow("no notes") << QByteArray();
        QTest::newRow("notes") << QByteArray("garde");
    }
    // Typing "xy" and undoing twice gives the loaded text back, yet the document stays modified,
    // so Fermer asks. Non then leaves the file as it was, or absent when there was none.
    void undoKeepsModified()
    {
        QFETCH(QByteArray, before);
        if (!before.isNull())
            fx.writeFile(notes("Martin"), before);
        select("Martin");
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            p->Memo->setFocus();
            p->Memo->moveCursor(QTextCursor::End);
            QTest::keyClicks(p->Memo, QStringLiteral("xy"));
            QTest::keyClick(p->Memo, Qt::Key_Z, Qt::ControlModifier);
            QTest::keyClick(p->Memo, Qt::Key_Z, Qt::ControlModifier);
            // The "before" texts are ASCII, so Latin-1 decoding gives the loaded text.
            QCOMPARE(p->Memo->toPlainText(), QString::fromLatin1(before));
            QVERIFY(p->Memo->document()->isModified());
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
        });
        script.then(ModalAnswer::click(QStringLiteral("Non")));
        runPad(script);
        QCOMPARE(script.transcript.size(), 2);
        QCOMPARE(script.transcript.last(), QStringLiteral("box:Voulez-vous sauvegarder les modifications"));
        QCOMPARE(fx.readFile(notes("Martin")), before);
    }

    // A save that fails keeps the pad open with its text; nothing is written.
    void failedSaveKeepsPadOpen_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("errorPart");

        // Two ways a save fails: the notes file has no write permission, or the entry name "a/b"
        // cannot be a notes file name.
        QTest::newRow("read-only notes file") << QByteArray("Martin") << QStringLiteral("neuf") << true
                                              << QStringLiteral("Impossible d'enregistrer le fichier");
        QTest::newRow("name cannot be a file") << QByteArray("a/b") << QStringLiteral("notes") << false
                                               << QStringLiteral("Les notes de « a/b » ne peuvent pas");
    }
    void failedSaveKeepsPadOpen()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, typed);
        QFETCH(bool, readOnly);
        QFETCH(QString, errorPart);
        fx.writeFile(notes("Martin"), "ancien");
        if (readOnly)
            QFile::setPermissions(fx.path(notes("Martin")), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        select(name.constData());
        QString errorText;
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            typeText(p, typed);
            // The question and then the error box are answered inside this click. It returns only
            // after both are closed, so the pad can be seen still open with its text still
            // modified.
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
            QVERIFY(p->isVisible());
            QCOMPARE(p->Memo->toPlainText(), typed);
            QVERIFY(p->Memo->document()->isModified());
            p->close();
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        script.then([&](QWidget *w) {
            // The error box comes third, after the pad and the question. Its text is kept so it
            // can be matched against errorPart after the pad is gone.
            errorText = qobject_cast<QMessageBox *>(w)->text();
            QCOMPARE(w->windowTitle(), QStringLiteral("Parlivre"));
            ModalAnswer::click(QStringLiteral("OK"))(w);
        });
        runPad(script);
        QVERIFY2(errorText.contains(errorPart), qPrintable(errorText));
        // Write permission is restored so the file can be read here and removed by cleanup.
        QFile::setPermissions(fx.path(notes("Martin")), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(fx.readFile(notes("Martin")), QByteArray("ancien"));
        const QStringList files = testsupport::dataFiles(fx.dir.path());
        // Only the list file and Martin's untouched notes remain, so the failed save left no other
        // file in the folder.
        QCOMPARE(files, QStringList({QStringLiteral("List.dat"), notes("Martin")}));
    }

    // A notes file that cannot be read (a folder, a named pipe) or that links
    // out of the data folder is reported in French at once; the pad opens
    // empty and does not replace it, nor what the link points to.
    void unreadableNotesFile_data()
    {
        // Three notes files that cannot be used: a folder, a named pipe, and a link to a file
        // outside the data folder.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("openError"); // part of the box shown at opening
        QTest::addColumn<QString>("saveError"); // part of the box shown after Oui
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Impossible de lire le fichier")
                                << QStringLiteral("n'a pas pu être lu");
        QTest::newRow("named pipe") << QStringLiteral("fifo") << QStringLiteral("ce n'est pas un fichier ordinaire")
                                    << QStringLiteral("n'a pas pu être lu");
        QTest::newRow("link leaving the folder")
            << QStringLiteral("link") << QStringLiteral("hors du dossier des bottins")
            << QStringLiteral("Rien n'a été enregistré");
    }
    void unreadableNotesFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, openError);
        QFETCH(QString, saveError);
        const QString file = fx.path(notes("Martin"));
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + QStringLiteral("/secret.txt");
        const QByteArray secret("mot de passe\r\n");
        if (kind == u"folder") {
            QVERIFY(QDir(fx.dir.path()).mkdir(notes("Martin")));
        } else if (kind == u"fifo") {
            // mkfifo makes a named pipe. A plain blocking read of it would wait for a writer,
            // which the timing check below rules out.
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(secret) == secret.size());
            f.close();
            QVERIFY(QFile::link(outside, file));
        }
        select("Martin");
        QElapsedTimer shown;
        shown.start();
        qint64 errorAfterMs = -1;
        // Four windows in order: the error box on opening, the empty pad, the question after
        // Fermer, and the error box after Oui.
        ModalAnswer script;
        script.then([&](QWidget *w) {
            // Time from before opening to the first box. Under five seconds shows that opening did
            // not wait on the pipe.
            errorAfterMs = shown.elapsed();
            ModalAnswer::click(QStringLiteral("OK"))(w);
        });
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QCOMPARE(p->windowTitle(), QStringLiteral("Calepin de Notes"));
            QCOMPARE(p->Memo->toPlainText(), QString());
            typeText(p, QStringLiteral("x"));
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
            QVERIFY(p->isVisible());
            p->close();
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        script.then(ModalAnswer::click(QStringLiteral("OK")));
        runPad(script);
        QCOMPARE(script.transcript.size(), 4);
        QVERIFY2(script.transcript[0].startsWith(QStringLiteral("box:")) && script.transcript[0].contains(openError),
                 qPrintable(script.transcript[0]));
        QVERIFY2(script.transcript[3].contains(saveError), qPrintable(script.transcript[3]));
        // Reading does not wait on the pipe: the error comes at once.
        QVERIFY2(errorAfterMs >= 0 && errorAfterMs < 5000, qPrintable(QString::number(errorAfterMs)));
        // Each kind is left as it was: still a folder, still a pipe, or still a link whose target
        // keeps its bytes. Each is then removed here.
        const QFileInfo after(file);
        if (kind == u"folder") {
            QVERIFY(after.isDir());
            QDir(fx.dir.path()).rmdir(notes("Martin"));
        } else if (kind == u"fifo") {
            QVERIFY(!after.isFile() && after.exists());
            QFile::remove(file);
        } else {
            QVERIFY(after.isSymLink());
            QFile f(outside);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), secret);
            QFile::remove(file);
        }
    }

    // The notes file replaced by a link leaving the data folder while the
    // pad is open: the save refuses to write through it, says so, and the
    // file it points to is left as it was.
    void fileSwappedForOutsideLinkWhileOpen()
    {
        // The link replaces the file only after the pad has loaded it. The refusal must therefore
        // come at save time, not only at opening.
        fx.writeFile(notes("Martin"), "ancien");
        const QString file = fx.path(notes("Martin"));
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.path() + QStringLiteral("/secret.txt");
        const QByteArray secret("mot de passe\r\n");
        {
            QFile f(outside);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(secret) == secret.size());
        }
        select("Martin");
        ModalAnswer script;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QCOMPARE(p->MemoText(), QStringLiteral("ancien"));
            QVERIFY(QFile::remove(file) && QFile::link(outside, file));
            typeText(p, QStringLiteral("x"));
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
            QVERIFY(p->isVisible());
            p->close();
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        script.then(ModalAnswer::click(QStringLiteral("OK")));
        runPad(script);
        // Three windows: the pad, the question, and the error box naming the folder.
        QCOMPARE(script.transcript.size(), 3);
        QVERIFY2(script.transcript[2].contains(QStringLiteral("hors du dossier des bottins")),
                 qPrintable(script.transcript[2]));
        QVERIFY(QFileInfo(file).isSymLink());
        QFile f(outside);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), secret);
        QFile::remove(file);
    }

    void doubleClickOpensPad()
    {
        fx.writeFile(notes("Martin"), "vu");
        // The ModalAnswer exists before the clicks, since the double click opens the pad and its
        // first answer must be queued by then.
        ModalAnswer script;
        QString shown;
        script.then([&](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            shown = p->MemoText();
            p->close();
        });
        select("Martin");
        // Rectangle of the selected row in viewport coordinates. The clicks go to its center.
        const QRect r = testsupport::ctl<QListView>(fx.form, "ListBox")->visualRect(testsupport::ctl<BookListModel>(fx.form, "Model")->index(fx.form->ItemIndex()));
        // As a mouse gives it: a click, then the double click.
        QTest::mouseClick(testsupport::ctl<QListView>(fx.form, "ListBox")->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(testsupport::ctl<QListView>(fx.form, "ListBox")->viewport(), Qt::LeftButton, {}, r.center());
        // runPad is not used here: QTRY waits until the answer has run and the pad is gone.
        QTRY_VERIFY(script.done());
        QTRY_VERIFY(!fx.form->findChild<TCalpinForm *>());
        QCOMPARE(shown, QStringLiteral("vu"));
    }

    // With nothing selected, the pad opens empty under the plain title, even though Martin has
    // notes. Oui then writes no file: Martin's file keeps "x", and the folder still holds two
    // files.
    void noSelection()
    {
        fx.writeFile(notes("Martin"), "x");
        fx.form->SetItemIndex(-1);
        ModalAnswer script;
        script.then([](QWidget *w) {
            TCalpinForm *p = pad(w);
            QVERIFY(p);
            QCOMPARE(p->windowTitle(), QStringLiteral("Calepin de Notes"));
            QVERIFY(p->MemoText().isEmpty());
            typeText(p, QStringLiteral("y"));
            QTest::mouseClick(p->BtnClose, Qt::LeftButton);
        });
        script.then(ModalAnswer::click(QStringLiteral("Oui")));
        runPad(script);
        QCOMPARE(fx.readFile(notes("Martin")), QByteArray("x"));
        QCOMPARE(testsupport::dataFiles(fx.dir.path()).size(), 2);
    }
};

PARLIVRE_TEST_MAIN(TestCalpin)
#include "tst_calpin.moc"
