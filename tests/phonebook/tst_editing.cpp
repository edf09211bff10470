// Entry editing on the real main window, driven by mouse and keys: Add, the
// two-click Modify, Delete with its question, the keys, the fields' colours,
// the buttons, the selection, the count, the book written at close, and the
// notes files that follow their entries.
#include "testsupport.h"

#include "core/files/cp1252.h"
#include "core/phonebook/entryline.h"

#include <QDir>
#include <QLineEdit>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

using namespace testsupport;

namespace {

// "name|remark|number" as the line the program builds.
QByteArray entry(const QString &text)
{
    // Parts missing from the text come out empty through value(), so "Bob" gives an entry with an
    // empty remark and number. Each part is encoded to Windows-1252 before BuildEntryLine lays out
    // the line.
    const QStringList p = text.split(u'|');
    return BuildEntryLine(Cp1252::encode(p.value(0)), Cp1252::encode(p.value(1)), Cp1252::encode(p.value(2)));
}

// Keeps the order of the texts, so the result can be compared directly with the model's lines.
QList<QByteArray> entries(const QStringList &texts)
{
    QList<QByteArray> out;
    for (const QString &s : texts)
        out << entry(s);
    return out;
}

// Lets posted work run: repaints, the deferred focus of the list, the posted
// move to the next field.
void settle()
{
    // Each pass runs what the previous one posted, so chains of posted work up to this depth
    // finish before the next step.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// Types text as key strokes, one per character (a surrogate pair is one).
void typeText(QWidget *w, const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString one(text[i]);
        // A high surrogate and the low one after it go out as one key event, so the field receives
        // one character such as an emoji.
        if (text[i].isHighSurrogate() && i + 1 < text.size())
            one += text[++i];
        const char16_t c = one.at(0).unicode();
        // Printable ASCII uses a real key code. Anything else is sent as Key_unknown with the
        // character as the event text, which is how accented letters and emoji reach the field.
        if (one.size() == 1 && c >= 32 && c < 127)
            QTest::keyClick(w, char(c));
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, one, Qt::NoModifier);
    }
}

} // namespace

class TestEditing : public QObject
{
    Q_OBJECT

    MainFormFixture *f = nullptr;
    // Filled by finishAnswers, one "text [buttons] title" string per box that was answered.
    QStringList boxes; // texts of the questions asked

    QLineEdit *edit(const QString &name) const { return f->child<QLineEdit>(name.toLatin1().constData()); }
    QListView *list() const { return testsupport::ctl<QListView>(f->form, "ListBox"); }

    // Returns "(none)" when nothing has focus, so a comparison failure prints a readable value.
    QString focusName() const
    {
        QWidget *w = QApplication::focusWidget();
        return w ? w->objectName() : QStringLiteral("(none)");
    }

    // Joins the three fields in the same name|remark|number form the script rows use, so "||"
    // means all three are empty.
    QString fields() const
    {
        return testsupport::ctl<QLineEdit>(f->form, "EditName")->text() + u'|' + testsupport::ctl<QLineEdit>(f->form, "EditRemark")->text() + u'|' + testsupport::ctl<QLineEdit>(f->form, "EditNumber")->text();
    }

    // Returns "mixed" when the fields differ, "white" or "silver" for the two colours editing
    // uses, and the colour's hex name otherwise.
    QString colour() const
    {
        // The three fields always share one colour.
        const QColor c = testsupport::ctl<QLineEdit>(f->form, "EditName")->palette().color(QPalette::Base);
        for (QLineEdit *e : {testsupport::ctl<QLineEdit>(f->form, "EditRemark"), testsupport::ctl<QLineEdit>(f->form, "EditNumber")})
            if (e->palette().color(QPalette::Base) != c)
                return QStringLiteral("mixed");
        if (c == QColor(255, 255, 255))
            return QStringLiteral("white");
        if (c == QColor(192, 192, 192))
            return QStringLiteral("silver");
        return c.name();
    }

    // Builds a string such as "A1M0S0C0", with one digit per enabled state of Add, Modify, Delete
    // and Dial in that order. A row may give only the first three pairs so that Dial is left out.
    QString buttons() const
    {
        const TMainForm *m = f->form.get();
        return QStringLiteral("A%1M%2S%3C%4")
            .arg(int(testsupport::ctl<QPushButton>(m, "BtnAdd")->isEnabled()))
            .arg(int(testsupport::ctl<QPushButton>(m, "BtnModif")->isEnabled()))
            .arg(int(testsupport::ctl<QPushButton>(m, "BtnDelete")->isEnabled()))
            .arg(int(testsupport::ctl<QPushButton>(m, "BtnDial")->isEnabled()));
    }

