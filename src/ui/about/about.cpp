/*
 * Builds the modal About dialog from fixed-size panels: the company name and the product title
 * drawn as stacked, offset labels, a read-only description memo and a close button. The frame has
 * no close button and reject() does nothing. The close query accepts only while BtnCloseClick
 * runs. GTForm1 gets the close-query and close hooks before it is created. The dialog deletes
 * itself once closed.
 */
#include "ui/about/about.h"

#include "ui/platform/bevelpanel.h"
#include "ui/platform/errorreporter.h"
#include "ui/platform/gtform.h"
#include "ui/platform/pictures.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {

const char *const Description =
    "Parlivre est un bottin téléphonique personnel et un composeur de numéros.\n"
    "\n"
    "Chaque bottin est un simple fichier texte (.dat) dont chaque ligne tient "
    "un nom de personne ou de compagnie, une remarque et un numéro de "
    "téléphone. La liste est toujours triée par ordre alphabétique ; une "
    "lampe allumée signale les noms qui ont des notes.\n"
    "\n"
    "Le bouton « Composer » confie le numéro choisi au gestionnaire d'appels "
    "du système. Le menu du bouton droit de la souris donne accès au calepin "
    "de notes, au calendrier, aux autres bottins, à la copie vers le "
    "Presse-papiers et à l'impression de la liste.\n"
    "\n"
    "Le bottin est enregistré, avec une copie de sauvegarde (.Bak), à la "
    "fermeture de la fenêtre principale.\n"
    "\n"
    "Le bouton « Aide » de la fenêtre principale ouvre le guide complet.\n"
    "\n"
    "Parlivre, version 1.1 — Velmorin.";

// Sizes are set in pixels rather than points, to match the fixed pixel geometry of every widget
// here.
QFont makeFont(const char *face, int pixels, bool bold, bool italic = false)
{
    QFont f(QString::fromLatin1(face));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Builds one layer of the shadow lettering. The background is transparent so that the copies
// stacked beneath stay visible, and the colour is given as the label's text colour.
QLabel *shadowLabel(QWidget *parent, const char *name, const QString &text, QRect geometry, const QFont &font,
                    const QColor &color)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setFont(font);
    l->setAutoFillBackground(false);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

TPanel *panel(QWidget *parent, const char *name, QRect geometry)
{
    auto *p = new TPanel(parent, TPanel::Raised, TPanel::Lowered);
    p->setObjectName(QString::fromLatin1(name));
    p->setGeometry(geometry);
    return p;
}

} // namespace

