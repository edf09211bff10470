#pragma once
// The main window: the open book as a sorted list, three edit fields for one
// entry, six command buttons, the entry count and the pop-up menu.
//
// Handlers are defined beside the subsystem they belong to: editing in
// phonebook/editcommands.cpp, drawing in phonebook/listdelegate.cpp, other
// books in phonebook/bookcommands.cpp, notes in notes/calpin.cpp, output in
// output/outputcommands.cpp, dialing in dialer/dialcommands.cpp, the calendar
// in calendar/calendri.cpp, About and help in about/about.cpp.
#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QWidget>

class BookListModel;
class GTForm;
class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPainter;
class QPushButton;
class QStatusBar;
class TPanel;
class TVLTAPIDialer;
class QStyleOptionViewItem;
class QModelIndex;

class TMainForm : public QWidget
{
    Q_OBJECT
public:
    // args: the command-line arguments without the program's name.
    explicit TMainForm(const QStringList &args = {}, QWidget *parent = nullptr);
    ~TMainForm() override;

    // Open book and data folder (both end with / resp. are full paths).
    QString BookFile;
    QString DataDir;
    // Name loaded by the first click of Modify.
    QByteArray RememberedName;
    // True when BookFile existed but could not be read: it must never be
    // replaced by the (empty) list.
    bool BookUnreadable = false;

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
    GTForm *GTForm1 = nullptr;
    TVLTAPIDialer *VLTAPIDialer = nullptr;
    // The file-open dialog of "Utiliser un autre bottin", made on first use.
    QFileDialog *OpenDialog = nullptr;
    // The one 16 x 16 picture every item carries; the lamp of the row being
    // drawn is painted into it just before the row.
    QPixmap ItemBitmap;

    // Selected position, -1 for none.
    int ItemIndex() const;
    // Selects index (or nothing for -1) from the program: no field is emptied.
    void SetItemIndex(int index);
    int Count() const;
    QByteArray SelectedLine() const;

    // The three fields share one background: silver when idle, white when
    // open for input.
    void SetFieldColor(const QColor &color);
    QColor FieldColor() const;

    void ShowEntryCount();
    void UpdateCaption();
    // Loads BookFile into the list exactly as at start (selection, buttons).
    // Throws EFileError when the file exists but cannot be read.
    void LoadBook();
    // Writes the list to BookFile and, when withBackup (or the list is not
    // empty), to its backup. Throws EFileError; refuses to write over a book
    // that could not be read.
    void SaveBook(bool backupEvenWhenEmpty);

    // Window handlers (routed by GTForm1).
    void FormCreate();
    void GTForm1GTOnActivate();
    void FormCloseQuery(bool &canClose);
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
    void SetupDialer();
    void BtnDialClick();
    void ClosePhoneDialerHook();

    // Calendar, About, help.
    void PopUpCalendarClick();
    void PopUpAboutClick();
    void BtnHelpClick();

    void BtnCloseClick();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildLayout();
    void buildMenu();
    void connectHandlers();
    void setupDialerAfterCreate();
    QStringList m_args;
    bool m_closing = false;
};

// The application's main window, set while it exists.
extern TMainForm *MainForm;