    // Clicks the centre of the row's rectangle in the viewport, so the selection arrives through
    // the mouse as a user's would.
    void clickRow(int row)
    {
        const QRect r = list()->visualRect(testsupport::ctl<BookListModel>(f->form, "Model")->index(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, r.center());
    }

    void clickButton(QPushButton *b)
    {
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    }

    // One step of a script. Answers are armed before the step that asks.
    void run(const QString &step)
    {
        // The verb is the first word and the argument is everything after the first space. For
        // example, "type    " (four spaces) types three blanks.
        const QString verb = step.section(u' ', 0, 0);
        const QString arg = step.section(u' ', 1);
        // Taken before the step, so key and text steps go to whichever widget held focus after the
        // previous step.
        QWidget *focus = QApplication::focusWidget();
        if (verb == u"sel") {
            clickRow(arg.toInt());
        } else if (verb == u"click") {
            // Any named child widget can be clicked. A missing name fails with the name in the
            // message.
            QWidget *w = f->form->findChild<QWidget *>(arg);
            QVERIFY2(w, qPrintable(arg));
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        } else if (verb == u"type") {
            typeText(focus, arg);
        } else if (verb == u"retype") {
            // Ctrl+A selects the field's whole text, so the typed text replaces it instead of
            // adding to it.
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            typeText(focus, arg);
        } else if (verb == u"key") {
            // Only these key names are accepted in a "key" step; any other name fails the step.
            static const QHash<QString, Qt::Key> keys = {
                {QStringLiteral("Return"), Qt::Key_Return}, {QStringLiteral("Enter"), Qt::Key_Enter},
                {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Delete"), Qt::Key_Delete},
                {QStringLiteral("Tab"), Qt::Key_Tab},       {QStringLiteral("Backtab"), Qt::Key_Backtab},
                {QStringLiteral("Left"), Qt::Key_Left},     {QStringLiteral("Down"), Qt::Key_Down},
                {QStringLiteral("Up"), Qt::Key_Up}};
            QVERIFY2(keys.contains(arg), qPrintable(arg));
            QTest::keyClick(focus, keys.value(arg));
        } else if (verb == u"add") {
            clickButton(testsupport::ctl<QPushButton>(f->form, "BtnAdd"));
        } else if (verb == u"modif") {
            clickButton(testsupport::ctl<QPushButton>(f->form, "BtnModif"));
        } else if (verb == u"delete") {
            clickButton(testsupport::ctl<QPushButton>(f->form, "BtnDelete"));
        } else if (verb == u"alt") {
            // Keyboard accelerator of a button.
            QTest::keyClick(focus, Qt::Key(arg.at(0).toUpper().unicode()), Qt::AltModifier);
            // A button pressed by its accelerator shows itself down for a
            // moment, then clicks.
            QTRY_VERIFY(!testsupport::ctl<QPushButton>(f->form, "BtnAdd")->isDown() && !testsupport::ctl<QPushButton>(f->form, "BtnModif")->isDown() && !testsupport::ctl<QPushButton>(f->form, "BtnDelete")->isDown());
        } else if (verb == u"answer") {
            // "answer Oui", "answer Non", "answer close", "answer Escape"
            if (!m_modal)
                m_modal = std::make_unique<ModalAnswer>();
            // Escape is pressed inside the box instead of a button being clicked, which a row
            // expects to count as No.
            if (arg == u"Escape")
                m_modal->key(Qt::Key_Escape);
            else
                m_modal->answer(arg);
            // Returns without settling: arming an answer opens nothing, and the box it answers is
            // opened by the next step.
            return;
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        settle();
        // The window manager gives the activation back to the main window
        // when a modal box closes; the offscreen platform does not.
        if (!QApplication::activeModalWidget() && !f->form->isActiveWindow()) {
            // Without this, key steps after a box would go to a window that is not active.
            f->form->activateWindow();
            QTRY_VERIFY(f->form->isActiveWindow());
            settle();
        }
    }

    // Created on the first "answer" step and kept until finishAnswers, so several answers can be
    // queued for successive boxes.
    std::unique_ptr<ModalAnswer> m_modal; // answers queued by the script's steps

    // A program started on a book with entries has no focus widget before
    // it is shown (an empty book gives the name field the focus): the
    // script starts from that state.
    void openBook(const QList<QByteArray> &lines, const QString &name = QStringLiteral("List.dat"))
    {
        // Clearing the focus only for a non-empty book reproduces the start-up state; an empty
        // book keeps the name field focused.
        f->open(lines, name);
        if (!lines.isEmpty())
            if (QWidget *w = f->form->focusWidget())
                w->clearFocus();
    }

    // Records the questions asked and stops answering; an answer left
    // unused fails the test.
    void finishAnswers()
    {
        if (!m_modal)
            return;
        // Only the boxes that were answered are recorded, in the order they appeared.
        for (size_t i = 0; i < size_t(m_modal->used()); ++i) {
            const SeenBox &seen = m_modal->box(i);
            boxes << seen.text + QStringLiteral(" [") + seen.buttons.join(u',') + QStringLiteral("] ") + seen.title;
        }
        m_modal.reset();
    }

private slots:
    // Runs before each test function and each data row, so every row starts on a fresh window and
    // an empty record of questions.
    void init()
    {
        f = new MainFormFixture;
        boxes.clear();
    }

    void cleanup()
    {
        // Answers go before the fixture is deleted, so any unused answer is still detected.
        finishAnswers();
        delete f;
        f = nullptr;
    }

    // Columns: starting book, script steps, expected lines, selected row (-1 for none), field
    // texts, field colour, button prefix, status count, focused widget and number of questions
    // asked.
    void script_data()
    {
        QTest::addColumn<QStringList>("book");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("selected");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("buttons");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("questions");

        const QStringList abc{"Anne|a|1", "Bob|b|2", "Carl|c|3"};

        // Start-up states.
        QTest::newRow("start, book with entries: list focused, first selected")
            << abc << QStringList{} << abc << 0 << "||" << "silver" << "A0M1S1" << 3 << "ListBox" << 0;
        // The empty-book row checks all four buttons, Dial included, since no entry can be
        // dialled.
        QTest::newRow("start, empty book: name field focused, white")
            << QStringList{} << QStringList{} << QStringList{} << -1 << "||" << "white" << "A1M0S0C0" << 0
            << "EditName" << 0;

        // Add.
        QTest::newRow("add: Enter moves on, Ajouter stores and selects the entry")
            << QStringList{"Bob||1"}
            << QStringList{"click EditName", "type Alice", "key Return", "type amie", "key Return", "type 555-1234",
                           "add"}
            << QStringList{"Alice|amie|555-1234", "Bob||1"} << 0 << "||" << "silver" << "A0M1S1C1" << 2 << "ListBox"
            << 0;
        // É is typed through a key event carrying the character. The two Returns go from name to
        // remark to number, leaving the remark empty, and Alt+A clicks Ajouter.
        QTest::newRow("add by keyboard alone (Alt+A) into an empty book")
            << QStringList{} << QStringList{"type Zoé", "key Return", "key Return", "type 12", "alt a"}
            << QStringList{"Zoé||12"} << 0 << "||" << "silver" << "A0M1S1C1" << 1 << "ListBox" << 0;
        // Tab skips the empty name, so remark and number are filled without a name. Ajouter then
        // stores nothing but still empties the fields.
        QTest::newRow("add with an empty name adds nothing but resets the fields")
            << QStringList{"Bob||1"} << QStringList{"sel 0", "click EditName", "key Tab", "type x", "key Tab", "type 9", "add"}
            << QStringList{"Bob||1"} << 0 << "||" << "silver" << "A0M1S1C1" << 1 << "ListBox" << 0;
        // The new "Bob" is stored as a second line after the existing one, and index 0, the first
        // equal name, ends up selected.
        QTest::newRow("add an existing name: both kept, the first equal selected")
            << QStringList{"Bob|a|1", "Carl"} << QStringList{"sel 1", "click EditName", "type Bob", "key Tab", "type z", "add"}
            << QStringList{"Bob|a|1", "Bob|z|", "Carl"} << 0 << "||" << "silver" << "A0M1S1C1" << 3 << "ListBox" << 0;
        // "  Bob" with leading blanks counts as equal to "Bob" once trimmed. Being the first equal
        // name, it is selected at index 0.
        QTest::newRow("add: trimmed names compared, an older equal name selected")
            << QStringList{"  Bob|old|", "Zed"} << QStringList{"sel 1", "click EditName", "type Bob", "add"}
            << QStringList{"  Bob|old|", "Bob||", "Zed"} << 0 << "||" << "silver" << "A0M1S1C1" << 3 << "ListBox" << 0;
        // The three blanks from "type    " are stored as a name and sort before "Bob".
        QTest::newRow("add a name of blanks: stored, blank names selected")
            << QStringList{"Bob"} << QStringList{"click EditName", "type    ", "add"}
            << QStringList{"   ", "Bob"} << 0 << "||" << "silver" << "A0M1S1C1" << 2 << "ListBox" << 0;
        // The three Returns move name to remark to number; the last Return, in the number field,
        // neither stores nor moves. The fields keep "Carl" and stay white.
        QTest::newRow("Enter in the name field adds nothing")
            << QStringList{"Bob"} << QStringList{"click EditName", "type Carl", "key Return", "key Return", "key Return"}
            << QStringList{"Bob"} << 0 << "Carl||" << "white" << "A1M1S1" << 1 << "EditNumber" << 0;

        // Modify.
        QTest::newRow("modify, first click loads the selected entry")
            << abc << QStringList{"sel 1", "modif"} << abc << 1 << "Bob|b|2" << "white" << "A0M1S1" << 3
            << "EditName" << 0;
        // After the second click the list is sorted again, so "Robert" lands at index 2.
        QTest::newRow("modify, second click replaces the entry")
            << abc << QStringList{"sel 1", "modif", "retype Robert", "modif"}
            << QStringList{"Anne|a|1", "Carl|c|3", "Robert|b|2"} << 2 << "||" << "silver" << "A0M1S1" << 3
            << "ListBox" << 0;
        // Down moves the selection from row 0 to Bob at row 1, and Tab moves from the loaded name
        // to the remark.
        QTest::newRow("modify by keyboard (Alt+M twice), remark only")
            << abc << QStringList{"key Down", "alt m", "key Tab", "retype bis", "alt m"}
            << QStringList{"Anne|a|1", "Bob|bis|2", "Carl|c|3"} << 1 << "||" << "silver" << "A0M1S1" << 3
            << "ListBox" << 0;
        // Escape drops the typed X, so the following click loads Carl again instead of storing.
        QTest::newRow("Escape after a first click: entry unchanged, next click loads again")
            << abc << QStringList{"sel 2", "modif", "retype X", "key Escape", "modif"} << abc << 2 << "Carl|c|3"
            << "white" << "A0M1S1" << 3 << "EditName" << 0;
        QTest::newRow("a selection in the list ends a pending modify")
            << abc << QStringList{"sel 2", "modif", "sel 0"} << abc << 0 << "||" << "silver" << "A0M1S1" << 3
            << "ListBox" << 0;
        // Without a first click, typing into the fields and clicking Modifier still replaces the
        // selected Bob. "Dora" then sorts to index 2.
        QTest::newRow("a name typed into the empty fields then Modifier replaces the selection")
            << abc << QStringList{"sel 1", "click EditName", "type Dora", "modif"}
            << QStringList{"Anne|a|1", "Carl|c|3", "Dora||"} << 2 << "||" << "silver" << "A1M1S1" << 3
            << "ListBox" << 0;
        // Leaving for the remark and coming back to the name field ends the pending modify, so
        // Ajouter adds a second "Anne".
        QTest::newRow("after a first click, the name field entered anew: Ajouter adds a further entry")
            << abc << QStringList{"sel 0", "modif", "click EditRemark", "click EditName", "retype Anne", "add"}
            << QStringList{"Anne|a|1", "Anne|a|1", "Bob|b|2", "Carl|c|3"} << 0 << "||" << "silver" << "A0M1S1" << 4
            << "ListBox" << 0;

        // Delete.
        QTest::newRow("delete the first: the next one selected")
            << abc << QStringList{"sel 0", "answer Oui", "delete"} << QStringList{"Bob|b|2", "Carl|c|3"} << 0 << "||"
            << "silver" << "A0M1S1" << 2 << "ListBox" << 1;
        QTest::newRow("delete in the middle")
            << abc << QStringList{"sel 1", "answer Oui", "delete"} << QStringList{"Anne|a|1", "Carl|c|3"} << 1
            << "||" << "silver" << "A0M1S1" << 2 << "ListBox" << 1;
        // After removing row 2 of three, the selection moves to the new last row, 1.
        QTest::newRow("delete the last: the new last selected")
            << abc << QStringList{"sel 2", "answer Oui", "delete"} << QStringList{"Anne|a|1", "Bob|b|2"} << 1 << "||"
            << "silver" << "A0M1S1" << 2 << "ListBox" << 1;
        // Focus stays on the list even though the list is now empty.
        QTest::newRow("delete the only entry: empty list, every button disabled")
            << QStringList{"Anne"} << QStringList{"answer Oui", "delete"} << QStringList{} << -1 << "||" << "silver"
            << "A0M0S0C0" << 0 << "ListBox" << 1;
        // No keeps even the "zz" typed before the question, and exactly one question is still
        // counted.
        QTest::newRow("delete answered No: nothing changes, not even the fields")
            << abc << QStringList{"sel 1", "click EditName", "type zz", "answer Non", "delete"} << abc << 1 << "zz||"
            << "silver" << "A1M1S1" << 3 << "ListBox" << 1;
        QTest::newRow("delete answered with Escape: No")
            << abc << QStringList{"sel 1", "answer Escape", "delete"} << abc << 1 << "||" << "silver" << "A0M1S1"
            << 3 << "ListBox" << 1;
        // Closing the box without choosing a button counts as Yes here.
        QTest::newRow("delete question closed without answer: deleted")
            << abc << QStringList{"sel 1", "answer close", "delete"} << QStringList{"Anne|a|1", "Carl|c|3"} << 1
            << "||" << "silver" << "A0M1S1" << 2 << "ListBox" << 1;
        QTest::newRow("Delete key on the list, whatever the fields hold")
            << abc << QStringList{"sel 2", "answer Oui", "key Delete"} << QStringList{"Anne|a|1", "Bob|b|2"} << 1
            << "||" << "silver" << "A0M1S1" << 2 << "ListBox" << 1;
        // Left puts the cursor between a and b, and Delete removes the b after it.
        QTest::newRow("Delete key in a field deletes a character, no entry")
            << abc << QStringList{"click EditName", "type ab", "key Left", "key Delete"} << abc << 0 << "a||" << "white"
            << "A1M1S1" << 3 << "EditName" << 0;
        // In an empty book the name field starts focused, and Backtab moves focus to the list.
        // Delete there asks nothing.
        QTest::newRow("Delete key on an empty list: no question")
            << QStringList{} << QStringList{"key Backtab", "key Delete"} << QStringList{} << -1 << "||" << "silver"
            << "A1M0S0C0" << 0 << "ListBox" << 0;
        QTest::newRow("delete during a pending modify ends it")
            << abc << QStringList{"sel 0", "modif", "answer Oui", "delete"} << QStringList{"Bob|b|2", "Carl|c|3"} << 0
            << "||" << "silver" << "A0M1S1" << 2 << "ListBox" << 1;

        // Keys and focus rules.
        QTest::newRow("Escape in a field: emptied, silver, list focused")
            << abc << QStringList{"click EditName", "type Bob", "key Tab", "type r", "key Escape"} << abc << 0 << "||"
            << "silver" << "A0M1S1" << 3 << "ListBox" << 0;
        // A click into the remark field neither turns the fields white nor enables Ajouter; row
        // 408 shows that only entering the name field does.
        QTest::newRow("a click into the remark field leaves the colour and Ajouter")
            << abc << QStringList{"click EditRemark"} << abc << 0 << "||" << "silver" << "A0M1S1" << 3
            << "EditRemark" << 0;
        QTest::newRow("Tab from the list into the name field: white, Ajouter on")
            << abc << QStringList{"key Tab"} << abc << 0 << "||" << "white" << "A1M1S1" << 3 << "EditName" << 0;
        QTest::newRow("Enter in the number field does nothing")
            << abc << QStringList{"click EditNumber", "type 1", "key Return"} << abc << 0 << "||1" << "silver"
            << "A0M1S1" << 3 << "EditNumber" << 0;
        // Backtab reaches the list, Down twice goes from 0 to 2 and Up comes back to 1. Each
        // selection empties the fields.
        QTest::newRow("Up and Down select and empty the fields")
            << abc << QStringList{"click EditName", "type x", "key Backtab", "key Down", "key Down", "key Up"} << abc
            << 1 << "||" << "silver" << "A1M1S1" << 3 << "ListBox" << 0;
    }

    // Runs one script row, then checks every expected outcome and finally the file written at
    // close.
    void script()
    {
        QFETCH(QStringList, book);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, lines);
        QFETCH(int, selected);
        QFETCH(QString, fields);
        QFETCH(QString, colour);
        QFETCH(QString, buttons);
        QFETCH(int, count);
        QFETCH(QString, focus);
        QFETCH(int, questions);

        openBook(entries(book));
        f->show();
        // Key events only reach widgets once the window is active.
        QTRY_VERIFY(f->form->isActiveWindow());
        settle();
        for (const QString &step : steps) {
            run(step);
            // A QVERIFY or QFAIL inside run returns only from run, so the failure is checked here
            // to stop the script.
            if (QTest::currentTestFailed())
                return;
        }
        // QTRY allows focus changes that are still posted to land before the comparison.
        QTRY_COMPARE(focusName(), focus);
        // Answers are collected before boxes is counted and checked below.
        finishAnswers();

        QCOMPARE(testsupport::ctl<BookListModel>(f->form, "Model")->lines(), entries(lines));
        // ItemIndex is -1 when nothing is selected, as in the empty-book rows.
        QCOMPARE(f->form->ItemIndex(), selected);
        QCOMPARE(this->fields(), fields);
        QCOMPARE(this->colour(), colour);
        // The dial button's state at start belongs to the dialer; it is
        // checked where editing sets it.
        QCOMPARE(this->buttons().left(buttons.size()), buttons);
        // The count shown must follow the list after every step.
        QCOMPARE(testsupport::ctl<QLabel>(f->form, "StatusPanel")->text(), QStringLiteral("Ce bottin contient %1 numéro(s).").arg(count));
        QCOMPARE(boxes.size(), questions);
        // Each question asked in these scripts must be the delete confirmation with Oui and Non.
        for (const QString &b : std::as_const(boxes))
            QCOMPARE(b, QStringLiteral("Désirez-vous effacer ce numéro? [Oui,Non] Confirmation"));

        // The book written at close holds exactly these lines.
        f->form->close();
        // Closing the window writes the book, so the file is compared with the expected lines
        // joined as a book.
        QCOMPARE(f->readFile(QStringLiteral("List.dat")), JoinBook(entries(lines)));
    }

    // A second click with nothing selected adds the fields as a new entry;
    // the count shown follows the list.
    void modifyWithoutSelection()
    {
        openBook(entries({"Anne", "Bob"}));
        f->show();
        settle();
        // Clears the selection directly, which no click in the list can do.
        f->form->SetItemIndex(-1);
        run(QStringLiteral("click EditName"));
        run(QStringLiteral("type Carl"));
        // With the fields filled and nothing selected, Modifier adds Carl as a third entry at
        // index 2.
        run(QStringLiteral("modif"));
        QCOMPARE(testsupport::ctl<BookListModel>(f->form, "Model")->lines(), entries({"Anne", "Bob", "Carl"}));
        QCOMPARE(f->form->ItemIndex(), 2);
        QCOMPARE(testsupport::ctl<QLabel>(f->form, "StatusPanel")->text(), QStringLiteral("Ce bottin contient 3 numéro(s)."));
        // With nothing selected, a first click does nothing.
        f->form->SetItemIndex(-1);
        // No selection and empty fields: the fields must stay empty.
        run(QStringLiteral("modif"));
        QCOMPARE(fields(), QStringLiteral("||"));
    }

    // A line written by another program, with a 27-character remark and a
    // 19-character number: the fields show what they hold, and the second
    // click keeps whole what the user did not touch, on disk as well.
    void modifyKeepsLongerFieldsItDidNotChange()
    {
        // Starts from a full-length line of spaces. The name goes at offset 0, a 27-character
        // remark at 22 and a 19-character number at 49, longer than the 25 and 16 characters the
        // fields accept when typing (see fieldsRefuseUnencodable_data).
        QByteArray wide(EntryLineLength, ' ');
        wide.replace(0, 6, "Dupont");
        wide.replace(22, 27, "Bureau au 3e, porte gauche.");
        wide.replace(49, 19, "+33 1 23 45 67 89 0");
        openBook({entry("Anne"), wide});
        f->show();
        settle();
        // Entries sort by name, so the Dupont line is row 1, after Anne.
        run(QStringLiteral("sel 1"));
        run(QStringLiteral("modif"));
        // Shown whole, as the book holds them.
        QCOMPARE(fields(), QStringLiteral("Dupont|Bureau au 3e, porte gauche.|+33 1 23 45 67 89 0"));
        // Typing goes no further than the field's limit; shortening is free.
        QLineEdit *remark = edit(QStringLiteral("EditRemark"));
        // Focus is set directly and end(false) moves the cursor to the end without selecting
        // anything.
        remark->setFocus();
        remark->end(false);
        typeText(remark, QStringLiteral("x"));
        QCOMPARE(remark->text(), QStringLiteral("Bureau au 3e, porte gauche."));
        // After Backspace the remark has 26 characters, still above 25, so the "." typed next is
        // refused too.
        QTest::keyClick(remark, Qt::Key_Backspace);
        typeText(remark, QStringLiteral("."));
        QCOMPARE(remark->text(), QStringLiteral("Bureau au 3e, porte gauche"));
        // Left as it was: Escape, and the first click again.
        QTest::keyClick(remark, Qt::Key_Escape);
        // Escape empties the fields, so the remark text shortened above is not stored.
        QCOMPARE(fields(), QStringLiteral("||"));
        run(QStringLiteral("modif"));
        QCOMPARE(fields(), QStringLiteral("Dupont|Bureau au 3e, porte gauche.|+33 1 23 45 67 89 0"));
        // A second click that changed nothing leaves the line byte for byte equal to the wide one.
        run(QStringLiteral("modif"));
        QCOMPARE(testsupport::ctl<BookListModel>(f->form, "Model")->lines(), (QList<QByteArray>{entry("Anne"), wide}));
        // Only the name changed: remark and number stay whole.
        run(QStringLiteral("modif"));
        run(QStringLiteral("retype Durand"));
        run(QStringLiteral("modif"));
        // "Durand" is as long as "Dupont", so only the first six bytes differ from the wide line.
        QByteArray renamed = wide;
        renamed.replace(0, 6, "Durand");
        QCOMPARE(testsupport::ctl<BookListModel>(f->form, "Model")->lines(), (QList<QByteArray>{entry("Anne"), renamed}));
        QCOMPARE(f->form->ItemIndex(), 1);
        f->form->close();
        // The file on disk keeps the long remark and number whole as well.
        QCOMPARE(f->readFile(QStringLiteral("List.dat")), JoinBook({entry("Anne"), renamed}));
    }

    // The fields take only what a book line can hold.
    void fieldsRefuseUnencodable_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("name: Windows-1252 letters and signs") << "EditName" << "Zoë €ŒŸ" << "Zoë €ŒŸ";
        QTest::newRow("name: no byte for these") << "EditName" << "A☎B😀C" << "ABC";
        // The name field takes at most 20 characters.
        QTest::newRow("name: 21st character refused") << "EditName" << "abcdefghijklmnopqrstu" << "abcdefghijklmnopqrst";
        QTest::newRow("remark: 26th refused") << "EditRemark" << QString(26, u'r') << QString(25, u'r');
        // The Cyrillic letter is refused and only the first 16 digits are kept.
        QTest::newRow("number: 17th refused, Cyrillic refused") << "EditNumber" << "ж0123456789012345678"
                                                                  << "0123456789012345";
    }

    void fieldsRefuseUnencodable()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        f->open({});
        f->show();
        QLineEdit *e = edit(field);
        e->setFocus();
        // Typed one key event at a time, so each character meets the field's check on its own.
        typeText(e, typed);
        QCOMPARE(e->text(), kept);
    }

