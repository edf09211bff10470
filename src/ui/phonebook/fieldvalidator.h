#pragma once
// Validator of the entry fields: only characters that a book line can hold.
// A character without a Windows-1252 byte becomes its closest letter there
// ("Ŝ" -> "S", "ễ" -> "ê"); one without any, and control characters (a line
// break or a NUL would split or cut the book file), are dropped from what is
// typed or pasted, as the maximum length drops what does not fit.
//
// The field's length limit holds what the user types or pastes, not what the
// program shows: a field read from a line written by another program is
// shown whole (QLineEdit's own maxLength would cut it), and the user may
// shorten it or change it without making it longer.
#include <QValidator>

class QLineEdit;

class EntryFieldValidator : public QValidator
{
    Q_OBJECT
public:
    // The validator of field, whose typing is limited to limit characters
    // (none when limit is 0).
    explicit EntryFieldValidator(QLineEdit *field, int limit = 0);

    // Sets field's text as the program's, whole, past the typing limit.
    static void setWholeText(QLineEdit *field, const QString &text);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    // True when c can stand in an entry field.
    static bool accepts(QChar c);

signals:
    // Characters that were typed or pasted but could not be kept, even as a
    // closest letter (control characters aside).
    void refused(const QString &characters) const;

private:
    // Cuts what a change put in, so that it makes the text no longer than
    // the limit (a text that does not grow is left as it is).
    void limit(QString &input, int &pos) const;

    int m_limit = 0;
    // The field's text before the change being validated.
    QString m_before;
    // True while the program sets the text.
    bool m_whole = false;
};
