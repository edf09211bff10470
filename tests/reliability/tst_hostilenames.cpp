// Hostile names on the real window: entry names that are paths, dots,
// control characters, NUL, overlong, with trailing dots or blanks, or that
// differ only in case go through add, the notes pad (save and reopen),
// modify (rename, both ways) and delete; book names of the same kinds go
// through "Créer un nouveau bottin" and two closes. The data folder is a
// subfolder of a temporary root (the current folder is another one), with
// bait files beside it: after every step no file or folder outside the data
// folder was created, changed, renamed or deleted, and nothing but plain
// files directly inside the data folder ever appears.
#include "ui/notes/calpin.h"
#include "core/notes/notesfolder.h"
#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"
#include "core/files/paths.h"
#include "modalanswer.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>

using namespace testsupport;

namespace {

// Relative path -> kind and content digest, for every entry under root.
using Tree = QMap<QString, QByteArray>;

Tree snapshot(const QString &root)
{
    Tree out;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        const QString rel = QDir(root).relativeFilePath(fi.filePath());
        if (fi.isSymLink()) {
            out.insert(rel, "link " + fi.symLinkTarget().toUtf8());
        } else if (fi.isDir()) {
            out.insert(rel, "dir");
        } else {
            QFile f(fi.filePath());
            out.insert(rel, f.open(QIODevice::ReadOnly)
                                ? "file " + QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex()
                                : QByteArray("unreadable"));
        }
    }
    return out;
}

Tree outside(const Tree &all)
{
    Tree out;
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.key() != u"données" && !it.key().startsWith(QStringLiteral("données/")))
            out.insert(it.key(), it.value());
    return out;
}

QString describe(const Tree &before, const Tree &after)
{
    QStringList d;
    for (auto it = before.begin(); it != before.end(); ++it)
        if (!after.contains(it.key()))
            d << QStringLiteral("gone: ") + it.key();
        else if (after.value(it.key()) != it.value())
            d << QStringLiteral("changed: ") + it.key();
    for (auto it = after.begin(); it != after.end(); ++it)
        if (!before.contains(it.key()))
            d << QStringLiteral("new: ") + it.key();
    return d.join(QStringLiteral("; "));
}

// A temporary root holding the data folder, the current folder and baits
// for the paths a hostile name could reach.
struct HostileRoot
{
    QTemporaryDir root;
    QString data;
    QString previousCurrent = QDir::currentPath();
    std::unique_ptr<TMainForm> form;
    Tree before;

    HostileRoot()
    {
        data = root.path() + QStringLiteral("/données");
        QDir r(root.path());
        r.mkpath(QStringLiteral("données"));
        r.mkpath(QStringLiteral("courant"));
        r.mkpath(QStringLiteral("voisin"));
        bait(QStringLiteral("voisin/x.txt"));
        bait(QStringLiteral("voisin/x.dat"));
        bait(QStringLiteral("x.txt"));
        bait(QStringLiteral("dehors.dat"));
        bait(QStringLiteral("dehors.Bak"));
        bait(QStringLiteral("données.txt"));
        bait(QStringLiteral("courant/x.txt"));
        bait(QStringLiteral("courant/Dupont.txt"));
        // Relative paths would land in the current folder.
        QDir::setCurrent(root.path() + QStringLiteral("/courant"));
    }
    ~HostileRoot()
    {
        form.reset();
        QDir::setCurrent(previousCurrent);
    }

    void bait(const QString &rel) const
    {
        QFile f(root.path() + u'/' + rel);
        if (f.open(QIODevice::WriteOnly))
            f.write("appât " + rel.toUtf8());
    }

    void open(const QList<QByteArray> &lines)
    {
        QFile f(data + QStringLiteral("/List.dat"));
        if (f.open(QIODevice::WriteOnly))
            f.write(JoinBook(lines));
        f.close();
        form = std::make_unique<TMainForm>(QStringList{}, data + u'/');
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        before = outside(snapshot(root.path()));
    }

    // Fails the test when anything outside the data folder moved, or when
    // the data folder holds anything but plain files.
    bool untouched(const QString &step) const
    {
        const Tree now = snapshot(root.path());
        const Tree out = outside(now);
        if (out != before) {
            qWarning("%s: outside the data folder: %s", qPrintable(step), qPrintable(describe(before, out)));
            return false;
        }
        for (auto it = now.begin(); it != now.end(); ++it) {
            if (!it.key().startsWith(QStringLiteral("données/")))
                continue;
            const QString rel = it.key().mid(8);
            if (rel.contains(u'/') || !it.value().startsWith("file ")) {
                qWarning("%s: not a plain file directly in the data folder: %s", qPrintable(step), qPrintable(rel));
                return false;
            }
        }
        return true;
    }

