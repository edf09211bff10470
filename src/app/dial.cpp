/*
 * Builds the main window by hand at its design geometry, wires every menu action, button and
 * watched key or focus event to a TMainForm handler run through Guard, and keeps the open book in
 * step with the list. The constructor's order matters: widgets first, then the menu, then GTForm1
 * with its handlers, then the connections that need all of those, the dialer, and
 * GTForm1->create(). LoadBook and SaveBook share BookFile and BookUnreadable: a book that exists
 * but failed to read is never overwritten, and its list is saved beside it instead. The selection
 * helpers reduce the list's selection model to a single row index.
 */
#include "app/dial.h"

#include "phonebook/bookfile.h"
#include "phonebook/cmdline.h"
#include "phonebook/errors.h"
#include "phonebook/fieldvalidator.h"
#include "phonebook/listbox.h"
#include "phonebook/listdelegate.h"
#include "phonebook/listmodel.h"
#include "phonebook/paths.h"
#include "platform/bevelpanel.h"
#include "platform/dialogs.h"
#include "platform/errorreporter.h"
#include "platform/gtform.h"
#include "platform/pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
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

// Set by the constructor; the destructor clears it only while it still points at the form being
// destroyed.
TMainForm *MainForm = nullptr;

namespace {

const QColor Silver(192, 192, 192);

// Sizes the font in pixels rather than points so text matches the fixed pixel geometry; a
// "Courier" request also asks for a fixed-pitch typewriter face, so a substituted font keeps the
// list's columns aligned.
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

// A window with minimize and close buttons but no maximize button, since every control sits at an
// absolute position inside 604 x 284.
TMainForm::TMainForm(const QStringList &args, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint),
      m_args(args)
{
    MainForm = this;
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Parlivre"));
    setWindowIcon(Pictures::appIcon());
    setFont(designFont("MS Sans Serif", 11));
    resize(604, 284);
    // Below its design size the labels, which keep their font, would be cut.
    setMinimumSize(604, 284);

    buildLayout();
    buildMenu();

    // GTForm1 gets the design size and all window handlers before captureDesign and create run.
    GTForm1 = new GTForm(this, QSize(604, 284));
    GTForm1->GTOnCreate = [this] { FormCreate(); };
    GTForm1->GTOnActivate = [this] { GTForm1GTOnActivate(); };
    GTForm1->GTOnCloseQuery = [this](bool &canClose) { FormCloseQuery(canClose); };
    GTForm1->GTOnClose = [this] { FormClose(); };
    GTForm1->GTOnKeyDown = [this](int key, Qt::KeyboardModifiers shift, bool &handled) {
        FormKeyDown(key, shift, handled);
    };
    GTForm1->captureDesign();

    // Needs every button, edit and menu action made by buildLayout and buildMenu to exist already.
    connectHandlers();
    SetupDialer();
    GTForm1->create();

    // Centres the window on the primary screen's free area: on a 1920 x 1040 area the centre is
    // (960, 520) and rect().center() is (301, 141), so the window moves to (659, 379). Without a
    // primary screen it is not moved.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TMainForm::~TMainForm()
{
    if (MainForm == this)
        MainForm = nullptr;
}

void TMainForm::buildLayout()
{
    // Each panel has a raised outer and a lowered inner bevel; the three are stacked at y 0, 175
    // and 224 and, with the 19-pixel status bar at 265, fill the 284-pixel height exactly.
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
    // A 2-pixel inset on every side of the 604 x 175 panel: 2 + 600 + 2 and 2 + 171 + 2.
    ListBox->setGeometry(2, 2, 600, 171);
    ListBox->setFont(designFont("Courier", 11));
    ListBox->setUniformItemSizes(true);
    ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Hover tracking is off on both the list and its viewport, so rows are not highlighted under
    // the mouse and only the selection marks a row.
    ListBox->setMouseTracking(false);
    ListBox->viewport()->setAttribute(Qt::WA_Hover, false);
    ListBox->setAttribute(Qt::WA_Hover, false);
    ListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // White background with the window's own text colour, whatever the style's list colours are.
    QPalette lp = ListBox->palette();
    lp.setColor(QPalette::Base, Qt::white);
    lp.setColor(QPalette::Text, palette().color(QPalette::WindowText));
    ListBox->setPalette(lp);
    Model = new BookListModel(this);
    ListBox->setModel(Model);
    ListBox->setItemDelegate(new BookListDelegate(this));
    ListBox->setAccessibleName(QStringLiteral("Liste du bottin"));
    ListBox->setAccessibleDescription(
        QStringLiteral("Les entrées du bottin, triées : nom, remarque et numéro de téléphone"));

    // One row per column of the entry: label, edit and the edit's maximum length, so the loop
    // builds all three the same way.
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
    // Pointers to the member pointers, so the loop fills Label1 to Label3 and the three edits in
    // the order of fields.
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
        e->setMaxLength(fields[i].max);
        e->setValidator(new EntryFieldValidator(e));
        e->setFont(designFont("Courier", 11, true));
        e->setAccessibleName(l->text());
        e->setAccessibleDescription(QString::fromUtf8(fields[i].description));
        // Ties each label to its edit; the captions carry no '&', so no mnemonic comes from it.
        l->setBuddy(e);
        *edits[i] = e;
    }
    // All three fields start with the idle background.
    SetFieldColor(Silver);

    struct ButtonDesign
    {
        const char *name, *caption, *hint;
        int x;
        Pictures::Id picture;
    };
    // Buttons about 100 pixels apart and 95 wide put the last one at 503 to 598, inside the
    // 604-pixel panel.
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
        // Drops the mnemonic marker, so "&Ajouter" is announced as "Ajouter".
        b->setAccessibleName(b->text().remove(u'&'));
        b->setAccessibleDescription(b->toolTip());
        b->setAutoDefault(false);
        *targets[i] = b;
    }
    // Add starts disabled; LoadBook leaves it disabled on every path as well.
    BtnAdd->setEnabled(false);
    // "&Ajouter" and "&Aide" share Alt+A: one shortcut presses the first
    // enabled of the two in tab order.
    BtnAdd->setShortcut(QKeySequence());
    BtnHelp->setShortcut(QKeySequence());
    // Belongs to the window, so it fires wherever focus is inside it; when both buttons are
    // disabled the key does nothing.
    auto *altA = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_A), this);
    altA->setObjectName(QStringLiteral("AltAShortcut"));
    connect(altA, &QShortcut::activated, this, [this] {
        if (BtnAdd->isEnabled())
            BtnAdd->click();
        else if (BtnHelp->isEnabled())
            BtnHelp->click();
    });

    // Placed by hand at y 265 under Panel2 rather than by a layout; the label stretches over the
    // bar's full width.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setGeometry(0, 265, 604, 19);
    StatusPanel = new QLabel(StatusBar);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    StatusBar->addWidget(StatusPanel, 1);
    StatusBar->setAccessibleName(QStringLiteral("Barre d'état"));
    // The count is read as shown: the name stays the label's own text.
    StatusPanel->setAccessibleDescription(QStringLiteral("Nombre d'entrées"));

    // Tab runs from the list through the three fields left to right, then the buttons left to
    // right.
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

