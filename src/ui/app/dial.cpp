#include "ui/app/dial.h"

#include "ui/about/aboutcommands.h"
#include "ui/calendar/calendarcommands.h"
#include "ui/dialer/dialcommands.h"
#include "core/dialer/tapidial.h"
#include "ui/interchange/importcommands.h"
#include "core/interchange/importbook.h"
#include "core/notes/notesfolder.h"
#include "ui/notes/notecommands.h"
#include "ui/output/outputcommands.h"
#include "ui/phonebook/bookcommands.h"
#include "core/phonebook/cmdline.h"
#include "core/phonebook/entryline.h"
#include "ui/phonebook/fieldvalidator.h"
#include "ui/phonebook/listbox.h"
#include "ui/phonebook/listdelegate.h"
#include "core/phonebook/listmodel.h"
#include "core/phonebook/openbook.h"
#include "core/files/paths.h"
#include "core/phonebook/statefolder.h"
#include "ui/platform/bevelpanel.h"
#include "ui/platform/dialogs.h"
#include "ui/platform/errorreporter.h"
#include "ui/platform/gtform.h"
#include "ui/platform/pictures.h"
#include "ui/sync/synccommands.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

namespace {

QFont designFont(const char *face, int pixels, bool bold = false)
{
    QFont f(QString::fromLatin1(face));
    f.setPixelSize(pixels);
    f.setBold(bold);
    if (qstrcmp(face, "Courier") == 0) {
        f.setStyleHint(QFont::TypeWriter);
        f.setFixedPitch(true);
    }
    return f;
}

} // namespace

const QSize TMainForm::MinimumClientSize(604, 284);

// Edits reach the book file within this delay.
constexpr int AutoSaveDelayMs = 500;

TMainForm::TMainForm(const QStringList &args, const QString &dataDir, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_args(args),
      m_book(std::make_unique<OpenBook>(dataDir.isEmpty() ? CurrentProgramFolders().dataDir : dataDir))
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Parlivre"));
    setWindowIcon(Pictures::appIcon());
    setFont(designFont("MS Sans Serif", 11));
    resize(604, 284);
    // The labels keep their font while their boxes scale: below the design
    // size "personne/compagnie" no longer fits its 113 pixels.
    setMinimumSize(MinimumClientSize);

    BuildLayout();
    BuildMenu();

    GTForm1 = new GTForm(this, QSize(604, 284));
    GTForm1->GTOnCreate = [this] { FormCreate(); };
    GTForm1->GTOnActivate = [this] { GTForm1GTOnActivate(); };
    GTForm1->GTOnClose = [this] { FormClose(); };
    GTForm1->GTOnKeyDown = [this](int key, Qt::KeyboardModifiers shift, bool &handled) {
        FormKeyDown(key, shift, handled);
    };
    GTForm1->captureDesign();

    ConnectHandlers();
    m_sync = new BookSync(*m_book, this, StatusBar, [this] { ShowImportedBook(); });
    VLTAPIDialer = CreateSystemDialer(this);
    GTForm1->create();

    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    // The model reads the book: it goes first.
    ListBox->setModel(nullptr);
    delete Model;
}

const OpenBook &TMainForm::book() const
{
    return *m_book;
}