    // The refusal is said in the status bar; the count comes back as soon
    // as the list changes.
    void refusalGivesTheCountBack()
    {
        // Plain ASCII bytes need no encoding to build the line.
        f->open({BuildEntryLine("Dupont", "", "1")});
        f->show();
        auto *bar = testsupport::ctl<QStatusBar>(f->form, "StatusBar");
        QLineEdit *e = testsupport::ctl<QLineEdit>(f->form, "EditName");
        e->setFocus();
        typeText(e, QStringLiteral("Zoé😀"));
        // The refused character is named inside « » in the status bar message.
        QCOMPARE(bar->currentMessage(), QStringLiteral("Caractère impossible à enregistrer dans un bottin : « 😀 »"));
        QPushButton *add = testsupport::ctl<QPushButton>(f->form, "BtnAdd");
        // Adding changes the list, which clears the message and shows "Zoé" in a count of 2.
        QTest::mouseClick(add, Qt::LeftButton, {}, add->rect().center());
        QCOMPARE(bar->currentMessage(), QString());
        QLabel *count = testsupport::ctl<QLabel>(f->form, "StatusPanel");
        QVERIFY(count->isVisibleTo(f->form.get()));
        QCOMPARE(count->text(), QStringLiteral("Ce bottin contient 2 numéro(s)."));
    }