void TMainForm::buildMenu()
{
    PopUpMenu = new QMenu(this);
    PopUpMenu->setObjectName(QStringLiteral("PopUpMenu"));
    PopUpMenu->setAccessibleName(QStringLiteral("Menu du bottin"));
    // Stores the new action into the member passed by reference and gives it that member's name as
    // object name.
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
    // Added in the order include-aérée, include-compacte, exclude-aérée, exclude-compacte;
    // connectHandlers passes each entry's position 0 to 3 to PopUpIncludeRemarksAClick, so this
    // order fixes the layout number.
    add(PopUpPrintList, PopUpIncludeRemarksA, "PopUpIncludeRemarksA", "Inclure les remarques (aérée)");
    add(PopUpPrintList, PopUpIncludeRemarksC, "PopUpIncludeRemarksC", "Inclure les remarques (compacte)");
    add(PopUpPrintList, PopUpExcludeRemarksA, "PopUpExcludeRemarksA", "Exclure les remarques (aérée)");
    add(PopUpPrintList, PopUpExcludeRemarksC, "PopUpExcludeRemarksC", "Exclure les remarques (compacte)");
    PopUpMenu->addSeparator();
    add(PopUpMenu, PopUpAbout, "PopUpAbout", "A Propos de...");

    // A right click (or the context-menu key) on the list, a panel or a button.
    for (QWidget *w : std::initializer_list<QWidget *>{this, Panel1, Panel2, Panel3, ListBox, BtnAdd, BtnModif,
                                                       BtnDelete, BtnDial, BtnClose, BtnHelp, StatusBar}) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        // pos arrives in w's own coordinates, so it is mapped through w before the menu opens.
        connect(w, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &pos) {
            QWidget *origin = w == ListBox ? ListBox->viewport() : w;
            Q_UNUSED(origin);
            PopUpMenu->popup(w->mapToGlobal(pos));
        });
    }
    // Shift+F10 opens the menu from the keyboard, like the context-menu key.
    auto *shiftF10 = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
    shiftF10->setObjectName(QStringLiteral("MenuShortcut"));
    // Opens at the centre of the focused widget, e.g. (300, 85) for the 600 x 171 list; when focus
    // is outside this window or nowhere, the list is used.
    connect(shiftF10, &QShortcut::activated, this, [this] {
        QWidget *w = QApplication::focusWidget();
        if (!w || w->window() != this)
            w = ListBox;
        PopUpMenu->popup(w->mapToGlobal(QPoint(w->width() / 2, w->height() / 2)));
    });
    // The list's viewport reports its own position.
    disconnect(ListBox, &QWidget::customContextMenuRequested, nullptr, nullptr);
    // The disconnect above drops every connection of the list's signal, the loop's one included,
    // so only this mapping through the viewport remains and the menu is not shifted by the list's
    // frame.
    connect(ListBox, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopUpMenu->popup(ListBox->viewport()->mapToGlobal(pos));
    });
}

