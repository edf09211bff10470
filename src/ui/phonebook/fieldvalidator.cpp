/*
 * Cleans each edit of an entry field in three steps: validate first folds characters outside
 * Windows-1252 to their closest encodable letter and sends the ones with none through refused,
 * then drops every character accepts rejects, then limit trims what the edit inserted past the
 * typing limit. m_before follows the field's textChanged, so limit compares each candidate text
 * with the text last shown. setWholeText raises m_whole around a program's setText so that text
 * passes uncut. validate always answers Acceptable, because it has already corrected input in
 * place.
 */
#include "ui/phonebook/fieldvalidator.h"

#include "core/files/cp1252.h"

#include <QLineEdit>

#include <algorithm>

EntryFieldValidator::EntryFieldValidator(QLineEdit *field, int limit)
    : QValidator(field), m_limit(limit), m_before(field ? field->text() : QString())
{
    // Keeping m_before equal to the field's current text is what lets limit find, at the next
    // edit, which characters that edit inserted.
    if (field)
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) { m_before = text; });
}

void EntryFieldValidator::setWholeText(QLineEdit *field, const QString &text)
{
    // validator() returns a const pointer, so the cast is needed to raise the flag. A field with
    // another validator, or with none, still gets its text, but without the flag.
    auto *v = qobject_cast<EntryFieldValidator *>(const_cast<QValidator *>(field->validator()));
    if (v)
        v->m_whole = true;
    field->setText(text);
    if (v)
        v->m_whole = false;
}

void EntryFieldValidator::limit(QString &input, int &pos) const
{
    if (m_limit <= 0 || m_whole || input.size() <= m_limit || input.size() <= m_before.size())
        return;
    // What changed lies between the common start and the common end of the
    // text before and after.
    const qsizetype most = std::min(input.size(), m_before.size());
    qsizetype start = 0;
    while (start < most && input[start] == m_before[start])
        ++start;
    qsizetype end = 0;
    while (end < most - start && input[input.size() - 1 - end] == m_before[m_before.size() - 1 - end])
        ++end;
    // Example: limit 5, before "abc", input "abXYZc". The common start is 2 and the common end is
    // 1, so put is 3 and kept is clamp(5-2-1, 0, 3) = 2. "Z" is removed, giving "abXYc" with the
    // cursor at 4.
    const qsizetype put = input.size() - start - end;
    const qsizetype kept = std::clamp<qsizetype>(m_limit - start - end, 0, put);
    input.remove(start + kept, put - kept);
    pos = int(start + kept);
}

bool EntryFieldValidator::accepts(QChar c)
{
    return c.unicode() >= 32 && Cp1252::canEncode(c);
}

QValidator::State EntryFieldValidator::validate(QString &input, int &pos) const
{
    // Letters without a byte first become their closest letter; the cursor
    // keeps its place after what was before it.
    bool foreign = false;
    for (QChar c : input)
        foreign = foreign || (c.unicode() >= 32 && !Cp1252::canEncode(c));
    if (foreign) {
        QString unkept;
        const QString before = Cp1252::fold(input.left(pos));
        input = Cp1252::fold(input, &unkept);
        // The cursor goes to the length of the folded text that was before it, so a fold that
        // changes lengths still leaves it after the same characters.
        pos = int(qMin(before.size(), input.size()));
        if (!unkept.isEmpty())
            emit refused(unkept);
    }
    qsizetype removedBeforeCursor = 0;
    QString kept;
    bool changed = false;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (accepts(input[i])) {
            if (changed)
                kept += input[i];
            continue;
        }
        if (!changed) {
            kept = input.left(i);
            changed = true;
        }
        // Only characters dropped before the cursor move it back.
        if (i < pos)
            ++removedBeforeCursor;
    }
    if (changed) {
        input = kept;
        pos = int(qMax<qsizetype>(0, pos - removedBeforeCursor));
    }
    limit(input, pos);
    return Acceptable;
}

void EntryFieldValidator::fixup(QString &input) const
{
    // fixup has no cursor, so a position of 0 is passed and then discarded.
    int pos = 0;
    validate(input, pos);
}
