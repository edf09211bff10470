#pragma once
// The notes pad's text area. Notes files are Windows-1252, so whatever is
// typed, pasted or dropped is made storable as it comes in: a letter without
// a byte becomes its closest letter (Cp1252::fold), and what has no closest
// letter is left out and named once for that input.
#include <QPlainTextEdit>

class TNotesMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TNotesMemo(QWidget *parent = nullptr);

signals:
    // The distinct characters of one input that were left out.
    void refused(const QString &characters);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Inserts text at the cursor as the user's input, folded; false when
    // text needs no folding and the default insertion should run.
    bool insertFolded(const QString &text);
};
