/*
 * Builds the borderless start-up window: nested bevel panels holding a logo, a title drawn twice
 * one pixel apart, and a centred version line, all centred on the primary screen. One timer
 * decides when the window may close. FormCreate or StartHold starts it, TimerTimer stops it at its
 * first timeout, and FormCloseQuery allows closing only once it has stopped. main() calls close(),
 * then polls FormCloseQuery while processing events until it answers true, and only then frees the
 * window.
 */
#include "ui/app/splash.h"

#include "ui/platform/bevelpanel.h"
#include "ui/platform/gtform.h"
#include "ui/platform/pictures.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

// The splash flag, together with no frame and staying on top, keeps the window above the main
// window while that window is being built.
TSplashScreenForm::TSplashScreenForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashScreenForm"));
    setAccessibleName(QStringLiteral("Parlivre démarre"));
    setAccessibleDescription(QStringLiteral("Écran d'accueil de Parlivre, version 1.1"));
    setFixedSize(318, 174);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);

    // The three panels nest inside the fixed 318×174 window. The outer one fills it, the next is
    // inset 6 pixels, and the inner one a further 3 pixels; every other control sits on the inner
    // panel.
    Panel1 = new TPanel(this, TPanel::Lowered, TPanel::Raised, 3);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 318, 174);
    Panel2 = new TPanel(Panel1, TPanel::None, TPanel::Raised);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(6, 6, 306, 162);
    Panel3 = new TPanel(Panel2, TPanel::Raised, TPanel::Lowered);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(3, 3, 300, 155);

    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(5, 5, 182, 38);
    // The logo is asked for at this window's device pixel ratio, so the pixmap matches the screen
    // density.
    Image1->setPixmap(Pictures::logo(devicePixelRatioF()));
    Image1->setAccessibleName(QStringLiteral("Logo de Velmorin"));

    TitlePanel = new TPanel(Panel3, TPanel::Raised, TPanel::Lowered);
    TitlePanel->setObjectName(QStringLiteral("TitlePanel"));
    TitlePanel->setGeometry(44, 58, 215, 40);
    QFont tf(QStringLiteral("MS Sans Serif"));
    tf.setPixelSize(16);
    tf.setBold(true);
    // Each call makes one translucent title label in the 16-pixel bold font, with its own text
    // colour and horizontal position.
    auto title = [&](const char *name, int x, const QColor &c) {
        auto *l = new QLabel(QStringLiteral("Parlivre"), TitlePanel);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(x, 1, 158, 20);
        l->setFont(tf);
        l->setAttribute(Qt::WA_TranslucentBackground);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, c);
        l->setPalette(p);
        return l;
    };
    // Children are stacked in creation order, so the dark blue copy at x = 27 lies over the white
    // one at x = 28. The white shows only as a one-pixel edge on the right, which gives the
    // embossed look.
    LblProduit1 = title("LblProduit1", 28, Qt::white);
    LblProduit2 = title("LblProduit2", 27, QColor(0, 0, 128));
    LblProduit1->move(28, 1);
    LblProduit2->move(27, 1);

    LblVersion = new QLabel(QStringLiteral("Version 1.1"), Panel3);
    LblVersion->setObjectName(QStringLiteral("LblVersion"));
    LblVersion->setGeometry(2, 124, 296, 13);
    LblVersion->setAlignment(Qt::AlignCenter);

    // The interval here is used only by a count started through FormCreate. StartHold replaces it,
    // and the repeat setting never matters because TimerTimer stops the timer at its first
    // timeout.
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(3000);
    Timer->setSingleShot(false);
    // A coarse timer may fire up to 5 % early; the splash stays its full time.
    Timer->setTimerType(Qt::PreciseTimer);
    connect(Timer, &QTimer::timeout, this, [this] { TimerTimer(); });

    // The callbacks are set before create(), so whatever create() raises finds them in place.
    GTForm1 = new GTForm(this, QSize(318, 174));
    GTForm1->GTOnCreate = [this] { FormCreate(); };
    GTForm1->GTOnCloseQuery = [this](bool &canClose) { FormCloseQuery(canClose); };
    GTForm1->captureDesign();

    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    GTForm1->create();
}

// start() on a running timer restarts it. Calling this after FormCreate therefore discards the
// time already counted, and the hold runs the full holdMs from this call.
void TSplashScreenForm::StartHold(int holdMs)
{
    Timer->setInterval(holdMs);
    Timer->start();
}

void TSplashScreenForm::FormCreate()
{
    Timer->start();
}

void TSplashScreenForm::TimerTimer()
{
    Timer->stop();
}

void TSplashScreenForm::FormCloseQuery(bool &canClose)
{
    // The window may close only once the count has ended. A timer that was never started also
    // reads as inactive and allows closing at once.
    canClose = !Timer->isActive();
}
