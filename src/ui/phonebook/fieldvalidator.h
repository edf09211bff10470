#pragma once
// Validator of the entry fields: only characters that a book line can hold.
// A character without a Windows-1252 byte becomes its closest letter there
// ("Ŝ" -> "S", "ễ" -> "ê"); one without any, and control characters (a line
// break or a NUL would split or cut the book file), are dropped from what is
// typed or pasted, as the maximum length drops what does not fit.
#include <QValidator>

class EntryFieldValidator : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    // True when c can stand in an entry field.
    static bool accepts(QChar c);

signals:
    // Characters that were typed or pasted but could not be kept, even as a
    // closest letter (control characters aside).
    void refused(const QString &characters) const;
};