void TMainForm::connectHandlers()
{
    // Every handler runs inside Guard; the inner [&] refers to the outer lambda's copy of handler,
    // which lives for the whole synchronous call.
    auto on = [this](QAction *a, void (TMainForm::*handler)()) {
        connect(a, &QAction::triggered, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    on(PopUpAddNote, &TMainForm::PopUpAddNoteClick);
    on(PopUpCalendar, &TMainForm::PopUpCalendarClick);
    on(PopUpUseNew, &TMainForm::PopUpUseNewClick);
    on(PopUpCreate, &TMainForm::PopUpCreateClick);
    on(PopUpCopyToClipBrd, &TMainForm::PopUpCopyToClipBrdClick);
    on(PopUpAbout, &TMainForm::PopUpAboutClick);
    // Holds just the four entries added in buildMenu, so i runs 0 to 3 in that order and is the
    // layout passed on.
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

    // EditNumber gets no filter: only these three widgets report focus or keys to eventFilter.
    EditName->installEventFilter(this);
    EditRemark->installEventFilter(this);
    ListBox->installEventFilter(this);
    connect(ListBox, &QAbstractItemView::doubleClicked, this, [this] { Guard([&] { ListBoxDblClick(); }); });
    // The cast holds because buildLayout made ListBox as a TListBox; userSelected is that class's
    // own signal.
    connect(static_cast<TListBox *>(ListBox), &TListBox::userSelected, this, [this] { Guard([&] { ListBoxClick(); }); });
}

// Observes only: after a handler runs, the base filter's result (false) lets the event go on to
// the watched widget.
bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == EditName)
            Guard([&] { EditNameEnter(); });
        else if (watched == ListBox)
            Guard([&] { ListBoxEnter(); });
    } else if (event->type() == QEvent::KeyPress) {
        // Only the key code is passed on; modifiers are dropped, so Shift with a key reaches the
        // handler as the bare key.
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == EditName)
            Guard([&] { EditNameKeyDown(key); });
        else if (watched == EditRemark)
            Guard([&] { EditRemarkKeyDown(key); });
    }
    return QWidget::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // GTForm1 decides; this only keeps QWidget's default from overriding it.
    Q_UNUSED(event);
}

