#pragma once
// The notes pad: a small modal window that shows and edits the notes of the
// entry selected in the main window's list, kept in that entry's notes file.
#include "core/notes/notesfolder.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <optional>

class GTForm;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class TPanel;

class TCalpinForm : public QWidget
{
    Q_OBJECT
public:
    // The pad works on selectedLine (none when no entry is selected), whose
    // notes file lies in dataDir. The notes are loaded here (FormCreate).
    TCalpinForm(QWidget *owner, const QString &dataDir, const std::optional<QByteArray> &selectedLine);
    ~TCalpinForm() override;

    TPanel *Panel1 = nullptr;
    QPlainTextEdit *Memo = nullptr;
    TPanel *Panel2 = nullptr;
    // Names what the last input left out (not a Windows-1252 character).
    QLabel *RefusedLabel = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnClose = nullptr;
    GTForm *GTForm1 = nullptr;

    // Shows the pad modally and returns once it has closed; the pad is then
    // destroyed.
    void ShowModal();

    void FormCreate();
    void FormClose();
    void BtnCloseClick();
    void BtnDeleteClick();

    // Loads the selected entry's notes file, if it has one, into the memo
    // without setting its modified flag. Throws EFileError when the file
    // exists but cannot be read; the memo then stays empty.
    void LoadNotes();
    // When the text was changed and the user answers Yes, writes it to the
    // selected entry's notes file. Throws when it cannot be written (or the
    // name cannot have a notes file); nothing is written then.
    void SaveNotes();

    // The memo's text as typed: line breaks as '\n', non-breaking spaces kept.
    QString MemoText() const;

protected:
    // Ctrl+Tab and Ctrl+Shift+Tab leave the memo, where Tab types a tab.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The data folder, held open while the pad is.
    NotesFolder m_notes;
    // The selected entry and where its notes live.
    bool m_selected = false;
    QByteArray m_entry;
    QString m_name;
    // "" when the name cannot have a notes file.
    QString m_path;
    // The notes file existed but could not be read: it is never replaced by
    // what is typed into the empty pad.
    bool m_loadFailed = false;
    // Only the start of a long notes file is shown: never saved over it.
    bool m_partial = false;
    // The user has changed the text since it was loaded or saved.
    bool m_changed = false;
};