// CustomizeWindowHint with only WindowTitleHint gives a title bar without close, minimize or
// maximize buttons.
TAboutForm::TAboutForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("A Propos de..."));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setWindowModality(Qt::ApplicationModal);
    setFont(makeFont("MS Sans Serif", 11, false));
    // The dialog cannot be resized: every child sits at fixed coordinates within these 424 by 261
    // pixels.
    setFixedSize(424, 261);

    Panel1 = panel(this, "Panel1", QRect(2, 4, 419, 207));

    // Bottom to top: white, black, red; each copy lies further left and lower
    // than the one beneath, which gives the red name a two-step shadow.
    const QFont company = makeFont("Times New Roman", 32, true, true);
    const QString velmorin = QStringLiteral("Velmorin");
    LblCompany1 = shadowLabel(Panel1, "LblCompany1", velmorin, QRect(11, 7, 172, 36), company, Qt::white);
    // The middle copy takes the dialog's own text colour rather than a fixed one.
    LLblCompany2 = shadowLabel(Panel1, "LLblCompany2", velmorin, QRect(9, 8, 172, 36), company,
                               palette().color(QPalette::WindowText));
    LbLCompany3 = shadowLabel(Panel1, "LbLCompany3", velmorin, QRect(6, 9, 172, 36), company, Qt::red);

    Panel3 = panel(Panel1, "Panel3", QRect(198, 7, 215, 40));
    const QFont product = makeFont("MS Sans Serif", 16, true);
    const QString parlivre = QStringLiteral("Parlivre");
    LblProduit1 = shadowLabel(Panel3, "LblProduit1", parlivre, QRect(28, 1, 158, 20), product, Qt::white);
    // The navy copy lies one pixel left of and one pixel below the white one, which leaves a light
    // edge at its upper right.
    LblProduit2 = shadowLabel(Panel3, "LblProduit2", parlivre, QRect(27, 2, 158, 20), product, QColor(0, 0, 128));

    Panel4 = panel(Panel1, "Panel4", QRect(6, 54, 407, 147));
    Memo1 = new QPlainTextEdit(Panel4);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(5, 6, 396, 135);
    Memo1->setReadOnly(true);
    Memo1->setTabChangesFocus(false);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setFont(makeFont("MS Sans Serif", 11, true));
    QPalette mp = Memo1->palette();
    mp.setColor(QPalette::Base, QColor(255, 255, 224));
    Memo1->setPalette(mp);
    // Decoded as UTF-8 because the text holds accented letters and typographic quotes.
    Memo1->setPlainText(QString::fromUtf8(Description));
    Memo1->setAccessibleName(QStringLiteral("Description de Parlivre"));
    Memo1->setAccessibleDescription(QStringLiteral("Texte de présentation du programme, en lecture seule"));
    // Routes the memo's key presses through eventFilter, which holds Tab and Shift+Tab in it.
    Memo1->installEventFilter(this);

    Panel2 = panel(this, "Panel2", QRect(3, 215, 419, 41));
    BtnClose = new QPushButton(Pictures::icon(Pictures::DoorClose), QStringLiteral("&Fermer"), Panel2);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(172, 9, 75, 25);
    BtnClose->setToolTip(QStringLiteral("Ferme la fenêtre"));
    BtnClose->setAccessibleName(QStringLiteral("Fermer"));
    BtnClose->setAccessibleDescription(BtnClose->toolTip());
    // As the default button it is clicked by Enter anywhere in the dialog; the "&Fermer" caption
    // also gives it Alt+F.
    BtnClose->setDefault(true);
    connect(BtnClose, &QPushButton::clicked, this, [this] { Guard([&] { BtnCloseClick(); }); });

    // Tab moves from the button to the memo; once there, the filter holds Tab, so only a click
    // takes the focus out.
    setTabOrder(BtnClose, Memo1);

    GTForm1 = new GTForm(this, QSize(424, 261));
    GTForm1->GTOnCloseQuery = [this](bool &canClose) { FormCloseQuery(canClose); };
    GTForm1->GTOnClose = [this] { FormClose(); };
    GTForm1->captureDesign();
    GTForm1->create();

    BtnClose->setFocus();
    // Centres the dialog on the primary screen's usable area. For example, with an area of 1920 by
    // 1040 at the origin, 959,519 minus 211,130 puts the top-left at 748,389. With no primary
    // screen, the position is left to the system.
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

// Returning true consumes the key, so the memo never receives it; every other event goes on to
// QDialog's filter.
bool TAboutForm::eventFilter(QObject *watched, QEvent *event)
{
    // The memo keeps Tab: the focus does not leave it by Tab or Shift+Tab.
    if (watched == Memo1 && event->type() == QEvent::KeyPress) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab)
            && !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TAboutForm::BtnCloseClick()
{
    // m_closeByButton is true only for the length of this close() call. FormCloseQuery therefore
    // accepts this close and refuses a request that comes at any other time.
    m_closeByButton = true;
    close();
    m_closeByButton = false;
}

void TAboutForm::FormCloseQuery(bool &canClose)
{
    canClose = m_closeByButton;
}

// Left empty: QDialog's own reject() would hide the dialog and end exec() with Rejected.
void TAboutForm::reject()
{
}

void TAboutForm::FormClose()
{
    // Freed once closed (WA_DeleteOnClose).
}
