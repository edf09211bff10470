/*
 * Routes every kind of input (keys, input-method commits, pastes and drops) through insertFolded,
 * which makes the text storable in Windows-1252 and emits refused with what it left out. Text that
 * needs no folding goes to QPlainTextEdit's own handling.
 */
#include "ui/notes/notesmemo.h"

#include "core/files/cp1252.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>

namespace {

bool isMark(QChar c)
{
    const QChar::Category cat = c.category();
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing;
}

} // namespace

TNotesMemo::TNotesMemo(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

bool TNotesMemo::insertFolded(const QString &text)
{
    // Nothing to fold: false lets the caller run the default insertion.
    if (Cp1252::unencodable(text).isEmpty())
        return false;
    QTextCursor cursor = textCursor();
    // One edit block, so the folded text and any replaced letter undo as one step.
    cursor.beginEditBlock();
    QString input = text;
    // A mark typed on its own belongs to the letter before the cursor.
    if (!cursor.hasSelection() && !input.isEmpty() && isMark(input[0]) && cursor.positionInBlock() > 0) {
        // Selecting the previous character means the letter and its mark are folded together and
        // the letter is replaced by the result.
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        input.prepend(cursor.selectedText());
    }
    QString unkept;
    const QString folded = Cp1252::fold(input, &unkept);
    cursor.insertText(folded);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
    if (!unkept.isEmpty())
        emit refused(unkept);
    return true;
}

void TNotesMemo::keyPressEvent(QKeyEvent *event)
{
    const QString text = event->text();
    // Only printable text typed without Control is folded here; control characters and shortcuts
    // keep the default handling.
    if (!isReadOnly() && !text.isEmpty() && text[0].unicode() >= 32 && !(event->modifiers() & Qt::ControlModifier)
        && insertFolded(text)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TNotesMemo::inputMethodEvent(QInputMethodEvent *event)
{
    const QString commit = event->commitString();
    // Commits that replace surrounding text, or that need no folding, go to Qt unchanged.
    if (isReadOnly() || event->replacementLength() != 0 || Cp1252::unencodable(commit).isEmpty()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    // The pre-edit text goes on as it is; the committed text comes in folded.
    QInputMethodEvent rest(event->preeditString(), event->attributes());
    QPlainTextEdit::inputMethodEvent(&rest);
    insertFolded(commit);
    event->accept();
}

void TNotesMemo::insertFromMimeData(const QMimeData *source)
{
    // Null or text-less data, and a read-only memo, fall back to the default insertion.
    if (!isReadOnly() && source && source->hasText() && insertFolded(source->text()))
        return;
    QPlainTextEdit::insertFromMimeData(source);
}