void TMainForm::BuildLayout()
{
    auto panel = [this](QWidget *parent, const char *name, QRect geometry) {
        auto *p = new TPanel(parent, TPanel::Raised, TPanel::Lowered);
        p->setObjectName(QString::fromLatin1(name));
        p->setGeometry(geometry);
        return p;
    };
    Panel1 = panel(this, "Panel1", QRect(0, 0, 604, 175));
    Panel3 = panel(this, "Panel3", QRect(0, 175, 604, 49));
    Panel2 = panel(this, "Panel2", QRect(0, 224, 604, 41));

    ListBox = new TListBox(Panel1);
    ListBox->setObjectName(QStringLiteral("ListBox"));
    ListBox->setGeometry(2, 2, 600, 171);
    ListBox->setFont(designFont("Courier", 11));
    QPalette lp = ListBox->palette();
    lp.setColor(QPalette::Base, Qt::white);
    lp.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    ListBox->setPalette(lp);
    Model = new BookListModel(*m_book, this);
    Model->setObjectName(QStringLiteral("Model"));
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(Model, signal, this, [this] { StatusBar->clearMessage(); });
    connect(Model, &QAbstractItemModel::modelReset, this, [this] { StatusBar->clearMessage(); });
    ListBox->setModel(Model);
    ListBox->setItemDelegate(new BookListDelegate(
        [this](QPainter *painter, const QModelIndex &index, const QStyleOptionViewItem &option) {
            Guard([&] { ListBoxDrawItem(painter, index, option); });
        },
        this));
    ListBox->setAccessibleName(QStringLiteral("Liste du bottin"));
    ListBox->setAccessibleDescription(
        QStringLiteral("Les entrées du bottin, triées : nom, remarque et numéro de téléphone"));

    struct FieldDesign
    {
        const char *label, *caption;
        QRect labelRect;
        const char *edit;
        QRect editRect;
        int max;
        const char *description;
    };
    const FieldDesign fields[] = {
        {"Label1", "personne/compagnie", {7, 3, 113, 13}, "EditName", {6, 20, 198, 21}, 20,
         "Nom de la personne ou de la compagnie, 20 caractères au plus"},
        {"Label2", "remarque", {207, 3, 69, 13}, "EditRemark", {207, 20, 237, 21}, 25,
         "Remarque sur l'entrée, 25 caractères au plus"},
        {"Label3", "n° de téléphone", {448, 3, 98, 13}, "EditNumber", {447, 20, 151, 21}, 16,
         "Numéro de téléphone, 16 caractères au plus"},
    };
    QLabel **labels[] = {&Label1, &Label2, &Label3};
    QLineEdit **edits[] = {&EditName, &EditRemark, &EditNumber};
    for (int i = 0; i < 3; ++i) {
        auto *l = new QLabel(QString::fromUtf8(fields[i].caption), Panel3);
        l->setObjectName(QString::fromLatin1(fields[i].label));
        l->setGeometry(fields[i].labelRect);
        l->setProperty("Tag", 1);
        *labels[i] = l;
        auto *e = new QLineEdit(Panel3);
        e->setObjectName(QString::fromLatin1(fields[i].edit));
        e->setGeometry(fields[i].editRect);
        // The limit holds typing and pasting only: a longer field written by
        // another program is shown whole (QLineEdit's maxLength would cut it).
        auto *validator = new EntryFieldValidator(e, fields[i].max);
        e->setValidator(validator);
        // Said once for each refusal, while the count steps aside; any change
        // of the list gives the count back at once.
        connect(validator, &EntryFieldValidator::refused, this, [this](const QString &characters) {
            StatusBar->showMessage(
                QStringLiteral("Caractère impossible à enregistrer dans un bottin : « %1 »").arg(characters), 5000);
        });
        e->setFont(designFont("Courier", 11, true));
        e->setAccessibleName(l->text());
        e->setAccessibleDescription(QString::fromUtf8(fields[i].description));
        l->setBuddy(e);
        *edits[i] = e;
    }
    SetFieldColor(Silver);

    struct ButtonDesign
    {
        const char *name, *caption, *hint;
        int x;
        Pictures::Id picture;
    };
    const ButtonDesign buttons[] = {
        {"BtnAdd", "&Ajouter", "Ajouter un nom à la liste", 6, Pictures::AddPages},
        {"BtnModif", "&Modifier", "Modifier un nom/numéro", 105, Pictures::ModifyArrow},
        {"BtnDelete", "&Supprimer", "Supprimer un nom", 205, Pictures::Eraser},
        {"BtnDial", "&Composer", "Composer le numéro sélectionné", 304, Pictures::GreenTick},
        {"BtnClose", "&Fermer", "Fermer la fenêtre", 404, Pictures::RedCross},
        {"BtnHelp", "&Aide", "Système d'aide", 503, Pictures::HelpDisc},
    };
    QPushButton **targets[] = {&BtnAdd, &BtnModif, &BtnDelete, &BtnDial, &BtnClose, &BtnHelp};
    for (int i = 0; i < 6; ++i) {
        auto *b = new QPushButton(Pictures::icon(buttons[i].picture), QString::fromUtf8(buttons[i].caption), Panel2);
        b->setObjectName(QString::fromLatin1(buttons[i].name));
        b->setGeometry(buttons[i].x, 8, 95, 25);
        b->setToolTip(QString::fromUtf8(buttons[i].hint));
        b->setAccessibleName(b->text().remove(u'&'));
        b->setAccessibleDescription(b->toolTip());
        b->setAutoDefault(false);
        *targets[i] = b;
    }
    BtnAdd->setEnabled(false);
    // "&Ajouter" and "&Aide" share Alt+A: one shortcut presses the first
    // enabled of the two in tab order.
    BtnAdd->setShortcut(QKeySequence());
    BtnHelp->setShortcut(QKeySequence());
    auto *altA = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_A), this);
    altA->setObjectName(QStringLiteral("AltAShortcut"));
    connect(altA, &QShortcut::activated, this, [this] {
        if (BtnAdd->isEnabled())
            BtnAdd->click();
        else if (BtnHelp->isEnabled())
            BtnHelp->click();
    });

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setGeometry(0, 265, 604, 19);
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusBar->addWidget(StatusPanel, 1);
    StatusBar->setAccessibleName(QStringLiteral("Barre d'état"));
    // The count is read as shown: the name stays the label's own text.
    StatusPanel->setAccessibleDescription(QStringLiteral("Nombre d'entrées"));

    setTabOrder(ListBox, EditName);
    setTabOrder(EditName, EditRemark);
    setTabOrder(EditRemark, EditNumber);
    setTabOrder(EditNumber, BtnAdd);
    setTabOrder(BtnAdd, BtnModif);
    setTabOrder(BtnModif, BtnDelete);
    setTabOrder(BtnDelete, BtnDial);
    setTabOrder(BtnDial, BtnClose);
    setTabOrder(BtnClose, BtnHelp);
}

