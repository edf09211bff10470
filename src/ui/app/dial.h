#pragma once
// The main window: the open book as a sorted list, three edit fields for one
// entry, six command buttons, the entry count and the pop-up menu. It owns the
// open book (OpenBook) and shows it; each command forwards to the subsystem
// that does the work (docs/architecture.md maps captions to files).
#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

class BookSync;
struct EntryFields;
class BookListModel;
class GTForm;
class NotesFolder;
class OpenBook;
class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QModelIndex;
class QPainter;
class QPushButton;
class QStatusBar;
class QStyleOptionViewItem;
class TPanel;
class TVLTAPIDialer;

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // args: the command-line arguments without the program's name. dataDir:
    // the folder of the books and notes, ending with a separator; empty for
    // the program's (CurrentProgramFolders: its own folder, or the user's
    // when installed).
    explicit TMainForm(const QStringList &args = {}, const QString &dataDir = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The smallest client size the window can be given: its design size,
    // the smallest at which every caption stays whole.
    static const QSize MinimumClientSize;

    // The open book, as shown.
    const OpenBook &book() const;

    // Selected position, -1 for none.
    int ItemIndex() const;
    // Selects index (or nothing for -1) from the program: no field is emptied.
    void SetItemIndex(int index);
    int Count() const;
    // The selected entry's line; nullopt when nothing is selected.
    std::optional<QByteArray> SelectedLine() const;

    // The three fields share one background: silver when idle, white when
    // open for input.
    static inline const QColor Silver{192, 192, 192};
    static inline const QColor White{255, 255, 255};
    void SetFieldColor(const QColor &color);

    void ShowEntryCount();
    void UpdateCaption();

    // Deletes the entry at position as a confirmed Delete does: its notes file,
    // the line, the count shown, the reselection, the buttons, the fields and
    // the list's focus. Does nothing for a position outside the list.
    void DeleteEntryAt(int position);

    // Window handlers (routed by GTForm1).
    void FormCreate();
    void GTForm1GTOnActivate();
    void FormClose();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift, bool &handled);

    // Editing.
    void BtnAddClick();
    void BtnModifClick();
    void BtnDeleteClick();
    void EditNameEnter();
    void ListBoxEnter();
    void ListBoxClick();
    void EditNameKeyDown(int key);
    void EditRemarkKeyDown(int key);

    // List drawing, called for each row painted.
    void ListBoxDrawItem(QPainter *painter, const QModelIndex &index, const QStyleOptionViewItem &option);

    // Other books.
    void PopUpUseNewClick();
    void PopUpCreateClick();

    // Notes.
    void PopUpAddNoteClick();
    void ListBoxDblClick();

    // Output.
    void PopUpCopyToClipBrdClick();
    void PopUpIncludeRemarksAClick(int layout);

    // Dialing.
    void BtnDialClick();
    void ClosePhoneDialerHook();

    // Contacts of other address books: a file imported, the book exported.
    void PopUpImportContactsClick();
    void PopUpExportBookClick();

    // Calendar, About, help.
    void PopUpCalendarClick();
    void PopUpAboutClick();
    void BtnHelpClick();

    // Synchronisation with a CardDAV address book (src/ui/sync/).
    void PopUpSyncClick();
    void PopUpSyncSettingsClick();
    // Run once the window shows: synchronises when the book's option says so.
    void SyncAtStart();

    void BtnCloseClick();

    // Contacts: imports each .vcf/.csv file into the open book, asking first
    // (dropped files, or those named on the command line).
    void ImportContacts(const QStringList &files);
    // Imports the contacts files named on the command line; run once the
    // window shows, after the splash.
    void ImportContactsArguments();

    // Saves the book as closing does, without asking anything (the desktop
    // session is ending). A book changed on disk meanwhile is kept and the
    // list goes beside it. Throws EFileError.
    void CommitData();
    // A close by a signal whose save failed: what can be kept is kept, and
    // said at the next start.
    void CloseAfterFailedSaveBySignal(const QString &error);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void BuildLayout();
    void BuildMenu();
    void ConnectHandlers();
    void ClearFields();
    // The three fields as typed, in Windows-1252 bytes.
    EntryFields TypedFields() const;
    // Caption, buttons and count for the book now open (after a switch).
    void ShowOpenBook();
    // Selection and buttons of a freshly loaded book, as at start.
    void ShowLoadedBook();
    // Count, selection and buttons after an import.
    void ShowImportedBook();
    // Accepts a drag or drop carrying contacts files; a drop imports them.
    void ContactsDrop(QDropEvent *event);

    QStringList m_args;
    std::unique_ptr<OpenBook> m_book;
    // The line loaded by the first click of Modify.
    QByteArray m_rememberedLine;
    // The control of this window that last had the focus: the focus coming
    // back to it (after a dialog, a menu, another window) enters nothing.
    QPointer<QWidget> m_focusedControl;

    // Controls, named as in the window's design.
    TPanel *Panel1 = nullptr;
    TPanel *Panel2 = nullptr;
    TPanel *Panel3 = nullptr;
    QListView *ListBox = nullptr;
    BookListModel *Model = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *EditName = nullptr;
    QLineEdit *EditRemark = nullptr;
    QLineEdit *EditNumber = nullptr;
    QPushButton *BtnAdd = nullptr;
    QPushButton *BtnModif = nullptr;
    QPushButton *BtnDelete = nullptr;
    QPushButton *BtnDial = nullptr;
    QPushButton *BtnClose = nullptr;
    QPushButton *BtnHelp = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanel = nullptr;
    QMenu *PopUpMenu = nullptr;
    QAction *PopUpAddNote = nullptr;
    QAction *PopUpCalendar = nullptr;
    QAction *PopUpUseNew = nullptr;
    QAction *PopUpCreate = nullptr;
    QAction *PopUpCopyToClipBrd = nullptr;
    QMenu *PopUpPrintList = nullptr;
    QAction *PopUpIncludeRemarksA = nullptr;
    QAction *PopUpIncludeRemarksC = nullptr;
    QAction *PopUpExcludeRemarksA = nullptr;
    QAction *PopUpExcludeRemarksC = nullptr;
    QAction *PopUpAbout = nullptr;
    QAction *PopUpImportContacts = nullptr;
    QAction *PopUpExportBook = nullptr;
    QAction *PopUpSync = nullptr;
    QAction *PopUpSyncSettings = nullptr;
    BookSync *m_sync = nullptr;
    GTForm *GTForm1 = nullptr;
    TVLTAPIDialer *VLTAPIDialer = nullptr;
    // The one 16 x 16 picture every item carries; the lamp of the row being
    // drawn is painted into it just before the row.
    QPixmap ItemBitmap;
    // The data folder the lamps are tested in, held open across rows and
    // paints; checked once per paint to still be the folder of that name.
    std::unique_ptr<NotesFolder> m_lampFolder;
    int m_lampPaint = -1;
};
