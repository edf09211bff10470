#include "ui/phonebook/fieldvalidator.h"

#include "core/phonebook/cp1252.h"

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
