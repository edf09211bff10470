/*
 * Validates entry fields by dropping, rather than refusing, control characters and characters with
 * no Windows-1252 byte, so every input ends up Acceptable; fixup runs the same pass.
 */
#include "phonebook/fieldvalidator.h"

#include "phonebook/cp1252.h"

bool EntryFieldValidator::accepts(QChar c)
{
    return c.unicode() >= 32 && Cp1252::canEncode(c);
}

QValidator::State EntryFieldValidator::validate(QString &input, int &pos) const
{
    qsizetype removedBeforeCursor = 0;
    QString kept;
    bool changed = false;
    // kept is started only at the first dropped character, so input that is all accepted is never
    // copied.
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
        // The cursor moves back once for each character dropped before it: "ab\tc" with pos 4
        // becomes "abc" with pos 3.
        if (i < pos)
            ++removedBeforeCursor;
    }
    if (changed) {
        input = kept;
        pos = int(qMax<qsizetype>(0, pos - removedBeforeCursor));
    }
    return Acceptable;
}

void EntryFieldValidator::fixup(QString &input) const
{
    int pos = 0;
    validate(input, pos);
}