// SingleSelection keeps at most one selected index, so the first one is the selection.
int TMainForm::ItemIndex() const
{
    const QModelIndexList sel = ListBox->selectionModel()->selectedIndexes();
    return sel.isEmpty() ? -1 : sel.first().row();
}

void TMainForm::SetItemIndex(int index)
{
    QItemSelectionModel *sm = ListBox->selectionModel();
    // Any out-of-range value, such as -1 or Count(), clears the selection and the current index;
    // NoUpdate keeps the invalid current index from touching the selection.
    if (index < 0 || index >= Model->count()) {
        sm->clearSelection();
        sm->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex mi = Model->index(index);
    // ClearAndSelect moves the current index and the selection together; the row is then scrolled
    // into view.
    sm->setCurrentIndex(mi, QItemSelectionModel::ClearAndSelect);
    ListBox->scrollTo(mi);
}

int TMainForm::Count() const
{
    return Model->count();
}

QByteArray TMainForm::SelectedLine() const
{
    const int i = ItemIndex();
    // An empty array means nothing is selected.
    return i < 0 ? QByteArray() : Model->line(i);
}

void TMainForm::SetFieldColor(const QColor &color)
{
    // The text colour is the same fixed colour whatever the background, so only Base differs
    // between idle and input.
    for (QLineEdit *e : {EditName, EditRemark, EditNumber}) {
        QPalette p = e->palette();
        p.setColor(QPalette::Base, color);
        p.setColor(QPalette::Text, QColor(0, 128, 128));
        e->setPalette(p);
    }
}

QColor TMainForm::FieldColor() const
{
    // EditName stands for all three, which SetFieldColor always sets together.
    return EditName->palette().color(QPalette::Base);
}

void TMainForm::ShowEntryCount()
{
    // For example, 3 entries show "Ce bottin contient 3 numéro(s).".
    StatusPanel->setText(QStringLiteral("Ce bottin contient %1 numéro(s).").arg(Model->count()));
}

void TMainForm::UpdateCaption()
{
    // Program name, two spaces, then the book path in brackets.
    setWindowTitle(QStringLiteral("Parlivre  [") + BookFile + u']');
}

// Three outcomes: no file, an unreadable file (list emptied, flag set, exception rethrown) or a
// list read. Add ends disabled in all three.
void TMainForm::LoadBook()
{
    auto setupEmpty = [this] {
        BtnDial->setEnabled(false);
        BtnModif->setEnabled(false);
        BtnDelete->setEnabled(false);
        EditName->setFocus();
    };
    // A missing book falls back to the default name in DataDir, which need not exist either, and
    // the list starts empty.
    if (!QFileInfo::exists(BookFile)) {
        BookFile = DataDir + DefaultBookName;
        Model->clear();
        setupEmpty();
        BtnAdd->setEnabled(false);
        return;
    }
    BookText text;
    try {
        text = ReadBook(BookFile);
    } catch (...) {
        // The file stays as it is: the empty list must never replace it.
        BookUnreadable = true;
        Model->clear();
        setupEmpty();
        BtnAdd->setEnabled(false);
        // Rethrown only after the window is left in its empty state, so the caller still sees the
        // failure.
        throw;
    }
    BookUnreadable = false;
    Model->assign(std::move(text.lines));
    if (Model->count() == 0) {
        setupEmpty();
    } else {
        // A non-empty book selects its first row and enables Modify and Delete; Dial is left as it
        // was.
        SetItemIndex(0);
        BtnModif->setEnabled(true);
        BtnDelete->setEnabled(true);
    }
    BtnAdd->setEnabled(false);
    // The message is parented to the window only once it is visible; during FormCreate it is not
    // yet shown.
    if (text.nulOffset >= 0)
        ShowInformation(isVisible() ? this : nullptr, NulWarningMessage(BookFile, text));
}

void TMainForm::SaveBook(bool backupEvenWhenEmpty)
{
    // Applies only while the unread file still exists; an empty list then writes nothing at all,
    // neither book nor backup.
    if (BookUnreadable && QFileInfo::exists(BookFile)) {
        if (Model->count() == 0)
            return;
        // The unread book stays as it is; the numbers typed since go to a new
        // book beside it, which becomes the open one.
        const QString unread = BookFile;
        const QString stem = unread.left(unread.size() - ExtractExtension(unread).size());
        QString other;
        // Tries stem-1.dat, stem-2.dat and so on until neither the name nor its backup exists;
        // other starts empty, so the body runs at least once. With a stem of "a/book" and an
        // existing "a/book-1.dat", the new book is "a/book-2.dat".
        for (int n = 1; other.isEmpty() || QFileInfo::exists(other) || QFileInfo::exists(BackupName(other)); ++n)
            other = stem + QStringLiteral("-%1.dat").arg(n);
        WriteBook(other, Model->lines());
        BookFile = other;
        BookUnreadable = false;
        UpdateCaption();
        ShowInformation(isVisible() ? this : nullptr,
                        QStringLiteral("Le bottin « %1 » n'a pas pu être lu à l'ouverture : il n'est pas remplacé. "
                                       "Les numéros de la liste ont été enregistrés dans « %2 ».")
                            .arg(QDir::toNativeSeparators(unread), QDir::toNativeSeparators(other)));
    }
    // Also reached after a redirect, so the new book is written again and, the list being
    // non-empty there, gets its backup.
    const QList<QByteArray> &lines = Model->lines();
    WriteBook(BookFile, lines);
    BookUnreadable = false;
    // An empty list writes no backup unless asked, so the last non-empty backup survives an
    // emptied book.
    if (!lines.isEmpty() || backupEvenWhenEmpty)
        WriteBook(BackupName(BookFile), lines);
}

void TMainForm::FormCreate()
{
    // DataDir ends with '/', so file names are appended directly, as LoadBook does with
    // DefaultBookName.
    DataDir = GetAppDir() + u'/';
    const BookChoice choice =
        ResolveBookFile(DataDir, m_args, [](const QString &path) { return QFileInfo::exists(path); });
    // One message per missing argument, the same text each time, shown unparented before the
    // window is visible.
    for (qsizetype i = 0; i < choice.missing.size(); ++i)
        ShowInformation(nullptr, MsgBookArgumentMissing);
    BookFile = choice.bookFile;
    ItemBitmap = QPixmap(16, 16);
    ItemBitmap.fill(Qt::white);
    // Guarded so an unreadable book does not stop creation; the caption and count below still run,
    // showing the unread book's name and 0 entries.
    Guard([&] { LoadBook(); });
    UpdateCaption();
    ShowEntryCount();
}

void TMainForm::GTForm1GTOnActivate()
{
    // Auto-scroll is turned off again at each activation.
    GTForm1->SetAutoScroll(false);
}

void TMainForm::FormCloseQuery(bool &canClose)
{
    // Closing is never refused here.
    canClose = true;
}

void TMainForm::FormClose()
{
    // No forced backup: an emptied list leaves the existing backup untouched. SaveBook can throw
    // from here.
    SaveBook(false);
}

void TMainForm::BtnCloseClick()
{
    // The dialer hook is closed first, then the window is asked to close.
    ClosePhoneDialerHook();
    close();
}