void TMainForm::BuildMenu()
{
    PopUpMenu = new QMenu(this);
    PopUpMenu->setObjectName(QStringLiteral("PopUpMenu"));
    PopUpMenu->setAccessibleName(QStringLiteral("Menu du bottin"));
    auto add = [this](QMenu *menu, QAction *&target, const char *name, const char *caption) {
        target = menu->addAction(QString::fromUtf8(caption));
        target->setObjectName(QString::fromLatin1(name));
    };
    add(PopUpMenu, PopUpAddNote, "PopUpAddNote", "Calepin de notes");
    add(PopUpMenu, PopUpCalendar, "PopUpCalendar", "Calendrier");
    PopUpMenu->addSeparator();
    add(PopUpMenu, PopUpUseNew, "PopUpUseNew", "Utiliser un autre bottin");
    add(PopUpMenu, PopUpCreate, "PopUpCreate", "Créer un nouveau bottin");
    PopUpMenu->addSeparator();
    add(PopUpMenu, PopUpCopyToClipBrd, "PopUpCopyToClipBrd", "Copier le bottin vers le Presse-Papier");
    PopUpPrintList = PopUpMenu->addMenu(QStringLiteral("Imprimer la liste"));
    PopUpPrintList->setObjectName(QStringLiteral("PopUpPrintList"));
    PopUpPrintList->menuAction()->setObjectName(QStringLiteral("PopUpPrintListAction"));
    add(PopUpPrintList, PopUpIncludeRemarksA, "PopUpIncludeRemarksA", "Inclure les remarques (aérée)");
    add(PopUpPrintList, PopUpIncludeRemarksC, "PopUpIncludeRemarksC", "Inclure les remarques (compacte)");
    add(PopUpPrintList, PopUpExcludeRemarksA, "PopUpExcludeRemarksA", "Exclure les remarques (aérée)");
    add(PopUpPrintList, PopUpExcludeRemarksC, "PopUpExcludeRemarksC", "Exclure les remarques (compacte)");
    PopUpMenu->addSeparator();
    add(PopUpMenu, PopUpAbout, "PopUpAbout", "A Propos de...");
    // Added after the others, whose order and accelerators stay.
    PopUpMenu->addSeparator();
    add(PopUpMenu, PopUpImportContacts, "PopUpImportContacts", "Importer des contacts…");
    PopUpImportContacts->setToolTip(QStringLiteral("Ajouter au bottin les contacts d'un fichier vCard ou CSV"));
    add(PopUpMenu, PopUpExportBook, "PopUpExportBook", "Exporter le bottin…");
    PopUpExportBook->setToolTip(
        QStringLiteral("Écrire les entrées du bottin dans un fichier vCard ou CSV pour un autre carnet d'adresses"));
    add(PopUpMenu, PopUpSync, "PopUpSync", "Synchroniser le bottin…");
    add(PopUpMenu, PopUpSyncSettings, "PopUpSyncSettings", "Réglages de la synchronisation…");
    PopUpSyncSettings->setToolTip(QStringLiteral("Changer le serveur, le compte, le carnet d'adresses ou l'option "
                                                 "de synchronisation du bottin, ou ne plus le synchroniser"));

    // A right click (or the context-menu key) on the list, a panel or a button.
    for (QWidget *w : std::initializer_list<QWidget *>{this, Panel1, Panel2, Panel3, ListBox, BtnAdd, BtnModif,
                                                       BtnDelete, BtnDial, BtnClose, BtnHelp, StatusBar}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
            PopUpMenu->popup(w->mapToGlobal(pos));
        });
    }
    // Shift+F10 opens the menu from the keyboard, like the context-menu key.
    auto *shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    shiftF10->setObjectName(QStringLiteral("MenuShortcut"));
    connect(shiftF10, &QShortcut::activated, this, [this] {
        QWidget *w = QApplication::focusWidget();
        if (!w || w->window() != this)
            w = ListBox;
        PopUpMenu->popup(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
    });
    // A menu closing over the list uncovers rows, which are drawn again.
    for (QMenu *menu : {PopUpMenu, PopUpPrintList})
        connect(menu, &QMenu::aboutToHide, this, [this, menu] {
            static_cast<TListBox *>(ListBox)->uncovered(menu->geometry());
        });
    // The list's viewport reports its own position.
    disconnect(ListBox, &QWidget::customContextMenuRequested, nullptr, nullptr);
    connect(ListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopUpMenu->popup(ListBox->viewport()->mapToGlobal(pos));
    });
}