    void pasteDropsWhatALineCannotHold()
    {
        f->open({});
        f->show();
        QLineEdit *e = testsupport::ctl<QLineEdit>(f->form, "EditName");
        e->setFocus();
        // insert stands in for a paste. Tab, CR, LF, U+0001 and ✓ are all removed, and the
        // remaining letters join up.
        e->insert(QStringLiteral("a\tb\r\nc\u0001d✓e"));
        QCOMPARE(e->text(), QStringLiteral("abcde"));
        // ç has a Windows-1252 byte and is kept.
        e->insert(QStringLiteral("ç"));
        QCOMPARE(e->text(), QStringLiteral("abcdeç"));
    }

    // Notes files follow their entries.
    void notesFollowEntries_data()
    {
        QTest::addColumn<QStringList>("book");
        QTest::addColumn<QStringList>("notes");  // files present before
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("after"); // notes files after, with their first line
        const QStringList ab{"Anne|a|1", "Bob|b|2"};
        // Each "after" item is a notes file name without .txt, "=", and the text it holds. Each
        // file first holds its own entry's name, so "Robert=Bob" means Bob.txt was renamed to
        // Robert.txt.
        QTest::newRow("modify renames the notes with the name")
            << ab << QStringList{"Bob"} << QStringList{"sel 1", "modif", "retype Robert", "modif"}
            << QStringList{"Robert=Bob"};
        QTest::newRow("modify of the remark only renames nothing")
            << ab << QStringList{"Bob"} << QStringList{"sel 1", "modif", "key Tab", "retype x", "modif"}
            << QStringList{"Bob=Bob"};
        // Bob's notes, attached to no entry any more, are said (a box).
        QTest::newRow("rename onto existing notes fails: both keep their names")
            << ab << QStringList{"Anne", "Bob"} << QStringList{"sel 1", "modif", "retype Anne", "answer OK", "modif"}
            << QStringList{"Anne=Anne", "Bob=Bob"};
        // The book has no Anne entry edited here, and Bob has no notes, so Anne.txt stays as it
        // is.
        QTest::newRow("no notes: nothing renamed")
            << ab << QStringList{"Anne"} << QStringList{"sel 1", "modif", "retype Robert", "modif"}
            << QStringList{"Anne=Anne"};
        QTest::newRow("delete deletes the notes")
            << ab << QStringList{"Anne", "Bob"} << QStringList{"sel 1", "answer Oui", "delete"}
            << QStringList{"Anne=Anne"};
        QTest::newRow("delete answered No keeps them")
            << ab << QStringList{"Bob"} << QStringList{"sel 1", "answer Non", "delete"} << QStringList{"Bob=Bob"};
        // Two entries named Bob share Bob.txt, so deleting the second one removes the only file.
        QTest::newRow("equal names share one file: deleting either deletes it")
            << QStringList{"Bob|a|", "Bob|b|"} << QStringList{"Bob"} << QStringList{"sel 1", "answer Oui", "delete"}
            << QStringList{};
        QTest::newRow("equal names: renaming either moves it away")
            << QStringList{"Bob|a|", "Bob|b|"} << QStringList{"Bob"}
            << QStringList{"sel 0", "modif", "retype Rob", "modif"} << QStringList{"Rob=Bob"};
        // Escape ends the first click on Anne, and Bob never got a first click, so the Modifier
        // click renames no notes file.
        QTest::newRow("second click without a first click on that entry moves no one's notes")
            << ab << QStringList{"Anne", "Bob"}
            << QStringList{"sel 0", "modif", "key Escape", "sel 1", "click EditName", "type Carl", "modif"}
            << QStringList{"Anne=Anne", "Bob=Bob"};
        // Without a first click no name is remembered, so Bob.txt keeps its name.
        QTest::newRow("second click with an empty remembered name moves nothing")
            << ab << QStringList{"Bob"} << QStringList{"sel 1", "click EditName", "type Carl", "modif"}
            << QStringList{"Bob=Bob"};
        // The single entry is selected at start, so "modif" works without a "sel" step.
        QTest::newRow("accented names")
            << QStringList{"Élodie"} << QStringList{"Élodie"}
            << QStringList{"modif", "retype Zoé", "modif"} << QStringList{"Zoé=Élodie"};
    }