    int rowOf(const QByteArray &name) const
    {
        for (int i = 0; i < form->Count(); ++i)
            if (EntryName(testsupport::ctl<BookListModel>(form, "Model")->line(i)) == name)
                return i;
        return -1;
    }
};

QByteArray line(const QByteArray &name)
{
    return BuildEntryLine(name, "remarque", "555-0000");
}

// Notes typed into the pad and saved with "Oui". When the name cannot have
// a notes file, the error box that follows is answered and the pad, left
// open with the text, is closed.
void saveNotes(TMainForm *form, const QString &text, bool refused, QStringList *transcript)
{
    ModalAnswer script;
    script.then([text](QWidget *w) {
        auto *pad = qobject_cast<TCalpinForm *>(w);
        if (!pad) {
            w->close();
            return;
        }
        QTest::keyClicks(pad->Memo, text);
        pad->BtnClose->click();
    });
    script.then(ModalAnswer::click(QStringLiteral("Oui")));
    if (refused) {
        script.then([form](QWidget *w) {
            ModalAnswer::click(QStringLiteral("OK"))(w);
            QTimer::singleShot(0, form, [form] {
                if (auto *pad = form->findChild<TCalpinForm *>())
                    pad->close();
            });
        });
    }
    testsupport::ctl<QAction>(form, "PopUpAddNote")->trigger();
    script.stop();
    *transcript = script.transcript;
}

// The pad opened and closed unchanged; returns what it showed.
QString readNotes(TMainForm *form)
{
    QString shown;
    ModalAnswer script;
    script.then([&shown](QWidget *w) {
        auto *pad = qobject_cast<TCalpinForm *>(w);
        if (pad)
            shown = pad->Memo->toPlainText();
        w->findChild<QPushButton *>(QStringLiteral("BtnClose"))->click();
    });
    form->ListBoxDblClick();
    script.stop();
    return shown;
}

} // namespace

class TestHostileNames : public QObject
{
    Q_OBJECT
private slots:
    void entryName_data();
    void entryName();
    void bookName_data();
    void bookName();
    void namesFromBookFile();
    void backupBesideBook_data();
    void backupBesideBook();
};