void TMainForm::ConnectHandlers()
{
    auto on = [this](QAction *a, void (TMainForm::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    on(PopUpAddNote, &TMainForm::PopUpAddNoteClick);
    on(PopUpCalendar, &TMainForm::PopUpCalendarClick);
    on(PopUpUseNew, &TMainForm::PopUpUseNewClick);
    on(PopUpCreate, &TMainForm::PopUpCreateClick);
    on(PopUpCopyToClipBrd, &TMainForm::PopUpCopyToClipBrdClick);
    on(PopUpAbout, &TMainForm::PopUpAboutClick);
    on(PopUpImportContacts, &TMainForm::PopUpImportContactsClick);
    on(PopUpExportBook, &TMainForm::PopUpExportBookClick);
    on(PopUpSync, &TMainForm::PopUpSyncClick);
    on(PopUpSyncSettings, &TMainForm::PopUpSyncSettingsClick);
    const QList<QAction *> printEntries = PopUpPrintList->actions();
    for (int i = 0; i < printEntries.size(); ++i)
        connect(printEntries[i], &QAction::triggered, this, [this, i] { Guard([&] { PopUpIncludeRemarksAClick(i); }); });

    auto click = [this](QPushButton *b, void (TMainForm::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    click(BtnAdd, &TMainForm::BtnAddClick);
    click(BtnModif, &TMainForm::BtnModifClick);
    click(BtnDelete, &TMainForm::BtnDeleteClick);
    click(BtnDial, &TMainForm::BtnDialClick);
    click(BtnClose, &TMainForm::BtnCloseClick);
    click(BtnHelp, &TMainForm::BtnHelpClick);

    // After the FocusIn events: the filter below still sees the control the
    // focus came from.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this)
            m_focusedControl = now;
    });
    EditName->installEventFilter(this);
    EditRemark->installEventFilter(this);
    ListBox->installEventFilter(this);
    // Contacts files dropped on the list (or the window) are imported.
    setAcceptDrops(true);
    ListBox->viewport()->setAcceptDrops(true);
    ListBox->viewport()->installEventFilter(this);
    connect(ListBox, &QAbstractItemView::doubleClicked, this, [this] { Guard([&] { ListBoxDblClick(); }); });
    connect(static_cast<TListBox *>(ListBox), &TListBox::userSelected, this, [this] { Guard([&] { ListBoxClick(); }); });
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ListBox->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
                                           || event->type() == QEvent::Drop)) {
        ContactsDrop(static_cast<QDropEvent *>(event));
        return true;
    }
    if (event->type() == QEvent::FocusIn) {
        // A control is entered when the focus comes from another control of
        // the window, not when the window gets its focus back.
        const bool entered = watched != m_focusedControl.data();
        if (watched == EditName && entered)
            Guard([&] { EditNameEnter(); });
        else if (watched == ListBox && entered)
            Guard([&] { ListBoxEnter(); });
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == EditName)
            Guard([&] { EditNameKeyDown(key); });
        else if (watched == EditRemark)
            Guard([&] { EditRemarkKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event)
{
    ContactsDrop(event);
}

void TMainForm::dragMoveEvent(QDragMoveEvent *event)
{
    ContactsDrop(event);
}

void TMainForm::dropEvent(QDropEvent *event)
{
    ContactsDrop(event);
}

void TMainForm::ContactsDrop(QDropEvent *event)
{
    const QStringList files = ContactsFilesOf(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The questions come once the drop is over: the program the files come
    // from is not kept waiting behind them.
    if (event->type() == QEvent::Drop)
        QTimer::singleShot(0, this, [this, files] { ImportContacts(files); });
}

void TMainForm::ImportContacts(const QStringList &files)
{
    if (ImportContactsFiles(this, *m_book, files))
        ShowImportedBook();
}

void TMainForm::PopUpImportContactsClick()
{
    if (ImportContactsFromDialog(this, *m_book))
        ShowImportedBook();
}

void TMainForm::PopUpExportBookClick()
{
    ExportBookFromDialog(this, *m_book, SelectedLine());
}

void TMainForm::ImportContactsArguments()
{
    ImportContacts(ContactsFileArguments(m_book->dataDir(), m_args));
}

void TMainForm::ShowImportedBook()
{
    ShowOpenBook();
    if (Count() > 0)
        SetItemIndex(0);
}

int TMainForm::ItemIndex() const
{
    const QModelIndexList sel = ListBox->selectionModel()->selectedIndexes();
    return sel.isEmpty() ? -1 : sel.first().row();
}

void TMainForm::SetItemIndex(int index)
{
    QItemSelectionModel *sm = ListBox->selectionModel();
    if (index < 0 || index >= Model->count()) {
        sm->clearSelection();
        sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex mi = Model->index(index);
    sm->setCurrentIndex(mi, QItemSelectionModel::ClearAndSelect);
    ListBox->scrollTo(mi);
}

int TMainForm::Count() const
{
    return Model->count();
}

std::optional<QByteArray> TMainForm::SelectedLine() const
{
    const int i = ItemIndex();
    if (i < 0 || i >= Count())
        return std::nullopt;
    return Model->line(i);
}

void TMainForm::SetFieldColor(const QColor &color)
{
    for (QLineEdit *e : {EditName, EditRemark, EditNumber}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, color);
        p.setColor(QPalette::Text, QColor(0, 128, 128));
        e->setPalette(p);
    }
}

void TMainForm::ShowEntryCount()
{
    StatusBar->clearMessage();
    // A failed automatic save stays in view, instead of the count, until a
    // save succeeds.
    const QString &unsaved = m_book->autoSaveError();
    if (!unsaved.isEmpty()) {
        StatusPanel->setText(unsaved);
        StatusPanel->setToolTip(unsaved);
        return;
    }
    StatusPanel->setToolTip(QString());
    StatusPanel->setText(QStringLiteral("Ce bottin contient %1 numéro(s).").arg(Model->count()));
}

void TMainForm::UpdateCaption()
{
    setWindowTitle(QStringLiteral("Parlivre  [") + m_book->file() + u']');
}

void TMainForm::ClearFields()
{
    EditName->clear();
    EditRemark->clear();
    EditNumber->clear();
}

void TMainForm::ShowLoadedBook()
{
    if (Count() == 0) {
        BtnDial->setEnabled(false);
        BtnModif->setEnabled(false);
        BtnDelete->setEnabled(false);
        EditName->setFocus();
    } else {
        SetItemIndex(0);
        BtnModif->setEnabled(true);
        BtnDelete->setEnabled(true);
        // Enabled by design; disabled only while the list was empty.
        BtnDial->setEnabled(true);
    }
    BtnAdd->setEnabled(false);
}

void TMainForm::ShowOpenBook()
{
    UpdateCaption();
    const bool entries = Count() > 0;
    BtnModif->setEnabled(entries);
    BtnDelete->setEnabled(entries);
    BtnDial->setEnabled(entries);
    if (entries)
        BtnAdd->setEnabled(false);
    ShowEntryCount();
}

void TMainForm::FormCreate()
{
    const BookChoice choice =
        // A folder or a pipe named as the book is no book: the default one opens.
        ResolveBookFile(m_book->dataDir(), m_args, [](const QString &path) { return IsBookFile(path); });
    for (qsizetype i = 0; i < choice.missing.size(); ++i)
        ShowInformation(nullptr, MsgBookArgumentMissing);
    ItemBitmap = QPixmap(16, 16);
    ItemBitmap.fill(Qt::white);
    // A book that exists but cannot be read is reported and kept: the list
    // starts empty and is saved beside it.
    Guard([&] { m_book->open(choice.bookFile); });
    ShowLoadedBook();
    const int opens = m_book->opens();
    ReportOpenedBook(isVisible() ? this : nullptr, *m_book);
    // Notes of an import killed between its book and its notes.
    CompletePendingImport(*m_book);
    // What the last session, closed by a signal, had to say.
    for (const QString &message : StateFolder::takeDeferredMessages())
        ShowInformation(isVisible() ? this : nullptr, message);
    if (m_book->hasUnsavedEdits() || m_book->opens() != opens)
        ShowLoadedBook(); // lines taken back, or the file beside opened
    connect(m_book.get(), &OpenBook::saveStatusChanged, this, [this] { ShowEntryCount(); });
    // A list replaced behind a question (import, restore) is counted at
    // once, not when the last box closes.
    connect(m_book.get(), &OpenBook::reset, this, [this] { ShowEntryCount(); });
    m_book->setAutoSave(AutoSaveDelayMs);
    UpdateCaption();
    ShowEntryCount();
}

void TMainForm::GTForm1GTOnActivate()
{
    GTForm1->SetAutoScroll(false);
}

void TMainForm::FormClose()
{
    // A running synchronisation stops first (the book as it was); with the
    // book's option set, one runs to its end before the save.
    if (m_sync)
        m_sync->beforeClose();
    // A save that fails asks the way on, so that a lasting fault (read-only
    // book, folder gone, disk full) never traps the user's entries.
    for (;;) {
        try {
            QString message;
            try {
                message = m_book->save(OpenBook::SaveKind::Closing);
            } catch (const EBookChanged &changed) {
                // Closed by a signal: nobody to ask, the safe answer.
                const ChangedBookChoice choice =
                    ClosingBySignal() ? ChangedBookChoice::SaveBeside
                                      : AskAfterChangedBook(this, changed.message(), FreeNameBeside(m_book->file()));
                switch (choice) {
                case ChangedBookChoice::SaveBeside:
                    message = m_book->saveBeside();
                    break;
                case ChangedBookChoice::QuitWithoutSaving:
                    m_book->dropRecovery();
                    return;
                case ChangedBookChoice::Stay:
                    throw EAbort(); // the window stays open, its list intact
                }
            }
            if (!message.isEmpty())
                ShowInformation(isVisible() ? this : nullptr, message);
            UpdateCaption();
            return;
        } catch (const EFileError &e) {
            // Closed by a signal: nobody to ask. The list waits in the recovery
            // copy, offered back at the next start, or failing that beside the
            // book; what happened is shown at the next start.
            if (ClosingBySignal()) {
                CloseAfterFailedSaveBySignal(e.message());
                return;
            }
            // The book itself may be written, only its backup failed.
            const QString written = dynamic_cast<const EBackupFailed *>(&e) ? m_book->file() : QString();
            switch (AskAfterFailedSave(this, e.message(), written)) {
            case SaveFailureChoice::Retry:
                continue;
            case SaveFailureChoice::SaveElsewhere:
                try {
                    if (SaveBookElsewhere(this, *m_book)) {
                        UpdateCaption();
                        return;
                    }
                } catch (const EFileError &) {
                    ReportCurrentException();
                }
                continue;
            case SaveFailureChoice::GoOnWithoutBackup:
                m_book->goOnWithoutBackup();
                return;
            case SaveFailureChoice::QuitWithoutSaving:
                return;
            case SaveFailureChoice::Stay:
                throw EAbort();
            }
        }
    }
}

void TMainForm::CloseAfterFailedSaveBySignal(const QString &error)
{
    if (!m_book->hasUnsavedEdits()) {
        // The book is written; only its backup failed.
        StateFolder::deferMessage(error);
        return;
    }
    QString kept = m_book->keepInRecovery();
    if (kept.isEmpty()) {
        try {
            m_book->saveBeside();
            kept = m_book->file();
        } catch (const Exception &) {
        }
    }
    StateFolder::deferMessage(
        error + u' '
        + (kept.isEmpty() ? QStringLiteral("Parlivre a été fermé par le système avant que les numéros de la liste "
                                           "puissent être enregistrés.")
                          : QStringLiteral("Parlivre a été fermé par le système : les numéros de la liste ont été "
                                           "gardés dans « %1 ».")
                                .arg(QDir::toNativeSeparators(kept))));
}

void TMainForm::CommitData()
{
    try {
        m_book->save(OpenBook::SaveKind::Closing);
    } catch (const EBookChanged &) {
        m_book->saveBeside();
    }
}

void TMainForm::PopUpUseNewClick()
{
    const SwitchOutcome outcome = UseOtherBook(this, *m_book);
    // A failed save stops the command: the same book stays as it was shown.
    if (outcome == SwitchOutcome::Stopped)
        return;
    if (outcome == SwitchOutcome::Opened && Count() > 0)
        SetItemIndex(0);
    ShowOpenBook();
}

void TMainForm::PopUpCreateClick()
{
    if (CreateNewBook(this, *m_book))
        ShowOpenBook();
}

void TMainForm::ListBoxDrawItem(QPainter *painter, const QModelIndex &index, const QStyleOptionViewItem &option)
{
    const int row = index.row();
    if (row < 0 || row >= Count())
        return;
    // Tested afresh for every row: a notes file created or removed by anyone
    // shows at the next repaint. A name that cannot name a file in the data
    // folder has no notes file.
    // Drawing an entry points the data folder at the book's folder.
    m_book->followBookFolder();
    // The folder is opened once and tested afresh at each paint: one moved or
    // replaced since is opened again, so no lamp is taken from a stale one.
    auto *list = qobject_cast<TListBox *>(ListBox);
    const int paint = list ? list->paintCount() : -1;
    if (!m_lampFolder || m_lampFolder->folder() != m_book->dataDir() || paint < 0
        || (paint != m_lampPaint && !m_lampFolder->isCurrent()))
        m_lampFolder = std::make_unique<NotesFolder>(m_book->dataDir());
    m_lampPaint = paint;
    const bool lit = m_lampFolder->exists(ShownName(Model->line(row)));
    DrawBookRow(painter, option, Model->data(index).toString(), lit, ItemBitmap);
    ClosePhoneDialerHook();
    if (list)
        list->rowDrawn();
}

void TMainForm::PopUpAddNoteClick()
{
    OpenNotesPad(this, m_book->dataDir(), SelectedLine());
}

void TMainForm::ListBoxDblClick()
{
    PopUpAddNoteClick();
}

void TMainForm::PopUpCopyToClipBrdClick()
{
    CopyBookToClipboard(m_book->file(), m_book->lines());
}

void TMainForm::PopUpIncludeRemarksAClick(int layout)
{
    PrintBook(layout, m_book->file(), m_book->lines());
}

void TMainForm::BtnDialClick()
{
    DialEntry(this, *VLTAPIDialer, SelectedLine());
}

void TMainForm::ClosePhoneDialerHook()
{
    if (VLTAPIDialer)
        VLTAPIDialer->ClosePhoneDialer();
}

void TMainForm::PopUpCalendarClick()
{
    OpenCalendar(this);
}

void TMainForm::PopUpSyncClick()
{
    m_sync->syncNow();
}

void TMainForm::PopUpSyncSettingsClick()
{
    m_sync->changeSettings();
}

void TMainForm::SyncAtStart()
{
    m_sync->atStart();
}

void TMainForm::PopUpAboutClick()
{
    ShowAbout();
}

void TMainForm::BtnHelpClick()
{
    ShowHelp(this);
}

void TMainForm::BtnCloseClick()
{
    ClosePhoneDialerHook();
    close();
}