    void notesFollowEntries()
    {
        QFETCH(QStringList, book);
        QFETCH(QStringList, notes);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, after);
        // Each file's content is its own name in Windows-1252, so a file can be traced back after
        // a rename.
        for (const QString &n : notes)
            f->writeFile(n + QStringLiteral(".txt"), Cp1252::encode(n));
        openBook(entries(book));
        f->show();
        settle();
        for (const QString &step : steps) {
            run(step);
            if (QTest::currentTestFailed())
                return;
        }
        finishAnswers();
        QStringList found;
        // Lists only .txt files, sorted by name. chopped(4) strips ".txt" before the content is
        // decoded back from Windows-1252.
        for (const QString &file : QDir(f->dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name))
            found << file.chopped(4) + u'=' + Cp1252::decode(f->readFile(file));
        QCOMPARE(found, after);
    }

    // Names that could reach outside the data folder have no notes file:
    // nothing is renamed or deleted for them, in either direction.
    void hostileNamesTouchNothingOutside_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent") << "../evil";
        QTest::newRow("two levels") << "../../evil";
        QTest::newRow("subfolder") << "sub/evil";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("control character") << "ev\u0001il";
    }

    void hostileNamesTouchNothingOutside()
    {
        QFETCH(QString, name);
        // The book lives in book/; its neighbours must never be touched.
        QVERIFY(QDir(f->dir.path()).mkpath(QStringLiteral("book/sub")));
        // These are the files a name that is a path, or "." or ".." plus ".txt", would point at
        // from the book folder.
        const QStringList outside{"evil.txt", "book/sub/evil.txt", "book/..txt", "book/...txt"};
        for (const QString &o : outside)
            f->writeFile(o, o.toLatin1());
        // The name is written straight into a book line, which bypasses the fields' filter, so
        // even U+0001 can be in the book.
        const QByteArray hostile = Cp1252::encode(name);
        const QByteArray line = BuildEntryLine(hostile, {}, {});
        openBook({line, entry("Zed")}, QStringLiteral("book/List.dat"));
        f->show();
        settle();
        // The notes folder is the folder of the book file, here book/.
        QCOMPARE(f->form->book().dataDir(), f->path(QStringLiteral("book/")));

        // Every watched file must still exist and hold its own path as text.
        auto untouched = [&] {
            for (const QString &o : outside) {
                QVERIFY2(f->exists(o), qPrintable(o));
                QCOMPARE(f->readFile(o), o.toLatin1());
            }
        };
        // Modified away from the hostile name.
        run(QStringLiteral("sel %1").arg(testsupport::ctl<BookListModel>(f->form, "Model")->lines().indexOf(line)));
        run(QStringLiteral("modif"));
        run(QStringLiteral("retype Safe"));
        run(QStringLiteral("modif"));
        untouched();
        // Moving away from a name that has no notes file must not create Safe.txt either.
        QVERIFY(!f->exists(QStringLiteral("book/Safe.txt")));

        // Modified to the hostile name, when it can be typed.
        const bool typable = !name.contains(QChar(1));
        if (typable) {
            f->writeFile(QStringLiteral("book/Safe.txt"), "safe");
            run(QStringLiteral("sel %1").arg(testsupport::ctl<BookListModel>(f->form, "Model")->lines().indexOf(entry("Safe"))));
            run(QStringLiteral("modif"));
            run(QStringLiteral("retype ") + name);
            run(QStringLiteral("modif"));
            untouched();
            // Safe.txt must keep its content when its entry is renamed to the path-like name.
            QCOMPARE(f->readFile(QStringLiteral("book/Safe.txt")), QByteArray("safe"));
            QVERIFY(testsupport::ctl<BookListModel>(f->form, "Model")->lines().contains(entry(name)));
        } else {
            // Puts the untypable line back in the book directly, so the delete step below has it
            // to select.
            testsupport::ctl<BookListModel>(f->form, "Model")->book().add(line);
        }

        // Deleted.
        const int again = testsupport::ctl<BookListModel>(f->form, "Model")->lines().indexOf(typable ? entry(name) : line);
        // The entry to delete must be in the list before it is selected.
        QVERIFY(again >= 0);
        run(QStringLiteral("sel %1").arg(again));
        run(QStringLiteral("answer Oui"));
        run(QStringLiteral("delete"));
        finishAnswers();
        untouched();
        // When the name can be typed, only Zed is left. Otherwise the re-added line is deleted and
        // Safe and Zed stay, making 2.
        QCOMPARE(f->form->Count(), typable ? 1 : 2);
    }
};

PARLIVRE_TEST_MAIN(TestEditing)
#include "tst_editing.moc"