void TestHostileNames::entryName_data()
{
    QTest::addColumn<QString>("name");
    const QString names[] = {
        QStringLiteral("Dupont"),
        QStringLiteral("a/b"),
        QStringLiteral("../voisin/x"),
        QStringLiteral("../x"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral("..."),
        QStringLiteral("./x"),
        QStringLiteral("a/../../x"),
        QStringLiteral("//"),
        QStringLiteral("/"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("/tmp/parlivre-hors"),
        QStringLiteral("../données"),
        QStringLiteral("..\\..\\x"),
        QStringLiteral("C:\\Windows\\x"),
        QStringLiteral("c:x"),
        QStringLiteral("~/x"),
        QStringLiteral("$HOME"),
        QStringLiteral("-rf"),
        QStringLiteral("%s%n%x"),
        QStringLiteral("nom\ttab"),
        QStringLiteral("nom\x01" "ctl"),
        QStringLiteral("nom\x7f"),
        QString::fromUtf16(u"a\0b", 3),
        QString::fromUtf16(u"\0", 1),
        QStringLiteral("nom\r\nsuite"),
        QStringLiteral("\x1b[31mrouge"),
        QString(20, u'x'),
        QString(300, u'y'),
        QStringLiteral("fin."),
        QStringLiteral("fin..."),
        QStringLiteral("fin   "),
        QStringLiteral("   début"),
        QStringLiteral("   "),
        QStringLiteral("Casse"),
        QStringLiteral("CASSE"),
        QStringLiteral("casse"),
        QStringLiteral("CON"),
        QStringLiteral("NUL"),
        QStringLiteral("aux.txt"),
        QStringLiteral("*?<>|\""),
        QStringLiteral(".txt"),
        QStringLiteral(".cache"),
        QStringLiteral("Élodie €‰"),
        QString(QChar(0x81)) + QStringLiteral("indéfini"),
        QString(QChar(0xA0)),
        QStringLiteral("List.dat"),
        QStringLiteral("List"),
    };
    for (const QString &n : names) {
        QString tag = n;
        for (QChar &c : tag)
            if (c.unicode() < 32 || c.unicode() == 127)
                c = u'^';
        QTest::newRow(qPrintable(QStringLiteral("[%1]").arg(tag.left(40)))) << n;
    }
}

void TestHostileNames::entryName()
{
    QFETCH(QString, name);
    HostileRoot h;
    h.open({line("Dupont"), line("Martin")});
    TMainForm *f = h.form.get();
    QVERIFY(h.untouched(QStringLiteral("open")));

    // Add, as typed (the field keeps at most 20 characters).
    testsupport::ctl<QLineEdit>(f, "EditName")->setFocus();
    testsupport::ctl<QLineEdit>(f, "EditName")->setText(name);
    testsupport::ctl<QLineEdit>(f, "EditRemark")->setText(QStringLiteral("hostile"));
    testsupport::ctl<QPushButton>(f, "BtnAdd")->setEnabled(true);
    // The field takes no control character and at most 20 characters.
    const QString typed = testsupport::ctl<QLineEdit>(f, "EditName")->text();
    QVERIFY(typed.size() <= MaxNameLength);
    const QByteArray stored = TrimControls(Cp1252::encode(typed));
    QTest::mouseClick(testsupport::ctl<QPushButton>(f, "BtnAdd"), Qt::LeftButton);
    QVERIFY(h.untouched(QStringLiteral("add")));
    if (typed.isEmpty()) {
        QCOMPARE(f->Count(), 2); // nothing to add
        return;
    }
    const int row = h.rowOf(stored);
    QVERIFY2(row >= 0, stored.toHex().constData());
    f->SetItemIndex(row);
    const QString notes = NotesFolder(f->book().dataDir()).path(stored);

    // Notes saved, then read back by the pad.
    QStringList transcript;
    saveNotes(f, QStringLiteral("notes de test"), notes.isEmpty(), &transcript);
    QVERIFY2(h.untouched(QStringLiteral("notes")), qPrintable(transcript.join(u'|')));
    QVERIFY2(transcript.size() == (notes.isEmpty() ? 3 : 2), qPrintable(transcript.join(u'|')));
    if (notes.isEmpty()) {
        // Refused with a message; nothing written anywhere.
        QVERIFY2(transcript.at(2).contains(QStringLiteral("ne peuvent pas être enregistrées")),
                 qPrintable(transcript.join(u'|')));
    } else {
        QVERIFY(DirectoryPart(notes) == f->book().dataDir());
        QVERIFY2(QFileInfo::exists(notes), qPrintable(notes));
        QCOMPARE(readNotes(f), QStringLiteral("notes de test"));
    }
    QVERIFY(h.untouched(QStringLiteral("pad")));

    // Modify: the hostile name renamed to a plain one, then back.
    auto modify = [&](const QByteArray &from, const QString &to) {
        testsupport::ctl<QLineEdit>(f, "EditName")->clear();
        f->SetItemIndex(h.rowOf(from));
        QTest::mouseClick(testsupport::ctl<QPushButton>(f, "BtnModif"), Qt::LeftButton);
        QCOMPARE(testsupport::ctl<QLineEdit>(f, "EditName")->text(), Cp1252::decode(from));
        testsupport::ctl<QLineEdit>(f, "EditName")->setText(to);
        QTest::mouseClick(testsupport::ctl<QPushButton>(f, "BtnModif"), Qt::LeftButton);
    };
    modify(stored, QStringLiteral("Renommé"));
    QVERIFY(h.untouched(QStringLiteral("rename to plain")));
    const QString plainNotes = NotesFolder(f->book().dataDir()).path(Cp1252::encode(QStringLiteral("Renommé")));
    QCOMPARE(QFileInfo::exists(plainNotes), !notes.isEmpty() && stored != "Renommé");
    modify(Cp1252::encode(QStringLiteral("Renommé")), name);
    QVERIFY(h.untouched(QStringLiteral("rename back")));
    if (!notes.isEmpty())
        QVERIFY(QFileInfo::exists(notes));

    // Delete, confirmed.
    f->SetItemIndex(h.rowOf(stored));
    {
        ModalAnswer modal;
        const SeenBox &question = modal.next(QStringLiteral("Oui"));
        QTest::mouseClick(testsupport::ctl<QPushButton>(f, "BtnDelete"), Qt::LeftButton);
        QVERIFY(question.seen);
    }
    QVERIFY(h.untouched(QStringLiteral("delete")));
    if (!notes.isEmpty())
        QVERIFY(!QFileInfo::exists(notes));

    QVERIFY(f->close());
    QVERIFY(h.untouched(QStringLiteral("close")));
}

void TestHostileNames::bookName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("created");
    auto row = [](const char *tag, const QString &name, bool created) { QTest::newRow(tag) << name << created; };
    row("plain", QStringLiteral("Amis.dat"), true);
    row("upper case extension", QStringLiteral("AMIS.DAT"), true);
    // Names are compared without letter case, as on the disks books come from.
    row("differs only in case from the open book", QStringLiteral("list.DAT"), false);
    row("the open book", QStringLiteral("List.dat"), false);
    row("parent folder", QStringLiteral("../dehors.dat"), false);
    row("sibling folder", QStringLiteral("../voisin/x.dat"), false);
    row("subfolder", QStringLiteral("sous/dossier.dat"), false);
    row("absolute", QStringLiteral("/tmp/parlivre-hors.dat"), false);
    row("absolute into the root", QStringLiteral("%ROOT%/voisin/abs.dat"), false);
    row("absolute into the data folder", QStringLiteral("%ROOT%/données/abs.dat"), false);
    row("backslashes", QStringLiteral("..\\dehors.dat"), false);
    row("drive letter", QStringLiteral("C:dehors.dat"), true);
    row("dot dot dat", QStringLiteral("..dat"), true);
    row("only the extension", QStringLiteral(".dat"), true);
    row("dot", QStringLiteral("."), false);
    row("dot dot", QStringLiteral(".."), false);
    row("empty", QString(), false);
    row("tab", QStringLiteral("a\tb.dat"), false);
    row("control", QStringLiteral("a\x01.dat"), false);
    row("NUL", QString::fromUtf16(u"a\0b.dat", 7), false);
    row("line break", QStringLiteral("a\nb.dat"), false);
    row("trailing dot", QStringLiteral("fin.dat."), false);
    row("trailing blank", QStringLiteral("fin.dat "), false);
    row("leading blanks", QStringLiteral("  début.dat"), true);
    row("no extension", QStringLiteral("Amis"), false);
    row("longest name (248 bytes)", QString(244, u'n') + QStringLiteral(".dat"), true);
    row("too long to save twice (249 bytes)", QString(245, u'n') + QStringLiteral(".dat"), false);
    row("longer than a file name (256 bytes)", QString(252, u'n') + QStringLiteral(".dat"), false);
    row("too long once encoded", QString(126, QChar(0xE9)) + QStringLiteral(".dat"), false);
    row("wildcards", QStringLiteral("*.dat"), true);
    row("tilde", QStringLiteral("~/x.dat"), false);
    row("lone surrogate", QString(QChar(0xD800)) + QStringLiteral(".dat"), false);
}

void TestHostileNames::bookName()
{
    QFETCH(QString, name);
    QFETCH(bool, created);
    HostileRoot h;
    name.replace(QStringLiteral("%ROOT%"), h.root.path());
    h.open({line("Dupont")});
    TMainForm *f = h.form.get();
    const QString left = f->book().file();

    ModalAnswer script;
    script.then(ModalAnswer::enter(name));
    // A refused name is explained, then the name is asked again: given up.
    if (!created)
        script.answer(QStringLiteral("OK")).then(ModalAnswer::cancel());
    testsupport::ctl<QAction>(f, "PopUpCreate")->trigger();
    script.stop();
    if (!created) {
        QCOMPARE(script.transcript.size(), 3);
        QVERIFY2(script.transcript.at(1).startsWith(QStringLiteral("box:")), qPrintable(script.transcript.join(u'|')));
        QCOMPARE(script.transcript.at(2), QStringLiteral("input:") + name);
    }
    QVERIFY2(h.untouched(QStringLiteral("create")), qPrintable(script.transcript.join(u'|')));
    if (!created) {
        QCOMPARE(f->book().file(), left);
        QCOMPARE(f->Count(), 1);
        return;
    }
    QCOMPARE(f->book().file(), h.data + u'/' + name);
    QCOMPARE(f->Count(), 0);
    // The book left was saved with its backup.
    QCOMPARE(QFile(left).size(), qint64(EntryLineLength + 2));

    // Two sessions on the new book: the second save replaces a file that
    // exists, as every later close does.
    testsupport::ctl<QLineEdit>(f, "EditName")->setText(QStringLiteral("Premier"));
    testsupport::ctl<QPushButton>(f, "BtnAdd")->setEnabled(true);
    QTest::mouseClick(testsupport::ctl<QPushButton>(f, "BtnAdd"), Qt::LeftButton);
    for (int session = 0; session < 2; ++session) {
        ModalAnswer noBox; // an error box would be closed and recorded
        const bool closed = f->close();
        noBox.stop();
        QVERIFY2(closed && noBox.transcript.isEmpty(), qPrintable(noBox.transcript.join(u'|')));
        QVERIFY(h.untouched(QStringLiteral("close")));
        QFile book(f->book().file());
        QVERIFY(book.open(QIODevice::ReadOnly));
        QCOMPARE(book.readAll(), JoinBook(testsupport::ctl<BookListModel>(f, "Model")->lines()));
        QVERIFY(QFileInfo::exists(BackupName(f->book().file())));
        QCOMPARE(DirectoryPart(BackupName(f->book().file())), f->book().dataDir());
        f->show();
        testsupport::ctl<BookListModel>(f, "Model")->book().add(line("Second"));
    }
}

void TestHostileNames::namesFromBookFile()
{
    // Lines no edit field could produce, read from a book: rows are drawn
    // (each tests its notes file), then one entry in six has its notes saved
    // from the pad and is deleted.
    QList<QByteArray> lines;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            lines << line("../" + QByteArray(1, char(b)) + "/x") << line(QByteArray(1, char(b)) + "/..")
                  << line(QByteArray(20, char(b)));
    lines << line("../../../../../../tm") << line("/etc/shadow") << line("..") << line(".");
    HostileRoot h;
    h.open(lines);
    TMainForm *f = h.form.get();
    for (int i = 0; i < f->Count(); i += 8) {
        f->SetItemIndex(i);
        testsupport::ctl<QListView>(f, "ListBox")->viewport()->repaint();
    }
    QVERIFY(h.untouched(QStringLiteral("drawing")));
    int saved = 0, tried = 0;
    for (int i = 0; i < f->Count(); i += 6) {
        f->SetItemIndex(i);
        const QString notes = NotesFolder(f->book().dataDir()).path(EntryName(testsupport::ctl<BookListModel>(f, "Model")->line(i)));
        QStringList transcript;
        saveNotes(f, QStringLiteral("n"), notes.isEmpty(), &transcript);
        QVERIFY2(transcript.size() == (notes.isEmpty() ? 3 : 2), qPrintable(transcript.join(u'|')));
        QCOMPARE(QFileInfo::exists(notes), !notes.isEmpty());
        saved += !notes.isEmpty();
        ++tried;
        {
            ModalAnswer modal;
            const SeenBox &question = modal.next(QStringLiteral("Oui"));
            QTest::mouseClick(testsupport::ctl<QPushButton>(f, "BtnDelete"), Qt::LeftButton);
            QVERIFY(question.seen);
        }
        QVERIFY(notes.isEmpty() || !QFileInfo::exists(notes));
    }
    QVERIFY(h.untouched(QStringLiteral("notes and delete")));
    qInfo("%d names from a book file; %d pads saved, %d with a notes file", int(lines.size()), tried, saved);
    QVERIFY(saved > 0);
    // Every notes file went with its entry.
    const QStringList left = testsupport::dataFiles(h.data);
    QCOMPARE(left, QStringList{QStringLiteral("List.dat")});
    QVERIFY(f->close());
    QVERIFY(h.untouched(QStringLiteral("close")));
}

void TestHostileNames::backupBesideBook_data()
{
    // Any file can be opened as a book from the open dialog, short names too.
    QTest::addColumn<QString>("book");
    QTest::addColumn<QString>("backup");
    QTest::newRow("List.dat") << "/d/List.dat" << "/d/List.Bak";
    QTest::newRow("three characters") << "/d/a.b" << "/d/Bak";
    QTest::newRow("two characters") << "/d/.b" << "/d/Bak";
    QTest::newRow("one character") << "/d/x" << "/d/Bak";
    QTest::newRow("no folder") << "ab" << "Bak";
}

void TestHostileNames::backupBesideBook()
{
    QFETCH(QString, book);
    QFETCH(QString, backup);
    QCOMPARE(BackupName(book), backup);
}

PARLIVRE_TEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
