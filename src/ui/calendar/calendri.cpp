/*
 * Shows a standalone, always-on-top calendar window that frees itself when closed. A bevelled
 * frame holds a label with the chosen date in words, a CalendarGrid, and buttons stepping by month
 * or year, resetting to the system date and closing. The buttons work through DateSteps on the
 * grid and then rewrite the label themselves. Date changes made in the grid by clicks or arrows
 * reach the label through OnChange and CalendarChange. Every button, the grid signal and group-box
 * mouse moves run their handler through Guard. Mouse moves over the bare margins bring the window
 * to the front.
 */
#include "ui/calendar/calendri.h"

#include "ui/calendar/calendargrid.h"
#include "core/calendar/frenchdate.h"
#include "ui/platform/bevelpanel.h"
#include "ui/platform/errorreporter.h"
#include "ui/platform/gtform.h"
#include "ui/platform/pictures.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

// Both the constructor and setSystemDate read today's date through this replaceable function.
// Replacing it before a window is built changes the day it starts on and the day Reset returns to.
std::function<QDate()> TCalendrier::SystemDate = [] { return QDate::currentDate(); };

namespace {

// Sizes are given in pixels, so the design's layout in pixels keeps its proportions whatever the
// screen's point-to-pixel ratio.
QFont pixelFont(int pixels, bool italic = false)
{
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(pixels);
    f.setItalic(italic);
    return f;
}

} // namespace

// With CustomizeWindowHint only the listed title-bar buttons appear: minimize and close, and no
// maximize button.
TCalendrier::TCalendrier(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Calendrier"));
    setWindowTitle(QStringLiteral("Calendrier"));
    // Closing the window by any path deletes it. This is what lets OpenCalendar create a fresh
    // window each time without keeping a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setFont(pixelFont(11));
    setFixedSize(384, 236);

    Panel1 = new TPanel(this, TPanel::Raised, TPanel::Lowered);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(4, 4, 377, 225);

    PanelShowDate = new TPanel(Panel1, TPanel::None, TPanel::Raised);
    PanelShowDate->setObjectName(QStringLiteral("PanelShowDate"));
    PanelShowDate->setGeometry(8, 7, 288, 25);
    // The label's starting text is replaced when the window is shown, since FormShow writes the
    // formatted date into it.
    LabelShowDate = new QLabel(QStringLiteral("LabelShowDate"), PanelShowDate);
    LabelShowDate->setObjectName(QStringLiteral("LabelShowDate"));
    LabelShowDate->setGeometry(16, 5, 267, 16);
    LabelShowDate->setFont(pixelFont(13, true));
    // Read as shown: the accessible name stays the label's own text.
    LabelShowDate->setAccessibleDescription(QStringLiteral("Date choisie"));
    QPalette lp = LabelShowDate->palette();
    lp.setColor(QPalette::WindowText, QColor(128, 0, 0));
    LabelShowDate->setPalette(lp);

    // spoken: the accessible name, telling apart the two "Mois" and two "Année" buttons.
    auto button = [this](const char *name, const char *caption, const char *hint, QRect geometry,
                         Pictures::Id picture, const char *spoken) {
        auto *b = new QPushButton(Pictures::icon(picture), QString::fromUtf8(caption), Panel1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(geometry);
        b->setToolTip(QString::fromUtf8(hint));
        b->setAccessibleName(QString::fromUtf8(spoken));
        b->setAccessibleDescription(b->toolTip());
        return b;
    };
    // As the default button of a dialog, Reset is the button that Enter presses when the focus is
    // not on another push button.
    ResetDate = new QPushButton(QStringLiteral("&Reset"), Panel1);
    ResetDate->setObjectName(QStringLiteral("ResetDate"));
    ResetDate->setGeometry(303, 7, 65, 25);
    ResetDate->setToolTip(QStringLiteral("Affiche la date du système"));
    ResetDate->setAccessibleName(QStringLiteral("Date du jour"));
    ResetDate->setAccessibleDescription(ResetDate->toolTip());
    ResetDate->setDefault(true);

    GroupBox1 = new QGroupBox(Panel1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 32, 361, 153);
    // Mouse tracking makes plain moves over the group box produce events, which eventFilter below
    // then handles.
    GroupBox1->setMouseTracking(true);
    GroupBox1->installEventFilter(this);

    // The grid starts on the system date, so that setting it there when the
    // window is shown changes nothing.
    const QDate today = SystemDate();
    Calendar = new CalendarGrid(today.day(), today.month(), today.year(), GroupBox1);
    Calendar->setObjectName(QStringLiteral("Calendar"));
    Calendar->setGeometry(18, 16, 326, 129);
    // Sunday comes first. This equals the grid's initial value, so the call triggers no repaint.
    Calendar->SetStartOfWeek(0);

    MoisPlus = button("MoisPlus", "Mois", "Mois suivant", QRect(9, 192, 68, 25), Pictures::ArrowUp, "Mois suivant");
    MoisMoins = button("MoisMoins", "Mois", "Mois précédent", QRect(82, 192, 68, 25), Pictures::ArrowDown,
                       "Mois précédent");
    AnPlus = button("AnPlus", "Année", "Anné suivante", QRect(155, 192, 68, 25), Pictures::ArrowUp,
                    "Année suivante");
    AnMoins = button("AnMoins", "Année", "Année précédente", QRect(228, 192, 68, 25), Pictures::ArrowDown,
                     "Année précédente");
    BitBtnFermer = button("BitBtnFermer", "&Fermer", "Fermer le calendrier", QRect(301, 192, 68, 25), Pictures::Cancel,
                          "Fermer");

    // Tab goes from the grid to Fermer and then back through the buttons from right to left,
    // ending on Reset.
    setTabOrder(Calendar, BitBtnFermer);
    setTabOrder(BitBtnFermer, AnMoins);
    setTabOrder(AnMoins, AnPlus);
    setTabOrder(AnPlus, MoisMoins);
    setTabOrder(MoisMoins, MoisPlus);
    setTabOrder(MoisPlus, ResetDate);

    // Connects a button's click to a member handler, passed as a pointer to member, called through
    // Guard.
    auto guarded = [this](QPushButton *b, void (TCalendrier::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { Guard([&] { (this->*handler)(); }); });
    };
    guarded(MoisPlus, &TCalendrier::MoisPlusClick);
    guarded(MoisMoins, &TCalendrier::MoisMoinsClick);
    guarded(AnPlus, &TCalendrier::AnPlusClick);
    guarded(AnMoins, &TCalendrier::AnMoinsClick);
    guarded(ResetDate, &TCalendrier::ResetDateClick);
    guarded(BitBtnFermer, &TCalendrier::BitBtnFermerClick);
    // Clicks and arrow keys in the grid change its date on their own; this connection keeps the
    // label in step with them.
    connect(Calendar, &CalendarGrid::OnChange, this, [this] { Guard([&] { CalendarChange(); }); });

    GTForm1 = new GTForm(this, QSize(384, 236));
    GTForm1->GTOnShow = [this] { FormShow(); };
    GTForm1->GTOnActivate = [this] { GTForm1GTOnActivate(); };
    GTForm1->GTOnMouseMove = [this](QPoint pos) { GTForm1GTOnMouseMove(pos); };
    GTForm1->GTOnClose = [this] { FormClose(); };
    GTForm1->captureDesign();
    GTForm1->create();

    // Focus starts on Fermer, and GTForm1GTOnActivate puts it back there each time the window is
    // activated.
    BitBtnFermer->setFocus();
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// The label is rewritten here directly, so it is correct whether or not resetting the date raised
// OnChange.
void TCalendrier::setSystemDate()
{
    const QDate today = SystemDate();
    DateSteps::ResetTo(*Calendar, today.day(), today.month(), today.year());
    FormatTheDate();
}

// Each showing of the window returns it to the system date, whatever date it was left on.
void TCalendrier::FormShow()
{
    setSystemDate();
}

void TCalendrier::ResetDateClick()
{
    setSystemDate();
}

void TCalendrier::GTForm1GTOnActivate()
{
    BitBtnFermer->setFocus(Qt::ActiveWindowFocusReason);
}

// Activating only an inactive window avoids re-activating on every mouse move.
void TCalendrier::activateIfInactive()
{
    if (!isActiveWindow())
        activateWindow();
}

void TCalendrier::GTForm1GTOnMouseMove(QPoint pos)
{
    // Moves over a control reach the window too (they travel up to the first
    // widget that tracks the mouse); only the bare margin counts.
    if (!childAt(pos))
        activateIfInactive();
}

// pos is in GroupBox1's own coordinates. Moves over the grid inside the box do not count; only the
// box's bare border does.
void TCalendrier::GroupBox1MouseMove(QPoint pos)
{
    if (!GroupBox1->childAt(pos))
        activateIfInactive();
}

// The filter only observes: the event always goes on to the base class's result, so the group box
// still receives it.
bool TCalendrier::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == GroupBox1 && event->type() == QEvent::MouseMove) {
        const QPoint pos = static_cast<QMouseEvent *>(event)->position().toPoint();
        Guard([&] { GroupBox1MouseMove(pos); });
    }
    return QDialog::eventFilter(watched, event);
}

void TCalendrier::CalendarChange()
{
    FormatTheDate();
}

// The month is stepped through DateSteps and the label is then rewritten from the grid's resulting
// date. MoisMoinsClick does the same going back.
void TCalendrier::MoisPlusClick()
{
    DateSteps::MoisPlus(*Calendar);
    FormatTheDate();
}

void TCalendrier::MoisMoinsClick()
{
    DateSteps::MoisMoins(*Calendar);
    FormatTheDate();
}

// These buttons step the year in the same way the month buttons step the month, each followed by a
// label update.
void TCalendrier::AnPlusClick()
{
    DateSteps::AnPlus(*Calendar);
    FormatTheDate();
}

void TCalendrier::AnMoinsClick()
{
    DateSteps::AnMoins(*Calendar);
    FormatTheDate();
}

void TCalendrier::BitBtnFermerClick()
{
    close();
}

// Escape and other rejections go through a click on the Fermer button, so they take the same
// guarded path to close() as the button itself.
void TCalendrier::reject()
{
    BitBtnFermer->click();
}

void TCalendrier::FormClose()
{
    // The window is freed once closed (WA_DeleteOnClose).
}

// The :: prefix selects the free formatting function rather than this member of the same name; it
// formats the grid's current day, month and year.
void TCalendrier::FormatTheDate()
{
    LabelShowDate->setText(::FormatTheDate(Calendar->Day(), Calendar->Month(), Calendar->Year()));
}
